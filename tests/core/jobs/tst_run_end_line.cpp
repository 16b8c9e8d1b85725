/*
 * Checks how the end of a run becomes a line in the Log. A RunOutcome is built by finished,
 * cutShort, refused or skipped, and runEndLine turns it into an event type, a message, details and
 * a status in the language it is given. The table walks through the outcomes and compares all four
 * parts. The last test sends an outcome through logRunEnd into a real notifier and reads the row's
 * text back through LogRows, beside an ordinary request line.
 */
#include "core/jobs/job.h"
#include "core/jobs/job_state_log.h"
#include "core/jobs/run_end_line.h"
#include "core/jobs/transfer_rows.h"
#include "core/l10n/app_localizations_lookup.h"
#include "support/test_env.h"

#include <QTest>

using namespace vantrel;

// Lets a RunOutcome be stored in a QTest column and fetched again. The macro has to stand at
// global scope and before the first addColumn<RunOutcome>.
Q_DECLARE_METATYPE(RunOutcome)

namespace {

using Kind = RunOutcome::Kind;
using Cause = RunOutcome::Cause;

// Shared by the two rows for a lost daemon: alone when rclone gave no error text, otherwise
// followed by that text in parentheses.
const QString kLost = QStringLiteral("The connection to rclone was lost during the run; what had arrived by then stays.");

} // namespace

// The Log's line for the end of a run, whatever became of it.
class TestRunEndLine : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void endLines_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<RunOutcome>("outcome");
        QTest::addColumn<QString>("eventType");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("details");
        const QString job = QStringLiteral("Photos");
        const QString dst = QStringLiteral("gdrive:backup/photos");
        // The three flags of finished say, in order, that the run failed, that the user stopped it
        // and that the daemon was lost. The last argument is the error text.
        QTest::newRow("completed") << "en" << RunOutcome::finished(job, dst, false, false, false, QString()) << "INFO"
                                   << R"(Run of "Photos" to gdrive:backup/photos completed.)" << "";
        // A stop or a loss that came after the end changes nothing.
        QTest::newRow("completed, lost afterwards")
            << "en" << RunOutcome::finished(job, dst, false, true, true, QStringLiteral("job not found")) << "INFO"
            << R"(Run of "Photos" to gdrive:backup/photos completed.)" << "";
        // The error text ends in a space that the expected details lack: it is trimmed.
        QTest::newRow("failed") << "en"
                                << RunOutcome::finished(job, dst, true, false, false,
                                                        QStringLiteral("directory not found "))
                                << "ERROR" << R"(Run of "Photos" to gdrive:backup/photos failed.)"
                                << "directory not found";
        // A stop by the user is cut short but logged as INFO, and the "context canceled" that it
        // causes is left out of the details.
        QTest::newRow("stopped by the user")
            << "en" << RunOutcome::finished(job, dst, true, true, false, QStringLiteral("context canceled")) << "INFO"
            << R"(Run of "Photos" to gdrive:backup/photos was cut short.)" << "Stopped by the user.";
        // The same failure with the third flag set instead is an ERROR, and here the error text is
        // kept.
        QTest::newRow("daemon lost") << "en"
                                     << RunOutcome::finished(job, dst, true, false, true, QStringLiteral("job not found"))
                                     << "ERROR" << R"(Run of "Photos" to gdrive:backup/photos was cut short.)"
                                     << kLost + " (job not found)";
        QTest::newRow("daemon lost, no word") << "en" << RunOutcome::finished(job, dst, true, false, true, QString())
                                              << "ERROR" << R"(Run of "Photos" to gdrive:backup/photos was cut short.)"
                                              << kLost;
        QTest::newRow("app quit") << "en" << RunOutcome::cutShort(job, QStringLiteral("/home/me/out"), Cause::appQuit) << "ERROR"
                                  << R"(Run of "Photos" to /home/me/out was cut short.)"
                                  << "The app ended during the run; what had arrived by then stays.";
        QTest::newRow("refused") << "en"
                                 << RunOutcome::refused(job, dst, QStringLiteral("didn't find section in config file"))
                                 << "ERROR" << R"(Run of "Photos" to gdrive:backup/photos did not start.)"
                                 << "didn't find section in config file";
        QTest::newRow("refused, no destination")
            << "en" << RunOutcome::refused(job, QString(), QStringLiteral("The job has no source or no destination."))
            << "ERROR" << "Run of \"Photos\" to \u2013 did not start." << "The job has no source or no destination.";
        // The reason text is empty here, so the details come from the cause runsAlready. The next
        // row gives a reason of its own, which is used word for word.
        QTest::newRow("skipped, runs here")
            << "en" << RunOutcome::skipped(job, dst, QString(), Cause::runsAlready) << "INFO"
            << R"(Run of "Photos" to gdrive:backup/photos was skipped.)"
            << "The previous run of this job has not ended yet.";
        QTest::newRow("skipped") << "en"
                                 << RunOutcome::skipped(job, dst, QStringLiteral("It runs in another window."))
                                 << "INFO" << R"(Run of "Photos" to gdrive:backup/photos was skipped.)"
                                 << "It runs in another window.";
        // In the user's language, rclone's words as they are.
        QTest::newRow("de, daemon lost")
            << "de" << RunOutcome::finished(job, dst, true, false, true, QStringLiteral("connection refused")) << "ERROR"
            << "Lauf von „Photos“ nach gdrive:backup/photos wurde abgebrochen."
            << "Die Verbindung zu rclone ging während des Laufs verloren; was bis dahin übertragen war, bleibt "
               "erhalten. (connection refused)";
        // With neither a reason nor a cause, the details stay empty.
        QTest::newRow("ja, skipped") << "ja" << RunOutcome::skipped(job, dst, QString()) << "INFO"
                                     << "ジョブ「Photos」（宛先 gdrive:backup/photos）の実行はスキップされました。" << "";
    }
    void endLines()
    {
        QFETCH(QString, locale);
        QFETCH(RunOutcome, outcome);
        QFETCH(QString, eventType);
        QFETCH(QString, message);
        QFETCH(QString, details);
        const std::optional<AppLocalizations> t = lookupAppLocalizations(QLocale(locale));
        // QVERIFY leaves the function on failure, so *t below is not reached for a locale without
        // a translation.
        QVERIFY(t);
        const RunEndLine line = runEndLine(outcome, *t);
        QCOMPARE(line.eventType, eventType);
        QCOMPARE(line.message, message);
        QCOMPARE(line.details, details);
        // Only a completed run has the status success. Stopped and skipped runs are INFO, yet must
        // not count as successes, so the event type cannot stand in for the status.
        QCOMPARE(line.status == OperationStatus::success, outcome.kind == Kind::completed);
    }

    // The line reaches the Log with its own message; the request lines keep theirs.
    void logLineHasItsOwnMessage()
    {
        JobStateLogNotifier log;
        // A plain request line goes in first, to show that its message is still made from job type
        // and status: "Sync request failed."
        addJobStateLog(&log, QStringLiteral("INFO"), QStringLiteral("Sync"), OperationStatus::failed,
                       QStringLiteral("Status Code: 500"));
        Job job;
        // The remote "/" is the local file system: runDestination joins it with the path to
        // /home/me/out, without the colon that other remotes get.
        job.setTitle(QStringLiteral("Once")).setDstRemote(QStringLiteral("/")).setDstPath(QStringLiteral("home/me/out"));
        logRunEnd(&log, RunOutcome::skipped(job.title(), runDestination(job), QStringLiteral("It runs elsewhere.")));
        logRunEnd(nullptr, RunOutcome::skipped(job.title(), runDestination(job), QString())); // no Log: no line
        QCOMPARE(log.value().size(), 2);
        // The newest entry comes first, so this is the run's end and last() is the request line.
        const JobStateLogItem &end = log.value().first();
        QCOMPARE(end.jobType, QStringLiteral("Sync"));
        QCOMPARE(LogRows::messageText(end), QStringLiteral("Run of \"Once\" to /home/me/out was skipped."));
        QCOMPARE(end.summary, QStringLiteral("It runs elsewhere."));
        QCOMPARE(LogRows::messageText(log.value().last()), QStringLiteral("Sync request failed."));
        // A job without a destination gives an empty string, the input that the "refused, no
        // destination" row shows as a dash.
        QCOMPARE(runDestination(Job()), QString());
    }
};

VANTREL_TEST_CORE_MAIN(TestRunEndLine)
#include "tst_run_end_line.moc"
