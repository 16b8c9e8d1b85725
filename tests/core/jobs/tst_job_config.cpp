/*
 * Pins the JSON form of a job configuration and the rules around it: writing, reading back,
 * applying a text onto existing values, and turning a stored exclude pattern into the rule sent to
 * rclone. Errors come at two stages: read() and apply() report malformed text or a wrong type,
 * while runError() judges the values of a text that read well. Functions ending in _data fill a
 * table, and Qt Test runs the function of the same name once per row.
 */
#include "core/jobs/job_config.h"

#include "support/test_env.h"

#include <QTest>

using namespace vantrel;

class TestJobConfig : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The comparison is byte for byte, so the order of the keys, the absence of blanks and the
    // default values belong to the contract. A new key or a changed default has to be entered here
    // too.
    void writesEveryKeyInOrder()
    {
        JobConfig c = JobConfig::newJob();
        c.source = QStringLiteral("gdrive");
        c.sourcePath = QStringLiteral("/Photos");
        c.target = QStringLiteral("box");
        c.targetPath = QStringLiteral("/backup \"2\"");
        c.minutes = QStringLiteral(" 1, 2 ,\t3 ");
        const QByteArray expected =
            "{\"source\":\"gdrive\",\"sourcePath\":\"/Photos\",\"target\":\"box\",\"targetPath\":\"/backup \\\"2\\\"\","
            "\"syncDirection\":0,\"createEmptyDir\":true,\"transfers\":4,\"multiThreadStreams\":4,"
            "\"numEqualityCheckers\":8,\"resyncEnabled\":false,\"checkSumEnabled\":false,\"forceSync\":false,"
            "\"retries\":3,\"maxSize\":\"\",\"maxSizeEnabled\":false,\"maxAge\":\"\",\"maxAgeEnabled\":false,"
            "\"maxDepth\":\"\",\"maxDepthEnabled\":false,\"excludeRules\":[],\"excludeRulesEnabled\":[\".gdoc\","
            "\".gdraw\",\".gjam\",\".gform\",\".gscript\",\".gsheet\",\".gslides\",\".gtable\",\".boxnote\","
            "\".webdoc\"],\"enableScheduling\":false,\"minutes\":\"1,2,3\",\"hours\":\"\",\"daysOfWeek\":\"\","
            "\"daysOfMonth\":\"\",\"months\":\"\"}";
        QCOMPARE(c.toJson(), expected);

        // What is written reads back as it was (blanks of the schedule aside).
        const JobConfig::Read back = JobConfig::read(QString::fromUtf8(c.toJson()));
        QVERIFY2(back.ok(), qPrintable(back.error));
        c.minutes = QStringLiteral("1,2,3");
        QCOMPARE(back.config, c);
    }

    void missingKeysTakeTheDefaults()
    {
        // A null counts as a missing key, so retries stays at its default, and the unknown key
        // extra is ignored rather than reported.
        const JobConfig::Read r = JobConfig::read(QStringLiteral("{\"source\":\"a\",\"target\":\"b\",\"retries\":null,\"extra\":[1]}"));
        QVERIFY2(r.ok(), qPrintable(r.error));
        // Built by the plain constructor, not by newJob(): newJob() fills excludeRulesEnabled with
        // ten patterns, whereas a text without that key must leave the list empty.
        JobConfig expected;
        expected.source = QStringLiteral("a");
        expected.target = QStringLiteral("b");
        QCOMPARE(r.config, expected);
        QVERIFY(r.config.createEmptyDir); // a text without it still runs
        QVERIFY(r.config.excludeRulesEnabled.isEmpty());
    }

    void wrongTypesStopAtTheirKey_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("errorNames");
        QTest::addColumn<bool>("sourceApplied");
        QTest::newRow("not JSON") << "{\"source\":" << "not JSON" << false;
        QTest::newRow("not an object") << "[1,2]" << "not a JSON object" << false;
        // The spelling of a number counts, not its value: 4.0 equals 4 and 1e1 equals 10, yet both
        // are refused for a whole-number key.
        QTest::newRow("decimal point") << "{\"source\":\"s\",\"transfers\":4.0}" << "\"transfers\"" << true;
        QTest::newRow("exponent") << "{\"source\":\"s\",\"retries\":1e1}" << "\"retries\"" << true;
        QTest::newRow("number as text") << "{\"source\":\"s\",\"transfers\":\"4\"}" << "\"transfers\"" << true;
        QTest::newRow("bool as text") << "{\"source\":\"s\",\"createEmptyDir\":\"true\"}" << "\"createEmptyDir\"" << true;
        QTest::newRow("number in a pattern list") << "{\"source\":\"s\",\"excludeRules\":[\"*.a\",1]}" << "\"excludeRules\"" << true;
        QTest::newRow("schedule as number") << "{\"source\":\"s\",\"minutes\":5}" << "\"minutes\"" << true;
        QTest::newRow("source as number") << "{\"source\":1}" << "\"source\"" << false;
    }
    void wrongTypesStopAtTheirKey()
    {
        QFETCH(QString, text);
        QFETCH(QString, errorNames);
        QFETCH(bool, sourceApplied);
        JobConfig c;
        c.source = QStringLiteral("before");
        // months comes last in the written order, behind the keys that these rows spoil, so its 9
        // shows whether anything past the stop was touched.
        c.months = QStringLiteral("9");
        const QString error = c.apply(text);
        QVERIFY2(error.contains(errorNames), qPrintable(error));
        QCOMPARE(c.source, sourceApplied ? QStringLiteral("s") : QStringLiteral("before"));
        QCOMPARE(c.months, QStringLiteral("9")); // keys after the bad one keep their values
    }

    void runChecks_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("errorNames"); // empty: the run may start
        QTest::newRow("defaults") << "{}" << "";
        // The rows sit on both sides of a limit: transfers may reach 64 but not 65 and may not be
        // 0, multiThreadStreams ends at 8, and retries may be 0 but not negative.
        QTest::newRow("transfers 0") << "{\"transfers\":0}" << "transfers";
        QTest::newRow("transfers -1") << "{\"transfers\":-1}" << "transfers";
        QTest::newRow("transfers 64") << "{\"transfers\":64}" << "";
        QTest::newRow("transfers 65") << "{\"transfers\":65}" << "transfers";
        QTest::newRow("streams 8") << "{\"multiThreadStreams\":8}" << "";
        QTest::newRow("streams 9") << "{\"multiThreadStreams\":9}" << "multiThreadStreams";
        QTest::newRow("checkers 0") << "{\"numEqualityCheckers\":0}" << "numEqualityCheckers";
        QTest::newRow("retries -1") << "{\"retries\":-1}" << "retries";
        QTest::newRow("retries 0") << "{\"retries\":0}" << "";
        // Hours, minutes and seconds may be combined, as in 12h30m45s below, but these compounds
        // with days or years are refused; 30d or 1.5y alone passes, and so does a date.
        QTest::newRow("age compound refused") << "{\"maxAgeEnabled\":true,\"maxAge\":\"2y30d12h30m45s\"}" << "maxAge";
        QTest::newRow("age days and hours refused") << "{\"maxAgeEnabled\":true,\"maxAge\":\"30d12h\"}" << "maxAge";
        // The value is looked at only while its flag is set, so a leftover bad age does not block
        // the run.
        QTest::newRow("age off when not ticked") << "{\"maxAgeEnabled\":false,\"maxAge\":\"2y30d\"}" << "";
        QTest::newRow("age 30d") << "{\"maxAgeEnabled\":true,\"maxAge\":\"30d\"}" << "";
        QTest::newRow("age 1.5y") << "{\"maxAgeEnabled\":true,\"maxAge\":\"1.5y\"}" << "";
        QTest::newRow("age 12h30m45s") << "{\"maxAgeEnabled\":true,\"maxAge\":\"12h30m45s\"}" << "";
        QTest::newRow("age date") << "{\"maxAgeEnabled\":true,\"maxAge\":\"2024-01-31\"}" << "";
        QTest::newRow("age empty") << "{\"maxAgeEnabled\":true,\"maxAge\":\"\"}" << "maxAge";
        QTest::newRow("depth text") << "{\"maxDepthEnabled\":true,\"maxDepth\":\"two\"}" << "maxDepth";
        QTest::newRow("depth 2") << "{\"maxDepthEnabled\":true,\"maxDepth\":\"2\"}" << "";
    }
    void runChecks()
    {
        QFETCH(QString, text);
        QFETCH(QString, errorNames);
        const JobConfig::Read r = JobConfig::read(text);
        QVERIFY2(r.ok(), qPrintable(r.error));
        const QString error = r.config.runError();
        // The key is searched for inside its quotes, so a message about maxAgeEnabled would not
        // pass for one about maxAge.
        if (errorNames.isEmpty())
            QVERIFY2(error.isEmpty(), qPrintable(error));
        else
            QVERIFY2(error.contains(QLatin1Char('"') + errorNames + QLatin1Char('"')), qPrintable(error));
    }

    void excludePatternsAsRcloneRules_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("sent");
        // A bare ending gets a star in front, because rclone would take .png as the whole name of
        // a file and not as an ending. The patterns with a slash or glob characters, and the lone
        // dot, pass through unchanged.
        QTest::newRow("file ending") << ".png" << "*.png";
        QTest::newRow("already a glob") << "*.png" << "*.png";
        QTest::newRow("with a folder") << ".git/" << ".git/";
        QTest::newRow("character class") << ".[ab]" << ".[ab]";
        QTest::newRow("plain name") << "Thumbs.db" << "Thumbs.db";
        QTest::newRow("lone dot") << "." << ".";
    }
    void excludePatternsAsRcloneRules()
    {
        QFETCH(QString, stored);
        QFETCH(QString, sent);
        QCOMPARE(JobConfig::rcloneExcludeRule(stored), sent);
    }
};

VANTREL_TEST_CORE_MAIN(TestJobConfig)
#include "tst_job_config.moc"
