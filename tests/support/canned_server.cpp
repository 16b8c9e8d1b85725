/*
 * Accepts loopback connections, collects each one's bytes until a whole request is there, records
 * it and sends back a scripted answer. Data runs from onReadyRead, which parses and picks the
 * reply, to answer, which builds the HTTP text, and on to trickle when it is to go out byte by
 * byte. Everything runs on the event loop, so a test has to keep that loop turning while it waits.
 * Answered connections are closed, one request to each.
 */
#include "support/canned_server.h"

#include <QTcpSocket>
#include <QTimer>

namespace vantrel::test {

CannedServer::CannedServer(QObject *parent) : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *s = m_server.nextPendingConnection()) {
            connect(s, &QTcpSocket::readyRead, this, [this, s] { onReadyRead(s); });
            connect(s, &QTcpSocket::disconnected, this, [this, s] {
                m_buffers.remove(s);
                s->deleteLater();
            });
        }
    });
}

CannedServer::~CannedServer()
{
    // Open sockets (a listener that never answered) are children of m_server and go
    // after our members: cut their signals first, or their disconnect handler would
    // touch m_buffers after it is gone.
    for (QTcpSocket *s : m_server.findChildren<QTcpSocket *>())
        disconnect(s, nullptr, this, nullptr);
    m_server.close();
}

bool CannedServer::listen(quint16 port)
{
    // Request times count from here, so listening again restarts them.
    m_clock.start();
    return m_server.listen(QHostAddress::LocalHost, port);
}

quint16 CannedServer::port() const { return m_server.serverPort(); }

QString CannedServer::url() const { return QStringLiteral("http://127.0.0.1:") + QString::number(port()); }

int CannedServer::openConnections() const
{
    int open = 0;
    // Sockets that are closing or waiting for deleteLater are still children of the server, hence
    // the check of the state.
    for (const QTcpSocket *s : m_server.findChildren<QTcpSocket *>())
        open += s->state() == QAbstractSocket::ConnectedState;
    return open;
}

void CannedServer::setReply(const QString &path, const Reply &reply) { m_replies.insert(path, reply); }

QList<CannedServer::Request> CannedServer::requestsFor(const QString &path) const
{
    QList<Request> out;
    for (const auto &r : m_requests)
        if (r.path == path)
            out << r;
    return out;
}

void CannedServer::onReadyRead(QTcpSocket *socket)
{
    // A request may arrive in several pieces; what has come so far stays here between calls.
    QByteArray &buf = m_buffers[socket];
    buf += socket->readAll();
    const int headerEnd = buf.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return;
    const QList<QByteArray> lines = buf.left(headerEnd).split('\n');
    Request req;
    req.head = buf.left(headerEnd);
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    req.method = first.value(0);
    req.path = QString::fromUtf8(first.value(1));
    qsizetype contentLength = 0;
    for (int i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const int colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        req.headers.insert(name, value);
        if (name == "content-length")
            contentLength = value.toLongLong();
    }
    // Nothing is recorded yet, and the next piece has the head parsed afresh. A head of 60 bytes
    // with a content length of 10 needs 60 + 4 + 10 = 74 bytes.
    if (buf.size() < headerEnd + 4 + contentLength)
        return; // wait for the rest of the body
    req.body = buf.mid(headerEnd + 4, contentLength);
    req.receivedMs = m_clock.elapsed();
    buf.remove(0, headerEnd + 4 + contentLength);
    m_requests << req;
    // The reply is looked up only after this signal, so a directly connected slot can still set
    // the one for this very request.
    Q_EMIT requestReceived(req);

    // A reply set for the path wins over the handler, and the handler over the default.
    Reply reply = m_default;
    if (m_replies.contains(req.path))
        reply = m_replies.value(req.path);
    else if (m_handler)
        reply = m_handler(req);
    if (reply.never)
        return;
    if (reply.delayMs > 0) {
        // The client may hang up during the delay and its socket be deleted; the guard is then
        // null and no answer is tried.
        QPointer<QTcpSocket> guard(socket);
        QTimer::singleShot(reply.delayMs, this, [this, guard, reply] {
            if (guard)
                answer(guard, reply);
        });
        return;
    }
    answer(socket, reply);
}

void CannedServer::answer(QTcpSocket *socket, const Reply &reply)
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + " Canned\r\n";
    out += "Content-Type: " + reply.contentType + "\r\n";
    out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    out += reply.headers;
    out += "Connection: close\r\n\r\n";
    out += reply.body;
    if (reply.trickleMs > 0) {
        trickle(socket, out, reply.trickleMs);
        return;
    }
    socket->write(out);
    // Qt closes the connection only after the pending bytes are written, so the body is not cut.
    socket->disconnectFromHost();
}

void CannedServer::trickle(QPointer<QTcpSocket> socket, QByteArray rest, int intervalMs)
{
    if (!socket || socket->state() != QAbstractSocket::ConnectedState)
        return;
    if (rest.isEmpty()) {
        socket->disconnectFromHost();
        return;
    }
    // One byte goes out per call and the timer carries the rest: 50 bytes at 20 ms take about a
    // second before the connection closes.
    socket->write(rest.left(1));
    socket->flush();
    QTimer::singleShot(intervalMs, this, [this, socket, rest = rest.mid(1), intervalMs] {
        trickle(socket, rest, intervalMs);
    });
}

} // namespace vantrel::test
