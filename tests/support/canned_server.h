#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpServer>

#include <functional>

class QTcpSocket;

namespace vantrel::test {

// A small HTTP/1.1 server on 127.0.0.1 that answers from a script. It serves what a
// real rclone daemon cannot show: another OS, a listener that never answers, scripted
// statuses, a newer rclone's answers.
class CannedServer : public QObject {
    Q_OBJECT
public:
    struct Request {
        QByteArray method;
        QString path;                       // "/core/version"
        QMap<QByteArray, QByteArray> headers; // lower-case names, values trimmed
        QByteArray head;                    // request line and headers exactly as received
        QByteArray body;
        qint64 receivedMs = 0;              // since the server started
    };
    struct Reply {
        int status = 200;
        QByteArray body = "{}";
        QByteArray contentType = "application/json";
        bool never = false;                 // keep the connection open, never answer
        int delayMs = 0;
        QByteArray headers;                 // extra header lines, each ending in "\r\n"
        int trickleMs = 0;                  // > 0: the whole answer, one byte every trickleMs
    };
    using Handler = std::function<Reply(const Request &)>;

    explicit CannedServer(QObject *parent = nullptr);
    ~CannedServer() override;

    bool listen(quint16 port = 0);          // on a free loopback port, or the one given
    quint16 port() const;
    QString url() const;                    // "http://127.0.0.1:PORT"

    // The reply for one path ("/core/version"); the handler decides for the others.
    void setReply(const QString &path, const Reply &reply);
    void setHandler(Handler handler) { m_handler = std::move(handler); }
    void setDefaultReply(const Reply &reply) { m_default = reply; }

    const QList<Request> &requests() const { return m_requests; }
    QList<Request> requestsFor(const QString &path) const;
    void clearRequests() { m_requests.clear(); }
    int openConnections() const;            // clients still connected

Q_SIGNALS:
    void requestReceived(const vantrel::test::CannedServer::Request &request);

private:
    void onReadyRead(QTcpSocket *socket);
    void answer(QTcpSocket *socket, const Reply &reply);
    void trickle(QPointer<QTcpSocket> socket, QByteArray rest, int intervalMs);

    QTcpServer m_server;
    QElapsedTimer m_clock;
    QHash<QString, Reply> m_replies;
    Reply m_default{404, "{\"error\":\"couldn't find method\"}"};
    Handler m_handler;
    QList<Request> m_requests;
    QHash<QTcpSocket *, QByteArray> m_buffers;
};

} // namespace vantrel::test
