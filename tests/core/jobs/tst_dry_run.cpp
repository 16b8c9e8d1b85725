/*
 * Runs dry runs of sync jobs and checks the outcome: the final state, one result per finished
 * destination, and error text a user can act on. Some tests use a real rclone daemon on temporary
 * folders, others a canned server whose replies are fixed, and the last two feed log text straight
 * to the parser and the card formatter. A session must be selected before a dry run starts,
 * because that is what points the requests at the test's server. Setups and results share their
 * index: the parent job is 0 and its children follow in order.
 */
#include "core/jobs/dry_run.h"
#include "core/jobs/job.h"
#include "core/jobs/job_config.h"

#include "core/jobs/job_state_log.h"
#include "support/canned_server.h"
#include "support/rc_session.h"
#include "support/rclone_daemon.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace vantrel;
using namespace vantrel::test;

namespace {

// Creates the parent folders first, since opening a file for writing does not make them. A file
// that is already there is overwritten.
void writeLocal(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(content);
}

// Builds a sync job between two local folders. Both paths must be absolute: the leading slash
// becomes the remote "/" and is cut from the path, so "/tmp/a" is stored as remote "/" with path
// "tmp/a".
Job localJob(const QString &src, const QString &dst, const QString &config)
{
    Job j;
    j.setTitle(QStringLiteral("Local")).setType(Job::kTypeSync).setSrcRemote(QStringLiteral("/")).setSrcPath(src.mid(1))
        .setDstRemote(QStringLiteral("/")).setDstPath(dst.mid(1)).setConfigJson(config);
    return j;
}

// The settings of a new job as JSON, for tests in which the configuration does not matter.
QString defaults() { return QString::fromUtf8(JobConfig::newJob().toJson()); }

} // namespace

class TestDryRun : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A job with two further destinations on local folders: one block each, in order,
    // with rclone's own counts, and nothing changed on disk.
    void jobWithTwoChildren()
    {
        RcloneDaemon d;
        QVERIFY2(d.start(), qPrintable(d.errorString()));
        RcSession session;
        session.select(d.url(), d.user(), d.password(), true);
        JobStateLogNotifier log;

        const QString root = d.root();
        // Braces in a file name end up in rclone's JSON log, where they must not be taken for the
        // start or end of an object.
        writeLocal(root + QStringLiteral("/src/a{1}.txt"), "0123456789");       // braces in a name
        writeLocal(root + QStringLiteral("/src/b.txt"), "01234");
        writeLocal(root + QStringLiteral("/src/sub/c.txt"), "0");
        writeLocal(root + QStringLiteral("/dst2/b.txt"), "01234");              // already there
        writeLocal(root + QStringLiteral("/dst2/stale.txt"), "old");            // would be deleted
        writeLocal(root + QStringLiteral("/dst3/old/gone.txt"), "x");
        QDir().mkpath(root + QStringLiteral("/dst1"));

        // The source and the settings are the same for all three jobs, so differences between the
        // results come from what the destinations already hold.
        const Job parent = localJob(root + QStringLiteral("/src"), root + QStringLiteral("/dst1"), defaults());
        const QList<Job> children{localJob(root + QStringLiteral("/src"), root + QStringLiteral("/dst2"), defaults()),
                                  localJob(root + QStringLiteral("/src"), root + QStringLiteral("/dst3"), defaults())};
        DryRun dry;
        // The dry run is a coroutine; waitFor keeps the event loop turning until it ends, so
        // network replies can arrive while the test stands here.
        const DryRunOutcome out = QCoro::waitFor(dry.dryRunSync(parent, children, &log));
        QVERIFY2(out.state == DryRunOutcome::State::completed, qPrintable(out.error + out.errorLines.join('\n')));
        QCOMPARE(out.results.size(), 3);
        QCOMPARE(out.setups[0].dstFs, root + QStringLiteral("/dst1"));
        QCOMPARE(out.setups[2].dstFs, root + QStringLiteral("/dst3"));

        // An empty destination needs all three files: 10 + 5 + 1 = 16 bytes.
        QCOMPARE(out.results[0].transfers, 3);
        QCOMPARE(out.results[0].bytes, 16);
        QCOMPARE(out.results[0].deletes, 0);
        // b.txt is already there with the same content, which leaves 10 + 1 = 11 bytes in two
        // files, and stale.txt is the one deletion.
        QCOMPARE(out.results[1].transfers, 2);
        QCOMPARE(out.results[1].bytes, 11);
        QCOMPARE(out.results[1].deletes, 1);
        QCOMPARE(out.results[2].deletes, 1);
        // The command's own log has to show the flag, as proof that rclone was not asked for a
        // real sync.
        QVERIFY(out.results[0].logDetails.join('\n').contains(QStringLiteral("--dry-run")));

        const QStringList lines = DryRun::resultLines(out.results[1], out.setups[1].dstFs);
        QCOMPARE(lines[2], QStringLiteral("1 files, %1 dirs will be deleted").arg(out.results[1].deletedDirs));
        // The line starts with the files transferred, followed by the total after the slash.
        QVERIFY(lines[3].startsWith(QStringLiteral("2/")));

        // Nothing was changed.
        QVERIFY(QDir(root + QStringLiteral("/dst1")).isEmpty());
        // The file counted as a deletion above must still exist.
        QVERIFY(QFile::exists(root + QStringLiteral("/dst2/stale.txt")));
    }

    void errorInTheLogStopsAtThatDestination()
    {
        RcloneDaemon d;
        QVERIFY2(d.start(), qPrintable(d.errorString()));
        RcSession session;
        session.select(d.url(), d.user(), d.password(), true);
        const QString root = d.root();
        writeLocal(root + QStringLiteral("/src/a.txt"), "a");
        // The job's source is there; the first child's is not.
        const Job parent = localJob(root + QStringLiteral("/src"), root + QStringLiteral("/d1"), defaults());
        const QList<Job> children{localJob(root + QStringLiteral("/missing"), root + QStringLiteral("/d2"), defaults()),
                                  localJob(root + QStringLiteral("/src"), root + QStringLiteral("/d3"), defaults())};
        DryRun dry;
        const DryRunOutcome out = QCoro::waitFor(dry.dryRunSync(parent, children, nullptr));
        QVERIFY(out.state == DryRunOutcome::State::failed);
        // At most the parent's result may be there: the failing child gives none, and the child
        // after it must not be reached.
        QVERIFY(out.results.size() <= 1);
        // rclone's own lines say why, and the failure names the destination and the outcome.
        QVERIFY2(out.errorLines.join('\n').contains(QStringLiteral("directory not found")),
                 qPrintable(out.errorLines.join('\n')));
        // Exit status 3 is rclone's code for a directory that was not found.
        QVERIFY2(out.error.contains(QStringLiteral("/d2")) && out.error.contains(QStringLiteral("exit status 3")),
                 qPrintable(out.error));
    }

    void failureSaysRclonesReason_data()
    {
        QTest::addColumn<bool>("sameFolder");
        QTest::addColumn<QStringList>("excluded");
        QTest::addColumn<QString>("reason");
        QTest::newRow("destination is the source")
            << true << QStringList() << "Failed to sync: can't sync or move files on overlapping remotes";
        // The bracket is never closed, so rclone stops while it loads the filters, before it looks
        // at a file.
        QTest::newRow("pattern rclone cannot read")
            << false << QStringList{QStringLiteral("[abc{x\\")} << "Failed to load filters: mismatched '[' and ']' in glob";
    }
    // rclone writes why a command could not run as a line of its own: the failure says it,
    // not only how the command ended.
    void failureSaysRclonesReason()
    {
        QFETCH(bool, sameFolder);
        QFETCH(QStringList, excluded);
        QFETCH(QString, reason);
        RcloneDaemon d;
        QVERIFY2(d.start(), qPrintable(d.errorString()));
        RcSession session;
        session.select(d.url(), d.user(), d.password(), true);
        writeLocal(d.root() + QStringLiteral("/src/a.txt"), "a");
        JobConfig config = JobConfig::newJob();
        config.excludeRulesEnabled = excluded;
        // Using the source as its own destination is what makes rclone refuse the sync as
        // overlapping.
        const QString dst = d.root() + (sameFolder ? QStringLiteral("/src") : QStringLiteral("/dst"));
        DryRun dry;
        const DryRunOutcome out = QCoro::waitFor(
            dry.dryRunSync(localJob(d.root() + QStringLiteral("/src"), dst, QString::fromUtf8(config.toJson())), {}, nullptr));
        QVERIFY(out.state == DryRunOutcome::State::failed);
        // Both parts are required: rclone's reason and the way the command ended.
        QVERIFY2(out.error.contains(reason) && out.error.contains(QStringLiteral("exit status")), qPrintable(out.error));
    }

    // A daemon that refuses core/command: an error notice, never a block of zeros.
    void failedCommandIsAnError()
    {
        CannedServer s;
        QVERIFY(s.listen());
        // The refusal comes as an HTTP status with a JSON error, not as a log, so there is nothing
        // to count and the results must stay empty.
        s.setReply(QStringLiteral("/core/command"), {403, "{\"error\":\"authentication must be set up\"}"});
        s.setReply(QStringLiteral("/config/paths"), {404, "{}"});
        RcSession session;
        session.select(s.url());
        DryRun dry;
        const Job job = localJob(QStringLiteral("/tmp/a"), QStringLiteral("/tmp/b"), defaults());
        const DryRunOutcome out = QCoro::waitFor(dry.dryRunSync(job, {}, nullptr));
        QVERIFY(out.state == DryRunOutcome::State::failed);
        QVERIFY(out.results.isEmpty());
        QVERIFY(!out.error.isEmpty());

        // The same DryRun object is used again after a failure. This time the error must name the
        // setting with the bad value, which the server's 403 text does not contain.
        Job bad = job;
        bad.setConfigJson(QStringLiteral("{\"transfers\":-1}"));
        const DryRunOutcome refused = QCoro::waitFor(dry.dryRunSync(bad, {}, nullptr));
        QVERIFY(refused.state == DryRunOutcome::State::failed);
        QVERIFY2(refused.error.contains(QStringLiteral("\"transfers\"")), qPrintable(refused.error));
    }

    void cancelShowsNoResult()
    {
        CannedServer s;
        QVERIFY(s.listen());
        // The reply would be a success, so a cancelled state can come only from the cancel call
        // and not from a failed request.
        s.setReply(QStringLiteral("/core/command"), {200, "{\"level\":\"notice\",\"msg\":\"x\"}\n"});
        RcSession session;
        session.select(s.url());
        DryRun dry;
        const Job job = localJob(QStringLiteral("/tmp/a"), QStringLiteral("/tmp/b"), defaults());
        // A QCoro task starts running when it is called and stops at its first wait. The cancel
        // therefore lands after the start but before the event loop can deliver the reply.
        QCoro::Task<DryRunOutcome> running = dry.dryRunSync(job, {job}, nullptr);
        dry.cancel();
        // The task is moved because it cannot be copied.
        const DryRunOutcome out = QCoro::waitFor(std::move(running));
        QVERIFY(out.state == DryRunOutcome::State::cancelled);
        QVERIFY(out.results.isEmpty());
    }

    void logReading_data()
    {
        QTest::addColumn<QString>("log");
        QTest::addColumn<bool>("error");
        QTest::addColumn<int>("transfers");
        QTest::addColumn<int>("messages");
        // Log entries without stats are valid: the counts stay 0 and the message is kept.
        QTest::newRow("no stats") << "{\"level\":\"notice\",\"msg\":\"a\"}" << false << 0 << 1;
        // Objects follow one another without a separator, and the third has "}{" inside its
        // message. Splitting on braces alone would break it and lose the final count of 5; as it
        // is the only one with a msg, one message is kept.
        QTest::newRow("last stats win")
            << "{\"stats\":{\"transfers\":1}}{\"stats\":{\"transfers\":2}}{\"level\":\"notice\",\"msg\":\"}{\",\"stats\":{\"transfers\":5}}"
            << false << 5 << 1;
        QTest::newRow("error level") << "{\"level\":\"error\",\"msg\":\"boom\"}" << true << 0 << 1;
        // The broken first object sets the error flag, yet reading goes on and finds the 3
        // transfers in the next one.
        QTest::newRow("undecodable goes on") << "{\"level\":}{\"stats\":{\"transfers\":3}}" << true << 3 << 0;
    }
    void logReading()
    {
        QFETCH(QString, log);
        QFETCH(bool, error);
        QFETCH(int, transfers);
        QFETCH(int, messages);
        const DryRunResult r = DryRun::collectDryRunResult(log);
        QCOMPARE(r.error, error);
        QCOMPARE(r.transfers, transfers);
        QCOMPARE(r.logDetails.size(), messages);
        QCOMPARE(r.speed, 0.0);
        const QStringList lines = DryRun::resultLines(r, QStringLiteral("x"));
        // With no files in total the percentage would be a division by zero, so the line has to
        // show 0.0%.
        if (r.totalFiles == 0)
            QVERIFY(lines[3].contains(QStringLiteral("(0.0%)")));
    }

    // The card names the destination in closed quotes and says its time with a unit: a
    // dry run's time is mostly a fraction of a second.
    void resultCardText_data()
    {
        QTest::addColumn<double>("elapsed");
        QTest::addColumn<QString>("shown");
        QTest::newRow("a fraction") << 0.15 << "Elapsed Time: 0.15 s";
        QTest::newRow("none") << 0.0 << "Elapsed Time: 0.00 s";
        QTest::newRow("just under a minute") << 59.994 << "Elapsed Time: 59.99 s";
        // Rounding comes before the choice of format: 59.999 would print as 60.00 s, so it changes
        // to the clock form, while 59.994 stays at 59.99 s.
        QTest::newRow("rounds to a minute") << 59.999 << "Elapsed Time: 00:01:00";
        // 3725.4 seconds are 1 hour, 2 minutes and 5.4 seconds; the clock form drops the fraction.
        QTest::newRow("hours") << 3725.4 << "Elapsed Time: 01:02:05";
    }
    void resultCardText()
    {
        QFETCH(double, elapsed);
        QFETCH(QString, shown);
        // Seventeen significant digits carry a double through text without loss, so the parsed
        // value can be compared with the one in the table.
        const DryRunResult r = DryRun::collectDryRunResult(
            QStringLiteral("{\"stats\":{\"elapsedTime\":%1}}").arg(elapsed, 0, 'g', 17));
        QCOMPARE(r.elapsedTime, elapsed);
        const QStringList lines = DryRun::resultLines(r, QStringLiteral("remote:/Backup"));
        QCOMPARE(lines.first(), QStringLiteral("On the 'remote:/Backup'"));
        QCOMPARE(lines.last(), shown);
    }
};

// Q_OBJECT stands in a source file here, so the generated moc code has to be included after the
// class; without it the test would not link.
VANTREL_TEST_CORE_MAIN(TestDryRun)
#include "tst_dry_run.moc"
