#include "core/common/app_log.h"
#include "core/shell/comm_client.h"
#include "core/shell/comm_port.h"
#include "core/shell/comm_server.h"
#include "core/settings/preferences.h"
#include "support/temp_prefs.h"
#include "support/test_env.h"

#include <QCoroTask>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

using namespace vantrel;
using namespace std::chrono_literals;

namespace {

const QString kKey = QStringLiteral("k3y0fth1srun");

// A peer that speaks the protocol by hand, to send what our own classes never would.
struct RawPeer {
    QTcpSocket socket;
    QByteArray received;
    explicit RawPeer(quint16 port)
    {
        QObject::connect(&socket, &QTcpSocket::readyRead, [this] { received += socket.readAll(); });
        socket.connectToHost(QHostAddress::LocalHost, port);
    }
    bool waitConnected() { return socket.waitForConnected(3000); }
    void send(const QByteArray &bytes)
    {
        socket.write(bytes);
        socket.flush();
    }
};

} // namespace

class TestComm : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<CommServer> makeServer()
    {
        setCommPort(0);
        auto server = std::make_unique<CommServer>();
        server->setAuthKey(kKey);
        server->setMainWindowVisibleQuery([this] { return m_mainVisible; });
        return server;
    }
    bool m_mainVisible = false;

private Q_SLOTS:
    void init()
    {
        Global::setWindowId(3);
        m_mainVisible = false;
    }

    void clientAuthenticatesAndCountsWindows()
    {
        auto server = makeServer();
        QVERIFY(server->start());
        QSignalSpy authed(server.get(), &CommServer::clientAuthenticated);
        CommClient client(server->port());
        client.connect(kKey);
        QTRY_COMPARE(authed.count(), 1);
        QCOMPARE(authed.at(0).at(1).toInt(), 3);
        QCOMPARE(server->getClients().size(), 1);

        CommResponse r = QCoro::waitFor(client.sendMessageAndReceiveResponse());
        QVERIFY(r.ok);
        QCOMPARE(r.answer, QStringLiteral("1")); // main window hidden: this client alone
        m_mainVisible = true;
        r = QCoro::waitFor(client.sendMessageAndReceiveResponse());
        QCOMPARE(r.answer, QStringLiteral("2"));

        // The main window asks whether jobs run: before the root view is set, "unknown".
        const int id = server->getClients().first();
        r = QCoro::waitFor(server->sendMessageAndReceiveResponse(id));
        QVERIFY(r.ok);
        QCOMPARE(r.answer, QStringLiteral("unknown"));
        client.setJobsRunningQuery([] { return true; });
        r = QCoro::waitFor(server->sendMessageAndReceiveResponse(id));
        QCOMPARE(r.answer, QStringLiteral("yes"));
        client.setJobsRunningQuery([] { return false; });
        r = QCoro::waitFor(server->sendMessageAndReceiveResponse(id));
        QCOMPARE(r.answer, QStringLiteral("no"));

        // Commands reach the client; terminate ends the connection.
        QSignalSpy shown(&client, &CommClient::showWindowRequested);
        QSignalSpy terminated(&client, &CommClient::terminateRequested);
        server->broadcastMessage(QStringLiteral("show_window"));
        QTRY_COMPARE(shown.count(), 1);
        server->broadcastMessage(QStringLiteral("terminate"));
        QTRY_COMPARE(terminated.count(), 1);
        QTRY_VERIFY(server->getClients().isEmpty());
        QVERIFY(Global::logger().contains(QStringLiteral("Child window 3 has been disconnected and removed.")));
    }

    void refusedAuthentication_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::newRow("wrong key") << QByteArray("auth_key:3:wrongkey\n");
        QTest::newRow("id not a number") << QByteArray("auth_key:x:") + kKey.toLatin1() + "\n";
        QTest::newRow("four parts") << QByteArray("auth_key:3:") + kKey.toLatin1() + ":x\n";
        QTest::newRow("empty key") << QByteArray("auth_key:3:\n");
    }
    void refusedAuthentication()
    {
        QFETCH(QByteArray, message);
        auto server = makeServer();
        QVERIFY(server->start());
        RawPeer peer(server->port());
        QVERIFY(peer.waitConnected());
        peer.send(message);
        QTRY_VERIFY(peer.received.contains("auth_failed\n"));
        QTRY_COMPARE(peer.socket.state(), QAbstractSocket::UnconnectedState);
        QVERIFY(server->getClients().isEmpty());
    }

    void wrongKeyEndsTheClient()
    {
        auto server = makeServer();
        QVERIFY(server->start());
        CommClient client(server->port());
        client.setRetryDelay(10ms);
        QSignalSpy failed(&client, &CommClient::authFailed);
        client.connect(QStringLiteral("notthekey"));
        QTRY_COMPARE(failed.count(), 1);
        QTest::qWait(50); // nothing to wait for: a retry (10 ms) would have come
        QVERIFY(!client.isConnected());
        QCOMPARE(client.attempts(), 0); // told to end: no retry
    }

    void unauthenticatedPeerMaySendOnlyActivateApp()
    {
        auto server = makeServer();
        // The stranger must stay connected for the checks below, however long a loaded
        // machine takes between its messages (its idle end is the next test's matter).
        server->setUnauthenticatedLimits(CommServer::kMaxUnauthenticated, std::chrono::minutes(2));
        QVERIFY(server->start());
        CommClient window(server->port());
        QSignalSpy authed(server.get(), &CommServer::clientAuthenticated);
        window.connect(kKey);
        QTRY_COMPARE(authed.count(), 1);
        QSignalSpy shown(&window, &CommClient::showWindowRequested);
        QSignalSpy activated(server.get(), &CommServer::activateRequested);

        RawPeer stranger(server->port());
        QVERIFY(stranger.waitConnected());
        stranger.send("visible_window_count\nchild_closing:3\n");
        QTRY_VERIFY(Global::logger().contains(QStringLiteral(": child_closing:3")));
        QVERIFY(stranger.received.isEmpty());
        QCOMPARE(server->getClients().size(), 1);

        // A second start of the application asks the main window to show itself.
        QVERIFY(QCoro::waitFor(activateCurrentApp(server->port())));
        QTRY_COMPARE(activated.count(), 1);
        QTRY_COMPARE(shown.count(), 1); // client windows are shown too

        // A flood of every command it knows, then a 10 MB line with no newline: only its
        // activate_app requests are obeyed, the log stays at its bound, the overlong line
        // ends that connection, and the window that did authenticate is answered throughout.
        QSignalSpy terminated(&window, &CommClient::terminateRequested);
        Global::logger().clear();

        const QList<QByteArray> commands{"visible_window_count", "terminate", "show_window", "child_closing:3",
                                         "has_jobs_running", "yes", "7", "\xff\xfe"};
        QByteArray flood;
        constexpr int kMessages = 100000;
        constexpr int kActivateEvery = 20000;
        for (int i = 0; i < kMessages; ++i)
            flood += (i % kActivateEvery == kActivateEvery - 1 ? QByteArray("activate_app") : commands[i % commands.size()])
                   + '\n';
        stranger.send(flood);
        QTRY_COMPARE_WITH_TIMEOUT(activated.count(), 1 + kMessages / kActivateEvery, 20000);
        CommResponse r = QCoro::waitFor(window.sendMessageAndReceiveResponse());
        QVERIFY(r.ok);
        QCOMPARE(r.answer, QStringLiteral("1"));
        QVERIFY(stranger.received.isEmpty());
        QCOMPARE(stranger.socket.state(), QAbstractSocket::ConnectedState);
        QCOMPARE(server->getClients().size(), 1);
        QCOMPARE(terminated.count(), 0);
        QTRY_COMPARE(shown.count(), 1 + kMessages / kActivateEvery); // its show_window lines were not passed on
        QVERIFY(Global::logger().history().size() <= size_t(AppLogger::kMaxEntries));

        RawPeer endless(server->port());
        QVERIFY(endless.waitConnected());
        endless.send(QByteArray(10 * 1024 * 1024, 'x'));
        QTRY_COMPARE_WITH_TIMEOUT(endless.socket.state(), QAbstractSocket::UnconnectedState, 10000);
        QVERIFY(Global::logger().contains(QStringLiteral("sent an overlong message")));
        r = QCoro::waitFor(window.sendMessageAndReceiveResponse());
        QVERIFY(r.ok);
        QCOMPARE(r.answer, QStringLiteral("1"));
        QCOMPARE(server->getClients().size(), 1);
    }

    // 5,000 connections of a peer that never authenticates: only a few are held at a
    // time and none for longer than the idle time; the window that logged in is
    // answered throughout and a second start's activate_app still gets through.
    void unauthenticatedConnectionsAreBounded()
    {
        auto server = makeServer();
        server->setUnauthenticatedLimits(16, 1s);
        QVERIFY(server->start());
        CommClient window(server->port());
        QSignalSpy authed(server.get(), &CommServer::clientAuthenticated);
        window.connect(kKey);
        QTRY_COMPARE(authed.count(), 1);
        QSignalSpy activated(server.get(), &CommServer::activateRequested);

        std::vector<std::unique_ptr<QTcpSocket>> idle;
        int closed = 0;
        for (int i = 0; i < 5000; ++i) {
            auto socket = std::make_unique<QTcpSocket>();
            connect(socket.get(), &QTcpSocket::disconnected, this, [&closed] { ++closed; });
            socket->connectToHost(QHostAddress::LocalHost, server->port());
            idle.push_back(std::move(socket));
            if (i % 50 == 49) {
                QCoreApplication::processEvents(); // the server takes them as they come
                QVERIFY(server->unauthenticatedCount() <= 16);
            }
        }
        QTRY_VERIFY_WITH_TIMEOUT(closed >= 5000 - 16, 10000);
        QVERIFY(server->unauthenticatedCount() <= 16);
        CommResponse r = QCoro::waitFor(window.sendMessageAndReceiveResponse());
        QVERIFY(r.ok);
        QCOMPARE(r.answer, QStringLiteral("1"));
        QVERIFY(QCoro::waitFor(activateCurrentApp(server->port())));
        QTRY_COMPARE(activated.count(), 1);

        QTRY_COMPARE_WITH_TIMEOUT(closed, 5000, 5000); // the last ones went idle
        QCOMPARE(server->unauthenticatedCount(), 0);
        QCOMPARE(server->getClients().size(), 1);
        r = QCoro::waitFor(window.sendMessageAndReceiveResponse());
        QVERIFY(r.ok);
        QCOMPARE(r.answer, QStringLiteral("1"));
    }

    void messagesInOneChunkAreToldApart()
    {
        auto server = makeServer();
        QVERIFY(server->start());
        m_mainVisible = true;
        RawPeer peer(server->port());
        QVERIFY(peer.waitConnected());
        peer.send("auth_key:5:" + kKey.toLatin1() + "\nvisible_window_count\n");
        QTRY_COMPARE(peer.received, QByteArray("2\n"));
        // and one message split over two chunks
        peer.received.clear();
        peer.send("visible_window");
        QTest::qWait(50); // the pause is the point: the rest comes in a chunk of its own
        peer.send("_count\n");
        QTRY_COMPARE(peer.received, QByteArray("2\n"));
    }

    // An overlong line is refused whether it came in one chunk or in several, and nothing
    // after it is read: not its tail, not the lines behind it.
    void overlongLineEndsTheReading_data()
    {
        QTest::addColumn<int>("chunk");
        QTest::newRow("one chunk") << 0;
        QTest::newRow("small chunks") << 1000;
    }
    void overlongLineEndsTheReading()
    {
        QFETCH(int, chunk);
        const QByteArray stream = "first\n" + QByteArray(CommLineBuffer::kMaxLineLength + 1, 'x') + "terminate\nlast\n";
        CommLineBuffer buffer;
        QStringList got;
        const int step = chunk > 1 ? chunk : int(stream.size());
        for (int at = 0; at < stream.size(); at += step)
            got += buffer.feed(stream.mid(at, step));
        QCOMPARE(got, QStringList{QStringLiteral("first")});
        QVERIFY(buffer.overflow());
        buffer.clear();
        QCOMPARE(buffer.feed("again\n"), QStringList{QStringLiteral("again")});
    }

    void clientDropsAMainWindowThatSendsAnOverlongLine()
    {
        QTcpServer main;
        QVERIFY(main.listen(QHostAddress::LocalHost, 0));
        CommClient client(main.serverPort());
        client.setRetryDelay(1h);
        QSignalSpy terminated(&client, &CommClient::terminateRequested);
        client.connect(kKey);
        QVERIFY(main.waitForNewConnection(3000));
        QTcpSocket *peer = main.nextPendingConnection();
        QTRY_VERIFY(client.isConnected());
        peer->write(QByteArray(CommLineBuffer::kMaxLineLength + 10, 'x') + "terminate\n");
        QTRY_VERIFY(!client.isConnected());
        QTest::qWait(50); // nothing to wait for: a "terminate" taken would be told by now
        QCOMPARE(terminated.count(), 0);
    }

    void commandWhileServerWaitsIsNotTakenAsAnswer()
    {
        auto server = makeServer();
        QVERIFY(server->start());
        QSignalSpy authed(server.get(), &CommServer::clientAuthenticated);
        RawPeer peer(server->port());
        QVERIFY(peer.waitConnected());
        peer.send("auth_key:4:" + kKey.toLatin1() + "\n");
        QTRY_COMPARE(authed.count(), 1);
        const int id = server->getClients().first();

        auto task = server->sendMessageAndReceiveResponse(id, 3000ms);
        QTRY_VERIFY(peer.received.contains("has_jobs_running\n"));
        peer.received.clear();
        peer.send("visible_window_count\n"); // a question of its own while ours waits
        QTRY_COMPARE(peer.received, QByteArray("1\n"));
        peer.send("no\n");
        const CommResponse r = QCoro::waitFor(std::move(task));
        QVERIFY(r.ok);
        QCOMPARE(r.answer, QStringLiteral("no"));
    }

    // The main window's daemon account reaches the client window whole (any characters),
    // and its password never reaches the log; a damaged one is no account.
    void daemonAccountReachesTheClientAlone()
    {
        auto server = makeServer();
        QVERIFY(server->start());
        QSignalSpy authed(server.get(), &CommServer::clientAuthenticated);
        CommClient client(server->port());
        QSignalSpy account(&client, &CommClient::daemonAccount);
        client.connect(kKey);
        QTRY_COMPARE(authed.count(), 1);
        const QString password = QStringLiteral("p:ss w\u00f6rd=");
        server->broadcastMessage(daemonAccountMessage({QStringLiteral("\u00e9l\u00e8ve:1"), password}));
        // A damaged one first: neither taken nor written to the log.
        const QString hidden = QString::fromLatin1(QByteArray("secret-pw").toBase64());
        server->broadcastMessage(QStringLiteral("rclone_account::") + hidden);
        QTRY_VERIFY(Global::logger().contains(QStringLiteral("damaged account")));
        QVERIFY(!Global::logger().messages().join(QLatin1Char('\n')).contains(hidden));
        QTRY_COMPARE(account.count(), 1);
        QCOMPARE(account.at(0).at(0).toString(), QStringLiteral("\u00e9l\u00e8ve:1"));
        QCOMPARE(account.at(0).at(1).toString(), password);
        QVERIFY(!Global::logger().messages().join(QLatin1Char('\n')).contains(QStringLiteral("p:ss")));
        for (const char *damaged : {"rclone_account:dXNlcg==", "rclone_account:dXNlcg==:", "rclone_account:!!:cHc="})
            QVERIFY2(!readDaemonAccountMessage(QString::fromLatin1(damaged)), damaged);
    }

    void commandWhileClientWaitsIsActedOn()
    {
        QTcpServer main;
        QVERIFY(main.listen(QHostAddress::LocalHost, 0));
        CommClient client(main.serverPort());
        client.setJobsRunningQuery([] { return false; });
        client.connect(kKey);
        QVERIFY(main.waitForNewConnection(3000));
        QTcpSocket *peer = main.nextPendingConnection();
        QByteArray received;
        connect(peer, &QTcpSocket::readyRead, this, [&] { received += peer->readAll(); });
        QTRY_VERIFY(received.contains("auth_key:3:"));
        received.clear();

        auto task = client.sendMessageAndReceiveResponse(3000ms);
        QTRY_COMPARE(received, QByteArray("visible_window_count\n"));
        received.clear();
        peer->write("has_jobs_running\n");
        QTRY_COMPARE(received, QByteArray("no\n"));
        QSignalSpy terminated(&client, &CommClient::terminateRequested);
        peer->write("2\n");
        const CommResponse r = QCoro::waitFor(std::move(task));
        QCOMPARE(r.answer, QStringLiteral("2"));

        // terminate during a wait ends the window instead of answering the question
        auto second = client.sendMessageAndReceiveResponse(3000ms);
        peer->write("terminate\n");
        QTRY_COMPARE(terminated.count(), 1);
        QVERIFY(!QCoro::waitFor(std::move(second)).ok);
    }

    void silentOrLeavingWindow()
    {
        auto server = makeServer();
        QVERIFY(server->start());
        QSignalSpy authed(server.get(), &CommServer::clientAuthenticated);
        auto peer = std::make_unique<RawPeer>(server->port());
        QVERIFY(peer->waitConnected());
        peer->send("auth_key:4:" + kKey.toLatin1() + "\n");
        QTRY_COMPARE(authed.count(), 1);
        const int id = server->getClients().first();

        CommResponse r = QCoro::waitFor(server->sendMessageAndReceiveResponse(id, 200ms));
        QVERIFY(r.ok);
        QCOMPARE(r.answer, QStringLiteral("unknown"));

        auto task = server->sendMessageAndReceiveResponse(id, 5000ms);
        r = QCoro::waitFor(server->sendMessageAndReceiveResponse(id));
        QVERIFY(!r.ok);
        QCOMPARE(r.error, QStringLiteral("A pending response already exists for client %1").arg(id));
        peer.reset(); // the window goes before answering
        r = QCoro::waitFor(std::move(task));
        QVERIFY(!r.ok);

        r = QCoro::waitFor(server->sendMessageAndReceiveResponse(99));
        QCOMPARE(r.error, QStringLiteral("Client 99 not found"));
    }

    void portInUseTakesTheNextOne()
    {
        // Find two free neighbouring ports and occupy the first.
        QTcpServer blocker;
        quint16 port = 0;
        for (int i = 0; i < 50 && !port; ++i) {
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
            const quint16 p = probe.serverPort();
            probe.close();
            QTcpServer next;
            if (p < 65000 && next.listen(QHostAddress::LocalHost, p + 1)) {
                next.close();
                if (blocker.listen(QHostAddress::LocalHost, p))
                    port = p;
            }
        }
        QVERIFY(port);
        test::TempPrefs prefsFile;
        PreferenceStore prefs(prefsFile.path());
        setCommPort(port);
        CommServer server;
        server.setAuthKey(kKey);
        server.setPreferences(&prefs);
        QVERIFY(server.start());
        QCOMPARE(int(server.port()), port + 1);
        QCOMPARE(commPort(), port + 1);
        // On disk at once: a second start reads it from there.
        QCOMPARE(prefsFile.open()->value("serverPort").toInt(), port + 1);
        QVERIFY(!prefs.hasPendingWrites());

        CommClient client(commPort());
        QSignalSpy authed(&server, &CommServer::clientAuthenticated);
        client.connect(kKey);
        QTRY_COMPARE(authed.count(), 1);
    }

    void retriesThenGivesUpOnce()
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        const quint16 closedPort = probe.serverPort();
        probe.close();

        CommClient client(closedPort);
        client.setRetryDelay(5ms);
        QSignalSpy gaveUp(&client, &CommClient::gaveUp);
        client.connect(kKey);
        QTRY_COMPARE(gaveUp.count(), 1);
        QTest::qWait(50); // nothing to wait for: a retry (5 ms) would have come
        QCOMPARE(gaveUp.count(), 1);
        QVERIFY(client.hasGivenUp());
        QVERIFY(Global::logger().contains(QStringLiteral("(Attempt 10/10)")));
        QVERIFY(!QCoro::waitFor(client.sendMessageAndReceiveResponse()).ok);
    }

    void reconnectsWithoutResettingTheCount()
    {
        auto server = makeServer();
        QVERIFY(server->start());
        QSignalSpy authed(server.get(), &CommServer::clientAuthenticated);
        CommClient client(server->port());
        client.setRetryDelay(5ms);
        client.connect(kKey);
        QTRY_COMPARE(authed.count(), 1);
        for (int lost = 1; lost <= 3; ++lost) {
            // Drop the connection from the server side; the client comes back on its own.
            QTcpSocket *s = server->findChild<QTcpSocket *>();
            QVERIFY(s);
            s->abort();
            QTRY_COMPARE(authed.count(), lost + 1);
            QCOMPARE(client.attempts(), lost);
        }
    }
};

VANTREL_TEST_CORE_MAIN(TestComm)
#include "tst_comm.moc"
