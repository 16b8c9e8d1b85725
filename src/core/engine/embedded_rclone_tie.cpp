// The daemon's tie to this process's end: "Stop rclone with app" as it stands now, not as
// it stood when the daemon was launched. A tied daemon ends when the application ends,
// however it ends (killed or crashed too); an untied one outlives it.
#include "core/engine/embedded_rclone_manager.h"

#include "core/common/app_log.h"
#include "core/engine/rclone_paths.h"
#include "core/platform/platform.h"
#include "core/settings/preference_store.h"
#include "core/settings/settings_controller.h"

#include <QDateTime>
#include <QDir>
#include <QFileSystemWatcher>
#include <QFileInfo>

namespace vantrel {

void EmbeddedRcloneManager::setEndsWithApplication(bool ends)
{
    if (m_pid <= 0 || !processAlive())
        return;
    if (!m_platform->processes->setEndsWithUs(m_pid, ends))
        appLogWarning(QStringLiteral("rclone (pid %1) could not be %2 the application's end")
                          .arg(m_pid)
                          .arg(ends ? QStringLiteral("tied to") : QStringLiteral("let go of")));
}

namespace {

QString stampOf(const QString &path)
{
    const QFileInfo file(path);
    return QString::number(file.lastModified().toMSecsSinceEpoch()) + QLatin1Char('/') + QString::number(file.size());
}

} // namespace

void EmbeddedRcloneManager::followSettings()
{
    if (auto *settings = SettingsController::tryInstance())
        // Queued: the store tells of a change before it writes the preference.
        connect(settings, &Notifier::changed, this, &EmbeddedRcloneManager::onSettingsChanged,
                Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
    if (!m_prefs)
        return;
    // Another window's settings dialog writes the file: its folder is watched (the file
    // itself is replaced at each write), and the file's time and size tell its changes.
    const QString folder = QFileInfo(m_prefs->path()).absolutePath();
    if (m_settingsFolderWatch && m_settingsFolderWatch->directories() == QStringList{folder})
        return;
    m_settingsFolderWatch = std::make_unique<QFileSystemWatcher>(QStringList{folder});
    m_settingsStamp = stampOf(m_prefs->path());
    connect(m_settingsFolderWatch.get(), &QFileSystemWatcher::directoryChanged, this, [this] {
        const QString stamp = m_prefs ? stampOf(m_prefs->path()) : QString();
        if (stamp == m_settingsStamp)
            return;
        m_settingsStamp = stamp;
        onSettingsChanged();
    });
}

void EmbeddedRcloneManager::onSettingsChanged()
{
    // A client window's daemon is the main window's: it neither ties it nor plans it.
    if (!m_prefs || m_follower)
        return;
    setEndsWithApplication(endsWithApplication()); // during a start too: the daemon is launched
    if (m_port <= 0)
        return; // the start writes the plan when it is over
    // The plan of a daemon of our own, or one this process left before.
    const bool planned = QFileInfo::exists(QFileInfo(m_prefs->path()).dir().filePath(QString::fromLatin1(early::kPlanFileName)));
    if (m_pid > 0 || planned) {
        const EmbeddedRcloneSettings s = EmbeddedRcloneSettings::fromPreferences(*m_prefs, getDefaultLogFolderPath());
        writeLaunchPlan(getRcloneExecutablePath(s.savedRcloneLocation));
    }
}

} // namespace vantrel
