/*
 * Exercises the registry that keeps a record per rclone job under a string key, and the notifier
 * that turns rclone's list of completed transfers into rows. Records are handed out as shared
 * pointers, so statistics written through the registry show up for whoever holds one. The speed
 * test sets the time through an injected clock and the row test takes rclone's answers from a
 * canned server, which makes the results exact. The last two tests fix when a record may go: the
 * removal of its row, the finished flag and remaining holders decide it.
 */
#include "core/common/app_log.h"
#include "core/engine/stats_item.h"
#include "core/jobs/core_transferred_notifier.h"
#include "core/jobs/job_group_registry.h"
#include "support/canned_server.h"
#include "support/rc_session.h"
#include "support/test_env.h"

#include <QCoroTask>

using namespace vantrel;
using namespace vantrel::test;

// The job group registry, its speed and the completed-transfer rows.
class TestJobGroups : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs before each test and each data row; without it the log line that records() looks for
    // might come from an earlier test.
    void init() { Global::logger().clear(); }

    void records()
    {
        JobGroupRegistry r;
        // Remote and path are joined with a single slash: "/" and "home/ann" give "/home/ann",
        // "C:/" and "Users/ann" give "C:/Users/ann", and an empty path adds nothing to "gdrive".
        QCoro::waitFor(r.addJobGroupInfo(JobGroupRegistry::keyFor(1), "/", "home/ann", "gdrive", "", JobGroupType::upload,
                                         QDateTime::currentDateTime(), false));
        QCoro::waitFor(r.addJobGroupInfo(JobGroupRegistry::keyFor(2), "", "", "C:/", "Users/ann", JobGroupType::download,
                                         QDateTime::currentDateTime(), true));
        QCOMPARE(r.getJobGroupSrcRemotePath(JobGroupRegistry::keyFor(1)), QStringLiteral("/home/ann"));
        QCOMPARE(r.getJobGroupDstRemotePath(JobGroupRegistry::keyFor(1)), QStringLiteral("gdrive"));
        QCOMPARE(r.getJobGroupDstRemotePath(JobGroupRegistry::keyFor(2)), QStringLiteral("C:/Users/ann"));
        QCOMPARE(r.getJobGroupSrcRemotePath("job/9"), QString());
        // An empty remote and an unknown job differ here: job 2 has a remote that is an empty
        // string, while job/9 gives no value at all.
        QCOMPARE(r.getJobGroupSrcRemote(JobGroupRegistry::keyFor(2)), std::optional<QString>(QString()));
        QCOMPARE(r.getJobGroupDstRemote(JobGroupRegistry::keyFor(1)), std::optional<QString>("gdrive"));
        QVERIFY(Global::logger().contains("getJobGroupDstRemote = gdrive"));
        QVERIFY(!r.getJobGroupSrcRemote("job/9"));
        QCOMPARE(r.getJobGroupTypeName(JobGroupRegistry::keyFor(2)), QStringLiteral("Download"));
        QCOMPARE(r.getJobGroupTypeName("job/9"), QStringLiteral("None"));
        r.setJobGroupJobManagerJobId(JobGroupRegistry::keyFor(1), 42);
        r.setJobGroupJobManagerJobId("job/9", 42);
        QCOMPARE(r.getJobGroupInfo(JobGroupRegistry::keyFor(1))->jobManagerJobId, std::optional<qint64>(42));
        QVERIFY(!r.getJobGroupInfo(JobGroupRegistry::keyFor(1))->jobGroupVisible);

        // The pointer leads to the registry's own record, so the test can set the time directly.
        // 3723.9 seconds are 1 h, 2 min and 3.9 s, and the fraction is cut, not rounded. Further
        // down, 100 hours stay hours and do not wrap at 24.
        r.getJobGroupInfo(JobGroupRegistry::keyFor(1))->transferTime = 3723.9;
        QCOMPARE(r.getJobGroupTransferTime(JobGroupRegistry::keyFor(1)), QStringLiteral("01:02:03"));
        r.getJobGroupInfo(JobGroupRegistry::keyFor(1))->transferTime = 100 * 3600 + 5;
        QCOMPARE(r.getJobGroupTransferTime(JobGroupRegistry::keyFor(1)), QStringLiteral("100:00:05"));
        QCOMPARE(r.getJobGroupTransferTime("job/9"), QStringLiteral("00:00:00"));

        // Totals come from rclone's statistics; a figure the answer lacks keeps its value.
        r.getJobGroupInfo(JobGroupRegistry::keyFor(1))->errors = 2;
        // Only two figures are set. totalTransfers and errors stay unset, which is different from
        // 0: errors keeps its 2 in the first update and drops to 0 only once stats.errors holds a
        // real 0.
        StatsItem stats;
        stats.totalBytes = 500;
        stats.transfers = 1;
        r.updateFromStats(RunKey::onCurrent(1), stats);
        const auto info = r.getJobGroupInfo(JobGroupRegistry::keyFor(1));
        QCOMPARE(info->totalBytes, 500);
        QCOMPARE(info->transfers, 1);
        QCOMPARE(info->totalTransfers, 0);
        QCOMPARE(info->errors, 2);
        stats.errors = 0;
        r.updateFromStats(RunKey::onCurrent(1), stats);
        QCOMPARE(info->errors, 0);
        // A failed statistics call (no figures at all) leaves the last known totals.
        r.updateFromStats(RunKey::onCurrent(1), StatsItem{});
        QCOMPARE(info->totalBytes, 500);
        QCOMPARE(info->transfers, 1);
    }

    void calculateSpeed_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<qint64>("totalBytes");
        QTest::addColumn<int>("transferring");
        QTest::addColumn<double>("speed");
        QTest::newRow("one file: rclone's speed") << 100LL << 1000LL << 1 << 77.0;
        // The first sample has 1000 bytes, this one 3000 a second later: 2000 bytes per second, of
        // which smoothing takes a fifth, giving 400. With exactly one file in transfer, that
        // file's own 77 is used instead.
        QTest::newRow("two files: smoothed") << 3000LL << 10000LL << 2 << 0.2 * 2000;
        QTest::newRow("none: smoothed") << 3000LL << 10000LL << 0 << 0.2 * 2000;
        QTest::newRow("more than the total") << 3000LL << 1000LL << 0 << 0.0;
        QTest::newRow("negative") << -5LL << 1000LL << 0 << 0.0;
    }
    void calculateSpeed()
    {
        QFETCH(qint64, bytes);
        QFETCH(qint64, totalBytes);
        QFETCH(int, transferring);
        QFETCH(double, speed);
        const QDateTime start(QDate(2024, 1, 1), QTime(12, 0));
        QDateTime now = start;
        JobGroupRegistry r;
        // The clock reads now by reference, so moving now moves the registry's time; now is
        // declared first and thus outlives r.
        r.setClock([&now] { return now; });
        QCoro::waitFor(r.addJobGroupInfo("job/5", "a", "", "b", "", JobGroupType::copy, start, true));
        // A first sample a second before, then this one.
        StatsItem first;
        first.bytes = 1000;
        first.totalBytes = 10000;
        now = start.addSecs(3);
        r.calculateSpeed("job/5", first);
        StatsItem stats;
        stats.bytes = bytes;
        stats.totalBytes = totalBytes;
        QList<TransferringItem> files;
        for (int i = 0; i < transferring; ++i)
            files.append(TransferringItem{.name = "f", .size = 10, .speed = 77.0});
        stats.transferring = files;
        now = start.addSecs(4);
        QCOMPARE(r.calculateSpeed("job/5", stats), speed);
        QCOMPARE(r.calculateSpeed("job/404", stats), 0.0);
    }

    void transferredRows()
    {
        CannedServer s;
        QVERIFY(s.listen());
        // The same two items answer for either job, so each row holds one good transfer and one
        // with an error.
        s.setReply("/core/transferred",
                   {200, "{\"transferred\":[{\"name\":\"a\",\"error\":\"\"},{\"name\":\"b\",\"error\":\"boom\"}]}"});
        RcSession session;
        session.select(s.url());
        JobGroupRegistry r;
        // t is given no registry, so r has to be registered as the service before the notifier is
        // used.
        ServiceRegistration<JobGroupRegistry> slot(&r);
        CoreTransferredNotifier t;
        QCoro::waitFor(r.addJobGroupInfo(JobGroupRegistry::keyFor(1), "a", "", "b", "", JobGroupType::copy, QDateTime::currentDateTime(), true));
        QCoro::waitFor(r.addJobGroupInfo(JobGroupRegistry::keyFor(2), "a", "", "b", "", JobGroupType::copy, QDateTime::currentDateTime(), true));
        QCoro::waitFor(t.fetchTransferredByJob(RunKey::onCurrent(1)));
        QCoro::waitFor(t.fetchTransferredByJob(RunKey::onCurrent(2)));
        QCOMPARE(t.value().size(), 2);
        QCOMPARE(t.value().first().jobId, 2); // newest first
        QCOMPARE(t.countErrorsForJob(1), 1);
        QCOMPARE(t.countErrorsForJob(7), 0);
        t.toggleExpand(RunKey::onCurrent(1));
        QCoro::waitFor(t.fetchTransferredByJob(RunKey::onCurrent(1))); // replaced in place, still expanded
        QCOMPARE(t.value().last().jobId, 1);
        QVERIFY(t.value().last().expanded);
        // Compares pointers: the row and the registry share one record.
        QCOMPARE(t.value().last().jobGroupInfo, r.getJobGroupInfo(JobGroupRegistry::keyFor(1)));
        // An empty answer leaves the row as it was.
        s.setReply("/core/transferred", {200, "{\"transferred\":[]}"});
        QCoro::waitFor(t.fetchTransferredByJob(RunKey::onCurrent(1)));
        QCOMPARE(t.value().last().transferredItems.size(), 2);
        t.removeTransferredItem(RunKey::onCurrent(2), r.getJobGroupInfo(JobGroupRegistry::keyFor(2)).get());
        QCOMPARE(t.value().size(), 1);

        // A finished job's record goes with its row; a running one's stays when its row goes.
        r.markFinished(JobGroupRegistry::keyFor(1));
        t.clear();
        QVERIFY(!r.getJobGroupInfo(JobGroupRegistry::keyFor(1)));
        QVERIFY(r.getJobGroupInfo(JobGroupRegistry::keyFor(2)));
    }

    // Finished records nothing holds are kept up to a bound, oldest dropped first; one still
    // held stays, and a record replaced under its key lives on for its holder.
    void finishedRecordsAreBounded()
    {
        JobGroupRegistry r;
        const auto add = [&r](int id) {
            QCoro::waitFor(r.addJobGroupInfo(JobGroupRegistry::keyFor(id), "a", "", "b", "", JobGroupType::copy,
                                             QDateTime::currentDateTime(), true));
        };
        add(1);
        // This pointer keeps record 1 in the registry although it is the oldest finished one.
        const std::shared_ptr<JobGroupInfo> held = r.getJobGroupInfo(JobGroupRegistry::keyFor(1));
        r.markFinished(JobGroupRegistry::keyFor(1));
        // Ten more than the bound: ids 2 to n + 1 are n finished records without a holder, so the
        // ten oldest, 2 to 11, have to go.
        const int n = JobGroupRegistry::kKeepFinished + 10;
        for (int id = 2; id <= n + 1; ++id) {
            add(id);
            r.markFinished(JobGroupRegistry::keyFor(id));
        }
        add(n + 2); // running
        // The bound counts neither the held record 1 nor the running n + 2, which makes the two
        // extra.
        QCOMPARE(r.size(), JobGroupRegistry::kKeepFinished + 2);
        QVERIFY(r.getJobGroupInfo(JobGroupRegistry::keyFor(1)));
        QVERIFY(!r.getJobGroupInfo(JobGroupRegistry::keyFor(2)));
        QVERIFY(r.getJobGroupInfo(JobGroupRegistry::keyFor(n + 1)));
        QVERIFY(!r.getJobGroupInfo(JobGroupRegistry::keyFor(n + 2))->finished);

        add(1); // the daemon numbers its jobs from 1 again
        QVERIFY(r.getJobGroupInfo(JobGroupRegistry::keyFor(1)) != held);
        QVERIFY(held->finished); // the holder's record is intact
    }
};

VANTREL_TEST_CORE_MAIN(TestJobGroups)
#include "tst_job_groups.moc"
