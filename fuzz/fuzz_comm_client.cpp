// What a client window reads from the main window: a loopback server accepts the
// client's connection, reads its authentication line, sends the input in chunks (sizes
// from the first byte) and closes. The client must survive it and notice the
// connection's end.
#include "fuzz/fuzz_support.h"

#include "core/shell/comm_client.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>

using namespace vantrel;

namespace {

QTcpServer &listener()
{
    static QTcpServer *l = [] {
        fuzz::application();
        auto *created = new QTcpServer;
        if (!created->listen(QHostAddress::LocalHost, 0))
            fuzz::fail("the fake main window listens");
        return created;
    }();
    return *l;
}

void pumpUntil(const std::function<bool()> &done, int ms)
{
    QElapsedTimer waited;
    waited.start();
    while (!done() && waited.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    QTcpServer &l = listener();
    auto client = std::make_unique<CommClient>(l.serverPort());
    client->setRetryDelay(std::chrono::hours(1));
    client->setJobsRunningQuery([] { return false; });
    bool ended = false;
    QObject::connect(client.get(), &CommClient::terminateRequested, [&ended] { ended = true; });
    QObject::connect(client.get(), &CommClient::authFailed, [&ended] { ended = true; });
    client->connect(QStringLiteral("fuzz-window-key"));

    pumpUntil([&l] { return l.hasPendingConnections(); }, 2000);
    std::unique_ptr<QTcpSocket> peer(l.nextPendingConnection());
    fuzz::check(bool(peer), "the client connects");
    pumpUntil([&peer] { return peer->canReadLine(); }, 2000);
    fuzz::check(peer->readLine().startsWith("auth_key:"), "the client authenticates first");

    const QByteArray input = fuzz::bytes(data + 1, size - 1);
    // At most 64 chunks: each costs a round through the event loop.
    const qsizetype chunk = std::max(1 + qsizetype(data[0]) * 17, input.size() / 64 + 1);
    for (qsizetype at = 0; at < input.size() && peer->state() == QAbstractSocket::ConnectedState && !ended;
         at += chunk) {
        peer->write(input.mid(at, chunk));
        peer->waitForBytesWritten(100);
        QCoreApplication::processEvents();
    }
    peer->disconnectFromHost();
    pumpUntil([&client] { return !client->isConnected(); }, 2000);
    fuzz::check(!client->isConnected(), "the client notices the closed connection");
    client.reset();
    peer.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}
