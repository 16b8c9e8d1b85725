#include "common/app_log.h"
#include "engine/api.h"
#include "engine/connection_controller.h"
#include "engine/connection_info.h"
#include "support/canned_server.h"
#include "support/rclone_daemon.h"
#include "support/test_env.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpServer>

#include <QCoroTask>

using namespace vantrel;
using namespace vantrel::test;

namespace QTest {
template <>
char *toString(const vantrel::OperationStatus &s)
{
    return qstrdup(vantrel::operationStatusText(s).toUtf8().constData());
}
template <>
char *toString(const vantrel::RcReply::Outcome &o)
{
    return QTest::toString(int(o));
}
} // namespace QTest

namespace {

struct LogEntryRecord {
    QString eventType, jobType;
    OperationStatus status;
    QString details;
};

class RecordingSink : public OperationLogSink {
public:
    void addJobStateLog(const QString &eventType, const QString &jobType, OperationStatus status,
                        const QString &details) override
    {
        entries.append({eventType, jobType, status, details});
    }
    QList<LogEntryRecord> entries;
};

// A port on which nothing listens.
quint16 closedPort()
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost);
    return s.serverPort();
}

QByteArray headerLine(const CannedServer::Request &r, const QByteArray &name)
{
    for (const QByteArray &line : r.head.split('\n'))
        if (line.toLower().startsWith(name.toLower() + ':'))
            return line.endsWith('\r') ? line.chopped(1) : line;
    return {};
}

QCoro::Task<RcReply> post(RcRequest req) { co_return co_await API::request(std::move(req)); }

RcRequest probe(const QString &path, OperationLogSink *sink = nullptr)
{
    return RcRequest{
        .path = path,
        .name = QStringLiteral("probeCall"),
        .statusError = QStringLiteral("Failed to probe."),
        .jobType = QStringLiteral("Probe"),
        .sink = sink,
    };
}

} // namespace

class TestApi : public QObject {
    Q_OBJECT

    ConnectionController m_controller;
    ServiceRegistration<ConnectionController> m_slot{&m_controller};

    void select(const ConnectionInfo &c)
    {
        m_controller.setSelectedConnection(c);
        API::updateConnectionInfo();
    }
    static ConnectionInfo connectionTo(const QString &url, const QString &user = {},
                                       const QString &password = {}, bool useAccount = true)
    {
        return ConnectionInfo({.displayName = QStringLiteral("test"), .remoteAddress = url,
                               .userName = user, .password = password, .useAccount = useAccount});
    }

private Q_SLOTS:
    void init() { Global::logger().clear(); }

    // The account travels as "Basic " + Base64 of the UTF-8 "user:password"; without an
    // account "Basic " is still sent, with nothing after it.
    void authorizationHeader_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("useAccount");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("ascii") << "admin" << "secret" << true << QByteArray("Basic YWRtaW46c2VjcmV0");
        QTest::newRow("utf8") << QStringLiteral("jörg") << QStringLiteral("pä✓") << true
                              << QByteArray("Basic ") + QStringLiteral("jörg:pä✓").toUtf8().toBase64();
        QTest::newRow("empty account") << "" << "" << true << QByteArray("Basic Og==");
        QTest::newRow("no account") << "admin" << "secret" << false << QByteArray("Basic ");
    }
    void authorizationHeader()
    {
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(bool, useAccount);
        QFETCH(QByteArray, expected);
        CannedServer s;
        QVERIFY(s.listen());
        s.setReply(QStringLiteral("/rc/noop"), {200, "{}"});
        select(connectionTo(s.url(), user, password, useAccount));
        const RcReply r = QCoro::waitFor(post(probe(QStringLiteral("rc/noop"))));
        QVERIFY(r.ok());
        QCOMPARE(s.requests().size(), 1);
        QCOMPARE(headerLine(s.requests().first(), "Authorization"), "Authorization: " + expected);
        QCOMPARE(s.requests().first().headers.value("content-type"), QByteArray("application/json"));
    }

    // The real daemon accepts the account, also with a UTF-8 name and password, and
    // refuses a wrong one with 401; a daemon without auth accepts "Basic " alone.
    void accountAgainstDaemon_data()
    {
        QTest::addColumn<bool>("account");
        QTest::addColumn<bool>("wrongPassword");
        QTest::addColumn<int>("status");
        QTest::newRow("utf8 account") << true << false << 200;
        QTest::newRow("wrong password") << true << true << 401;
        QTest::newRow("no account, no auth") << false << false << 200;
    }
    void accountAgainstDaemon()
    {
        QFETCH(bool, account);
        QFETCH(bool, wrongPassword);
        QFETCH(int, status);
        RcloneDaemon::Options o;
        o.account = account;
        o.noAuth = !account;
        o.user = QStringLiteral("Zoë-ユーザー");
        o.password = QStringLiteral("p@ß:wörd✓");
        RcloneDaemon d(o);
        QVERIFY2(d.start(), qPrintable(d.errorString()));
        select(connectionTo(d.url(), d.user(), wrongPassword ? QStringLiteral("nope") : d.password(), account));
        RecordingSink sink;
        const RcReply r = QCoro::waitFor(post(probe(QStringLiteral("config/listremotes"), &sink)));
        QCOMPARE(r.status, status);
        QCOMPARE(r.ok(), status == 200);
        QCOMPARE(sink.entries.size(), 1);
        if (status == 200) {
            QCOMPARE(r.json.value(QStringLiteral("remotes")).toArray().size(), 3);
            QCOMPARE(sink.entries[0].eventType, QStringLiteral("INFO"));
            QCOMPARE(sink.entries[0].details, QString::fromUtf8(QJsonDocument(r.json).toJson(QJsonDocument::Compact)));
        } else {
            QCOMPARE(r.outcome, RcReply::Outcome::status);
            QVERIFY(Global::logger().contains(QStringLiteral("Failed to probe. Status Code: 401")));
        }
    }

    // URL, method and body form: serverURL + "/" + path as texts, POST, the params in
    // their order, "{}" when there are none.
    void requestForm()
    {
        CannedServer s;
        QVERIFY(s.listen());
        s.setDefaultReply({200, "{}"});
        select(connectionTo(s.url()));
        RcRequest ordered = probe(QStringLiteral("sync/copy"));
        ordered.params = {{QStringLiteral("srcFs"), QStringLiteral("ali:a")},
                          {QStringLiteral("dstFs"), QStringLiteral("mem:b")},
                          {QStringLiteral("_async"), true}};
        QVERIFY(QCoro::waitFor(post(ordered)).ok());
        QVERIFY(QCoro::waitFor(post(probe(QStringLiteral("rc/noop")))).ok());
        // An address ending in "/" is joined as text; Qt's HTTP layer folds the doubled
        // slash, so the daemon sees the plain path (rclone would answer "//path" with 301).
        select(connectionTo(s.url() + QLatin1Char('/')));
        QVERIFY(QCoro::waitFor(post(probe(QStringLiteral("rc/noop")))).ok());

        QCOMPARE(s.requests().size(), 3);
        QCOMPARE(s.requests()[0].method, QByteArray("POST"));
        QCOMPARE(s.requests()[0].path, QStringLiteral("/sync/copy"));
        QCOMPARE(s.requests()[0].body, QByteArray("{\"srcFs\":\"ali:a\",\"dstFs\":\"mem:b\",\"_async\":true}"));
        QCOMPARE(s.requests()[1].body, QByteArray("{}"));
        QCOMPARE(s.requests()[2].path, QStringLiteral("/rc/noop"));
    }

    // Status 200 is the only success; every other status, a redirect included, fails
    // with the call's status line and an operation-log entry, and nothing is followed.
    void statusOutcomes_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("outcome");
        QTest::newRow("200") << 200 << QByteArray("{\"jobid\":5}") << int(RcReply::Outcome::success);
        QTest::newRow("201") << 201 << QByteArray("{}") << int(RcReply::Outcome::status);
        QTest::newRow("204") << 204 << QByteArray() << int(RcReply::Outcome::status);
        QTest::newRow("301") << 301 << QByteArray("moved") << int(RcReply::Outcome::status);
        QTest::newRow("404") << 404 << QByteArray("{\"error\":\"x\"}") << int(RcReply::Outcome::status);
        QTest::newRow("500") << 500 << QByteArray("{\"error\":\"boom\"}") << int(RcReply::Outcome::status);
        QTest::newRow("200 not json") << 200 << QByteArray("<html>") << int(RcReply::Outcome::exception);
        QTest::newRow("200 json array") << 200 << QByteArray("[1]") << int(RcReply::Outcome::exception);
        QTest::newRow("200 bad jobid") << 200 << QByteArray("{\"jobid\":\"5\"}") << int(RcReply::Outcome::exception);
    }
    void statusOutcomes()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(int, outcome);
        CannedServer s;
        QVERIFY(s.listen());
        s.setReply(QStringLiteral("/operations/copyfile"), {status, body});
        s.setDefaultReply({200, "{}"});
        select(connectionTo(s.url()));
        RecordingSink sink;
        RcRequest req = probe(QStringLiteral("operations/copyfile"), &sink);
        req.check = API::checkJobId;
        const RcReply r = QCoro::waitFor(post(req));
        QCOMPARE(int(r.outcome), outcome);
        QCOMPARE(s.requests().size(), 1); // never retried, never redirected
        QCOMPARE(sink.entries.size(), 1);
        const auto &e = sink.entries[0];
        QCOMPARE(e.jobType, QStringLiteral("Probe"));
        const QStringList log = Global::logger().messages();
        switch (RcReply::Outcome(outcome)) {
        case RcReply::Outcome::success:
            QCOMPARE(API::jobIdOf(r), 5);
            QCOMPARE(e.eventType, QStringLiteral("INFO"));
            QCOMPARE(e.status, OperationStatus::success);
            QCOMPARE(e.details, QStringLiteral("{\"jobid\":5}"));
            QVERIFY(log.isEmpty());
            break;
        case RcReply::Outcome::status:
            QCOMPARE(r.status, status);
            QCOMPARE(e.eventType, QStringLiteral("ERROR"));
            QCOMPARE(e.status, OperationStatus::failed);
            QCOMPARE(e.details, QStringLiteral("Status Code: %1").arg(status));
            QCOMPARE(log.size(), 1);
            QCOMPARE(log[0], QStringLiteral("Failed to probe. Status Code: %1").arg(status));
            QCOMPARE(Global::logger().history().back().level, QStringLiteral("error"));
            break;
        case RcReply::Outcome::exception:
            QCOMPARE(e.eventType, QStringLiteral("ERROR"));
            QCOMPARE(e.status, OperationStatus::exception);
            QVERIFY(!e.details.isEmpty());
            QCOMPARE(log.size(), 1);
            QCOMPARE(log[0], QStringLiteral("probeCall - Error: ") + e.details);
            break;
        }
    }

    // No answer at all: nothing listening, or no current connection (the URL is the
    // bare path). Both fail as exceptions with the call's error line.
    void transportFailures_data()
    {
        QTest::addColumn<bool>("haveConnection");
        QTest::newRow("nothing listens") << true;
        QTest::newRow("no current connection") << false;
    }
    void transportFailures()
    {
        QFETCH(bool, haveConnection);
        if (haveConnection) {
            select(connectionTo(QStringLiteral("http://127.0.0.1:%1").arg(closedPort())));
        } else {
            m_controller.setSelectedConnection(std::nullopt);
            API::updateConnectionInfo();
            QCOMPARE(API::serverURL(), QString());
            QCOMPARE(API::headers().value(0).second, QStringLiteral("Basic "));
        }
        RecordingSink sink;
        QElapsedTimer t;
        t.start();
        const RcReply r = QCoro::waitFor(post(probe(QStringLiteral("rc/noop"), &sink)));
        QVERIFY(t.elapsed() < 3000);
        QCOMPARE(r.outcome, RcReply::Outcome::exception);
        QCOMPARE(r.status, 0);
        const QStringList expectedLog{QStringLiteral("probeCall - Error: ") + r.error};
        QCOMPARE(Global::logger().messages(), expectedLog);
        QCOMPARE(sink.entries.size(), 1);
        QCOMPARE(sink.entries[0].status, OperationStatus::exception);
        QCOMPARE(sink.entries[0].details, r.error);
    }

    // Without a view reference, or once the view is gone, no entry is written.
    void sinkIsOptional()
    {
        CannedServer s;
        QVERIFY(s.listen());
        s.setReply(QStringLiteral("/slow"), {.status = 200, .body = "{}", .delayMs = 200});
        select(connectionTo(s.url()));
        QVERIFY(QCoro::waitFor(post(probe(QStringLiteral("slow")))).ok());
        auto *sink = new RecordingSink;
        auto task = post(probe(QStringLiteral("slow"), sink));
        delete sink; // the view closes while the request is under way
        QVERIFY(QCoro::waitFor(std::move(task)).ok());
    }

    // A request under way keeps the address and account it was sent with.
    void requestKeepsItsConnection()
    {
        CannedServer a, b;
        QVERIFY(a.listen());
        QVERIFY(b.listen());
        a.setReply(QStringLiteral("/rc/noop"), {.status = 200, .body = "{\"from\":\"a\"}", .delayMs = 400});
        b.setReply(QStringLiteral("/rc/noop"), {200, "{\"from\":\"b\"}"});
        select(connectionTo(a.url(), QStringLiteral("ua"), QStringLiteral("pa")));
        auto first = post(probe(QStringLiteral("rc/noop")));
        QTRY_COMPARE(a.requests().size(), 1);
        select(connectionTo(b.url(), QStringLiteral("ub"), QStringLiteral("pb")));
        QCOMPARE(API::serverURL(), b.url());
        auto second = post(probe(QStringLiteral("rc/noop")));
        const RcReply r2 = QCoro::waitFor(std::move(second));
        const RcReply r1 = QCoro::waitFor(std::move(first));
        QCOMPARE(r1.json.value(QStringLiteral("from")).toString(), QStringLiteral("a"));
        QCOMPARE(r2.json.value(QStringLiteral("from")).toString(), QStringLiteral("b"));
        QCOMPARE(a.requests().size(), 1);
        QCOMPARE(b.requests().size(), 1);
        QCOMPARE(a.requests()[0].headers.value("authorization"), "Basic " + QByteArray("ua:pa").toBase64());
        QCOMPARE(b.requests()[0].headers.value("authorization"), "Basic " + QByteArray("ub:pb").toBase64());
    }
};

VANTREL_TEST_CORE_MAIN(TestApi)
#include "tst_api.moc"
