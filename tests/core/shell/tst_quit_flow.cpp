/*
 * Runs a real server and real client windows in one process, puts a quit through QuitFlow, and
 * checks what the flow asked, of whom and in which order. The fixture makes a fresh server for a
 * test, and addClients connects windows whose answers are scripted. FakeHost takes the main
 * window's place: a test sets its replies beforehand and reads its records afterwards. Order is
 * proved by snapshots, since the host notes the uploads seen when the confirmation opens and the
 * terminate signals seen when the close is called.
 */
#include "core/common/gzip.h"
#include "core/shell/comm_client.h"
#include "core/shell/comm_port.h"
#include "core/shell/comm_server.h"
#include "core/shell/quit_flow.h"
#include "core/usage/usage_data_collector.h"
#include "support/canned_server.h"
#include "support/test_env.h"

#include <QCoroTimer>
#include <QSignalSpy>
#include <QTcpSocket>

#include <optional>

using namespace vantrel;
using namespace vantrel::test;
using namespace std::chrono_literals;

namespace {

// Given to the server in init and presented by the clients, so both sides must use this same
// constant to authenticate.
const QString kKey = QStringLiteral("qu1tk3yf0rtests");

// The main window's side of the quit, recording what the flow asked of it.
class FakeHost : public QuitFlowHost {
public:
    bool kill = true;
    bool jobsHere = false;
    std::optional<bool> answer = true; // none: the confirmation stays open until set
    int confirmations = 0;
    bool confirmKill = false;
    // -1 means no reading was taken, which keeps it apart from a real reading of zero uploads.
    int uploadsAtConfirmation = -1;
    int closes = 0;
    bool closedWithKill = false;
    int terminatesAtClose = -1;
    CannedServer *usageServer = nullptr;
    // Not owned. The fixture deletes these spies, and a test copies the list here after addClients
    // has filled it.
    QList<QSignalSpy *> terminateSpies;

    bool killRcloneWithApp() const override { return kill; }
    bool jobsRunningHere() const override { return jobsHere; }
    QCoro::Task<bool> confirmQuit(bool k) override
    {
        ++confirmations;
        confirmKill = k;
        if (usageServer)
            uploadsAtConfirmation = int(usageServer->requests().size());
        // Sleeping in short steps hands control back to the event loop, so a test can set the
        // answer while the quit is suspended here.
        while (!answer)
            co_await QCoro::sleepFor(5ms);
        co_return *answer;
    }
    QCoro::Task<> closeAppAndKillRclone(bool k) override
    {
        ++closes;
        closedWithKill = k;
        // Starts from 0 rather than -1, so a close without any client window records 0, as the "no
        // client window" row expects.
        terminatesAtClose = 0;
        for (auto *spy : terminateSpies)
            terminatesAtClose += int(spy->count());
        // Nothing is awaited here, so this statement is what makes the function a coroutine that
        // can return a Task.
        co_return;
    }
};

// A client window that authenticates and then never answers a question.
struct SilentWindow {
    QTcpSocket socket;
    explicit SilentWindow(quint16 port)
    {
        socket.connectToHost(QHostAddress::LocalHost, port);
        if (socket.waitForConnected(3000)) {
            // Only this line is ever sent. No code reads the socket afterwards, so questions and
            // the terminate request go unanswered while the connection stays open.
            socket.write("auth_key:9:" + kKey.toLatin1() + "\n");
            socket.flush();
        }
    }
};

} // namespace

// init and cleanup run around each test function and each data row, so clients and counts do not
// carry over from one row to the next.
class TestQuitFlow : public QObject {
    Q_OBJECT

    std::unique_ptr<CommServer> m_server;
    // addClients appends to this and the three lists below in step, so one index means the same
    // window in all four.
    std::vector<std::unique_ptr<CommClient>> m_clients;
    QList<QSignalSpy *> m_terminated;
    std::vector<int> m_asked; // questions each client answered
    std::vector<QString> m_answers;

    void addClients(const QStringList &answers)
    {
        // Created before the clients connect, so no authentication is missed. It counts from zero,
        // so a window connected earlier is not included.
        QSignalSpy authed(m_server.get(), &CommServer::clientAuthenticated);
        for (const QString &a : answers) {
            const size_t index = m_clients.size();
            m_asked.push_back(0);
            m_answers.push_back(a);
            auto client = std::make_unique<CommClient>(m_server->port());
            // The index is captured by value and looked up at each call, because the vectors may
            // move their elements as more clients are added.
            client->setJobsRunningQuery([this, index] {
                ++m_asked[index];
                return m_answers[index] == QLatin1String("yes");
            });
            m_terminated << new QSignalSpy(client.get(), &CommClient::terminateRequested);
            client->connect(kKey);
            m_clients.push_back(std::move(client));
        }
        QTRY_COMPARE(authed.count(), answers.size());
    }

private Q_SLOTS:
    void init()
    {
        // Port 0 lets the system pick a free one; clients take the actual number from
        // m_server->port().
        setCommPort(0);
        m_server = std::make_unique<CommServer>();
        m_server->setAuthKey(kKey);
        QVERIFY(m_server->start());
    }
    void cleanup()
    {
        // Spies go before the clients they watch, and clients before the server. The counts and
        // answers are cleared last because the clients' callbacks index into them.
        qDeleteAll(m_terminated);
        m_terminated.clear();
        m_clients.clear();
        m_server.reset();
        m_asked.clear();
        m_answers.clear();
    }

    void asksWhereJobsRun_data()
    {
        QTest::addColumn<bool>("jobsHere");
        QTest::addColumn<QStringList>("answers");  // "yes"/"no" per client window
        QTest::addColumn<bool>("confirm");         // the confirmation opens
        QTest::addColumn<QList<int>>("asked");     // questions each window got
        QTest::newRow("no job anywhere") << false << QStringList{"no", "no"} << false << QList<int>{1, 1};
        // A job in the main window already settles that a confirmation is needed, so no client is
        // asked, not even the one that would say yes.
        QTest::newRow("job in the main window") << true << QStringList{"yes", "no"} << true << QList<int>{0, 0};
        // The first window says no, the second yes, and the asking stops there, so the third has a
        // count of 0.
        QTest::newRow("second of three says yes") << false << QStringList{"no", "yes", "no"} << true
                                                   << QList<int>{1, 1, 0};
        QTest::newRow("no client window") << false << QStringList{} << false << QList<int>{};
    }
    void asksWhereJobsRun()
    {
        QFETCH(bool, jobsHere);
        QFETCH(QStringList, answers);
        QFETCH(bool, confirm);
        QFETCH(QList<int>, asked);
        addClients(answers);
        FakeHost host;
        host.jobsHere = jobsHere;
        host.terminateSpies = m_terminated;
        QuitFlow flow(&host, m_server.get(), nullptr);
        QCOMPARE(QCoro::waitFor(flow.processMainAppQuit()), QuitFlow::Outcome::closed);
        QCOMPARE(host.confirmations, confirm ? 1 : 0);
        QCOMPARE(QList<int>(m_asked.begin(), m_asked.end()), asked);
        // Every client window had "terminate" before the process was told to end.
        QCOMPARE(host.closes, 1);
        QCOMPARE(host.terminatesAtClose, int(answers.size()));
        QVERIFY(m_server->getClients().isEmpty());
    }

    void confirmationTextFollowsTheKillSetting_data()
    {
        QTest::addColumn<bool>("kill");
        QTest::newRow("kill rclone") << true;
        QTest::newRow("keep rclone") << false;
    }
    void confirmationTextFollowsTheKillSetting()
    {
        QFETCH(bool, kill);
        FakeHost host;
        host.kill = kill;
        // Makes the confirmation open without any client. Otherwise confirmKill would keep its
        // initial false and the "keep rclone" row would prove nothing.
        host.jobsHere = true;
        QuitFlow flow(&host, m_server.get(), nullptr);
        QCoro::waitFor(flow.processMainAppQuit());
        QCOMPARE(host.confirmKill, kill);
        QCOMPARE(host.closedWithKill, kill);
    }

    // Refusing keeps every window and the hourly upload; nothing was uploaded.
    void refusingKeepsEverythingRunning()
    {
        CannedServer usageServer;
        QVERIFY(usageServer.listen());
        usageServer.setReply(QStringLiteral("/analytics"), {200, "ok"});
        UsageDataCollector usage(QStringLiteral("a1b2c3d4"));
        usage.setServiceUrl(usageServer.url());
        addClients({QStringLiteral("yes")});
        FakeHost host;
        host.answer = false;
        host.usageServer = &usageServer;
        QuitFlow flow(&host, m_server.get(), &usage);
        QCOMPARE(QCoro::waitFor(flow.processMainAppQuit()), QuitFlow::Outcome::cancelled);
        QCOMPARE(host.closes, 0);
        QCOMPARE(m_terminated.first()->count(), 0);
        QCOMPARE(m_server->getClients().size(), 1);
        QVERIFY(usageServer.requests().isEmpty());
        QVERIFY(usage.isTimerActive());
        QCOMPARE(usage.buffer().size(), 1); // "process_main_app_quit", kept for later

        // Proceeding the next time: asked first, uploaded after.
        host.answer = true;
        QCOMPARE(QCoro::waitFor(flow.processMainAppQuit()), QuitFlow::Outcome::closed);
        QCOMPARE(host.uploadsAtConfirmation, 0);
        QCOMPARE(usageServer.requests().size(), 1);
        // A body that fails to decompress becomes empty, so the count below fails as 0 against 2
        // instead of reading an empty optional.
        const QByteArray sent = gzipDecompress(usageServer.requests().first().body).value_or(QByteArray());
        // One event was kept from the refused quit and one comes from this quit; both travel in
        // the single request.
        QCOMPARE(sent.count("process_main_app_quit"), 2);
        QVERIFY(!usage.isTimerActive());
    }

    // A window that stays connected but silent holds the quit only for the bound.
    void silentClientIsBounded()
    {
        SilentWindow silent(m_server->port());
        // Waiting here puts the silent window on the server before the answering one connects.
        QTRY_COMPARE(m_server->getClients().size(), 1);
        addClients({QStringLiteral("yes")});
        FakeHost host;
        QuitFlow flow(&host, m_server.get(), nullptr);
        // The silent window can use up both bounds, about 300 + 300 = 600 ms, which leaves a wide
        // margin under the 2000 ms checked below.
        flow.setAnswerBound(300ms);
        flow.setTerminateBound(300ms);
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(QCoro::waitFor(flow.processMainAppQuit()), QuitFlow::Outcome::closed);
        QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(host.confirmations, 1); // the silent one counted as unknown, the next said yes
        QCOMPARE(host.closes, 1);
    }

    // A second exit while the first quit waits at the confirmation does nothing.
    void secondExitDuringAQuitIsIgnored()
    {
        FakeHost host;
        host.jobsHere = true;
        host.answer.reset();
        QuitFlow flow(&host, m_server.get(), nullptr);
        // A QCoro task starts running when called, so the quit is under way here. The task is kept
        // to read its outcome at the end.
        auto first = flow.processMainAppQuit();
        QTRY_COMPARE(host.confirmations, 1);
        QVERIFY(flow.isRunning());
        // This has to finish while the first quit is still waiting, since the answer that releases
        // the first is set only afterwards.
        QCOMPARE(QCoro::waitFor(flow.processMainAppQuit()), QuitFlow::Outcome::alreadyRunning);
        QCOMPARE(host.confirmations, 1);
        host.answer = false;
        QCOMPARE(QCoro::waitFor(std::move(first)), QuitFlow::Outcome::cancelled);
        QVERIFY(!flow.isRunning()); // a later exit starts a quit again
    }
};

VANTREL_TEST_CORE_MAIN(TestQuitFlow)
#include "tst_quit_flow.moc"
