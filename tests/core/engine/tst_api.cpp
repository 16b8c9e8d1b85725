/*
 * Drives API::request and API::getVersion against canned servers, real rclone daemons and closed
 * ports, and checks what is sent, how the answer is classed and what reaches the app log and the
 * operation log. A request test selects a connection, builds the call with probe() and awaits it
 * through post(), while a RecordingSink collects the operation-log entries. The selection has to
 * come first, because the request carries no address or account of its own. getVersion instead
 * works on the ConnectionInfo it is given and writes the reported OS and version back into it. The
 * app log is global, so it is emptied before each test run.
 */
#include "core/common/app_log.h"
#include "core/engine/api.h"
#include "core/engine/connection_controller.h"
#include "core/engine/connection_info.h"
#include "core/engine/rc_network_thread.h"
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
    // QtTest frees the returned text with delete[], so it has to be a heap copy; qstrdup makes one
    // that outlives the temporary byte array.
    return qstrdup(vantrel::operationStatusText(s).toUtf8().constData());
}
template <>
char *toString(const vantrel::RcReply::Outcome &o)
{
    // A failed comparison shows the outcome as its enum number; the int version already returns a
    // heap copy.
    return QTest::toString(int(o));
}
} // namespace QTest

namespace {

// The arguments of one addJobStateLog call, kept by value so they can be compared after the
// request has ended.
struct LogEntryRecord {
    QString eventType, jobType;
    OperationStatus status;
    QString details;
};

// An operation log that only remembers. Entries stay in call order, so the size of the list tells
// how often a request reported and a second, unwanted entry would show.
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
    // Without a port argument the system picks a free one. The server is destroyed on return and
    // stops listening, so a connection to the returned number is refused rather than left waiting.
    s.listen(QHostAddress::LocalHost);
    return s.serverPort();
}

// Finds a header in the raw request head, ignoring case, and returns the whole line without its
// final CR, or an empty array when there is none. Blanks at the end of the line are kept. The
// colon belongs to the searched prefix, so a longer header name that starts the same does not
// match.
QByteArray headerLine(const CannedServer::Request &r, const QByteArray &name)
{
    for (const QByteArray &line : r.head.split('\n'))
        if (line.toLower().startsWith(name.toLower() + ':'))
            return line.endsWith('\r') ? line.chopped(1) : line;
    return {};
}

// Takes the request by value, so the coroutine owns it until the reply is there and callers may
// pass a temporary. A QCoro task starts at once: the request is already under way when post()
// returns, which the tests that act between sending and awaiting rely on.
QCoro::Task<RcReply> post(RcRequest req) { co_return co_await API::request(std::move(req)); }

// The three texts differ so that a test can tell where each one ends up: name opens the log line
// of an exception, statusError opens that of a bad status, and jobType goes into the operation-log
// entry. No params are set, so the body is "{}" unless a test adds some.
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

// All tests share one controller and init() does not reset it, so a selection lasts into the next
// test. Each test that calls post() therefore makes its own selection first, and the one that
// needs no connection clears it explicitly.
class TestApi : public QObject {
    Q_OBJECT

    ConnectionController m_controller;
    // Declared after the controller it points to: members are destroyed in reverse order, so the
    // registration ends while the controller still exists.
    ServiceRegistration<ConnectionController> m_slot{&m_controller};

    void select(const ConnectionInfo &c)
    {
        m_controller.setSelectedConnection(c);
        // Has to follow the change in the controller, because it takes no argument and refreshes
        // the API's address and headers from the current connection.
        API::updateConnectionInfo();
    }
    // With only a URL the account is in use but empty, which is not the same as no account: the
    // header then carries the Base64 of a lone ":" instead of nothing.
    static ConnectionInfo connectionTo(const QString &url, const QString &user = {},
                                       const QString &password = {}, bool useAccount = true)
    {
        return ConnectionInfo({.displayName = QStringLiteral("test"), .remoteAddress = url,
                               .userName = user, .password = password, .useAccount = useAccount});
    }

private Q_SLOTS:
    // QtTest calls init() before every data row, so the exact message counts compared below belong
    // to that one row.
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
        // The letters tell UTF-8 from Latin-1: "ö" takes two bytes in UTF-8, and "✓" has no
        // Latin-1 form at all.
        QTest::newRow("utf8") << QStringLiteral("jörg") << QStringLiteral("pä✓") << true
                              << QByteArray("Basic ") + QStringLiteral("jörg:pä✓").toUtf8().toBase64();
        // The separator is sent even when both parts are empty: ":" alone is "Og==" in Base64.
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
        // Compared as a raw line, since a trimmed value could not show the blank that must remain
        // after "Basic" when no account is used.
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
        // Tied to account, so the daemon either checks the account or runs without any; the
        // connection below gets the same flag.
        o.noAuth = !account;
        o.user = QStringLiteral("Zoë-ユーザー");
        // The colon matters: Basic authentication splits the pair at the first colon, so one
        // inside the password must come through as part of it.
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
            // The number of remotes the test daemon is set up with; a remote added there changes
            // this.
            QCOMPARE(r.json.value(QStringLiteral("remotes")).toArray().size(), 3);
            QCOMPARE(sink.entries[0].eventType, QStringLiteral("INFO"));
            // The expected text is built from the decoded reply, so the entry must be compact JSON
            // whatever spacing the daemon used.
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
        // Any path is answered with success, so a wrongly joined path shows up in the comparisons
        // below and not as a failed request.
        s.setDefaultReply({200, "{}"});
        select(connectionTo(s.url()));
        RcRequest ordered = probe(QStringLiteral("sync/copy"));
        // Deliberately not in alphabetical order. A QJsonObject sorts its keys and would write
        // _async, dstFs, srcFs, so the body comparison fails if the params ever pass through one.
        ordered.params = {{QStringLiteral("srcFs"), QStringLiteral("ali:a")},
                          {QStringLiteral("dstFs"), QStringLiteral("mem:b")},
                          {QStringLiteral("_async"), true}};
        QVERIFY(QCoro::waitFor(post(ordered)).ok());
        QVERIFY(QCoro::waitFor(post(probe(QStringLiteral("rc/noop")))).ok());
        // An address ending in "/" is joined as text; Qt's HTTP layer folds the doubled
        // slash, so the daemon sees the plain path (rclone would answer "//path" with 301).
        select(connectionTo(s.url() + QLatin1Char('/')));
        QVERIFY(QCoro::waitFor(post(probe(QStringLiteral("rc/noop")))).ok());

        // Each request was awaited before the next was sent, so the indexes follow the order of
        // the calls above.
        QCOMPARE(s.requests().size(), 3);
        QCOMPARE(s.requests()[0].method, QByteArray("POST"));
        QCOMPARE(s.requests()[0].path, QStringLiteral("/sync/copy"));
        QCOMPARE(s.requests()[0].body, QByteArray("{\"srcFs\":\"ali:a\",\"dstFs\":\"mem:b\",\"_async\":true}"));
        QCOMPARE(s.requests()[1].body, QByteArray("{}"));
        QCOMPARE(s.requests()[2].path, QStringLiteral("/rc/noop"));
    }

    // A large answer arrives in many pieces on the network thread and comes back whole,
    // as text and decoded.
    void largeAnswerArrivesWhole()
    {
        // Each entry is its number padded to 90 characters, 93 bytes with quotes and comma, so the
        // body is about 3.7 MB. As no two entries are alike, a lost, repeated or swapped piece
        // changes the text.
        QByteArray body = "{\"list\":[";
        for (int i = 0; i < 40000; ++i)
            body += (i ? ",\"" : "\"") + QByteArray::number(i).rightJustified(90, 'x') + '"';
        body += "]}";
        CannedServer s;
        QVERIFY(s.listen());
        s.setReply(QStringLiteral("/operations/list"), {200, body});
        select(connectionTo(s.url()));
        const RcReply r = QCoro::waitFor(post(probe(QStringLiteral("operations/list"))));
        QVERIFY(r.ok());
        QVERIFY(r.body == body);
        // Spare bytes past the end, for parsers that read beyond it.
        QVERIFY(r.body.capacity() - r.body.size() >= RcNetworkThread::kBodyPadding);
        const QJsonArray list = r.json.value(QStringLiteral("list")).toArray();
        QCOMPARE(list.size(), 40000);
        QCOMPARE(list.last().toString(), QString::fromLatin1(QByteArray::number(39999).rightJustified(90, 'x')));
    }

    // Status 200 is the only success; every other status, a redirect included, fails
    // with the call's status line and an operation-log entry, and nothing is followed.
    void statusOutcomes_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        // The outcome travels as an int, so QFETCH needs no metatype for the enum; the test casts
        // it back for its switch.
        QTest::addColumn<int>("outcome");
        QTest::newRow("200") << 200 << QByteArray("{\"jobid\":5}") << int(RcReply::Outcome::success);
        // The body is valid JSON here, so the failure can only come from the status.
        QTest::newRow("201") << 201 << QByteArray("{}") << int(RcReply::Outcome::status);
        QTest::newRow("204") << 204 << QByteArray() << int(RcReply::Outcome::status);
        QTest::newRow("307") << 307 << QByteArray() << int(RcReply::Outcome::status);
        QTest::newRow("301") << 301 << QByteArray("moved") << int(RcReply::Outcome::status);
        QTest::newRow("404") << 404 << QByteArray("{\"error\":\"x\"}") << int(RcReply::Outcome::status);
        QTest::newRow("500") << 500 << QByteArray("{\"error\":\"boom\"}") << int(RcReply::Outcome::status);
        // From here on the status is right and the content is not: no JSON, JSON that is not an
        // object, and a jobid given as text, which the check set by the test refuses.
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
        // Every reply points elsewhere: a client that followed redirects would succeed there.
        s.setReply(QStringLiteral("/operations/copyfile"),
                   {.status = status, .body = body, .headers = "Location: /elsewhere\r\n"});
        s.setDefaultReply({200, "{}"});
        select(connectionTo(s.url()));
        RecordingSink sink;
        RcRequest req = probe(QStringLiteral("operations/copyfile"), &sink);
        // The check looks at the decoded answer and can still turn a 200 into an exception:
        // {"jobid":5} passes, {"jobid":"5"} does not.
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
            // A success is reported to the operation log only; the app log stays empty.
            QVERIFY(log.isEmpty());
            break;
        case RcReply::Outcome::status:
            QCOMPARE(r.status, status);
            QCOMPARE(e.eventType, QStringLiteral("ERROR"));
            QCOMPARE(e.status, OperationStatus::failed);
            // The entry holds the bare status, while the app log puts the call's own statusError
            // text in front: for 404 that is "Status Code: 404" against "Failed to probe. Status
            // Code: 404".
            QCOMPARE(e.details, QStringLiteral("Status Code: %1").arg(status));
            QCOMPARE(log.size(), 1);
            QCOMPARE(log[0], QStringLiteral("Failed to probe. Status Code: %1").arg(status));
            QCOMPARE(Global::logger().history().back().level, QStringLiteral("error"));
            break;
        case RcReply::Outcome::exception:
            QCOMPARE(e.eventType, QStringLiteral("ERROR"));
            QCOMPARE(e.status, OperationStatus::exception);
            // The wording depends on what was wrong with the body, so it is not fixed here; the
            // log line below must repeat the same text after the call's name.
            QVERIFY(!e.details.isEmpty());
            QCOMPARE(log.size(), 1);
            QCOMPARE(log[0], QStringLiteral("probeCall - Error: ") + e.details);
            break;
        }
    }

    // No answer at all: nothing listening, or no current connection (then nothing is
    // sent). Both fail as exceptions with the call's one error line.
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
            // Clearing the selection also needs the update call, or the API would go on with the
            // address and headers of the previous test.
            m_controller.setSelectedConnection(std::nullopt);
            API::updateConnectionInfo();
            QCOMPARE(API::serverURL(), QString());
            QCOMPARE(API::headers().value(0).second, QStringLiteral("Basic "));
        }
        RecordingSink sink;
        QElapsedTimer t;
        t.start();
        const RcReply r = QCoro::waitFor(post(probe(QStringLiteral("rc/noop"), &sink)));
        // Separates a failure at once from one that comes only after waiting for a time-out.
        QVERIFY(t.elapsed() < 3000);
        QCOMPARE(r.outcome, RcReply::Outcome::exception);
        // No HTTP answer arrived, so there is no status to report and it stays 0.
        QCOMPARE(r.status, 0);
        // Only this text is the API's own constant. For a refused connection the wording comes
        // from the network layer, so it is only required to be the same in reply, log and entry.
        if (!haveConnection)
            QCOMPARE(r.error, API::kNoConnection);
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
        // The delay keeps the request open long enough for the sink to be deleted before the
        // answer arrives.
        s.setReply(QStringLiteral("/slow"), {.status = 200, .body = "{}", .delayMs = 200});
        select(connectionTo(s.url()));
        QVERIFY(QCoro::waitFor(post(probe(QStringLiteral("slow")))).ok());
        // On the heap, so that its life can end before that of the request.
        auto *sink = new RecordingSink;
        auto task = post(probe(QStringLiteral("slow"), sink));
        delete sink; // the view closes while the request is under way
        // The entry would be written when the answer is in, so by then the request must have
        // noticed that its sink is gone; it still has to succeed.
        QVERIFY(QCoro::waitFor(std::move(task)).ok());
    }

    // A request under way keeps the address and account it was sent with.
    void requestKeepsItsConnection()
    {
        CannedServer a, b;
        QVERIFY(a.listen());
        QVERIFY(b.listen());
        // Holds the first request open while the connection is switched and the second request
        // runs to its end.
        a.setReply(QStringLiteral("/rc/noop"), {.status = 200, .body = "{\"from\":\"a\"}", .delayMs = 400});
        b.setReply(QStringLiteral("/rc/noop"), {200, "{\"from\":\"b\"}"});
        select(connectionTo(a.url(), QStringLiteral("ua"), QStringLiteral("pa")));
        auto first = post(probe(QStringLiteral("rc/noop")));
        // Waits until the first server has the request. Switching earlier would leave open whether
        // it had been sent at all.
        QTRY_COMPARE(a.requests().size(), 1);
        select(connectionTo(b.url(), QStringLiteral("ub"), QStringLiteral("pb")));
        QCOMPARE(API::serverURL(), b.url());
        auto second = post(probe(QStringLiteral("rc/noop")));
        // Awaited in reverse order: the second server answers at once, while the first reply is
        // still held back.
        const RcReply r2 = QCoro::waitFor(std::move(second));
        const RcReply r1 = QCoro::waitFor(std::move(first));
        QCOMPARE(r1.json.value(QStringLiteral("from")).toString(), QStringLiteral("a"));
        QCOMPARE(r2.json.value(QStringLiteral("from")).toString(), QStringLiteral("b"));
        QCOMPARE(a.requests().size(), 1);
        QCOMPARE(b.requests().size(), 1);
        // The accounts differ as well as the addresses, so a request that mixed one connection's
        // URL with the other's account would fail here.
        QCOMPARE(a.requests()[0].headers.value("authorization"), "Basic " + QByteArray("ua:pa").toBase64());
        QCOMPARE(b.requests()[0].headers.value("authorization"), "Basic " + QByteArray("ub:pb").toBase64());
    }

    // The connection test against canned answers: another OS, another status, answers
    // without or with mistyped fields. The typed address counts, not the stored one.
    void getVersionAnswers_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QString>("os");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("logLine");
        QTest::addColumn<QString>("jobType");
        QTest::addColumn<OperationStatus>("entryStatus");
        QTest::addColumn<QString>("details");
        const QByteArray darwin = "{\"os\":\"darwin\",\"version\":\"v1.68.2\",\"arch\":\"arm64\"}";
        // The daemon's "darwin" is stored as "macos", while the entry keeps the answer as it was
        // received.
        QTest::newRow("darwin") << 200 << darwin << true << "macos" << "v1.68.2" << ""
                                << "getVersion" << OperationStatus::success << QString::fromUtf8(darwin);
        // Missing fields still count as a successful test and replace the stored "windows" and
        // "v1" with empty texts.
        QTest::newRow("fields absent") << 200 << QByteArray("{}") << true << "" << "" << ""
                                       << "getVersion" << OperationStatus::success << "{}";
        // An answer with a bad status overwrites both fields with "N/A".
        QTest::newRow("401") << 401 << QByteArray("Unauthorized") << false << "N/A" << "N/A"
                             << "Failed to getVersion. Status Code: 401, Response: Unauthorized"
                             << "getVersion" << OperationStatus::failed << "Status Code: 401";
        // A field of the wrong type leaves the stored values as they were. The app log names this
        // failure "testConnection", while the operation log still says "getVersion".
        QTest::newRow("os not a text") << 200 << QByteArray("{\"os\":5}") << false << "windows" << "v1"
                                       << "testConnection - Error: \"os\" is not a text"
                                       << "getVersion" << OperationStatus::exception << "\"os\" is not a text";
    }
    void getVersionAnswers()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, result);
        QFETCH(QString, os);
        QFETCH(QString, version);
        QFETCH(QString, logLine);
        QFETCH(QString, jobType);
        QFETCH(OperationStatus, entryStatus);
        QFETCH(QString, details);
        CannedServer s;
        QVERIFY(s.listen());
        // Sent as plain text: the answer is decoded by its content, not by its declared type.
        s.setReply(QStringLiteral("/core/version"), {status, body, "text/plain"});
        // The stored address leads to a closed port, so a call that used it instead of the typed
        // one could not reach the canned server.
        ConnectionInfo c({.remoteAddress = QStringLiteral("http://127.0.0.1:%1").arg(closedPort()),
                          .os = QStringLiteral("windows"), .rcloneVersion = QStringLiteral("v1")});
        c.texts().remoteAddress = s.url(); // typed in the editor, not saved yet
        RecordingSink sink;
        QCOMPARE(QCoro::waitFor(API::getVersion(c, &sink)), result);
        QCOMPARE(c.os(), os);
        QCOMPARE(c.rcloneVersion(), version);
        QCOMPARE(s.requests().size(), 1);
        QCOMPARE(s.requests()[0].body, QByteArray("{}"));
        // Joined into one text, so an empty logLine column stands for no message and a second
        // message would break the match.
        QCOMPARE(Global::logger().messages().join(QLatin1Char('\n')), logLine);
        QCOMPARE(sink.entries.size(), 1);
        QCOMPARE(sink.entries[0].eventType, result ? QStringLiteral("INFO") : QStringLiteral("ERROR"));
        QCOMPARE(sink.entries[0].jobType, jobType);
        QCOMPARE(sink.entries[0].status, entryStatus);
        QCOMPARE(sink.entries[0].details, details);

        // What the daemon reported decides the OS tests once the connection is current.
        m_controller.setSelectedConnection(c);
        QCOMPARE(m_controller.isMacOS(), os == QLatin1String("macos"));
        QVERIFY(!m_controller.isWindows() || os == QLatin1String("windows"));
    }

    // Against the real daemon, with the typed account (UTF-8) rather than the stored one.
    void getVersionOnDaemon()
    {
        RcloneDaemon::Options o;
        o.user = QStringLiteral("Zoë");
        RcloneDaemon d(o);
        QVERIFY2(d.start(), qPrintable(d.errorString()));
        QByteArray answer;
        // The version is asked for directly, past the API, so the test holds for whichever rclone
        // is installed.
        QCOMPARE(d.post(QStringLiteral("core/version"), "{}", &answer), 200);
        const QString expectedVersion = QJsonDocument::fromJson(answer).object().value(QStringLiteral("version")).toString();
        ConnectionInfo c({.remoteAddress = d.url(), .userName = QStringLiteral("someone"),
                          .password = QStringLiteral("old")});
        // The stored user and password are both wrong for this daemon, so the call succeeds only
        // if both typed texts are used.
        c.texts().userName = d.user();
        c.texts().password = d.password();
        QVERIFY(QCoro::waitFor(API::getVersion(c)));
        // The daemon runs on the test machine, so this expects a Linux host.
        QCOMPARE(c.os(), QStringLiteral("linux"));
        QCOMPARE(c.rcloneVersion(), expectedVersion);
        // The stored account is not the one the daemon knows.
        ConnectionInfo stale({.remoteAddress = d.url(), .userName = d.user(), .password = QStringLiteral("old")});
        QVERIFY(!QCoro::waitFor(API::getVersion(stale)));
        // A refusal is still an answer, so the OS becomes "N/A" here, unlike in the cases without
        // any answer, where it is kept.
        QCOMPARE(stale.os(), QStringLiteral("N/A"));
    }

    // Nothing listening fails at once; a listener that never answers fails after the
    // 10-second time-out. Neither touches what the connection knew.
    void getVersionWithoutAnswer_data()
    {
        QTest::addColumn<bool>("listening");
        QTest::newRow("refused") << false;
        QTest::newRow("never answers") << true;
    }
    void getVersionWithoutAnswer()
    {
        QFETCH(bool, listening);
        CannedServer s;
        QVERIFY(s.listen());
        // The connection is accepted but no reply follows, so only the client's own time-out can
        // end the call.
        s.setReply(QStringLiteral("/core/version"), {.never = true});
        const QString url = listening ? s.url() : QStringLiteral("http://127.0.0.1:%1").arg(closedPort());
        ConnectionInfo c({.remoteAddress = url, .os = QStringLiteral("linux"), .rcloneVersion = QStringLiteral("v1.60.1")});
        RecordingSink sink;
        QElapsedTimer t;
        t.start();
        QVERIFY(!QCoro::waitFor(API::getVersion(c, &sink)));
        // Read right after the call, so the checks that follow do not add to the measured time.
        const qint64 elapsed = t.elapsed();
        QCOMPARE(c.os(), QStringLiteral("linux"));
        QCOMPARE(c.rcloneVersion(), QStringLiteral("v1.60.1"));
        const QStringList log = Global::logger().messages();
        QCOMPARE(log.size(), 1);
        QCOMPARE(sink.entries.size(), 1);
        QCOMPARE(sink.entries[0].eventType, QStringLiteral("ERROR"));
        QCOMPARE(sink.entries[0].status, OperationStatus::exception);
        if (listening) {
            // The window around 10 seconds leaves 100 ms for a timer that fires slightly early and
            // 2 seconds for a busy machine.
            QVERIFY2(elapsed >= 9900 && elapsed < 12000, qPrintable(QString::number(elapsed)));
            QCOMPARE(log[0], QStringLiteral("getVersion - Error: Request timed out"));
            // A time-out has its own job type and its own log prefix; the refused connection below
            // is logged as "testConnection" with the plain job type.
            QCOMPARE(sink.entries[0].jobType, QStringLiteral("getVersion timed out"));
            QCOMPARE(sink.entries[0].details, QStringLiteral("Request timed out"));
        } else {
            QVERIFY2(elapsed < 3000, qPrintable(QString::number(elapsed)));
            QVERIFY2(log[0].startsWith(QStringLiteral("testConnection - Error: ")), qPrintable(log[0]));
            // Some reason must follow the prefix; its wording comes from the network layer and is
            // left open.
            QVERIFY(log[0].size() > QStringLiteral("testConnection - Error: ").size());
            QCOMPARE(sink.entries[0].jobType, QStringLiteral("getVersion"));
        }
    }

    // After calls with an account (answered, refused, failed) the app log holds neither
    // the Authorization value nor the password nor its Base64 form.
    void secretsStayOutOfTheLog()
    {
        RcloneDaemon::Options o;
        o.user = QStringLiteral("vault-user");
        // The non-ASCII letter makes the encoding count, so the Base64 form searched for below is
        // built from UTF-8, as in the header.
        o.password = QStringLiteral("Sëcret-pass-4711");
        RcloneDaemon d(o);
        QVERIFY2(d.start(), qPrintable(d.errorString()));
        CannedServer s;
        QVERIFY(s.listen());
        s.setDefaultReply({500, "{\"error\":\"boom\"}"});

        select(connectionTo(d.url(), d.user(), d.password()));
        QVERIFY(QCoro::waitFor(post(probe(QStringLiteral("config/listremotes")))).ok());
        QVERIFY(!QCoro::waitFor(post(probe(QStringLiteral("no/such/call")))).ok());
        ConnectionInfo c = connectionTo(d.url(), d.user(), d.password());
        QVERIFY(QCoro::waitFor(API::getVersion(c)));
        // The wrong password contains the right one, so the search for the right one below also
        // finds this one if it is logged.
        c.texts().password = d.password() + QStringLiteral("x");
        QVERIFY(!QCoro::waitFor(API::getVersion(c)));
        select(connectionTo(s.url(), d.user(), d.password()));
        QVERIFY(!QCoro::waitFor(post(probe(QStringLiteral("core/stats")))).ok());
        ConnectionInfo failing = connectionTo(s.url(), d.user(), d.password());
        QVERIFY(!QCoro::waitFor(API::getVersion(failing)));
        select(connectionTo(QStringLiteral("http://127.0.0.1:%1").arg(closedPort()), d.user(), d.password()));
        QVERIFY(!QCoro::waitFor(post(probe(QStringLiteral("rc/noop")))).ok());

        const QString all = Global::logger().messages().join(QLatin1Char('\n'));
        // Five calls above must fail: the unknown path, the wrong password, core/stats and
        // getVersion on the 500 server, and the closed port. Each leaves at least one line;
        // without this check the searches below would also pass on an empty log.
        QVERIFY(Global::logger().messages().size() >= 5);
        const QString base64 = QString::fromLatin1((d.user() + QLatin1Char(':') + d.password()).toUtf8().toBase64());
        QVERIFY(!all.contains(d.password()));
        QVERIFY(!all.contains(base64));
        // Ignoring case is possible because "Unauthorized", which the line of a 401 may hold, does
        // not contain this word.
        QVERIFY(!all.contains(QStringLiteral("Authorization"), Qt::CaseInsensitive));
        QVERIFY(!all.contains(QStringLiteral("Basic ")));
    }
};

// The class is declared in a .cpp file, so the moc output is included below it, where the full
// class is known.
VANTREL_TEST_CORE_MAIN(TestApi)
#include "tst_api.moc"
