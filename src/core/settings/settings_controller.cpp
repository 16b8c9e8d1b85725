/*
 * Holds the settings in memory and passes changes through one private helper, which drops a value
 * equal to the current one. A value that differs goes into a copy of the state, the copy becomes
 * the current state, watchers are told, and the preference is written last. The UI language takes
 * its own path because it changes two fields and raises an extra signal. restoreAll feeds default
 * values through the same public setters, so a reset obeys the same rules as a change by the user.
 */
#include "core/settings/settings_controller.h"

#include "core/common/service_slot.h"
#include "core/settings/preference_store.h"

namespace vantrel {

// The state is built from m_defaultLogFolder, not from the parameter, which has been moved from by
// then. That relies on m_defaultLogFolder being declared before m_state in the class, as members
// are initialised in declaration order. With a null store the state starts from the defaults and
// later changes live in memory only.
SettingsController::SettingsController(PreferenceStore *prefs, QString defaultLogFolder, QObject *parent)
    : Notifier(parent), m_prefs(prefs), m_defaultLogFolder(std::move(defaultLogFolder)),
      m_state(prefs ? SettingsState::fromPreferences(*prefs, m_defaultLogFolder)
                    : SettingsState::defaults(m_defaultLogFolder))
{
}

SettingsController &SettingsController::instance() { return ServiceSlot<SettingsController>::get(); }
SettingsController *SettingsController::tryInstance() { return ServiceSlot<SettingsController>::tryGet(); }

// The body is visible in this file alone, so its callers must be here too. The result tells
// whether the value differed; the setters below ignore it.
template <typename T>
bool SettingsController::update(T SettingsState::*field, const Setting<T> &setting, const T &value)
{
    if (m_state.*field == value)
        return false;
    SettingsState next = m_state;
    next.*field = value;
    m_state = std::move(next);
    // Watchers run after m_state is replaced, so state() already gives them the new value, but
    // before the write below: one that reads the preference store here still finds the old value.
    notify();
    if (m_prefs)
        setting.set(*m_prefs, value);
    return true;
}

// Language and locale are set in the same copy, so that no watcher sees the new language with the
// old locale; two separate updates would notify in between. The locale itself is not written, as
// it is derived from the language again at load.
void SettingsController::updateUILanguage(UILanguage language)
{
    if (m_state.uiLanguage == language)
        return;
    SettingsState next = m_state;
    next.uiLanguage = language;
    next.locale = uiLanguageLocale(language);
    m_state = std::move(next);
    notify();
    if (m_prefs)
        Prefs::uiLanguage.set(*m_prefs, language);
    // Comes last, so a receiver finds both the state and, when there is a store, the preference
    // already changed.
    Q_EMIT localeChangeRequested(m_state.locale);
}

// T is deduced from the member, the preference and the value together, so the three types must
// agree or the call does not compile. Two settings of the same type, such as two bools, can still
// be mixed up unnoticed: name the same setting in both of the first arguments.
void SettingsController::updateExplorerViewLayout(ExplorerViewLayout layout)
{
    update(&SettingsState::explorerViewLayout, Prefs::explorerViewLayout, layout);
}
void SettingsController::updateLocalRcloneLocation(const QString &path)
{
    update(&SettingsState::localRcloneLocation, Prefs::localRcloneLocation, path);
}
void SettingsController::updateLocalRcloneConfigLocation(const QString &path)
{
    update(&SettingsState::localRcloneConfigLocation, Prefs::localRcloneConfigLocation, path);
}
void SettingsController::updateDefaultDownloadFolder(const QString &folder)
{
    update(&SettingsState::defaultDownloadFolder, Prefs::defaultDownloadFolder, folder);
}
void SettingsController::updateDefaultUploadFolder(const QString &folder)
{
    update(&SettingsState::defaultUploadFolder, Prefs::defaultUploadFolder, folder);
}
void SettingsController::updateThemeColor(ThemeColor color)
{
    update(&SettingsState::themeColor, Prefs::themeColor, color);
}
void SettingsController::updateThemeMode(ThemeMode mode)
{
    update(&SettingsState::themeMode, Prefs::themeMode, mode);
}
void SettingsController::updateShowDownloadJobs(bool value)
{
    update(&SettingsState::showDownloadJobs, Prefs::showDownloadJobs, value);
}
void SettingsController::updateShowUploadJobs(bool value)
{
    update(&SettingsState::showUploadJobs, Prefs::showUploadJobs, value);
}
void SettingsController::updateShowSyncJobs(bool value)
{
    update(&SettingsState::showSyncJobs, Prefs::showSyncJobs, value);
}
void SettingsController::updateShowJobStateLog(bool value)
{
    update(&SettingsState::showJobStateLog, Prefs::showJobStateLog, value);
}
void SettingsController::updateConfirmDragAndDrop(bool value)
{
    update(&SettingsState::confirmDragAndDrop, Prefs::confirmDragAndDrop, value);
}
void SettingsController::updateRcloneGlobalFlags(const QString &flags)
{
    update(&SettingsState::rcloneGlobalFlags, Prefs::rcloneGlobalFlags, flags);
}
void SettingsController::updateRcloneLogFolder(const QString &folder)
{
    update(&SettingsState::rcloneLogFolder, Prefs::rcloneLogFolder, folder);
}
void SettingsController::updateRcloneLogFileName(const QString &name)
{
    update(&SettingsState::rcloneLogFileName, Prefs::rcloneLogFileName, name);
}
void SettingsController::updateRcloneLogLevel(RcloneLogLevel level)
{
    update(&SettingsState::rcloneLogLevel, Prefs::rcloneLogLevel, level);
}
void SettingsController::updateRcloneLogEnabled(bool value)
{
    update(&SettingsState::rcloneLogEnabled, Prefs::rcloneLogEnabled, value);
}
void SettingsController::updateKillRcloneWithApp(bool value)
{
    update(&SettingsState::killRcloneWithApp, Prefs::killRcloneWithApp, value);
}
void SettingsController::updateBrightness(Brightness brightness)
{
    update(&SettingsState::brightness, Prefs::brightness, brightness);
}
void SettingsController::updateCheckForUpdatesAutomatically(bool value)
{
    update(&SettingsState::checkForUpdatesAutomatically, Prefs::checkForUpdatesAutomatically, value);
}
void SettingsController::updateStartRcloneAutomatically(bool value)
{
    update(&SettingsState::startRcloneAutomatically, Prefs::startRcloneAutomatically, value);
}
void SettingsController::updateLocalRclonePort(int port)
{
    update(&SettingsState::localRclonePort, Prefs::localRclonePort, port);
}

// Each differing setting is changed on its own, so watchers can see states that are partly reset.
// If just the port and the theme mode differ, there are two notifications and two writes, and the
// other calls return early. A new setting is not reset until it gets a line here.
void SettingsController::restoreAll()
{
    // A separate value, so the changes below cannot alter the defaults still to be applied.
    const SettingsState d = SettingsState::defaults(m_defaultLogFolder);
    updateUILanguage(d.uiLanguage);
    updateBrightness(d.brightness);
    updateCheckForUpdatesAutomatically(d.checkForUpdatesAutomatically);
    updateStartRcloneAutomatically(d.startRcloneAutomatically);
    updateLocalRclonePort(d.localRclonePort);
    updateExplorerViewLayout(d.explorerViewLayout);
    updateLocalRcloneLocation(d.localRcloneLocation);
    updateLocalRcloneConfigLocation(d.localRcloneConfigLocation);
    updateDefaultDownloadFolder(d.defaultDownloadFolder);
    updateDefaultUploadFolder(d.defaultUploadFolder);
    updateThemeColor(d.themeColor);
    updateThemeMode(d.themeMode);
    updateShowDownloadJobs(d.showDownloadJobs);
    updateShowUploadJobs(d.showUploadJobs);
    updateShowSyncJobs(d.showSyncJobs);
    updateShowJobStateLog(d.showJobStateLog);
    updateRcloneGlobalFlags(d.rcloneGlobalFlags);
    updateRcloneLogFolder(d.rcloneLogFolder);
    updateRcloneLogFileName(d.rcloneLogFileName);
    updateRcloneLogLevel(d.rcloneLogLevel);
    updateRcloneLogEnabled(d.rcloneLogEnabled);
    updateKillRcloneWithApp(d.killRcloneWithApp);
}

} // namespace vantrel
