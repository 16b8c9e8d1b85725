#include "core/settings/settings_state.h"

#include "core/settings/preference_store.h"

namespace vantrel {

QString enumText(ExplorerViewLayout layout)
{
    return layout == ExplorerViewLayout::vertical ? QStringLiteral("ExplorerViewLayout.vertical")
                                                  : QStringLiteral("ExplorerViewLayout.horizontal");
}

QString themeModeName(ThemeMode mode)
{
    switch (mode) {
    case ThemeMode::light:
        return QStringLiteral("light");
    case ThemeMode::dark:
        return QStringLiteral("dark");
    case ThemeMode::system:
        break;
    }
    return QStringLiteral("system");
}

QLocale uiLanguageLocale(UILanguage language)
{
    switch (language) {
    case UILanguage::korean:
        return QLocale(QLocale::Korean, QLocale::SouthKorea);
    case UILanguage::french:
        return QLocale(QLocale::French, QLocale::France);
    case UILanguage::german:
        return QLocale(QLocale::German, QLocale::Germany);
    case UILanguage::chineseSimplified:
        return QLocale(QLocale::Chinese, QLocale::SimplifiedChineseScript, QLocale::China);
    case UILanguage::chineseTraditional:
        return QLocale(QLocale::Chinese, QLocale::TraditionalChineseScript, QLocale::Taiwan);
    case UILanguage::japanese:
        return QLocale(QLocale::Japanese, QLocale::Japan);
    case UILanguage::spanish:
        return QLocale(QLocale::Spanish, QLocale::Spain);
    case UILanguage::english:
        break;
    }
    return QLocale(QLocale::English, QLocale::UnitedStates);
}

std::optional<RcloneLogLevel> rcloneLogLevelFromName(const QString &text)
{
    // The level texts are the value names in upper case.
    for (RcloneLogLevel level : allRcloneLogLevels())
        if (text.compare(rcloneLogLevelText(level), Qt::CaseInsensitive) == 0)
            return level;
    return std::nullopt;
}

SettingsState SettingsState::defaults(const QString &defaultLogFolder)
{
    SettingsState s;
    s.rcloneLogFolder = defaultLogFolder;
    return s;
}

SettingsState SettingsState::fromPreferences(const PreferenceStore &prefs, const QString &defaultLogFolder)
{
    namespace K = SettingsKeys;
    SettingsState s = defaults(defaultLogFolder);

    s.checkForUpdatesAutomatically = prefs.boolean(K::checkForUpdatesAutomatically, s.checkForUpdatesAutomatically);
    s.startRcloneAutomatically = prefs.boolean(K::startRcloneAutomatically, s.startRcloneAutomatically);
    s.localRclonePort = int(prefs.integer(K::localRclonePort, s.localRclonePort));

    if (const auto lang = uiLanguageFromIndex(int(prefs.integer(K::uiLanguage, 0))))
        s.uiLanguage = *lang;
    s.locale = uiLanguageLocale(s.uiLanguage);

    if (prefs.integer(K::explorerViewLayout, 0) == 1)
        s.explorerViewLayout = ExplorerViewLayout::vertical;

    s.localRcloneLocation = prefs.string(K::localRcloneLocation);
    s.localRcloneConfigLocation = prefs.string(K::localRcloneConfigLocation);
    s.defaultDownloadFolder = prefs.string(K::defaultDownloadFolder);
    s.defaultUploadFolder = prefs.string(K::defaultUploadFolder);
    s.brightness = prefs.boolean(K::brightness, false) ? Brightness::dark : Brightness::light;
    s.confirmDragAndDrop = prefs.boolean(K::confirmDragAndDrop, s.confirmDragAndDrop);

    const qint64 color = prefs.integer(K::themeColor, s.themeColor.argb);
    if (color >= 0 && color <= 0xFFFFFFFFLL)
        s.themeColor.argb = quint32(color);

    const QString mode = prefs.string(K::themeMode);
    for (ThemeMode m : {ThemeMode::system, ThemeMode::light, ThemeMode::dark})
        if (mode.compare(themeModeName(m), Qt::CaseInsensitive) == 0)
            s.themeMode = m;

    s.showDownloadJobs = prefs.boolean(K::showDownloadJobs, s.showDownloadJobs);
    s.showUploadJobs = prefs.boolean(K::showUploadJobs, s.showUploadJobs);
    s.showSyncJobs = prefs.boolean(K::showSyncJobs, s.showSyncJobs);
    s.showJobStateLog = prefs.boolean(K::showJobStateLog, s.showJobStateLog);
    s.rcloneGlobalFlags = prefs.string(K::rcloneGlobalFlags, s.rcloneGlobalFlags);
    s.rcloneLogFolder = prefs.string(K::rcloneLogFolder, s.rcloneLogFolder);
    s.rcloneLogFileName = prefs.string(K::rcloneLogFileName, s.rcloneLogFileName);
    if (const auto level = rcloneLogLevelFromName(prefs.string(K::rcloneLogLevel)))
        s.rcloneLogLevel = *level;
    s.rcloneLogEnabled = prefs.boolean(K::rcloneLogEnabled, s.rcloneLogEnabled);
    s.killRcloneWithApp = prefs.boolean(K::killRcloneWithApp, s.killRcloneWithApp);
    return s;
}

} // namespace vantrel
