/*
 * Keeps one socket to the main window and turns the lines it receives into answers, signals or a
 * shutdown. connect() makes a fresh socket whose signals lead to onConnected, onReadyRead and
 * onLost; these ignore a socket that is no longer m_socket. A loss drops the socket, fails the
 * open question and goes to retry(), unless m_stopped marks the end as intended. At most one
 * question is open at a time, held in m_pending, and activateCurrentApp works apart from all this
 * with a short-lived socket of its own.
 */
#include "core/shell/comm_client.h"

#include "core/common/app_log.h"
#include "core/shell/comm_pending.h"

#include <QCoroAbstractSocket>
#include <QCoroSignal>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

namespace vantrel {

CommClient::CommClient(int port, QObject *parent) : QObject(parent), m_port(port) {}

CommClient::~CommClient()
{
    // A caller still waiting for an answer gets a failed response instead of waiting for the
    // timeout.
    m_stopped = true;
    failPending(QStringLiteral("Message client closed"));
}

bool CommClient::isConnected() const { return m_socket && m_socketConnected; }

// The key is kept for the retries, which come back through here. Calling this after disconnect()
// allows retries again, but neither the attempt count nor m_gaveUp is reset.
void CommClient::connect(const std::optional<QString> &key)
{
    m_key = key;
    m_stopped = false;
    dropSocket();
    auto *socket = new QTcpSocket(this);
    m_socket = socket;
    m_socketConnected = false;
    // Half a line left from the previous connection would otherwise be joined to the first line of
    // the new one.
    m_buffer.clear();
    // QObject:: is required, because the class's own connect() hides the inherited one.
    QObject::connect(socket, &QTcpSocket::connected, this, [this, socket] { onConnected(socket); });
    QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
    QObject::connect(socket, &QTcpSocket::errorOccurred, this, [this, socket] {
        onLost(socket, socket->errorString(), m_socketConnected);
    });
    QObject::connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
        onLost(socket, QStringLiteral("connection closed"), true);
    });
    // The server listens on the loopback interface only.
    socket->connectToHost(QHostAddress(QHostAddress::LocalHost), quint16(m_port));
}

void CommClient::onConnected(QTcpSocket *socket)
{
    if (socket != m_socket)
        return;
    // Must be set before the key is sent, as sendMessage drops its text while isConnected() is
    // false. The key goes out before connected() is raised, so receivers of that signal cannot get
    // a message in ahead of it.
    m_socketConnected = true;
    appLogInfo(QStringLiteral("Connected to main window at %1:%2").arg(m_host).arg(m_port));
    if (m_key)
        sendMessage(QStringLiteral("auth_key:%1:%2").arg(Global::windowId()).arg(*m_key));
    Q_EMIT connected();
}

void CommClient::onLost(QTcpSocket *socket, const QString &reason, bool wasConnected)
{
    if (socket != m_socket)
        return;
    if (!wasConnected)
        appLogError(QStringLiteral("Failed to connect to server: ") + reason);
    // The socket goes first, so that whoever reacts to the failed question already finds the
    // client unconnected.
    dropSocket();
    failPending(QStringLiteral("Connection to main window lost"));
    if (!m_stopped)
        retry();
}

// A successful connection does not reset the count. With kMaxAttempts at 10, the first ten losses
// each plan a retry, numbered 1 to 10; the eleventh raises gaveUp() instead. After that m_gaveUp
// stays set and further losses plan nothing.
void CommClient::retry()
{
    if (m_gaveUp)
        return;
    if (m_attempts >= kMaxAttempts) {
        appLogError(QStringLiteral("Failed to connect to the main window after %1 attempts").arg(kMaxAttempts));
        m_attempts = 0;
        m_gaveUp = true;
        Q_EMIT gaveUp();
        return;
    }
    ++m_attempts;
    // Whole seconds, rounded down: 10000 ms is logged as 10, a delay of 500 ms as 0.
    appLogWarning(QStringLiteral("Retrying connection to main window in %1 seconds... (Attempt %2/%3)")
                      .arg(std::chrono::duration_cast<std::chrono::seconds>(m_retryDelay).count())
                      .arg(m_attempts)
                      .arg(kMaxAttempts));
    QTimer::singleShot(m_retryDelay, this, [this] {
        // During the delay the client may have been stopped or connected by hand; in both cases
        // this retry has nothing left to do.
        if (!m_stopped && !m_socket)
            connect(m_key);
    });
}

void CommClient::dropSocket()
{
    if (!m_socket)
        return;
    QTcpSocket *socket = m_socket;
    // Cleared and disconnected before abort(), which can emit signals at once and would otherwise
    // lead back into onLost. Deletion is deferred because this often runs inside a signal of that
    // same socket.
    m_socket = nullptr;
    m_socketConnected = false;
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}

void CommClient::failPending(const QString &error)
{
    // Taken out of m_pending before it is finished, so that a reaction to the failure can already
    // ask a new question.
    if (auto pending = std::move(m_pending))
        pending->finish(CommResponse{false, {}, error});
}

void CommClient::sendMessage(const QString &message)
{
    if (!isConnected())
        return;
    m_socket->write(encodeCommMessage(message));
}

void CommClient::disconnect()
{
    m_stopped = true;
    if (isConnected())
        m_socket->flush(); // what was written last still goes out
    // dropSocket aborts, which discards unsent bytes; hence the flush before it.
    dropSocket();
    failPending(QStringLiteral("Disconnected from main window"));
}

void CommClient::onReadyRead(QTcpSocket *socket)
{
    if (socket != m_socket)
        return;
    const QStringList messages = m_buffer.feed(socket->readAll());
    if (m_buffer.overflow()) {
        appLogError(QStringLiteral("The main window sent an overlong message"));
        // Treated as a loss, so the retry rules apply. Complete lines from the same chunk are not
        // handled.
        onLost(socket, QStringLiteral("overlong message"), true);
        return;
    }
    for (const QString &m : messages) {
        handleMessage(m);
        if (socket != m_socket)
            return; // a command closed the connection
    }
}

void CommClient::handleMessage(const QString &message)
{
    // Account messages are dealt with before the general log line below, which writes the whole
    // text and would put the password into the log. A damaged one stops here for the same reason.
    if (const std::optional<DaemonAccount> account = readDaemonAccountMessage(message)) {
        appLogInfo(QStringLiteral("Received from main window: the account of its rclone")); // never its password
        Q_EMIT daemonAccount(account->user, account->password);
        return;
    }
    if (isDaemonAccountMessage(message)) {
        appLogWarning(QStringLiteral("The main window sent a damaged account of its rclone"));
        return;
    }
    appLogInfo(QStringLiteral("Received from main window: ") + message);
    // Only a count answers our question; commands are always acted on.
    if (m_pending && isWindowCountAnswer(message)) {
        auto pending = std::move(m_pending);
        pending->finish(CommResponse{true, message, {}});
        return;
    }
    if (message == QLatin1String("has_jobs_running")) {
        QString answer = QStringLiteral("unknown");
        if (m_jobsRunning)
            answer = m_jobsRunning() ? QStringLiteral("yes") : QStringLiteral("no");
        sendMessage(answer);
    } else if (message == QLatin1String("terminate")) {
        m_socket->flush();
        // Stopping before the signal means no retry can start while the receiver is ending the
        // process.
        disconnect();
        Q_EMIT terminateRequested();
    } else if (message == QLatin1String("show_window")) {
        Q_EMIT showWindowRequested();
    } else if (message == QLatin1String("rclone_moved")) {
        Q_EMIT daemonMoved();
    } else if (message == QLatin1String("auth_failed")) {
        appLogError(QStringLiteral("Authentication failed"));
        disconnect();
        Q_EMIT authFailed();
    } else {
        appLogInfo(QStringLiteral("Unexpected message from main window: ") + message);
    }
}

// Answers carry no identifier, so a second question is refused while one is open. The local shared
// pointer keeps the response alive after m_pending has let go of it.
QCoro::Task<CommResponse> CommClient::sendMessageAndReceiveResponse(std::chrono::milliseconds timeout)
{
    if (m_pending)
        co_return CommResponse{false, {}, QStringLiteral("A pending response already exists")};
    if (!isConnected())
        co_return CommResponse{false, {}, QStringLiteral("Not connected to main window")};
    auto pending = std::make_shared<CommPendingResponse>();
    m_pending = pending;
    QPointer<CommClient> self(this);
    // The timer belongs to the response and ends with it, so the raw pointer stays valid. The
    // client may be gone by then, hence the QPointer, and the comparison keeps a late timeout from
    // clearing a newer question.
    QTimer::singleShot(timeout, pending.get(), [self, p = pending.get()] {
        if (self && self->m_pending.get() == p)
            self->m_pending.reset();
        p->finish(CommResponse{false, {}, QStringLiteral("The main window did not answer in time")});
    });
    sendMessage(QStringLiteral("visible_window_count"));
    // A signal emitted before the wait begins would be missed, so a finished question skips it.
    // Nothing after the wait uses the client, which may have been destroyed meanwhile.
    if (!pending->done())
        co_await qCoro(pending.get(), &CommPendingResponse::finished);
    co_return pending->result();
}

QCoro::Task<bool> activateCurrentApp(int port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress(QHostAddress::LocalHost), quint16(port));
    const bool connected = co_await qCoro(socket).waitForConnected(std::chrono::milliseconds(2000));
    if (!connected) {
        appLogError(QStringLiteral("Failed to connect to server: ") + socket.errorString());
        co_return false;
    }
    appLogInfo(QStringLiteral("Connected to main window at localhost:%1").arg(port));
    socket.write(encodeCommMessage(QStringLiteral("activate_app")));
    bool written = true;
    // Up to 2 seconds for each wait; an empty result means timeout or error and ends the loop.
    // True means the bytes were handed to the system, not that the other window acted on them.
    while (written && socket.bytesToWrite() > 0) {
        const auto sent = co_await qCoro(socket).waitForBytesWritten(std::chrono::milliseconds(2000));
        written = sent.has_value();
    }
    socket.disconnectFromHost();
    // The socket may already be closed at this point, in which case there is nothing to wait for.
    if (socket.state() != QAbstractSocket::UnconnectedState)
        co_await qCoro(socket).waitForDisconnected(std::chrono::milliseconds(1000));
    co_return written;
}

} // namespace vantrel
