// Watching the daemon in use: its process where we know it, else its answers. A daemon
// that ends while nobody asked it to is started again with the settings of the last
// start, a few times with growing pauses; the internal connection then names it.
#include "core/engine/embedded_rclone_manager.h"

#include "core/common/app_log.h"
#include "core/engine/api.h"
#include "core/engine/connection_controller.h"
#include "core/engine/daemon_instance.h"
#include "core/platform/platform.h"
#include "core/settings/preference_store.h"
#include "core/settings/preferences.h"

#include <QCoroTimer>
#include <QPointer>

#include <chrono>

using namespace std::chrono_literals;

namespace vantrel {

bool EmbeddedRcloneManager::endsWithApplication() const
{
    PreferenceStore *prefs = m_prefs ? m_prefs : PreferenceStore::tryInstance();
    if (!prefs)
        return true;
    prefs->reload(); // another window's settings may have changed it
    return Prefs::killRcloneWithApp.get(*prefs);
}

void EmbeddedRcloneManager::setWatch(int intervalMs, int restartAttempts, int firstPauseMs)
{
    m_watchTimer.setInterval(intervalMs);
    m_restartAttempts = restartAttempts;
    m_firstRestartPauseMs = firstPauseMs;
}

// Every start that succeeds passes here: whatever was lost before, this daemon is
// the one in use and watched.
void EmbeddedRcloneManager::watch(qint64 pid)
{
    m_lost = false;
    m_restartFailed = false;
    m_watchedPid = pid;
    m_failedProbes = 0;
    m_watchTimer.start();
}

// Every end we ask for (quit, restart, update) passes here first: a loss seen after it
// is not one.
void EmbeddedRcloneManager::unwatch()
{
    m_watchTimer.stop();
    ++m_watchGeneration;
    m_watchedPid = 0;
}

void EmbeddedRcloneManager::onWatchTick()
{
    if (m_port == -1 || m_lost)
        return;
    if (m_watchedPid > 0) {
        if (!m_platform->processes->alive(m_watchedPid))
            recoverLostDaemon(m_watchGeneration);
        return;
    }
    if (!m_watchProbeBusy)
        checkReusedDaemon(m_watchGeneration);
}

// A daemon whose process we do not know: two calls in a row without an answer.
QCoro::Task<> EmbeddedRcloneManager::checkReusedDaemon(quint64 generation)
{
    QPointer<EmbeddedRcloneManager> self(this);
    m_watchProbeBusy = true;
    const bool ok = co_await answersWithAccount(m_port, 2s);
    if (!self)
        co_return;
    m_watchProbeBusy = false;
    if (generation != m_watchGeneration || m_lost)
        co_return;
    m_failedProbes = ok ? 0 : m_failedProbes + 1;
    if (m_failedProbes >= 2)
        recoverLostDaemon(generation);
}

void EmbeddedRcloneManager::noteCallFailed(const QString &address)
{
    // Only while a daemon is in use and watched; the start's own probes fail by design.
    if (m_port == -1 || m_lost || m_healthCheckBusy || !m_watchTimer.isActive()
        || address != QStringLiteral("http://127.0.0.1:") + QString::number(m_port))
        return;
    checkHealth(m_watchGeneration);
}

// Two calls in a row with our account: a daemon that answers neither is lost even when
// its process is still there (stopped, or stuck).
QCoro::Task<> EmbeddedRcloneManager::checkHealth(quint64 generation)
{
    QPointer<EmbeddedRcloneManager> self(this);
    m_healthCheckBusy = true;
    const int port = m_port;
    appLogInfo(QStringLiteral("A call to the embedded rclone failed: checking that it answers"));
    bool ok = false;
    for (int call = 0; call < 2 && !ok; ++call) {
        ok = co_await answersWithAccount(port, m_healthCheckTimeout);
        if (!self)
            co_return;
        if (generation != m_watchGeneration || m_lost || port != m_port) {
            m_healthCheckBusy = false;
            co_return; // an end we asked for, or the watch, took over
        }
    }
    m_healthCheckBusy = false;
    if (!ok)
        recoverLostDaemon(generation);
}

QCoro::Task<> EmbeddedRcloneManager::recoverLostDaemon(quint64 generation)
{
    QPointer<EmbeddedRcloneManager> self(this);
    if (m_lost)
        co_return; // the watch and a health check both saw it
    m_watchTimer.stop();
    m_lost = true;
    appLogError(QStringLiteral("The embedded rclone on port %1 ended unexpectedly").arg(m_port));
    const qint64 hung = m_watchedPid > 0 ? m_watchedPid : m_pid;
    m_pid = 0;
    m_port = -1;
    m_watchedPid = 0;
    if (ConnectionController::onEmbedded())
        ServiceSlot<DaemonInstance>::current().replaced(); // its jobs are gone with it
    Q_EMIT daemonLost();
    // A process that is still there but does not answer holds its port and its jobs:
    // it is ended before another daemon starts.
    if (!m_follower && m_platform->processes->alive(hung)) {
        appLogError(QStringLiteral("The embedded rclone (process %1) does not answer: ending it").arg(hung));
        co_await m_platform->processes->endWithGrace(hung, 500, m_killGraceMs);
        if (!self)
            co_return;
    }
    if (m_lossHandler) {
        co_await m_lossHandler();
        if (!self)
            co_return;
    }
    if (m_follower) {
        if (generation == m_watchGeneration)
            startFollowing(); // the main window starts the next one
        co_return;
    }
    bool ok = false;
    int pause = m_firstRestartPauseMs;
    for (int attempt = 1; attempt <= m_restartAttempts && !ok; ++attempt, pause *= 2) {
        if (generation != m_watchGeneration)
            co_return; // a quit, restart or update took over
        appLogInfo(QStringLiteral("Starting the embedded rclone again in %1 ms (attempt %2 of %3)")
                       .arg(pause)
                       .arg(attempt)
                       .arg(m_restartAttempts));
        co_await QCoro::sleepFor(std::chrono::milliseconds(pause));
        if (!self || generation != m_watchGeneration)
            co_return;
        // A restart, update or quit the user asked for meanwhile goes first; the start
        // and the move of the internal connection happen in one turn.
        const AsyncMutex::Guard turn = co_await m_startLock.lock();
        if (!self || generation != m_watchGeneration)
            co_return;
        ok = co_await startNow();
        if (!self)
            co_return;
        if (!ok) {
            appLogError(QStringLiteral("Attempt %1 to start the embedded rclone again failed").arg(attempt));
            continue;
        }
        appLogInfo(QStringLiteral("The embedded rclone answers again on port ") + QString::number(m_port));
        co_await bringInternalConnectionToDaemon();
        if (!self)
            co_return;
    }
    if (!ok) {
        appLogError(QStringLiteral("The embedded rclone could not be started again"));
        m_restartFailed = true;
        Q_EMIT daemonRestartFailed();
        co_return;
    }
    Q_EMIT daemonRestored();
    co_await reselectCurrentConnection();
}

} // namespace vantrel
