// What the main window's message server reads from a connection: the input is sent
// over loopback in at most 64 chunks (sizes from the first byte), then the connection closes. The
// server must survive it, authenticate nobody without the key, drop the connection, and
// still listen for the next one.
#include "fuzz/fuzz_support.h"

#include "core/shell/comm_port.h"
#include "core/shell/comm_server.h"

#include <QElapsedTimer>
#include <QTcpSocket>

using namespace vantrel;

namespace {

const QString kKey = QStringLiteral("fuzz-window-key");

CommServer &server()
{
    static CommServer *s = [] {
        fuzz::application();
        setCommPort(0);
        auto *created = new CommServer;
        created->setAuthKey(kKey);
        if (!created->start())
            fuzz::fail("the message server starts");
        return created;
    }();
    return *s;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    CommServer &s = server();
    int removed = 0;
    int authenticated = 0;
    const auto c1 = QObject::connect(&s, &CommServer::clientRemoved, [&removed] { ++removed; });
    const auto c2 = QObject::connect(&s, &CommServer::clientAuthenticated, [&authenticated] { ++authenticated; });

    QTcpSocket peer;
    peer.connectToHost(QHostAddress::LocalHost, s.port());
    fuzz::check(peer.waitForConnected(2000), "the server takes a connection");
    const QByteArray input = fuzz::bytes(data + 1, size - 1);
    // At most 64 chunks: each costs a round through the event loop.
    const qsizetype chunk = std::max(1 + qsizetype(data[0]) * 17, input.size() / 64 + 1);
    for (qsizetype at = 0; at < input.size() && peer.state() == QAbstractSocket::ConnectedState; at += chunk) {
        peer.write(input.mid(at, chunk));
        peer.waitForBytesWritten(100);
        QCoreApplication::processEvents();
    }
    peer.disconnectFromHost();
    QElapsedTimer waited;
    waited.start();
    while (removed == 0 && waited.elapsed() < 2000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QObject::disconnect(c1);
    QObject::disconnect(c2);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    fuzz::check(removed == 1, "the connection is dropped when the peer leaves");
    fuzz::check(s.getClients().isEmpty(), "no client stays behind");
    fuzz::check(authenticated == 0 || input.contains(kKey.toLatin1()), "nobody authenticates without the key");
    fuzz::check(s.isListening(), "the server still listens");
    return 0;
}
