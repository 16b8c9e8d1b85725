#pragma once

#include "core/engine/mount_point.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QWidget>

class QAbstractButton;
class QStackedWidget;
class QVBoxLayout;

namespace vantrel {

class CustomFilledButton;
class DialogOverlay;
struct Platform;

// The mounts the daemon holds now, asked of rclone at every opening and after every
// change: open a mount's folder, unmount one or all, start a new mount.
class MountManagerDialog : public QWidget {
    Q_OBJECT
public:
    explicit MountManagerDialog(QWidget *parent = nullptr);
    // Records "show_mount_manager" and opens the dialog over `context`.
    static DialogOverlay *show(QWidget *context);

    // The platform whose file manager Open starts (tests give a fake one).
    void setPlatform(Platform *platform) { m_platform = platform; }

    bool isLoading() const { return m_loading; }
    const QList<MountPoint> &mounts() const { return m_mounts; }
    // "fs -> mountPoint" of each row.
    QStringList rowTexts() const;
    // Each row's mark of a mount made before its remote was edited, empty where none.
    QStringList rowMarks() const;
    QAbstractButton *openButton(int row) const;
    QAbstractButton *unmountButton(int row) const;
    CustomFilledButton *newMountButton() const { return m_newMount; }
    CustomFilledButton *unmountAllButton() const { return m_unmountAll; }
    CustomFilledButton *closeButton() const { return m_close; }
    // Refreshes done since opening (the first answer counts).
    int refreshes() const { return m_refreshes; }

Q_SIGNALS:
    void mountsChanged();

private:
    void showMounts();
    // Why Open cannot show a mount's folder here (empty when it can): only the embedded
    // daemon's mount points are this machine's, and only an existing folder is opened.
    QString whyNotOpen(const MountPoint &mount) const;
    void openMount(const MountPoint &mount);

    static QCoro::Task<void> fetchMounts(QPointer<MountManagerDialog> self);
    static QCoro::Task<void> unmount(QPointer<MountManagerDialog> self, MountPoint mount);
    static QCoro::Task<void> unmountAll(QPointer<MountManagerDialog> self);
    static QCoro::Task<void> handleNewMount(QPointer<MountManagerDialog> self);

    Platform *m_platform;
    QList<MountPoint> m_mounts;
    bool m_loading = true;
    int m_refreshes = 0;
    QStackedWidget *m_stack = nullptr;
    QWidget *m_rows = nullptr;
    QVBoxLayout *m_rowLayout = nullptr;
    QList<QAbstractButton *> m_openButtons;
    QList<QAbstractButton *> m_unmountButtons;
    CustomFilledButton *m_newMount = nullptr;
    CustomFilledButton *m_unmountAll = nullptr;
    CustomFilledButton *m_close = nullptr;
};

} // namespace vantrel
