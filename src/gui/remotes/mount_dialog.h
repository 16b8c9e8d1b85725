#pragma once

#include "core/remotes/mount_options.h"

#include <QCoroTask>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <optional>

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace vantrel {

class CustomFilledButton;
class DialogOverlay;

// Mounts a folder of a remote on the daemon's machine: a drive letter or a folder on
// Windows, a folder elsewhere, with rclone's mount and VFS options. A folder target is
// checked before the request (a name and a target are needed, never "/" itself, never
// a folder that holds entries) and created when it is missing.
class MountDialog : public QWidget {
    Q_OBJECT
public:
    // `panelIndex`: the explorer panel whose location fills the source, -1 for none.
    explicit MountDialog(int panelIndex, QWidget *parent = nullptr);

    // Records "show_mount_dialog" and opens the dialog (a tap outside closes it).
    static DialogOverlay *show(QWidget *context, int panelIndex);
    // Opens it without the tap-outside close and answers whether a mount was made.
    static QCoro::Task<bool> showAndWait(QWidget *context, int panelIndex);

    bool mounted() const { return m_mounted; }
    bool isBusy() const { return m_busy; }
    bool hasOptions() const { return m_options.has_value(); }
    const std::optional<MountOptions> &options() const { return m_options; }

    QComboBox *sourceBox() const { return m_source; }
    QLineEdit *sourcePath() const { return m_sourcePath; }
    QLineEdit *targetPath() const { return m_targetPath; }
    QLineEdit *folderName() const { return m_folderName; }
    QComboBox *driveBox() const { return m_drives; }
    QCheckBox *localPathBox() const { return m_useLocalPath; }
    QAbstractButton *sourceBrowse() const { return m_sourceBrowse; }
    QAbstractButton *targetBrowse() const { return m_targetBrowse; }
    QAbstractButton *advancedToggle() const { return m_advancedToggle; }
    QWidget *advancedOptions() const { return m_advanced; }
    QLineEdit *cacheMaxSize() const { return m_cacheMaxSize; }
    QLabel *cacheMaxSizeNote() const { return m_cacheMaxSizeNote; }
    QComboBox *cacheModeBox() const { return m_cacheMode; }
    QCheckBox *readOnlyBox() const { return m_readOnly; }
    CustomFilledButton *mountButton() const { return m_mountButton; }
    CustomFilledButton *cancelButton() const { return m_cancelButton; }
    QStringList driveLetters() const { return m_driveLetters; }

    // The request it would send now (fs, mountPoint, mountType, mountOpt, vfsOpt);
    // none while a numeric field does not hold a whole number.
    std::optional<QJsonObject> mountOptionsObject() const;
    std::optional<QJsonObject> vfsOptionsObject() const;

Q_SIGNALS:
    void finished(bool mounted);

protected:
    void showEvent(QShowEvent *) override;

private:
    QWidget *buildSourceRow();
    QWidget *buildTargetRow();
    QWidget *buildAdvancedOptions();
    void fillFromOptions();
    void fillFromPanel();
    void updateNotes();
    void updateWindowsTarget();
    void startMount();
    bool windows() const;
    bool macOS() const;
    // Whether the daemon is the embedded one, on this machine.
    static bool internalConnection();

    static QCoro::Task<void> loadOptions(QPointer<MountDialog> self);
    static QCoro::Task<void> checkMountDriver(QPointer<MountDialog> self);
    static QCoro::Task<void> mount(QPointer<MountDialog> self);
    static QCoro::Task<void> browse(QPointer<MountDialog> self, bool target);

    int m_panelIndex;
    std::optional<MountOptions> m_options;
    QStringList m_driveLetters;
    QStringList m_localDrives;
    bool m_started = false;
    bool m_busy = false;
    bool m_mounted = false;

    QComboBox *m_source = nullptr;
    QLabel *m_sourceLabel = nullptr;
    QLabel *m_targetLabel = nullptr;
    QLineEdit *m_sourcePath = nullptr;
    QAbstractButton *m_sourceBrowse = nullptr;
    QComboBox *m_drives = nullptr;
    QCheckBox *m_useLocalPath = nullptr;
    QLineEdit *m_targetPath = nullptr;
    QAbstractButton *m_targetBrowse = nullptr;
    QLineEdit *m_folderName = nullptr;
    QAbstractButton *m_advancedToggle = nullptr;
    QWidget *m_advanced = nullptr;
    QLineEdit *m_volumeName = nullptr;
    QComboBox *m_mountType = nullptr;
    QCheckBox *m_networkMode = nullptr;
    QCheckBox *m_readOnly = nullptr;
    QCheckBox *m_allowOther = nullptr;
    QComboBox *m_cacheMode = nullptr;
    QLineEdit *m_cacheMaxSize = nullptr;
    QLabel *m_cacheMaxSizeNote = nullptr;
    QLineEdit *m_cacheMaxAge = nullptr;
    QLabel *m_cacheMaxAgeNote = nullptr;
    QLineEdit *m_dirCacheTime = nullptr;
    QLabel *m_dirCacheTimeNote = nullptr;
    QWidget *m_permissions = nullptr;
    QLineEdit *m_dirPerms = nullptr;
    QLineEdit *m_filePerms = nullptr;
    CustomFilledButton *m_mountButton = nullptr;
    CustomFilledButton *m_cancelButton = nullptr;
};

} // namespace vantrel
