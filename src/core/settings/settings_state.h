#pragma once

#include "core/common/ui_language.h"
#include "core/common/app_log.h"

#include <QLocale>
#include <QString>

#include <optional>

namespace vantrel {

class PreferenceStore;

// The inner layout of every explorer panel, kept by the settings as its index.
enum class ExplorerViewLayout { horizontal, vertical };
QString enumText(ExplorerViewLayout layout); // "ExplorerViewLayout.horizontal"

enum class ThemeMode { system, light, dark };

// The locale a language selects (language and country).
QLocale uiLanguageLocale(UILanguage language);
// The level whose name matches the text ignoring case ("NOTICE", "notice").
std::optional<RcloneLogLevel> rcloneLogLevelFromName(const QString &text);
QString themeModeName(ThemeMode mode); // "system", "light", "dark"

// A 32-bit ARGB colour as the settings keep it.
struct ThemeColor {
    quint32 argb = 0xFF2196F3;
    int alpha() const { return int((argb >> 24) & 0xFF); }
    int red() const { return int((argb >> 16) & 0xFF); }
    int green() const { return int((argb >> 8) & 0xFF); }
    int blue() const { return int(argb & 0xFF); }
    bool operator==(const ThemeColor &) const = default;
};

// Preference keys of the user settings.
namespace SettingsKeys {
inline const QString checkForUpdatesAutomatically = QStringLiteral("qorin.checkForUpdatesAutomatically");
inline const QString startRcloneAutomatically = QStringLiteral("qorin.startRcloneAutomatically");
inline const QString localRclonePort = QStringLiteral("qorin.localRclonePort");
inline const QString uiLanguage = QStringLiteral("qorin.uiLanguage");
inline const QString explorerViewLayout = QStringLiteral("qorin.explorerViewLayout");
inline const QString localRcloneLocation = QStringLiteral("qorin.rcloneLocation");
inline const QString localRcloneConfigLocation = QStringLiteral("qorin.rcloneConfigLocation");
inline const QString defaultDownloadFolder = QStringLiteral("qorin.defaultDownloadFolder");
inline const QString defaultUploadFolder = QStringLiteral("qorin.defaultUploadFolder");
inline const QString brightness = QStringLiteral("qorin.brightness");
inline const QString confirmDragAndDrop = QStringLiteral("qorin.confirmDragAndDrop");
inline const QString themeColor = QStringLiteral("qorin.themeColor");
inline const QString themeMode = QStringLiteral("qorin.themeMode");
inline const QString showDownloadJobs = QStringLiteral("qorin.showDownloadJobs");
inline const QString showUploadJobs = QStringLiteral("qorin.showUploadJobs");
inline const QString showSyncJobs = QStringLiteral("qorin.showSyncJobs");
inline const QString showJobStateLog = QStringLiteral("qorin.showJobStateLog");
inline const QString rcloneGlobalFlags = QStringLiteral("qorin.rcloneGlobalFlags");
inline const QString rcloneLogFolder = QStringLiteral("qorin.rcloneLogFolder");
inline const QString rcloneLogFileName = QStringLiteral("qorin.rcloneLogFileName");
inline const QString rcloneLogLevel = QStringLiteral("qorin.rcloneLogLevel");
inline const QString rcloneLogEnabled = QStringLiteral("qorin.rcloneLogEnabled");
inline const QString killRcloneWithApp = QStringLiteral("qorin.killRcloneWithApp");
} // namespace SettingsKeys

inline const QString kDefaultRcloneGlobalFlags = QStringLiteral("--s3-directory-markers");
inline const QString kDefaultRcloneLogFileName = QStringLiteral("rclone.log");
inline constexpr int kDefaultLocalRclonePort = 5572;

// The user's preferences as one immutable value: every change makes a new copy.
struct SettingsState {
    bool checkForUpdatesAutomatically = true;
    bool startRcloneAutomatically = false;
    int localRclonePort = kDefaultLocalRclonePort;
    UILanguage uiLanguage = UILanguage::english;
    QLocale locale = uiLanguageLocale(UILanguage::english);
    ExplorerViewLayout explorerViewLayout = ExplorerViewLayout::horizontal;
    QString localRcloneLocation;
    QString localRcloneConfigLocation;
    QString defaultDownloadFolder;
    QString defaultUploadFolder;
    Brightness brightness = Brightness::light;
    bool confirmDragAndDrop = true;
    ThemeColor themeColor;
    ThemeMode themeMode = ThemeMode::system;
    bool showDownloadJobs = true;
    bool showUploadJobs = true;
    bool showSyncJobs = true;
    bool showJobStateLog = true;
    QString rcloneGlobalFlags = kDefaultRcloneGlobalFlags;
    QString rcloneLogFolder;
    QString rcloneLogFileName = kDefaultRcloneLogFileName;
    RcloneLogLevel rcloneLogLevel = RcloneLogLevel::notice;
    bool rcloneLogEnabled = false;
    bool killRcloneWithApp = true;

    bool operator==(const SettingsState &) const = default;

    // Every field at its default; `defaultLogFolder` is the default of rcloneLogFolder.
    static SettingsState defaults(const QString &defaultLogFolder);
    // Every key read with its default; values that do not fit read as the default.
    static SettingsState fromPreferences(const PreferenceStore &prefs, const QString &defaultLogFolder);
};

} // namespace vantrel
