/*
 * Logs events into collectors and inspects what they keep: the JSON text of the records, the
 * session and installation identifiers, and what remains after a removal. Each case builds its own
 * collectors, gives them an address before logging, and waits for each logEvent to end before it
 * reads the buffer. An upload is imitated without a network by copying the buffer, logging more
 * and handing the copy back for removal.
 */
#include "core/usage/usage_data_collector.h"
#include "support/test_env.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QCoroTimer>
#include <QRegularExpression>

using namespace vantrel;

namespace {
// Recording needs a service address; these cases never upload.
const QString kService = QStringLiteral("http://127.0.0.1:9");

} // namespace

class TestUsageDataCollector : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void recordLayout()
    {
        UsageDataCollector c(QStringLiteral("a1b2c3d4"));
        c.setServiceUrl(kService);
        QCoro::waitFor(c.logEvent(QStringLiteral("connection_added")));
        QCoro::waitFor(c.logEvent(QStringLiteral("show_remote_dialog"), OrderedJson{}));
        const OrderedJson params{{QStringLiteral("src"), QStringLiteral("gdrive")}, {QStringLiteral("1_to_n"), false},
                                 {QStringLiteral("dst"), QStringLiteral("/home/ann")}};
        QCoro::waitFor(c.logEvent(QStringLiteral("run_sync"), params));
        QCOMPARE(c.buffer().size(), 3);

        const QByteArray body = UsageDataCollector::encode(c.buffer());
        // None of the values logged here contains a space or a line break, so one in the body
        // could come only from indented JSON.
        QVERIFY(!body.contains(' ') && !body.contains('\n'));
        const QJsonArray records = QJsonDocument::fromJson(body).array();
        QCOMPARE(records.size(), 3);
        // A record logged without parameters leaves the key out altogether, rather than writing
        // null or an empty object.
        QVERIFY(!records[0].toObject().contains(QStringLiteral("parameters")));
        QCOMPARE(records[1].toObject().value(QStringLiteral("parameters")).toObject(), QJsonObject());
        QCOMPARE(records[2].toObject().value(QStringLiteral("parameters")).toObject().value(QStringLiteral("1_to_n")),
                 QJsonValue(false));

        // Keys in their fixed order, parameters in the caller's order.
        const QString third = QString::fromUtf8(c.buffer().at(2).toJson());
        // Order has to be checked on the text, because QJsonObject sorts its keys. The caller's
        // order src, 1_to_n, dst is not alphabetical, so a writer that sorted them as 1_to_n, dst,
        // src would fail here.
        const QRegularExpression layout(QStringLiteral(
            "^\\{\"uniqueId\":\"a1b2c3d4\",\"sessionId\":\"[0-9a-f]{8}\",\"timestamp\":\"\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:"
            "\\d\\d\\.\\d{3}Z\",\"event\":\"run_sync\",\"parameters\":\\{\"src\":\"gdrive\",\"1_to_n\":false,"
            "\"dst\":\"/home/ann\"\\}\\}$"));
        QVERIFY2(layout.match(third).hasMatch(), qPrintable(third));
    }

    void sessionsAndInstallation()
    {
        // Two collectors with one installation identifier act like two runs of the same
        // installation: uniqueId must agree between them while sessionId must differ.
        UsageDataCollector first(QStringLiteral("a1b2c3d4"));
        UsageDataCollector second(QStringLiteral("a1b2c3d4"));
        first.setServiceUrl(kService);
        second.setServiceUrl(kService);
        QCoro::waitFor(first.logEvent(QStringLiteral("run_main_app")));
        QCoro::waitFor(first.logEvent(QStringLiteral("exit_app")));
        QCoro::waitFor(second.logEvent(QStringLiteral("run_main_app")));
        QCOMPARE(first.buffer().at(0).sessionId, first.buffer().at(1).sessionId);
        QVERIFY(first.sessionId() != second.sessionId());
        QCOMPARE(second.buffer().at(0).uniqueId, first.buffer().at(0).uniqueId);
        QCOMPARE(first.sessionId().size(), 8);
        // Without a stored identifier one is made, in the same form.
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{8}$"))
                    .match(UsageDataCollector(QString()).installationId()).hasMatch());
    }

    // An event recorded while an upload is under way survives the removal of the sent
    // records.
    void recordingDuringAnUpload()
    {
        UsageDataCollector c(QStringLiteral("a1b2c3d4"));
        c.setServiceUrl(kService);
        QCoro::waitFor(c.logEvent(QStringLiteral("open_remote")));
        // The list is a copy by value, so the event logged next reaches the collector's buffer but
        // not this list.
        const QList<UsageEvent> copy = c.buffer(); // what the upload sends
        QCOMPARE(copy.size(), 1);
        QCoro::waitFor(c.logEvent(QStringLiteral("delete_remote")));
        // The buffer holds open_remote and delete_remote, the copy only open_remote. Clearing the
        // whole buffer here would lose the event that was never sent.
        c.removeRecords(copy);
        QCOMPARE(c.buffer().size(), 1);
        QCOMPARE(c.buffer().first().event, QStringLiteral("delete_remote"));
        // Removing records that are already gone does nothing.
        c.removeRecords(copy);
        // Removal has to go by the records themselves and not by their number: dropping the first
        // copy.size() entries again would take delete_remote.
        QCOMPARE(c.buffer().size(), 1);
    }
};

VANTREL_TEST_CORE_MAIN(TestUsageDataCollector)
#include "tst_usage_data_collector.moc"
