#pragma once

#include "core/engine/embedded_rclone_settings.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <chrono>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace vantrel {

class DialogOverlay;

// "Failed to restart rclone", and what rclone said when it ended at its start.
QString failedToRestartText(const QString &rcloneSaid);
class LocationRow;

// The one screen on which every user setting changes. Each control writes its setting at
// once through the settings store; text fields write after a pause in typing (500 ms, the
// flags field 1 s), and whatever is still waiting is written when the dialog closes and
// before a restart of rclone reads the settings.
class SettingsDialog : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kFlagsDebounce{1000};

    // Records "show_settings_dialog" and opens the dialog over `context`.
    static DialogOverlay *show(QWidget *context);

    explicit SettingsDialog(QWidget *parent = nullptr);
    ~SettingsDialog() override;

    // Writes every edit that still waits for its pause.
    void flushPendingEdits();
    // The restart confirmation of both restart buttons.
    QCoro::Task<> confirmRestartDialog();

    // Restore Settings: every setting back to its default, edits still waiting dropped.
    void restoreAllSettings();

    // The seven colour presets: label and ARGB.
    static const QList<QPair<QString, quint32>> &themePresets();

    // Controls, by what they change (for tests and the look).
    QComboBox *languageList() const { return m_language; }
    QCheckBox *darkModeBox() const { return m_darkMode; }
    QComboBox *themeColorList() const { return m_themeColor; }
    QCheckBox *logEnabledBox() const { return m_logEnabled; }
    QComboBox *logLevelList() const { return m_logLevel; }
    QLineEdit *flagsField() const { return m_flags; }
    // Under the flags field: why what it holds was not saved (hidden while it was).
    QLabel *flagsProblem() const { return m_flagsProblem; }
    LocationRow *locationRow(const QString &key) const;
    QPushButton *restoreButton() const { return m_restore; }

private:
    QWidget *buildGeneral();
    QWidget *buildLocations();
    QWidget *buildInterface();
    QWidget *buildEmbeddedRclone();
    QWidget *buildNetwork();
    QWidget *buildEtc();
    QWidget *buildRestore();
    void redraw();
    // Stores the flags field when it reads as words; false (and the field says why) when not.
    bool saveFlags();
    static QString flagsFaultText(ArgumentWords::Fault fault);

    QComboBox *m_language = nullptr;
    QCheckBox *m_darkMode = nullptr;
    QComboBox *m_themeColor = nullptr;
    QCheckBox *m_confirmDrop = nullptr;
    QCheckBox *m_showDownload = nullptr;
    QCheckBox *m_showUpload = nullptr;
    QCheckBox *m_showSync = nullptr;
    QCheckBox *m_showLog = nullptr;
    QCheckBox *m_killWithApp = nullptr;
    QCheckBox *m_logEnabled = nullptr;
    QComboBox *m_logLevel = nullptr;
    QLineEdit *m_flags = nullptr;
    QLabel *m_flagsProblem = nullptr;
    ArgumentWords::Fault m_flagsFault = ArgumentWords::Fault::none;
    QPushButton *m_restore = nullptr;
    QList<QPair<QString, LocationRow *>> m_rows;
    QTimer m_flagsTimer;
    bool m_redrawing = false;
};

} // namespace vantrel
