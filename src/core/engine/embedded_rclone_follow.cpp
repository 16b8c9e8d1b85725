// A client window's manager: the daemon belongs to the main window's process, which alone
// starts, restarts and ends it. The client follows the daemon that the stored internal
// connection names (the main window writes it after each start), at start-up, after a
// loss, and after a restart it asked the main window for, with the account the main
// window told it (never the credential store's: every home of the user shares that one).
#include "core/engine/embedded_rclone_manager.h"

#include "core/common/app_log.h"
#include "core/engine/api.h"
#include "core/engine/connection_controller.h"
#include "core/engine/rclone_paths.h"
#include "core/platform/platform.h"
#include "core/settings/preference_store.h"
#include "core/settings/preferences.h"

#include <QCoroTimer>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QPointer>
#include <QUrl>

#include <chrono>

using namespace std::chrono_literals;

namespace vantrel {

QCoro::Task<bool> EmbeddedRcloneManager::followStored()
{
    QPointer<EmbeddedRcloneManager> self(this);
    auto *connections = ConnectionController::tryInstance();
    PreferenceStore *prefs = m_prefs ? m_prefs : (connections ? connections->preferences() : nullptr);
    if (!prefs || m_ownerPassword.isEmpty()) // the main window has not told its account yet
        co_return false;
    prefs->reload(); // what the main window wrote since
    if (!Prefs::internalConnection.isStored(*prefs))
        co_return false;
    const QJsonDocument doc = QJsonDocument::fromJson(Prefs::internalConnection.get(*prefs).toUtf8());
    std::optional<ConnectionInfo> record = doc.isObject() ? ConnectionInfo::fromJson(doc.object()) : std::nullopt;
    if (!record)
        co_return false;
    const int port = QUrl(record->remoteAddress()).port(-1);
    if (port <= 0)
        co_return false;
    // Asked by connecting, never by binding: a bind could take the port from the daemon
    // the main window is starting there.
    const bool listening = co_await portAccepts(port);
    if (!self || !listening || !listenerIsThisUsers(port))
        co_return false;
    record->setUserName(m_ownerUser);
    record->setPassword(m_ownerPassword);
    ConnectionInfo probed;
    probed.copy(*record); // the test reads the account from the record's texts
    const bool answered = co_await API::getVersion(probed);
    if (!self || !answered)
        co_return false;
    takeAnsweringDaemon(probed, port);
    // Its process, to watch: it told us, and it holds the account.
    const RcRequest ask{.path = QStringLiteral("core/pid"), .timeout = 3s,
                        .baseUrl = QStringLiteral("http://127.0.0.1:") + QString::number(port),
                        .authorization = API::encodeCredentials(true, m_user, m_password)};
    const RcReply r = co_await API::request(ask);
    if (!self)
        co_return false;
    ++m_follows;
    // The main window launched it with the flags the settings file holds.
    if (m_prefs)
        m_launchFlags = EmbeddedRcloneSettings::fromPreferences(*m_prefs, getDefaultLogFolderPath()).globalFlags;
    appLogInfo(QStringLiteral("Following the main window's rclone on port ") + QString::number(port));
    watch(r.ok() ? pidOfAnswer(r.json) : 0);
    co_return true;
}

QCoro::Task<> EmbeddedRcloneManager::waitForOwnersAccount()
{
    QPointer<EmbeddedRcloneManager> self(this);
    // The main window tells it as soon as this window's message client has proved its key,
    // moments after the start; a main window that is not reachable holds nothing up long.
    const QDeadlineTimer waiting(m_ownerAccountBound);
    while (m_ownerPassword.isEmpty() && !waiting.hasExpired()) {
        co_await QCoro::sleepFor(20ms);
        if (!self)
            co_return;
    }
}

void EmbeddedRcloneManager::startFollowing()
{
    m_lost = true; // no daemon in use until one is followed
    m_followGeneration = m_watchGeneration;
    m_followWaiting.start();
    m_followFailureTold = false;
    m_followTimer.start();
}

void EmbeddedRcloneManager::noteDaemonMoved()
{
    if (m_followTimer.isActive())
        onFollowTick(); // at once, not at the next tick
}

void EmbeddedRcloneManager::takeOwnersAccount(const QString &user, const QString &password)
{
    m_ownerUser = user;
    m_ownerPassword = password;
    noteDaemonMoved();
}

void EmbeddedRcloneManager::onFollowTick()
{
    if (m_followBusy)
        return;
    if (m_followGeneration != m_watchGeneration) {
        m_followTimer.stop(); // this process ends, or forgot the daemon
        return;
    }
    followTick();
}

QCoro::Task<> EmbeddedRcloneManager::followTick()
{
    QPointer<EmbeddedRcloneManager> self(this);
    m_followBusy = true;
    const quint64 generation = m_followGeneration;
    const AsyncMutex::Guard turn = co_await m_startLock.lock();
    if (!self)
        co_return;
    if (generation != m_watchGeneration || !m_followTimer.isActive()) {
        m_followBusy = false;
        co_return;
    }
    const bool ok = co_await followStored();
    if (!self)
        co_return;
    m_followBusy = false;
    if (generation != m_watchGeneration)
        co_return;
    if (!ok) {
        if (!m_followFailureTold && m_followWaiting.hasExpired(m_followBound.count())) {
            appLogError(QStringLiteral("The main window's rclone does not answer: waiting for it"));
            m_followFailureTold = true;
            m_restartFailed = true;
            Q_EMIT daemonRestartFailed();
        }
        co_return;
    }
    m_followTimer.stop();
    auto *connections = ConnectionController::tryInstance();
    if (connections && !connections->internalConnection()) {
        const ConnectionInfo internal = internalConnectionInfo();
        co_await connections->setInternalConnection(internal);
    } else {
        co_await bringInternalConnectionToDaemon();
    }
    if (!self)
        co_return;
    Q_EMIT daemonRestored();
    co_await reselectCurrentConnection();
}

QCoro::Task<bool> EmbeddedRcloneManager::restartThroughOwner()
{
    QPointer<EmbeddedRcloneManager> self(this);
    if (!m_askRestart) {
        appLogError(QStringLiteral("Failed to restart rclone: no main window to ask"));
        co_return false;
    }
    // The main window restarts with the settings as the file holds them.
    if (m_prefs)
        m_prefs->flush();
    const quint64 before = m_follows;
    m_askRestart();
    // Its daemon ends, this window sees the loss and follows the new one.
    const QDeadlineTimer waiting(m_followBound * 3);
    while (m_follows == before && !waiting.hasExpired()) {
        co_await QCoro::sleepFor(50ms);
        if (!self)
            co_return false;
    }
    // The restored daemon is selected again meanwhile; its follow is what counts here.
    co_return m_follows != before;
}

} // namespace vantrel
