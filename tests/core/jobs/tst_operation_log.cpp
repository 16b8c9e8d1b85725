/*
 * Checks that log entries arrive in JobStateLogNotifier newest first, carry a summary fit for one
 * row, and show their time to the microsecond. Entries go in either through the free
 * addJobStateLog, which takes a pointer to the notifier, or through the notifier's own method of
 * that name, and are read back from value(). Each test builds its own notifier, so no entries
 * carry over between tests. The last test is separate and pins the label and the text of the job
 * kinds.
 */
#include "core/engine/job_group_type.h"
#include "core/jobs/job_state_log.h"
#include "support/test_env.h"

#include <QRegularExpression>
#include <QSignalSpy>

using namespace vantrel;

// The operation log and the job kinds it names.
class TestOperationLog : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void entriesNewestFirst()
    {
        JobStateLogNotifier log;
        QSignalSpy changed(&log, &JobStateLogNotifier::changed);
        addJobStateLog(&log, QStringLiteral("INFO"), QStringLiteral("Copy"), OperationStatus::success,
                       QStringLiteral("{\"jobid\":1}"));
        addJobStateLog(&log, QStringLiteral("ERROR"), QStringLiteral("Delete"), OperationStatus::failed,
                       QStringLiteral("Status Code: 500"));
        addJobStateLog(&log, QStringLiteral("ERROR"), QStringLiteral("Sync"), OperationStatus::exception,
                       QStringLiteral("Connection refused"));
        // One signal per entry: three calls give three signals, so additions are not gathered into
        // one notification.
        QCOMPARE(changed.count(), 3);
        QCOMPARE(log.value().size(), 3);
        // Index 0 is the entry added last, so the three calls above read back as Sync, Delete,
        // Copy.
        QCOMPARE(log.value().at(0).jobType, QStringLiteral("Sync"));
        QCOMPARE(log.value().at(0).operationStatus, OperationStatus::exception);
        QCOMPARE(log.value().at(1).details, QStringLiteral("Status Code: 500"));
        QCOMPARE(log.value().at(2).eventType, QStringLiteral("INFO"));
        // Only >= can be asked for, since entries added this quickly may share a timestamp.
        QVERIFY(log.value().at(0).timestampUs >= log.value().at(2).timestampUs);

        // Without a view reference nothing is written.
        addJobStateLog(nullptr, QStringLiteral("INFO"), QStringLiteral("Copy"), OperationStatus::success, QString());
        QCOMPARE(log.value().size(), 3);
    }

    // An entry keeps its whole details and a summary of bounded length for its row: the
    // first lines on one line; a short one-line text is its own summary.
    void entriesKeepABoundedSummary_data()
    {
        QTest::addColumn<QString>("details");
        // QTest wants a row's value to have exactly the column's type, hence the qsizetype(...)
        // casts in the rows below; a plain int would be rejected.
        QTest::addColumn<qsizetype>("lines");
        QTest::addColumn<bool>("complete");
        QTest::addColumn<QString>("summaryStart");
        QString dryRun;
        for (int i = 0; i < 100000; ++i)
            dryRun += QStringLiteral("{\"level\":\"warning\",\"msg\":\"Skipped copy as --dry-run is set (size 16)\","
                                     "\"object\":\"f%1.txt\",\"size\":16,\"skipped\":\"copy\"}\n").arg(i);
        QTest::newRow("one short line") << QStringLiteral("{\"jobid\":1}") << qsizetype(1) << true << "{\"jobid\":1}";
        // No text counts as zero lines, not one, and its empty summary is still complete.
        QTest::newRow("empty") << QString() << qsizetype(0) << true << "";
        // Every row of this text ends in a line break, and the count is 100000, not 100001: a
        // break at the very end opens no further line.
        QTest::newRow("a dry run's log") << dryRun << qsizetype(100000) << false
                                         << "{\"level\":\"warning\",\"msg\":\"Skipped copy as --dry-run is set (size 16)\",\"object\":\"f0.txt\"";
        QTest::newRow("one long line") << QString(1000000, QLatin1Char('x')) << qsizetype(1) << false << "xxxxxxxx";
        // The break becomes two spaces. The summary then differs from the details, so complete is
        // false although no word was cut.
        QTest::newRow("two lines") << QStringLiteral("first\nsecond") << qsizetype(2) << false << "first  second";
    }
    void entriesKeepABoundedSummary()
    {
        QFETCH(QString, details);
        QFETCH(qsizetype, lines);
        QFETCH(bool, complete);
        QFETCH(QString, summaryStart);
        JobStateLogNotifier log;
        log.addJobStateLog(QStringLiteral("INFO"), QStringLiteral("Sync"), OperationStatus::success, details);
        const JobStateLogItem &item = log.value().first();
        QCOMPARE(item.details.size(), details.size());
        QCOMPARE(item.lineCount, lines);
        QCOMPARE(item.complete, complete);
        QVERIFY(item.summary.size() <= JobStateLogItem::kSummaryChars);
        // startsWith("") holds for any text, so the empty row has to ask for an empty summary
        // outright.
        QVERIFY2(summaryStart.isEmpty() ? item.summary.isEmpty() : item.summary.startsWith(summaryStart),
                 qPrintable(item.summary.left(200)));
        QVERIFY(!item.summary.contains(QLatin1Char('\n')));
        if (complete)
            QCOMPARE(item.summary, details);
    }

    void timestampKeepsMicroseconds()
    {
        JobStateLogItem item;
        // Milliseconds times 1000 plus 456 gives microseconds: 123 ms and 456 µs must read as
        // .123456. The date is built in local time and the expected text is local as well, so the
        // test passes in any time zone.
        item.timestampUs = QDateTime(QDate(2024, 3, 9), QTime(7, 5, 4, 123)).toMSecsSinceEpoch() * 1000 + 456;
        QCOMPARE(item.timestampText(), QStringLiteral("2024-03-09 07:05:04.123456"));
        JobStateLogNotifier log;
        log.addJobStateLog(QStringLiteral("INFO"), QStringLiteral("Copy"), OperationStatus::success, QString());
        // This entry is stamped when it is added, so only the form can be checked: padded fields
        // and exactly six decimals.
        static const QRegularExpression form(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{6}$"));
        QVERIFY(form.match(log.value().first().timestampText()).hasMatch());
    }

    void jobKinds_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("text");
        // The kind travels through the table as an int and is cast back to JobGroupType in
        // jobKinds().
        QTest::newRow("copy") << int(JobGroupType::copy) << "Copy" << "JobGroupType.copy";
        // The enumerator needs its underscore because delete is a C++ keyword; the text must come
        // out without it.
        QTest::newRow("delete") << int(JobGroupType::delete_) << "Delete" << "JobGroupType.delete";
        QTest::newRow("download") << int(JobGroupType::download) << "Download" << "JobGroupType.download";
        QTest::newRow("move") << int(JobGroupType::move) << "Move" << "JobGroupType.move";
        QTest::newRow("newFolder") << int(JobGroupType::newFolder) << "New Folder" << "JobGroupType.newFolder";
        QTest::newRow("rename") << int(JobGroupType::rename) << "Rename" << "JobGroupType.rename";
        QTest::newRow("sync") << int(JobGroupType::sync) << "Sync" << "JobGroupType.sync";
        QTest::newRow("upload") << int(JobGroupType::upload) << "Upload" << "JobGroupType.upload";
    }
    void jobKinds()
    {
        QFETCH(int, kind);
        QFETCH(QString, label);
        QFETCH(QString, text);
        QCOMPARE(jobGroupTypeLabel(JobGroupType(kind)), label);
        QCOMPARE(jobGroupTypeText(JobGroupType(kind)), text);
    }
};

VANTREL_TEST_CORE_MAIN(TestOperationLog)
#include "tst_operation_log.moc"
