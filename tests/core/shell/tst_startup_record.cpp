/*
 * Sends startup records to a canned server and compares the request it kept with values from the
 * record's own helpers and from the usage collector. Sending is a coroutine, so QCoro::waitFor
 * runs an event loop until it ends and yields whether the record was accepted. The server acts on
 * the reply set for /telemetry, so each reply has to be in place before the send that meets it.
 * The failure cases share one server and run in order, from a refusal to an empty address.
 */
#include "core/shell/app_version.h"
#include "core/shell/startup_record.h"
#include "core/usage/usage_data_collector.h"
#include "support/canned_server.h"
#include "support/test_env.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTcpServer>

using namespace vantrel;
using namespace vantrel::test;
using namespace std::chrono_literals;

class TestStartupRecord : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void sendsTheRecord_data()
    {
        QTest::addColumn<QStringList>("types");
        QTest::addColumn<QString>("remotes");
        QTest::newRow("duplicates kept, in order") << QStringList{"drive", "s3", "drive"} << "drive,s3,drive";
        // The layout pattern still demands the remotes key here, with an empty value. The
        // comparison of the parsed value alone would not notice a missing key, because toString()
        // on one also gives an empty string.
        QTest::newRow("no remotes") << QStringList{} << "";
    }
    void sendsTheRecord()
    {
        QFETCH(QStringList, types);
        QFETCH(QString, remotes);
        CannedServer server;
        QVERIFY(server.listen());
        server.setReply(QStringLiteral("/telemetry"), {200, "{}"});
        QVERIFY(QCoro::waitFor(StartupRecord::sendStartupEvent(server.url(), types)));

        QCOMPARE(server.requests().size(), 1);
        const auto &req = server.requests().first();
        QCOMPARE(req.method, QByteArray("POST"));
        QCOMPARE(req.path, QStringLiteral("/telemetry"));
        QCOMPARE(req.headers.value("content-type"), QByteArray("application/json"));
        QVERIFY(!req.headers.contains("authorization"));
        QVERIFY(!req.headers.contains("content-encoding"));

        // Keys in their fixed order; the hash is a digest of the record before it.
        const QString body = QString::fromUtf8(req.body);
        // The pattern is anchored at both ends, so an added field or a space between fields fails
        // the match. Its one capture group holds the 32 hash digits compared at the end.
        const QRegularExpression layout(QStringLiteral(
            "^\\{\"event\":\"startup\",\"uniqueId\":\"[0-9a-f]{8}\",\"version\":\"[^\"]+\",\"os\":\"[a-z]+\","
            "\"remotes\":\"[^\"]*\",\"security_request_hash\":\"([0-9a-f]{32})\"\\}$"));
        const auto m = layout.match(body);
        QVERIFY2(m.hasMatch(), qPrintable(body));
        const QJsonObject json = QJsonDocument::fromJson(req.body).object();
        QCOMPARE(json.value(QStringLiteral("remotes")).toString(), remotes);
        QCOMPARE(json.value(QStringLiteral("version")).toString(), appVersion());
        QCOMPARE(json.value(QStringLiteral("uniqueId")).toString(), UsageDataCollector::instance().installationId());
        QCOMPARE(json.value(QStringLiteral("os")).toString(), StartupRecord::machineOs());
        const int hashAt = body.indexOf(QStringLiteral(",\"security_request_hash\""));
        // Cutting before the comma of the hash field and closing the brace again rebuilds the
        // hashed text: {"a":1,"security_request_hash":"..."} becomes {"a":1}. The index counts
        // UTF-16 units and left() counts bytes, which agree only while the text before the hash is
        // ASCII.
        QCOMPARE(m.captured(1), StartupRecord::hashOf(req.body.left(hashAt) + '}'));
    }

    void osIsTheMachines()
    {
#if defined(Q_OS_LINUX)
        QCOMPARE(StartupRecord::machineOs(), QStringLiteral("linux"));
#elif defined(Q_OS_WIN)
        QCOMPARE(StartupRecord::machineOs(), QStringLiteral("windows"));
#endif
    }

    // Failures stay quiet and end: a refusing status, a closed port, a silent service,
    // no address at all (no request).
    void failuresAreDropped()
    {
        CannedServer server;
        QVERIFY(server.listen());
        server.setReply(QStringLiteral("/telemetry"), {500, "no"});
        QVERIFY(!QCoro::waitFor(StartupRecord::sendStartupEvent(server.url(), {})));
        QCOMPARE(server.requests().size(), 1); // not retried

        // Port 0 lets the system choose a free port. The number has to be read before close(),
        // since a server that no longer listens reports port 0.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        const QString closed = QStringLiteral("http://127.0.0.1:%1").arg(probe.serverPort());
        probe.close();
        QVERIFY(!QCoro::waitFor(StartupRecord::sendStartupEvent(closed, {})));

        server.setReply(QStringLiteral("/telemetry"), {.never = true});
        const OrderedJson f = StartupRecord::fields(QStringLiteral("a1b2c3d4"), QStringLiteral("1.0"),
                                                    QStringLiteral("linux"), {});
        // Calling telemetry() directly lets the case pass its own limit of 300 ms, so the silent
        // service holds up the test only that long.
        QVERIFY(!QCoro::waitFor(StartupRecord::telemetry(server.url(), f, 300ms)));
        QTRY_COMPARE(server.openConnections(), 0); // the server saw the abandoned connection close

        // The refused and the unanswered sends reached this server too, so its list is emptied
        // before checking that an empty address adds nothing.
        server.clearRequests();
        QVERIFY(!QCoro::waitFor(StartupRecord::sendStartupEvent(QString(), {QStringLiteral("s3")})));
        QVERIFY(server.requests().isEmpty());
    }
};

VANTREL_TEST_CORE_MAIN(TestStartupRecord)
#include "tst_startup_record.moc"
