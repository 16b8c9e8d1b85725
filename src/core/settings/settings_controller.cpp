#include "core/settings/settings_controller.h"

#include "core/common/service_slot.h"
#include "core/settings/preference_store.h"

namespace vantrel {

namespace K = SettingsKeys;

SettingsController::SettingsController(PreferenceStore *prefs, QString defaultLogFolder, QObject *parent)
    : Notifier(parent), m_prefs(prefs), m_defaultLogFolder(std::move(defaultLogFolder)),
      m_state(prefs ? SettingsState::fromPreferences(*prefs, m_defaultLogFolder)
                    : SettingsState::defaults(m_defaultLogFolder))
{
}

SettingsController &SettingsController::instance() { return ServiceSlot<SettingsController>::get(); }
SettingsController *SettingsController::tryInstance() { return ServiceSlot<SettingsController>::tryGet(); }

void SettingsController::saveSetting(const QString &key, const QVariant &value)
{
    if (!m_prefs)
        return;
    switch (value.typeId()) {
    case QMetaType::Bool:
        m_prefs->setBool(key, value.toBool());
        break;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        m_prefs->setInteger(key, value.toLongLong());
        break;
    case QMetaType::QString:
        m_prefs->setString(key, value.toString());
        break;
    default:
        break;
    }
}

template <typename T>
void SettingsController::update(T SettingsState::*field, const T &value, const QString &key, const QVariant &stored)
{
    if (m_state.*field == value)
        return;
    SettingsState next = m_state;
    next.*field = value;
    m_state = std::move(next);
    notify();
    saveSetting(key, stored);
}

void SettingsController::updateUILanguage(UILanguage language)
{
    if (m_state.uiLanguage == language)
        return;
    SettingsState next = m_state;
    next.uiLanguage = language;
    next.locale = uiLanguageLocale(language);
    m_state = std::move(next);
    notify();
    saveSetting(K::uiLanguage, int(language));
    Q_EMIT localeChangeRequested(m_state.locale);
}

void SettingsController::updateExplorerViewLayout(ExplorerViewLayout layout)
{
    update(&SettingsState::explorerViewLayout, layout, K::explorerViewLayout, int(layout));
}
void SettingsController::updateLocalRcloneLocation(const QString &path)
{
    update(&SettingsState::localRcloneLocation, path, K::localRcloneLocation, path);
}
void SettingsController::updateLocalRcloneConfigLocation(const QString &path)
{
    update(&SettingsState::localRcloneConfigLocation, path, K::localRcloneConfigLocation, path);
}
void SettingsController::updateDefaultDownloadFolder(const QString &folder)
{
    update(&SettingsState::defaultDownloadFolder, folder, K::defaultDownloadFolder, folder);
}
void SettingsController::updateDefaultUploadFolder(const QString &folder)
{
    update(&SettingsState::defaultUploadFolder, folder, K::defaultUploadFolder, folder);
}
void SettingsController::updateThemeColor(ThemeColor color)
{
    update(&SettingsState::themeColor, color, K::themeColor, qlonglong(color.argb));
}
void SettingsController::updateThemeMode(ThemeMode mode)
{
    update(&SettingsState::themeMode, mode, K::themeMode, themeModeName(mode));
}
void SettingsController::updateShowDownloadJobs(bool value)
{
    update(&SettingsState::showDownloadJobs, value, K::showDownloadJobs, value);
}
void SettingsController::updateShowUploadJobs(bool value)
{
    update(&SettingsState::showUploadJobs, value, K::showUploadJobs, value);
}
void SettingsController::updateShowSyncJobs(bool value)
{
    update(&SettingsState::showSyncJobs, value, K::showSyncJobs, value);
}
void SettingsController::updateShowJobStateLog(bool value)
{
    update(&SettingsState::showJobStateLog, value, K::showJobStateLog, value);
}
void SettingsController::updateConfirmDragAndDrop(bool value)
{
    update(&SettingsState::confirmDragAndDrop, value, K::confirmDragAndDrop, value);
}
void SettingsController::updateRcloneGlobalFlags(const QString &flags)
{
    update(&SettingsState::rcloneGlobalFlags, flags, K::rcloneGlobalFlags, flags);
}
void SettingsController::updateRcloneLogFolder(const QString &folder)
{
    update(&SettingsState::rcloneLogFolder, folder, K::rcloneLogFolder, folder);
}
void SettingsController::updateRcloneLogFileName(const QString &name)
{
    update(&SettingsState::rcloneLogFileName, name, K::rcloneLogFileName, name);
}
void SettingsController::updateRcloneLogLevel(RcloneLogLevel level)
{
    update(&SettingsState::rcloneLogLevel, level, K::rcloneLogLevel, rcloneLogLevelText(level));
}
void SettingsController::updateRcloneLogEnabled(bool value)
{
    update(&SettingsState::rcloneLogEnabled, value, K::rcloneLogEnabled, value);
}
void SettingsController::updateKillRcloneWithApp(bool value)
{
    update(&SettingsState::killRcloneWithApp, value, K::killRcloneWithApp, value);
}
void SettingsController::updateBrightness(Brightness brightness)
{
    update(&SettingsState::brightness, brightness, K::brightness, brightness == Brightness::dark);
}
void SettingsController::updateCheckForUpdatesAutomatically(bool value)
{
    update(&SettingsState::checkForUpdatesAutomatically, value, K::checkForUpdatesAutomatically, value);
}
void SettingsController::updateStartRcloneAutomatically(bool value)
{
    update(&SettingsState::startRcloneAutomatically, value, K::startRcloneAutomatically, value);
}
void SettingsController::updateLocalRclonePort(int port)
{
    update(&SettingsState::localRclonePort, port, K::localRclonePort, port);
}

void SettingsController::restoreAll()
{
    updateUILanguage(UILanguage::english);
    updateBrightness(Brightness::light);
    updateCheckForUpdatesAutomatically(true);
    updateStartRcloneAutomatically(false);
    updateLocalRclonePort(kDefaultLocalRclonePort);
    updateExplorerViewLayout(ExplorerViewLayout::horizontal);
    updateLocalRcloneLocation(QString());
    updateLocalRcloneConfigLocation(QString());
    updateDefaultDownloadFolder(QString());
    updateDefaultUploadFolder(QString());
    updateThemeColor(ThemeColor{});
    updateThemeMode(ThemeMode::system);
    updateShowDownloadJobs(true);
    updateShowUploadJobs(true);
    updateShowSyncJobs(true);
    updateShowJobStateLog(true);
    updateRcloneGlobalFlags(kDefaultRcloneGlobalFlags);
    updateRcloneLogFolder(m_defaultLogFolder);
    updateRcloneLogFileName(kDefaultRcloneLogFileName);
    updateRcloneLogLevel(RcloneLogLevel::notice);
    updateRcloneLogEnabled(false);
    updateKillRcloneWithApp(true);
}

} // namespace vantrel
