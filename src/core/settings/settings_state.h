/*
 * Describes the user's settings as a plain value and republishes the preference keys for code that
 * goes to the store directly. Keys and defaults both come from the Prefs entries, so a change
 * there reaches this header without an edit. The controller compares, copies and replaces these
 * values, while the two static functions create the first one.
 */
#pragma once

#include "core/settings/preferences.h"

#include <QLocale>
#include <QString>

namespace vantrel {

// A declaration is enough here, since the store is used just by reference; the source file
// includes the full type.
class PreferenceStore;

// The keys of the user's settings, for code that reads the store itself.
namespace SettingsKeys {
// These are references to the keys inside the Prefs entries, not copies, so the key text is kept
// in one place. There is no key for the locale, which is computed from the language.
inline const QString &checkForUpdatesAutomatically = Prefs::checkForUpdatesAutomatically.key;
inline const QString &startRcloneAutomatically = Prefs::startRcloneAutomatically.key;
inline const QString &localRclonePort = Prefs::localRclonePort.key;
inline const QString &uiLanguage = Prefs::uiLanguage.key;
inline const QString &explorerViewLayout = Prefs::explorerViewLayout.key;
inline const QString &localRcloneLocation = Prefs::localRcloneLocation.key;
inline const QString &localRcloneConfigLocation = Prefs::localRcloneConfigLocation.key;
inline const QString &defaultDownloadFolder = Prefs::defaultDownloadFolder.key;
inline const QString &defaultUploadFolder = Prefs::defaultUploadFolder.key;
inline const QString &brightness = Prefs::brightness.key;
inline const QString &confirmDragAndDrop = Prefs::confirmDragAndDrop.key;
inline const QString &themeColor = Prefs::themeColor.key;
inline const QString &themeMode = Prefs::themeMode.key;
inline const QString &showDownloadJobs = Prefs::showDownloadJobs.key;
inline const QString &showUploadJobs = Prefs::showUploadJobs.key;
inline const QString &showSyncJobs = Prefs::showSyncJobs.key;
inline const QString &showJobStateLog = Prefs::showJobStateLog.key;
inline const QString &rcloneGlobalFlags = Prefs::rcloneGlobalFlags.key;
inline const QString &rcloneLogFolder = Prefs::rcloneLogFolder.key;
inline const QString &rcloneLogFileName = Prefs::rcloneLogFileName.key;
inline const QString &rcloneLogLevel = Prefs::rcloneLogLevel.key;
inline const QString &rcloneLogEnabled = Prefs::rcloneLogEnabled.key;
inline const QString &killRcloneWithApp = Prefs::killRcloneWithApp.key;
} // namespace SettingsKeys

// The user's settings as one immutable value: every change makes a new copy. The
// defaults are those of the preferences.
struct SettingsState {
    // The initialisers take their values from the same Prefs entries that are used for reading, so
    // a fresh state and a missing key lead to the same value.
    bool checkForUpdatesAutomatically = Prefs::checkForUpdatesAutomatically.defaultValue;
    bool startRcloneAutomatically = Prefs::startRcloneAutomatically.defaultValue;
    int localRclonePort = Prefs::localRclonePort.defaultValue;
    UILanguage uiLanguage = Prefs::uiLanguage.defaultValue;
    // Derived from uiLanguage and never stored. Whoever changes uiLanguage must set this in the
    // same copy, or the two disagree until the next load.
    QLocale locale = uiLanguageLocale(Prefs::uiLanguage.defaultValue);
    ExplorerViewLayout explorerViewLayout = Prefs::explorerViewLayout.defaultValue;
    QString localRcloneLocation = Prefs::localRcloneLocation.defaultValue;
    QString localRcloneConfigLocation = Prefs::localRcloneConfigLocation.defaultValue;
    QString defaultDownloadFolder = Prefs::defaultDownloadFolder.defaultValue;
    QString defaultUploadFolder = Prefs::defaultUploadFolder.defaultValue;
    Brightness brightness = Prefs::brightness.defaultValue;
    bool confirmDragAndDrop = Prefs::confirmDragAndDrop.defaultValue;
    ThemeColor themeColor = Prefs::themeColor.defaultValue;
    ThemeMode themeMode = Prefs::themeMode.defaultValue;
    bool showDownloadJobs = Prefs::showDownloadJobs.defaultValue;
    bool showUploadJobs = Prefs::showUploadJobs.defaultValue;
    bool showSyncJobs = Prefs::showSyncJobs.defaultValue;
    bool showJobStateLog = Prefs::showJobStateLog.defaultValue;
    QString rcloneGlobalFlags = Prefs::rcloneGlobalFlags.defaultValue;
    // Has no initialiser, so a plain SettingsState{} leaves it empty. Use defaults() or
    // fromPreferences() to get a state with the folder filled in.
    QString rcloneLogFolder; // defaults to the user's log folder
    QString rcloneLogFileName = Prefs::rcloneLogFileName.defaultValue;
    RcloneLogLevel rcloneLogLevel = Prefs::rcloneLogLevel.defaultValue;
    bool rcloneLogEnabled = Prefs::rcloneLogEnabled.defaultValue;
    bool killRcloneWithApp = Prefs::killRcloneWithApp.defaultValue;

    // Compares member by member, the derived locale included; a field added later takes part
    // without further work, provided its type can be compared.
    bool operator==(const SettingsState &) const = default;

    // Every field at its default; `defaultLogFolder` is the default of rcloneLogFolder.
    static SettingsState defaults(const QString &defaultLogFolder);
    // Every key read with its default; values that do not fit read as the default.
    static SettingsState fromPreferences(const PreferenceStore &prefs, const QString &defaultLogFolder);
};

} // namespace vantrel
