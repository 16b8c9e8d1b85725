// A client window's manager: the daemon belongs to the main window's process, which alone
// starts, restarts and ends it. The client follows the daemon that the stored internal
// connection names (the main window writes it after each start), at start-up, after a
// loss, and after a restart it asked the main window for.
#include "core/engine/embedded_rclone_manager.h"

#include "core/common/app_log.h"
#include "core/engine/api.h"
#include "core/engine/connection_controller.h"
#include "core/platform/platform.h"
#include "core/settings/credential_store.h"
#include "core/settings/preference_store.h"
#include "core/settings/preferences.h"

#include <QCoroTimer>
#include <QDeadlineTimer>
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
    if (!prefs)
        co_return false;
    prefs->reload(); // what the main window wrote since
    if (!Prefs::internalConnection.isStored(*prefs))
        co_return false;
    const QJsonDocument doc = QJsonDocument::fromJson(Prefs::internalConnection.get(*prefs).toUtf8());
    std::optional<ConnectionInfo> record = doc.isObject() ? ConnectionInfo::fromJson(doc.object()) : std::nullopt;
    if (!record)
        co_return false;
    const int port = QUrl(record->remoteAddress()).port(-1);
    if (port <= 0 || !_isPortInUse(port) || !listenerIsThisUsers(port))
        co_return false;
    if (record->password().isEmpty() && m_credentials) {
        const QString key = ConnectionController::credentialKey(*record);
        const CredentialResult stored = co_await m_credentials->read(key);
        if (!self)
            co_return false;
        if (stored.ok && stored.found)
            record->setPassword(stored.secret);
    }
    ConnectionInfo probed;
    probed.copy(*record); // the test reads the account from the record's texts
    const bool answered = co_await API::getVersion(probed);
    if (!self || !answered)
        co_return false;
    m_answeredOs = probed.os();
    m_answeredVersion = probed.rcloneVersion();
    m_port = port;
    m_pid = 0;
    m_user = probed.userName();
    m_password = probed.password();
    // Its process, to watch: it told us, and it holds the account.
    const RcRequest ask{.path = QStringLiteral("core/pid"), .timeout = 3s,
                        .baseUrl = QStringLiteral("http://127.0.0.1:") + QString::number(port),
                        .authorization = API::encodeCredentials(true, m_user, m_password)};
    const RcReply r = co_await API::request(ask);
    if (!self)
        co_return false;
    ++m_follows;
    appLogInfo(QStringLiteral("Following the main window's rclone on port ") + QString::number(port));
    watch(r.ok() ? pidOfAnswer(r.json) : 0);
    co_return true;
}

QCoro::Task<bool> EmbeddedRcloneManager::followNow(std::chrono::milliseconds bound)
{
    QPointer<EmbeddedRcloneManager> self(this);
    const QDeadlineTimer waiting(bound);
    for (;;) {
        m_moveTold = false;
        const bool followed = co_await followStored();
        if (!self)
            co_return false;
        if (followed)
            co_return true;
        if (waiting.hasExpired())
            co_return false;
        // A look every quarter second, at once when the main window tells of a move.
        for (int i = 0; i < 10 && !m_moveTold && !waiting.hasExpired(); ++i) {
            co_await QCoro::sleepFor(25ms);
            if (!self)
                co_return false;
        }
    }
}

QCoro::Task<> EmbeddedRcloneManager::keepFollowing(quint64 generation)
{
    QPointer<EmbeddedRcloneManager> self(this);
    m_lost = true; // no daemon in use until one is followed
    bool told = false;
    for (;;) {
        const AsyncMutex::Guard turn = co_await m_startLock.lock();
        if (!self || generation != m_watchGeneration)
            co_return; // this process ends, or forgot the daemon
        const bool ok = co_await followNow(m_followBound);
        if (!self || generation != m_watchGeneration)
            co_return;
        if (ok) {
            auto *connections = ConnectionController::tryInstance();
            if (connections && !connections->internalConnection()) {
                const ConnectionInfo internal = internalConnectionInfo();
                co_await connections->setInternalConnection(internal);
            } else {
                co_await bringInternalConnectionToDaemon();
            }
            break;
        }
        if (!told) {
            appLogError(QStringLiteral("The main window's rclone does not answer: waiting for it"));
            m_restartFailed = true;
            Q_EMIT daemonRestartFailed();
            told = true;
        }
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
