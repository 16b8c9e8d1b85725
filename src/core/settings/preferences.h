#pragma once

#include "core/settings/preference_values.h"
#include "core/settings/setting.h"

namespace vantrel {

// How the enumerated preferences are kept: as they always were, so that existing files
// read the same.
template <>
struct PreferenceCodec<UILanguage> { // the language's index
    static UILanguage read(const PreferenceStore &s, const QString &key, UILanguage fallback)
    {
        return uiLanguageFromIndex(int(s.integer(key, -1))).value_or(fallback);
    }
    static void write(PreferenceStore &s, const QString &key, UILanguage v) { s.setInteger(key, int(v)); }
};

template <>
struct PreferenceCodec<ExplorerViewLayout> { // 0 horizontal, 1 vertical
    static ExplorerViewLayout read(const PreferenceStore &s, const QString &key, ExplorerViewLayout fallback)
    {
        switch (s.integer(key, -1)) {
        case 0:
            return ExplorerViewLayout::horizontal;
        case 1:
            return ExplorerViewLayout::vertical;
        default:
            return fallback;
        }
    }
    static void write(PreferenceStore &s, const QString &key, ExplorerViewLayout v) { s.setInteger(key, int(v)); }
};

template <>
struct PreferenceCodec<Brightness> { // true for dark
    static Brightness read(const PreferenceStore &s, const QString &key, Brightness fallback)
    {
        return s.boolean(key, fallback == Brightness::dark) ? Brightness::dark : Brightness::light;
    }
    static void write(PreferenceStore &s, const QString &key, Brightness v) { s.setBool(key, v == Brightness::dark); }
};

template <>
struct PreferenceCodec<ThemeColor> { // the ARGB value as an unsigned number
    static ThemeColor read(const PreferenceStore &s, const QString &key, ThemeColor fallback)
    {
        const qint64 n = s.integer(key, fallback.argb);
        return n >= 0 && n <= 0xFFFFFFFFLL ? ThemeColor{quint32(n)} : fallback;
    }
    static void write(PreferenceStore &s, const QString &key, ThemeColor v) { s.setInteger(key, qint64(v.argb)); }
};

template <>
struct PreferenceCodec<ThemeMode> { // "system", "light", "dark"
    static ThemeMode read(const PreferenceStore &s, const QString &key, ThemeMode fallback)
    {
        return themeModeFromName(s.string(key)).value_or(fallback);
    }
    static void write(PreferenceStore &s, const QString &key, ThemeMode v) { s.setString(key, themeModeName(v)); }
};

template <>
struct PreferenceCodec<RcloneLogLevel> { // "DEBUG", "INFO", "NOTICE", "ERROR"
    static RcloneLogLevel read(const PreferenceStore &s, const QString &key, RcloneLogLevel fallback)
    {
        return rcloneLogLevelFromName(s.string(key)).value_or(fallback);
    }
    static void write(PreferenceStore &s, const QString &key, RcloneLogLevel v)
    {
        s.setString(key, rcloneLogLevelText(v));
    }
};

inline const QString kDefaultRcloneGlobalFlags = QStringLiteral("--s3-directory-markers");
inline const QString kDefaultRcloneLogFileName = QStringLiteral("rclone.log");
inline constexpr int kDefaultLocalRclonePort = 5572;

// Every preference of the application, with its key and default. The user's settings
// carry the "qorin." prefix; window, connection and installation facts and the outside
// addresses do not.
namespace Prefs {

// --- the user's settings (the settings dialog)
inline const Setting<bool> checkForUpdatesAutomatically{QStringLiteral("qorin.checkForUpdatesAutomatically"), true};
inline const Setting<bool> startRcloneAutomatically{QStringLiteral("qorin.startRcloneAutomatically"), false};
inline const Setting<int> localRclonePort{QStringLiteral("qorin.localRclonePort"), kDefaultLocalRclonePort};
inline const Setting<UILanguage> uiLanguage{QStringLiteral("qorin.uiLanguage"), UILanguage::english};
inline const Setting<ExplorerViewLayout> explorerViewLayout{QStringLiteral("qorin.explorerViewLayout"),
                                                            ExplorerViewLayout::horizontal};
inline const Setting<QString> localRcloneLocation{QStringLiteral("qorin.rcloneLocation")};
inline const Setting<QString> localRcloneConfigLocation{QStringLiteral("qorin.rcloneConfigLocation")};
inline const Setting<QString> defaultDownloadFolder{QStringLiteral("qorin.defaultDownloadFolder")};
inline const Setting<QString> defaultUploadFolder{QStringLiteral("qorin.defaultUploadFolder")};
inline const Setting<Brightness> brightness{QStringLiteral("qorin.brightness"), Brightness::light};
inline const Setting<bool> confirmDragAndDrop{QStringLiteral("qorin.confirmDragAndDrop"), true};
inline const Setting<ThemeColor> themeColor{QStringLiteral("qorin.themeColor"), ThemeColor{}};
inline const Setting<ThemeMode> themeMode{QStringLiteral("qorin.themeMode"), ThemeMode::system};
inline const Setting<bool> showDownloadJobs{QStringLiteral("qorin.showDownloadJobs"), true};
inline const Setting<bool> showUploadJobs{QStringLiteral("qorin.showUploadJobs"), true};
inline const Setting<bool> showSyncJobs{QStringLiteral("qorin.showSyncJobs"), true};
inline const Setting<bool> showJobStateLog{QStringLiteral("qorin.showJobStateLog"), true};
inline const Setting<QString> rcloneGlobalFlags{QStringLiteral("qorin.rcloneGlobalFlags"), kDefaultRcloneGlobalFlags};
// Its default is the user's log folder, known at run time.
inline const Setting<QString> rcloneLogFolder{QStringLiteral("qorin.rcloneLogFolder")};
inline const Setting<QString> rcloneLogFileName{QStringLiteral("qorin.rcloneLogFileName"), kDefaultRcloneLogFileName};
inline const Setting<RcloneLogLevel> rcloneLogLevel{QStringLiteral("qorin.rcloneLogLevel"), RcloneLogLevel::notice};
inline const Setting<bool> rcloneLogEnabled{QStringLiteral("qorin.rcloneLogEnabled"), false};
inline const Setting<bool> killRcloneWithApp{QStringLiteral("qorin.killRcloneWithApp"), true};

// --- the embedded rclone and the connections (JSON texts without their passwords)
inline const Setting<QString> embeddedRcloneUser{QStringLiteral("qorin.embeddedRcloneUser")};
// The rclone executables (path|size|modification time) known to refuse --s3-directory-markers.
inline const Setting<QStringList> rcloneRefusesDirectoryMarkers{QStringLiteral("rcloneRefusesDirectoryMarkers")};
// The rclone executables (same form) known to accept it.
inline const Setting<QStringList> rcloneAcceptsDirectoryMarkers{QStringLiteral("rcloneAcceptsDirectoryMarkers")};
inline const Setting<QStringList> connections{QStringLiteral("connections")};
inline const Setting<QString> internalConnection{QStringLiteral("internalConnection")};
inline const Setting<QString> selectedConnection{QStringLiteral("selectedConnection")};

// --- the windows
// The main window's size in logical pixels; absent until the user first resized it.
inline const Setting<double> windowWidth{QStringLiteral("window_width"), 0};
inline const Setting<double> windowHeight{QStringLiteral("window_height"), 0};
// How many explorer panels the page shows (1 to 3).
inline const Setting<int> viewCount{QStringLiteral("viewCount"), 2, [](const int &n) { return n >= 1 && n <= 3; }};
// Whether the ribbon stays open under its tabs.
inline const Setting<bool> isMenuVisible{QStringLiteral("isMenuVisible"), true};
// The notice about running on behind the tray icon was shown once.
inline const Setting<bool> trayAlreadyWarned{QStringLiteral("tray_already_warned"), false};
// The port the main window's message server bound, read by a second start.
inline const Setting<int> serverPort{QStringLiteral("serverPort"), 13542};
// The tabs of one explorer panel (0, 1, 2), one text each.
inline Setting<QStringList> savedTabs(int panelIndex)
{
    return {QStringLiteral("tabs_") + QString::number(panelIndex), {}};
}

// --- this installation
// 8 characters, the same for every window and run.
inline const Setting<QString> installationId{QStringLiteral("installationId")};
// The time of the last monthly update check (ISO 8601).
inline const Setting<QString> lastUpdateCheck{QStringLiteral("lastUpdateCheck")};
// The application's update feed; no address, no check.
inline const Setting<QString> updateFeedUrl{QStringLiteral("updateFeedUrl")};
inline const Setting<int> updateCheckInterval{QStringLiteral("updateCheckInterval"), 86400,
                                              [](const int &seconds) { return seconds > 0; }};

// --- outside addresses; the maker's are empty by default
inline const Setting<QString> webServiceUrl{QStringLiteral("webServiceUrl")}; // "/analytics", "/telemetry"
inline const Setting<QString> homepageUrl{QStringLiteral("homepageUrl")};
inline const Setting<QString> feedbackMailAddress{QStringLiteral("feedbackMailAddress")}; // opened as "mailto:"
inline const Setting<QString> licenseAgreementUrl{QStringLiteral("licenseAgreementUrl")};
// Public pages of the two outside components.
inline const Setting<QString> rcloneDownloadUrl{QStringLiteral("rcloneDownloadUrl"),
                                                QStringLiteral("https://rclone.org/downloads/")};
inline const Setting<QString> rcloneHolderUrl{QStringLiteral("rcloneHolderUrl"),
                                              QStringLiteral("https://www.craig-wood.com/nick/")};
inline const Setting<QString> toolkitDocsUrl{QStringLiteral("toolkitDocsUrl"), QStringLiteral("https://doc.qt.io/qt-6/")};
inline const Setting<QString> toolkitLicenseUrl{QStringLiteral("toolkitLicenseUrl"),
                                                QStringLiteral("https://doc.qt.io/qt-6/licensing.html")};

} // namespace Prefs

} // namespace vantrel
