/*
 * Runs a loopback TCP server that exchanges text messages with client windows. Each accepted
 * socket gets an entry in m_clients under a rising connection id; its bytes pass through the
 * entry's line buffer, and complete messages go to handleMessage, which replies, emits a signal or
 * ends a waiting question. An entry counts as a client window once handleAuth has given it a
 * windowId, and its idle timer applies until then. Connections end in removeConnection, which also
 * fails a question still waiting there. The server can be destroyed while a coroutine is
 * suspended, so the coroutines test a QPointer or keep to local state afterwards.
 */
#include "core/shell/comm_server.h"

#include "core/common/app_log.h"
#include "core/shell/comm_pending.h"
#include "core/shell/comm_port.h"
#include "core/settings/preferences.h"

#include <algorithm>

#include <QCoroSignal>
#include <QCoroTimer>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace vantrel {

namespace {

bool sameKey(const QString &a, const QString &b)
{
    // Compares in time independent of where the texts first differ.
    const QByteArray x = a.toUtf8();
    const QByteArray y = b.toUtf8();
    // Differing lengths set bits here, so the loop can stop at the shorter text: sizes 3 and 4
    // give 3 ^ 4 = 7, and the result is false even if the common bytes agree.
    unsigned diff = unsigned(x.size() ^ y.size());
    const qsizetype n = std::min(x.size(), y.size());
    for (qsizetype i = 0; i < n; ++i)
        diff |= unsigned(uchar(x[i]) ^ uchar(y[i]));
    return diff == 0 && !a.isEmpty();
}

std::optional<int> wholeNumber(const QString &text)
{
    // toInt() returns 0 on failure, so only `ok` tells "0" from text such as "12a" or a number too
    // large for int.
    bool ok = false;
    const int v = text.toInt(&ok);
    if (!ok)
        return std::nullopt;
    return v;
}

} // namespace

CommServer::CommServer(QObject *parent) : QObject(parent), m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &CommServer::onNewConnection);
}

CommServer::~CommServer()
{
    // finish() emits finished(), which can run waiting code at once. Moving the map out first
    // keeps this loop unaffected by changes to m_pendingResponses.
    auto pending = std::move(m_pendingResponses);
    for (auto &[id, p] : pending)
        p->finish(CommResponse{false, {}, QStringLiteral("Message server closed")});
}

bool CommServer::start()
{
    const int first = commPort();
    // Both ends are included, so there are up to 11 attempts: from 13542 the last one is 13552. A
    // configured 0 stays 0 and lets the system choose.
    for (int attempt = 0; attempt <= kPortRetries; ++attempt) {
        const int port = first == 0 ? 0 : first + attempt;
        if (m_server->listen(QHostAddress::LocalHost, quint16(port))) {
            // Read back from the socket because a request for port 0 does not say which port was
            // assigned.
            const int bound = m_server->serverPort();
            setCommPort(bound);
            if (m_prefs) {
                // A second start reads it from the file at once.
                Prefs::serverPort.set(*m_prefs, bound);
                m_prefs->flush();
            }
            appLogDebug(QStringLiteral("Main window started on port %1").arg(bound));
            return true;
        }
        // Only an occupied port is worth another attempt; any other error ends the start at once.
        if (m_server->serverError() != QAbstractSocket::AddressInUseError) {
            appLogError(QStringLiteral("Failed to start the message server: ") + m_server->errorString());
            return false;
        }
    }
    appLogError(QStringLiteral("Failed to find a free port after multiple attempts."));
    return false;
}

bool CommServer::isListening() const { return m_server->isListening(); }
quint16 CommServer::port() const { return m_server->serverPort(); }

void CommServer::onNewConnection()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        // A peer that never authenticates holds at most a few connections: the oldest
        // such one makes room, so a second start's activate_app still gets through.
        if (unauthenticatedCount() >= m_maxUnauthenticated)
            for (const auto &[oldest, child] : m_clients)
                if (!child.windowId) {
                    appLogInfo(QStringLiteral("Child window %1 did not authenticate: closed").arg(oldest));
                    removeConnection(oldest);
                    // The map is ordered by id, so the first match is the oldest. The loop must
                    // stop here, because the removal erased the entry it stands on.
                    break;
                }
        // Ids are not reused, so a handler that still holds the id of a removed connection finds
        // no entry instead of someone else's.
        const int id = m_nextClientId++;
        socket->setParent(this);
        ChildWindow &child = m_clients[id];
        child.socket = socket;
        // The socket owns the timer, so deleting the socket in removeConnection deletes the timer
        // too.
        child.idle = new QTimer(socket);
        child.idle->setSingleShot(true);
        child.idle->setInterval(m_unauthenticatedIdle);
        connect(child.idle, &QTimer::timeout, this, [this, id] {
            appLogInfo(QStringLiteral("Child window %1 did not authenticate: closed").arg(id));
            removeConnection(id);
        });
        child.idle->start();
        appLogInfo(QStringLiteral("Child connected: %1").arg(id));
        connect(socket, &QTcpSocket::readyRead, this, [this, id] { onReadyRead(id); });
        connect(socket, &QTcpSocket::disconnected, this, [this, id] { removeConnection(id); });
        connect(socket, &QTcpSocket::errorOccurred, this, [this, id] { removeConnection(id); });
        // Bytes that arrived before readyRead was connected would otherwise wait for the next
        // signal.
        if (socket->bytesAvailable() > 0)
            onReadyRead(id);
    }
}

void CommServer::onReadyRead(int connectionId)
{
    auto it = m_clients.find(connectionId);
    if (it == m_clients.end())
        return;
    if (it->second.idle)
        it->second.idle->start(); // not idle
    const QStringList messages = it->second.buffer.feed(it->second.socket->readAll());
    // Tested before the messages are handled, so those completed by the same read are dropped
    // along with the connection.
    if (it->second.buffer.overflow()) {
        appLogError(QStringLiteral("Child window %1 sent an overlong message").arg(connectionId));
        removeConnection(connectionId);
        return;
    }
    for (const QString &m : messages) {
        if (m_clients.find(connectionId) == m_clients.end())
            return; // a message before this one removed the connection
        handleMessage(connectionId, m);
    }
}

void CommServer::handleMessage(int connectionId, const QString &message)
{
    auto it = m_clients.find(connectionId);
    if (it == m_clients.end())
        return;
    ChildWindow &child = it->second;

    // Only an answer of the expected shape ends a waiting question; commands are always acted on.
    if (auto p = m_pendingResponses.find(connectionId);
        p != m_pendingResponses.end() && isJobsRunningAnswer(message)) {
        // The copy keeps the object alive after the erase. The entry goes first because finish()
        // may resume the asker, which could then put a new question to this connection.
        auto pending = p->second;
        m_pendingResponses.erase(p);
        pending->finish(CommResponse{true, message, {}});
        return;
    }

    if (message.startsWith(QLatin1String("auth_key:"))) {
        handleAuth(connectionId, message);
        return;
    }
    if (message == QLatin1String("activate_app")) {
        appLogDebug(QStringLiteral("Activate app"));
        Q_EMIT activateRequested();
        broadcastMessage(QStringLiteral("show_window"));
        return;
    }
    if (child.windowId) {
        if (message.startsWith(QLatin1String("child_closing:"))) {
            // The prefix is 14 characters long: "child_closing: 7" leaves " 7", trimmed to "7".
            // Anything that is not a number is skipped without a log line.
            if (auto id = wholeNumber(message.mid(14).trimmed()))
                appLogInfo(QStringLiteral("Child window %1 is closing").arg(*id));
            return; // the connection's close follows and removes it
        }
        if (message == QLatin1String("visible_window_count")) {
            writeTo(child, QString::number(visibleWindowCount()));
            return;
        }
        if (message == QLatin1String("restart_rclone")) {
            Q_EMIT daemonRestartRequested();
            return;
        }
    }
    appLogInfo(QStringLiteral("Unexpected message from child window %1: %2").arg(connectionId).arg(message));
}

void CommServer::handleAuth(int connectionId, const QString &message)
{
    // handleMessage has just found this entry, so at() does not throw.
    ChildWindow &child = m_clients.at(connectionId);
    const QStringList parts = message.split(QLatin1Char(':'));
    const QString key = m_authKey.isEmpty() ? Global::commClientAuthKey() : m_authKey;
    std::optional<int> windowId;
    // "auth_key:7:abc" splits into three parts, with window id 7 and key "abc". A key containing a
    // colon would make four parts and be refused.
    if (parts.size() == 3)
        windowId = wholeNumber(parts[1]);
    if (windowId && sameKey(parts[2], key)) {
        // A repeated valid key may change the window id but does not announce the client again.
        const bool first = !child.windowId;
        child.windowId = *windowId;
        if (child.idle) {
            child.idle->deleteLater(); // a window stays connected, busy or not
            child.idle = nullptr;
        }
        // Emitted after windowId is set, so receivers already find this connection in
        // getClients().
        if (first)
            Q_EMIT clientAuthenticated(connectionId, *windowId);
        return;
    }
    appLogError(QStringLiteral("Child window %1 failed authentication").arg(connectionId));
    writeTo(child, QStringLiteral("auth_failed"));
    // Tries to hand the reply to the system before the socket closes. A wrong key ends the
    // connection even if it had authenticated earlier, and `child` is invalid after the removal.
    child.socket->flush();
    removeConnection(connectionId);
}

bool CommServer::writeTo(ChildWindow &child, const QString &message)
{
    if (!child.socket || child.socket->state() != QAbstractSocket::ConnectedState)
        return false;
    // True means the socket accepted the bytes into its buffer, not that the client window has
    // read them.
    return child.socket->write(encodeCommMessage(message)) >= 0;
}

void CommServer::removeConnection(int connectionId)
{
    // Runs to its end without suspending, so an error and a close of the same connection
    // cannot interleave: the second call finds no entry.
    auto it = m_clients.find(connectionId);
    if (it == m_clients.end())
        return;
    ChildWindow child = std::move(it->second);
    m_clients.erase(it);
    // Cut off first, because close() can emit disconnected() and would call back into this
    // function.
    child.socket->disconnect(this);
    child.socket->close();
    // The removal may run inside one of the socket's own signals, so the deletion waits for the
    // event loop.
    child.socket->deleteLater();
    if (child.windowId)
        appLogInfo(QStringLiteral("Child window %1 has been disconnected and removed.").arg(*child.windowId));
    if (auto p = m_pendingResponses.find(connectionId); p != m_pendingResponses.end()) {
        auto pending = p->second;
        m_pendingResponses.erase(p);
        pending->finish(CommResponse{false, {}, QStringLiteral("Client %1 disconnected before answering").arg(connectionId)});
    }
    // Emitted for connections that never authenticated too, and only after a waiting question has
    // been failed.
    Q_EMIT clientRemoved(connectionId);
}

void CommServer::broadcastMessage(const QString &message)
{
    // Failures are collected and removed after the loop, since removeConnection erases from the
    // map being walked.
    QList<int> failed;
    for (auto &[id, child] : m_clients) {
        if (!child.windowId)
            continue;
        if (!writeTo(child, message)) {
            appLogError(QStringLiteral("Error sending to child window %1: %2").arg(id).arg(child.socket->errorString()));
            failed << id;
        }
    }
    for (int id : failed)
        removeConnection(id);
}

QCoro::Task<bool> CommServer::flushAndWaitForClientsToLeave(std::chrono::milliseconds bound)
{
    QPointer<CommServer> self(this);
    QElapsedTimer clock;
    clock.start();
    while (true) {
        bool anyLeft = false;
        for (auto &[id, child] : m_clients) {
            if (!child.windowId || !child.socket)
                continue;
            anyLeft = true;
            if (child.socket->bytesToWrite() > 0)
                child.socket->flush();
        }
        if (!anyLeft)
            co_return true;
        // Tested after the look at the clients, so a bound of 0 still answers true when none is
        // connected.
        if (clock.elapsed() >= bound.count())
            co_return false;
        // The event loop runs during this sleep; the disconnected handlers then erase entries,
        // which is how the loop comes to find none left.
        co_await QCoro::sleepFor(std::chrono::milliseconds(10));
        if (!self)
            co_return false;
    }
}

void CommServer::sendMessageToClient(int connectionId, const QString &message)
{
    auto it = m_clients.find(connectionId);
    if (it == m_clients.end())
        return;
    writeTo(it->second, message);
}

QCoro::Task<CommResponse> CommServer::sendMessageAndReceiveResponse(int connectionId,
                                                                    std::chrono::milliseconds timeout)
{
    auto it = m_clients.find(connectionId);
    if (it == m_clients.end())
        co_return CommResponse{false, {}, QStringLiteral("Client %1 not found").arg(connectionId)};
    // An answer is matched by connection alone, so two open questions to one client could not be
    // told apart.
    if (m_pendingResponses.count(connectionId))
        co_return CommResponse{false, {}, QStringLiteral("A pending response already exists for client %1").arg(connectionId)};

    auto pending = std::make_shared<CommPendingResponse>();
    m_pendingResponses[connectionId] = pending;
    QPointer<CommServer> self(this);
    // With the pending object as context, the timer callback is dropped once that object is
    // destroyed, so `p` is valid whenever it runs. Comparing the pointer keeps a late timer from
    // erasing a newer question to the same connection.
    QTimer::singleShot(timeout, pending.get(), [self, connectionId, p = pending.get()] {
        if (self) {
            auto found = self->m_pendingResponses.find(connectionId);
            if (found != self->m_pendingResponses.end() && found->second.get() == p)
                self->m_pendingResponses.erase(found);
        }
        appLogWarning(QStringLiteral("Client %1 did not answer has_jobs_running in time").arg(connectionId));
        p->finish(CommResponse{true, QStringLiteral("unknown"), {}});
    });
    if (!writeTo(it->second, QStringLiteral("has_jobs_running"))) {
        m_pendingResponses.erase(connectionId);
        co_return CommResponse{false, {}, QStringLiteral("Error sending to child window %1").arg(connectionId)};
    }
    // A signal emitted before the wait begins would be missed and the wait would not end, hence
    // the test of done().
    if (!pending->done())
        co_await qCoro(pending.get(), &CommPendingResponse::finished);
    // Reads only the local shared pointer: the server's destructor also finishes questions, so
    // `this` may be gone by now.
    co_return pending->result();
}

QList<int> CommServer::getClients() const
{
    QList<int> out;
    for (const auto &[id, child] : m_clients)
        if (child.windowId)
            out << id;
    return out;
}

int CommServer::unauthenticatedCount() const
{
    return int(std::count_if(m_clients.begin(), m_clients.end(), [](const auto &c) { return !c.second.windowId; }));
}

std::optional<int> CommServer::windowIdOf(int connectionId) const
{
    auto it = m_clients.find(connectionId);
    // An unknown connection and one that has not authenticated both give nullopt.
    if (it == m_clients.end())
        return std::nullopt;
    return it->second.windowId;
}

// Counts every authenticated client as visible: two clients and a visible main window give 3.
// Without a query the main window is not counted.
int CommServer::visibleWindowCount() const
{
    int count = int(getClients().size());
    if (m_mainVisible && m_mainVisible())
        ++count;
    return count;
}

} // namespace vantrel
