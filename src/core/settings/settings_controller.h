#pragma once

#include "core/common/notifier.h"
#include "core/settings/settings_state.h"


namespace vantrel {

class PreferenceStore;

// The process-wide settings store. Every accepted change replaces the state, notifies
// the watchers (changed()) and writes the one changed setting under its key (the store
// writes the file a moment later).
class SettingsController : public Notifier {
    Q_OBJECT
public:
    // `prefs` must outlive the controller. `defaultLogFolder` is the default of the
    // rclone log folder (the settings read it, restoreAll writes it back).
    SettingsController(PreferenceStore *prefs, QString defaultLogFolder, QObject *parent = nullptr);

    static SettingsController &instance();
    static SettingsController *tryInstance();

    const SettingsState &state() const { return m_state; }
    PreferenceStore *preferences() const { return m_prefs; }
    QString defaultLogFolder() const { return m_defaultLogFolder; }

    void updateUILanguage(UILanguage language);
    void updateExplorerViewLayout(ExplorerViewLayout layout);
    void updateLocalRcloneLocation(const QString &path);
    void updateLocalRcloneConfigLocation(const QString &path);
    void updateDefaultDownloadFolder(const QString &folder);
    void updateDefaultUploadFolder(const QString &folder);
    void updateThemeColor(ThemeColor color);
    void updateThemeMode(ThemeMode mode);
    void updateShowDownloadJobs(bool value);
    void updateShowUploadJobs(bool value);
    void updateShowSyncJobs(bool value);
    void updateShowJobStateLog(bool value);
    void updateConfirmDragAndDrop(bool value);
    void updateRcloneGlobalFlags(const QString &flags);
    void updateRcloneLogFolder(const QString &folder);
    void updateRcloneLogFileName(const QString &name);
    void updateRcloneLogLevel(RcloneLogLevel level);
    void updateRcloneLogEnabled(bool value);
    void updateKillRcloneWithApp(bool value);
    void updateBrightness(Brightness brightness);
    void updateCheckForUpdatesAutomatically(bool value);
    void updateStartRcloneAutomatically(bool value);
    void updateLocalRclonePort(int port);

    // Every setting back to its default except confirmDragAndDrop; only the settings
    // that differ from their defaults are written.
    void restoreAll();

Q_SIGNALS:
    // The view layer switches its run-time locale (and every open view its texts).
    void localeChangeRequested(const QLocale &locale);

private:
    // Replaces one field of the state and writes its preference, when the value differs.
    template <typename T>
    bool update(T SettingsState::*field, const Setting<T> &setting, const T &value);

    PreferenceStore *m_prefs;
    QString m_defaultLogFolder;
    SettingsState m_state;
};

} // namespace vantrel
