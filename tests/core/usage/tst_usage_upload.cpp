/*
 * Runs the collector's uploads against a canned server that accepts, refuses, delays or never
 * answers. Most cases set the address, log events into the buffer, wait for the upload to end and
 * then compare the requests the server recorded with what the buffer still holds. After a 200 the
 * sent records are gone; after a failed upload they are still there and go out with the next one.
 * Retry and time-out settings have to be shortened before the send they are meant for. Gzip gets a
 * case of its own, since the upload cases unpack bodies with the same functions.
 */
#include "core/common/gzip.h"
#include "core/usage/usage_data_collector.h"
#include "support/canned_server.h"
#include "support/test_env.h"

#include <QCoroTimer>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTcpServer>

using namespace vantrel;
using namespace vantrel::test;
using namespace std::chrono_literals;

namespace {
// Gives an address whose connections are refused: the system picks a free port, and the listener
// is closed once its number is known. After close() the port would read as 0.
QString closedPortUrl()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return QStringLiteral("http://127.0.0.1:%1").arg(port);
}

// A QCoro task starts at the call, so the delay counts from there and not from the later wait. The
// event name is taken by value and lives in the coroutine, but the collector is held by pointer
// and must outlive the task.
QCoro::Task<> logLater(UsageDataCollector *c, std::chrono::milliseconds after, QString event)
{
    co_await QCoro::sleepFor(after);
    co_await c->logEvent(std::move(event));
}

QStringList bufferedEvents(const UsageDataCollector &c)
{
    QStringList names;
    for (const auto &e : c.buffer())
        names << e.event;
    return names;
}
} // namespace

class TestUsageUpload : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void gzipRoundTrip()
    {
        // The repeats make 26 * 50 = 1300 bytes that compress well. A very short text could grow
        // instead, since the gzip header and trailer alone take 18 bytes.
        const QByteArray text = QByteArray("[{\"event\":\"run_main_app\"}]").repeated(50);
        const QByteArray packed = gzipCompress(text);
        QVERIFY(packed.startsWith("\x1f\x8b\x08")); // gzip magic and deflate
        QVERIFY(packed.size() < text.size());
        QCOMPARE(gzipDecompress(packed).value_or(QByteArray()), text);
        // qCompress puts a four-byte length before a zlib stream, so its output has no gzip header
        // and must be refused.
        QVERIFY(!gzipDecompress(qCompress(text)).has_value());
        // Half a stream lacks its end and its checksum; the result must be no value at all, not
        // the part that could be unpacked.
        QVERIFY(!gzipDecompress(packed.left(packed.size() / 2)).has_value());
    }

    // One upload: a gzip body of the records in buffer order, our three headers, and the
    // buffer emptied once the service said 200.
    void uploadsBodyAndHeaders()
    {
        CannedServer server;
        QVERIFY(server.listen());
        server.setReply(QStringLiteral("/analytics"), {200, "ok"});
        UsageDataCollector c(QStringLiteral("a1b2c3d4"));
        // The address is given with a trailing slash to show that joining it with the path leaves
        // one slash and not two.
        c.setServiceUrl(server.url() + QStringLiteral("/"));
        QCOMPARE(c.serverUrl(), server.url() + QStringLiteral("/analytics"));
        QVERIFY(c.isTimerActive());

        QCoro::waitFor(c.logEvent(QStringLiteral("run_main_app")));
        const OrderedJson params{{QStringLiteral("view_count"), QStringLiteral("3")}};
        QCoro::waitFor(c.logEvent(QStringLiteral("toggle_view_count"), params));
        QCoro::waitFor(c.sendData());

        QCOMPARE(server.requests().size(), 1);
        const auto &req = server.requests().first();
        QCOMPARE(req.method, QByteArray("POST"));
        QCOMPARE(req.path, QStringLiteral("/analytics"));
        QCOMPARE(req.headers.value("content-type"), QByteArray("application/json"));
        QCOMPARE(req.headers.value("content-encoding"), QByteArray("gzip"));
        const QByteArray hash = req.headers.value("x-security-hash");
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(QString::fromLatin1(hash)).hasMatch());
        // The hash covers the compressed bytes as they were sent, not the JSON inside, so it is
        // compared before unpacking.
        QCOMPARE(QString::fromLatin1(hash), UsageDataCollector::requestHash(req.body));
        QVERIFY(!req.headers.contains("authorization"));

        const auto json = gzipDecompress(req.body);
        QVERIFY(json.has_value());
        QVERIFY(!json->contains(' '));
        const QJsonArray records = QJsonDocument::fromJson(*json).array();
        QCOMPARE(records.size(), 2);
        QCOMPARE(records[0].toObject().value(QStringLiteral("event")).toString(), QStringLiteral("run_main_app"));
        QCOMPARE(records[1].toObject().value(QStringLiteral("parameters")).toObject().value(QStringLiteral("view_count")),
                 QJsonValue(QStringLiteral("3")));
        QVERIFY(c.buffer().isEmpty());

        // An empty buffer makes no request.
        QCoro::waitFor(c.sendData());
        // The count still stands at the one request from before, so the second sendData() returned
        // without reaching the server.
        QCOMPARE(server.requests().size(), 1);
    }

    // Without an address usage data is off: nothing is kept, nothing is sent.
    void noAddressKeepsAndSendsNothing()
    {
        UsageDataCollector c(QStringLiteral("a1b2c3d4"));
        QVERIFY(!c.isSending());
        QVERIFY(!c.isTimerActive());
        QCoro::waitFor(c.logEvent(QStringLiteral("run_main_app")));
        QVERIFY(c.buffer().isEmpty());
        QCoro::waitFor(c.sendDataOnClose()); // completes at once

        // Clearing the address drops what was kept and stops the timer.
        c.setServiceUrl(QStringLiteral("http://127.0.0.1:9"));
        QCoro::waitFor(c.logEvent(QStringLiteral("open_remote")));
        // The buffer must hold something here, or finding it empty after the address is cleared
        // would prove nothing.
        QCOMPARE(c.buffer().size(), 1);
        c.setServiceUrl(QString());
        QVERIFY(c.buffer().isEmpty());
        QVERIFY(!c.isTimerActive());
    }

    void failedUploadsKeepTheRecords_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("minMs");     // least total time the three tries take
        // The status row allows 3 s above its expected time. With the product's unit of 2 s the
        // waits would take 2 + 4 + 6 = 12 s, so a collector that ignored the shorter unit would
        // fail.
        QTest::addColumn<int>("maxMs");
        // Refusing status: waits of 1, 2 and 3 units (a unit is 2 s in the product).
        QTest::newRow("status 500") << "status" << 6 * 60 << 6 * 60 + 3000;
        // The connection is refused: three tries in a row without waiting.
        QTest::newRow("refused") << "refused" << 0 << 2000;
        // A service that never answers: each try ends at the try time-out.
        QTest::newRow("silent") << "silent" << 3 * 250 << 3 * 250 + 3000;
    }
    void failedUploadsKeepTheRecords()
    {
        QFETCH(QString, kind);
        QFETCH(int, minMs);
        QFETCH(int, maxMs);
        CannedServer server;
        QVERIFY(server.listen());
        UsageDataCollector c(QStringLiteral("a1b2c3d4"));
        // These two settings belong to the limits in the data rows. Waits of 60, 120 and 180 ms
        // make the 360 ms minimum, the last of them after the third try; three tries of 250 ms
        // make 750 ms. Changing a value here means changing its row.
        c.setRetryDelayUnit(60ms);
        c.setTryTimeout(250ms);
        if (kind == QLatin1String("refused")) {
            c.setServiceUrl(closedPortUrl());
        } else {
            server.setReply(QStringLiteral("/analytics"),
                            kind == QLatin1String("status") ? CannedServer::Reply{500, "no"}
                                                            : CannedServer::Reply{.never = true});
            c.setServiceUrl(server.url());
        }
        QCoro::waitFor(c.logEvent(QStringLiteral("run_main_app")));

        QElapsedTimer clock;
        clock.start();
        QCoro::waitFor(c.sendData());
        const qint64 took = clock.elapsed();
        QVERIFY2(took >= minMs && took <= maxMs, qPrintable(QString::number(took)));
        // The record is still there exactly once: three failed tries neither drop it nor add it
        // again.
        QCOMPARE(bufferedEvents(c), QStringList{QStringLiteral("run_main_app")});

        // The refused case points the collector at the closed port, so this server has no tries to
        // count.
        if (kind != QLatin1String("refused")) {
            const auto tries = server.requestsFor(QStringLiteral("/analytics"));
            QCOMPARE(tries.size(), 3);
            // Equal hashes on the first and third try show that the retries carry the same body.
            QCOMPARE(tries[0].headers.value("x-security-hash"), tries[2].headers.value("x-security-hash"));
            if (kind == QLatin1String("status")) {
                // The gaps show the first two waits, one unit and two units. The third follows the
                // last try and so shows only in the total time.
                const qint64 firstGap = tries[1].receivedMs - tries[0].receivedMs;
                const qint64 secondGap = tries[2].receivedMs - tries[1].receivedMs;
                QVERIFY2(firstGap >= 60 && secondGap >= 120, qPrintable(QStringLiteral("%1 %2").arg(firstGap).arg(secondGap)));
            }
            // The next upload carries the kept records with the new ones.
            server.setReply(QStringLiteral("/analytics"), {200, "ok"});
            QCoro::waitFor(c.logEvent(QStringLiteral("exit_app")));
            QCoro::waitFor(c.sendData());
            // The server's list still begins with the three failed tries, so the new upload is its
            // last entry. A body that cannot be unpacked becomes an empty array and fails the size
            // check.
            const QJsonArray sent =
                QJsonDocument::fromJson(gzipDecompress(server.requests().last().body).value_or(QByteArray())).array();
            QCOMPARE(sent.size(), 2);
            QVERIFY(c.buffer().isEmpty());
        }
    }

    // A record made while the upload waits for its answer is not among the sent ones and
    // stays for the next upload.
    void recordDuringUploadStays()
    {
        CannedServer server;
        QVERIFY(server.listen());
        // The answer takes 300 ms and the second event is logged after 100 ms, which puts it
        // between the sending of the first record and the removal of it.
        server.setReply(QStringLiteral("/analytics"), {.status = 200, .body = "ok", .delayMs = 300});
        UsageDataCollector c(QStringLiteral("a1b2c3d4"));
        c.setServiceUrl(server.url());
        QCoro::waitFor(c.logEvent(QStringLiteral("open_remote")));
        auto late = logLater(&c, 100ms, QStringLiteral("delete_remote"));
        QCoro::waitFor(c.sendData());
        // Waiting here makes sure the helper has ended before the collector it points to is
        // destroyed. A task cannot be copied, hence the move.
        QCoro::waitFor(std::move(late));
        QCOMPARE(bufferedEvents(c), QStringList{QStringLiteral("delete_remote")});
    }

    void bufferIsBounded()
    {
        UsageDataCollector c(QStringLiteral("a1b2c3d4"));
        c.setServiceUrl(QStringLiteral("http://127.0.0.1:9"));
        // The loop logs five events more than fit, so e0 to e4 are pushed out and the buffer runs
        // from e5 to the last one logged.
        for (int i = 0; i < UsageDataCollector::kMaxBufferedRecords + 5; ++i)
            QCoro::waitFor(c.logEvent(QStringLiteral("e%1").arg(i)));
        QCOMPARE(c.buffer().size(), UsageDataCollector::kMaxBufferedRecords);
        QCOMPARE(c.buffer().first().event, QStringLiteral("e5")); // the oldest gave way
        QCOMPARE(c.buffer().last().event, QStringLiteral("e%1").arg(UsageDataCollector::kMaxBufferedRecords + 4));
    }

    void closeStopsTheHourlyUpload()
    {
        CannedServer server;
        QVERIFY(server.listen());
        server.setReply(QStringLiteral("/analytics"), {200, "ok"});
        UsageDataCollector c(QStringLiteral("a1b2c3d4"));
        c.setServiceUrl(server.url());
        QVERIFY(c.isTimerActive());
        // Without a record in the buffer the closing upload would make no request, and the count
        // of one below could not be reached.
        QCoro::waitFor(c.logEvent(QStringLiteral("process_main_app_quit")));
        QCoro::waitFor(c.sendDataOnClose());
        QVERIFY(!c.isTimerActive());
        QCOMPARE(server.requests().size(), 1);
        c.setServiceUrl(server.url()); // a later change of address does not restart it
        // The same call with the same address started the timer earlier in this case, so only the
        // close in between can explain that it stays off.
        QVERIFY(!c.isTimerActive());
    }
};

VANTREL_TEST_CORE_MAIN(TestUsageUpload)
#include "tst_usage_upload.moc"
