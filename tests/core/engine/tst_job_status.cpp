/*
 * Feeds JSON answers to JobStatus::fromJson and checks the records that come back, their text
 * forms, and their equality and hashes. Literals pass through parse() to become objects, and
 * fromJson yields either a record or an empty result with an error message. The test slots share
 * only the constant kFinished, so they can run in any order.
 */
#include "core/engine/job_status.h"
#include "support/test_env.h"

#include <QJsonDocument>
#include <QJsonObject>

using namespace vantrel;

namespace {
// Malformed text gives an empty object here, not a failure, so a typo in a literal looks like a
// missing id.
QJsonObject parse(const QByteArray &text) { return QJsonDocument::fromJson(text).object(); }

// What rclone 1.60.1 answers to job/status for a finished sync.
const QByteArray kFinished =
    "{\"duration\":0.0123,\"endTime\":\"2024-05-02T10:00:01.5+02:00\",\"error\":\"\",\"finished\":true,"
    "\"group\":\"job/7\",\"id\":7,\"output\":{},\"startTime\":\"2024-05-02T10:00:01.4+02:00\",\"success\":true}";
} // namespace

class TestJobStatus : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void readsRcloneAnswer()
    {
        const auto s = JobStatus::fromJson(parse(kFinished));
        QVERIFY(s);
        QCOMPARE(s->id(), 7);
        QCOMPARE(s->finished(), std::optional<bool>(true));
        QCOMPARE(s->success(), std::optional<bool>(true));
        // An empty error string counts as present, unlike the absent one in sparseAnswer().
        QCOMPARE(s->error(), std::optional<QString>(QString()));
        QCOMPARE(s->group(), std::optional<QString>(QStringLiteral("job/7")));
        QCOMPARE(s->output(), std::optional<QJsonObject>(QJsonObject()));
        const QByteArray json = s->toJson().toJson();
        // Compared as text, so key order and compact spacing matter. The input's duration is not
        // carried over.
        const QByteArray expected = "{\"id\":7,\"startTime\":\"2024-05-02T10:00:01.4+02:00\","
                                    "\"endTime\":\"2024-05-02T10:00:01.5+02:00\",\"finished\":true,"
                                    "\"success\":true,\"error\":\"\",\"group\":\"job/7\",\"output\":{}}";
        QCOMPARE(json, expected);
        QCOMPARE(JobStatus::fromJson(parse(json)), s);
    }

    // Optional keys may be absent or null; the id may be any number, truncated toward zero.
    void sparseAnswer()
    {
        const auto s = JobStatus::fromJson(parse("{\"id\":7.9,\"finished\":null}"));
        QVERIFY(s);
        QCOMPARE(s->id(), 7);
        // Tests that the optional is empty; a stored false would fail here.
        QVERIFY(!s->finished()); // monitoring reads this as not finished
        // Rounding down would give -3 instead.
        QCOMPARE(JobStatus::fromJson(parse("{\"id\":-2.5}"))->id(), -2);
        QCOMPARE(s->toString(), QStringLiteral("JobStatus(id: 7, startTime: null, endTime: null, finished: null, "
                                               "success: null, error: null, group: null, output: null)"));
        QCOMPARE(s->toJson().toJson(), QByteArray("{\"id\":7,\"startTime\":null,\"endTime\":null,\"finished\":null,"
                                                  "\"success\":null,\"error\":null,\"group\":null,\"output\":null}"));
    }

    // Qt Test pairs this with refusesWrongTypes() by the _data suffix and runs that slot once per
    // row.
    void refusesWrongTypes_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("no id") << QByteArray("{\"finished\":true}");
        QTest::newRow("id text") << QByteArray("{\"id\":\"7\"}");
        QTest::newRow("id null") << QByteArray("{\"id\":null}");
        // A valid JSON number, but far beyond any integer type, so it must be refused before
        // truncation.
        QTest::newRow("id huge") << QByteArray("{\"id\":1e300}");
        QTest::newRow("finished text") << QByteArray("{\"id\":1,\"finished\":\"true\"}");
        QTest::newRow("error number") << QByteArray("{\"id\":1,\"error\":3}");
        QTest::newRow("output list") << QByteArray("{\"id\":1,\"output\":[]}");
    }
    void refusesWrongTypes()
    {
        QFETCH(QByteArray, json);
        QString error;
        QVERIFY(!JobStatus::fromJson(parse(json), &error));
        QVERIFY(!error.isEmpty());
    }

    // Equality looks into output; equal records hash alike.
    void equality()
    {
        const auto a = JobStatus::fromJson(parse("{\"id\":1,\"output\":{\"x\":{\"y\":[1,2]}}}"));
        const auto b = JobStatus::fromJson(parse("{\"id\":1,\"output\":{\"x\":{\"y\":[1,3]}}}"));
        // The id 1.2 is cut to 1, so this record must equal a and hash like it, while b differs
        // only in the last nested array element.
        const auto c = JobStatus::fromJson(parse("{\"id\":1.2,\"output\":{\"x\":{\"y\":[1,2]}}}"));
        QVERIFY(a && b && c);
        QVERIFY(*a != *b);
        QVERIFY(*a == *c);
        QCOMPARE(qHash(*a), qHash(*c));
    }
};

VANTREL_TEST_CORE_MAIN(TestJobStatus)
#include "tst_job_status.moc"
