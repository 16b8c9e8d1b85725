/*
 * Builds a complete settings value, either from the defaults alone or from the preference store.
 * Both ways start from the member initialisers of the struct and then fill in what those cannot
 * know, above all the log folder, whose default the caller supplies at run time.
 */
#include "core/settings/settings_state.h"

#include "core/settings/preference_store.h"

namespace vantrel {

SettingsState SettingsState::defaults(const QString &defaultLogFolder)
{
    SettingsState s;
    s.rcloneLogFolder = defaultLogFolder;
    return s;
}

SettingsState SettingsState::fromPreferences(const PreferenceStore &prefs, const QString &defaultLogFolder)
{
    // Starts with the defaults, so a field without a line below keeps its default whatever the
    // store holds.
    SettingsState s;
    s.checkForUpdatesAutomatically = Prefs::checkForUpdatesAutomatically.get(prefs);
    s.startRcloneAutomatically = Prefs::startRcloneAutomatically.get(prefs);
    s.localRclonePort = Prefs::localRclonePort.get(prefs);
    s.uiLanguage = Prefs::uiLanguage.get(prefs);
    // Must follow the read of uiLanguage, from which it is derived; placed earlier it would give
    // the locale of the default language.
    s.locale = uiLanguageLocale(s.uiLanguage);
    s.explorerViewLayout = Prefs::explorerViewLayout.get(prefs);
    s.localRcloneLocation = Prefs::localRcloneLocation.get(prefs);
    s.localRcloneConfigLocation = Prefs::localRcloneConfigLocation.get(prefs);
    s.defaultDownloadFolder = Prefs::defaultDownloadFolder.get(prefs);
    s.defaultUploadFolder = Prefs::defaultUploadFolder.get(prefs);
    s.brightness = Prefs::brightness.get(prefs);
    s.confirmDragAndDrop = Prefs::confirmDragAndDrop.get(prefs);
    s.themeColor = Prefs::themeColor.get(prefs);
    s.themeMode = Prefs::themeMode.get(prefs);
    s.showDownloadJobs = Prefs::showDownloadJobs.get(prefs);
    s.showUploadJobs = Prefs::showUploadJobs.get(prefs);
    s.showSyncJobs = Prefs::showSyncJobs.get(prefs);
    s.showJobStateLog = Prefs::showJobStateLog.get(prefs);
    s.rcloneGlobalFlags = Prefs::rcloneGlobalFlags.get(prefs);
    // The one read that passes a default of its own, because this folder is not known until run
    // time.
    s.rcloneLogFolder = Prefs::rcloneLogFolder.get(prefs, defaultLogFolder);
    s.rcloneLogFileName = Prefs::rcloneLogFileName.get(prefs);
    s.rcloneLogLevel = Prefs::rcloneLogLevel.get(prefs);
    s.rcloneLogEnabled = Prefs::rcloneLogEnabled.get(prefs);
    s.killRcloneWithApp = Prefs::killRcloneWithApp.get(prefs);
    return s;
}

} // namespace vantrel
