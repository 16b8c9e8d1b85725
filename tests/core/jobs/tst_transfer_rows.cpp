/*
 * Checks how lists of running and finished jobs become table rows, and how a row's figures and
 * paths are put into text. The row tests register job groups, build a rows object on the source of
 * a FakeList, publish a new list, and then read the rows back. The text helpers are called
 * directly with tables of values. List and registry are declared before the rows object that is
 * given them, so they are destroyed after it.
 */
#include "core/jobs/transfer_rows.h"

#include "core/common/notifier.h"
#include "core/jobs/core_transferred_notifier.h"
#include "core/jobs/job_group_registry.h"
#include "core/jobs/job_stats_by_job_id_notifier.h"

#include "support/test_env.h"

#include <QCoroTask>
#include <QSignalSpy>
#include <QTest>

using namespace vantrel;

Q_DECLARE_METATYPE(JobStatsItemContent)

namespace {

// A list the test replaces by hand, standing in for the monitoring holders.
template <typename Item>
struct FakeList {
    // Its address goes into the RowSource, so the list must stay where it is while a rows object
    // uses it.
    Notifier changes;
    QList<Item> items;
    // This keeps just the job id and toggledRuns the whole key, which tells apart two daemons'
    // runs that share an id.
    QList<qint64> toggled;
    QList<RunKey> toggledRuns;
    // The callbacks capture this and read items when they are called, so rows built before the
    // first publish still see later lists. A toggle is recorded and changes nothing in items: what
    // is expanded comes from the published data.
    RowSource<Item> source()
    {
        return {&changes, [this] { return items; },
                [this](RunKey run) {
                    toggled << run.job;
                    toggledRuns << run;
                },
                {}};
    }
    void publish(QList<Item> next)
    {
        // The new list must be in place before notify, since a listener that recomputes during the
        // call reads items.
        items = std::move(next);
        changes.notify();
    }
};

// A running job of the current daemon, so it matches a group that addGroup registered under the
// same id.
JobStatsItemJobId live(qint64 id, qint64 bytes, qint64 total, bool expanded = false,
                       QList<TransferringItem> files = {})
{
    JobStatsItemJobId r;
    r.jobId = id;
    r.daemon = DaemonInstance::current();
    r.stats.bytes = bytes;
    r.stats.totalBytes = total;
    // With a job speed of 0, a file row showing 0 has taken the job's speed and not its own, such
    // as the 7 in transferringRows.
    r.stats.speed = 0;
    // Without files the list stays unset, which is not the same as set but empty.
    if (!files.isEmpty())
        r.stats.transferring = files;
    r.expanded = expanded;
    return r;
}

TransferringItem file(const QString &name, qint64 bytes, qint64 size, double speed)
{
    TransferringItem t;
    t.name = name;
    t.bytes = bytes;
    t.size = size;
    t.speed = speed;
    return t;
}

// waitFor blocks until the coroutine is done, so the group can be looked up on the line after the
// call.
void addGroup(JobGroupRegistry &registry, qint64 id, JobGroupType type, bool visible = true)
{
    QCoro::waitFor(registry.addJobGroupInfo(JobGroupRegistry::keyFor(id), QStringLiteral("src"),
                                            QStringLiteral("photos"), QStringLiteral("dst"), QStringLiteral("backup"),
                                            type, QDateTime::currentDateTime(), visible));
}

} // namespace

// A slot ending in _data fills a table, and Qt Test runs the slot of the same name once for each
// of its rows.
class TestTransferRows : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void figures_data()
    {
        QTest::addColumn<double>("speed");
        QTest::addColumn<qint64>("done");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("speedText");
        QTest::addColumn<QString>("percent");
        QTest::addColumn<QString>("left");
        // A size of 0 gives no ratio, so the text is a plain 0% without a decimal, and a speed of
        // 0 gives a remaining time of zero.
        QTest::newRow("nothing") << 0.0 << qint64(0) << qint64(0) << "0.00 B/s" << "0%" << "00:00:00";
        // 1023 bytes at 1023.99 B/s take just under a second, which is cut to 0 and not rounded to
        // 1.
        QTest::newRow("below kB") << 1023.99 << qint64(0) << qint64(1023) << "1023.99 B/s" << "0.0%" << "00:00:00";
        // 1536 bytes are left at 1024 B/s: 1.5 s, shown as 1.
        QTest::newRow("one kB") << 1024.0 << qint64(512) << qint64(2048) << "1.00 kB/s" << "25.0%" << "00:00:01";
        QTest::newRow("one MB") << 1048576.0 << qint64(1) << qint64(3) << "1.00 MB/s" << "33.3%" << "00:00:00";
        // 360000 s are 100 hours; the hours run on past 24 with no part for days.
        QTest::newRow("hours past a day") << 1.0 << qint64(0) << qint64(360000) << "1.00 B/s" << "0.0%"
                                          << "100:00:00";
        // The percentage text is not capped, so 20 of 10 shows 200.0%, while the negative rest of
        // -10 bytes shows as no time left.
        QTest::newRow("done beyond size") << 10.0 << qint64(20) << qint64(10) << "10.00 B/s" << "200.0%"
                                          << "00:00:00";
    }
    void figures()
    {
        QFETCH(double, speed);
        QFETCH(qint64, done);
        QFETCH(qint64, size);
        JobStatsItemContent r;
        r.bytesPerSecond = speed;
        r.transferredBytes = done;
        r.sizeBytes = size;
        QFETCH(QString, speedText);
        QCOMPARE(r.displaySpeed(), speedText);
        QFETCH(QString, percent);
        QCOMPARE(r.displayPercentage(), percent);
        QFETCH(QString, left);
        QCOMPARE(r.getRemainingTime(), left);
        // Progress is held within 0 to 1 even where the text says 200.0%. For a size of 0 it must
        // still be a number, since NaN would fail both comparisons.
        QVERIFY(r.getProgress() >= 0 && r.getProgress() <= 1);
    }

    // A job row has an empty fileName and shows folders; a file row shows the file's path without
    // the job's folder, or a mark such as (New).
    void cellPaths_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("child");
        QTest::addColumn<QString>("src");
        QTest::addColumn<QString>("dst");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("destination");
        QTest::newRow("copy job") << "Copy" << false << "src:photos" << "dst:backup" << "" << "src:photos"
                                  << "dst:backup";
        QTest::newRow("copy file") << "Copy" << true << "src:photos" << "dst:backup" << "photos/a/b.jpg"
                                   << "a/b.jpg" << "(New)";
        // The file's path lacks the leading slash of the source folder, which must still be
        // recognised as its start.
        QTest::newRow("copy local file") << "Copy" << true << "/home/x/files" << "mem:" << "home/x/files/n.txt"
                                         << "n.txt" << "(New)";
        QTest::newRow("delete file") << "Delete" << true << "src:photos" << "" << "photos/b.jpg" << "b.jpg"
                                     << "(Delete)";
        // An upload drops the folders in between as well: the cell is b.jpg, not a/b.jpg.
        QTest::newRow("upload file") << "Upload" << true << "/home/x" << "dst:in" << "/home/x/a/b.jpg" << "b.jpg"
                                     << "(New)";
        // A download's target names the file itself, so the job row shows the folder around it,
        // and the file row below puts the name in the destination and leaves the source empty.
        QTest::newRow("download job") << "Download" << false << "src:a/b.jpg" << "/home/x/b.jpg" << ""
                                      << "src:a/b.jpg" << "/home/x";
        QTest::newRow("download file") << "Download" << true << "src:a/b.jpg" << "/home/x/b.jpg" << "a/b.jpg"
                                       << "" << "b.jpg";
        // Here the folder comes off on the destination side: backup/c loses the backup of
        // dst:backup, and the source cell keeps the path whole.
        QTest::newRow("sync file") << "Sync" << true << "src:photos" << "dst:backup" << "backup/c"
                                   << "backup/c" << "c";
        QTest::newRow("local root marks") << "Copy" << false << "//home/x" << ":local:y" << "" << "/home/x"
                                          << "local:y";
    }
    void cellPaths()
    {
        QFETCH(QString, type);
        QFETCH(bool, child);
        QFETCH(QString, fileName);
        QFETCH(QString, src);
        QFETCH(QString, source);
        QCOMPARE(sourceCellText(type, src, fileName, child), source);
        QFETCH(QString, dst);
        QFETCH(QString, destination);
        QCOMPARE(destinationCellText(type, dst, fileName, child), destination);
    }

    // Rows follow the list: hidden groups are left out, an expanded job lists its files
    // (a single file takes the job's speed), and a change of figures only reports the
    // rows that changed.
    void transferringRows()
    {
        JobGroupRegistry registry;
        addGroup(registry, 1, JobGroupType::copy);
        addGroup(registry, 2, JobGroupType::sync, false);
        FakeList<JobStatsItemJobId> list;
        // With an interval of 0 each publish is computed at once, so the rows can be read on the
        // next line.
        TransferringRows rows(list.source(), registry, nullptr, 0);
        QVERIFY(rows.sourceEmpty());

        // Three rows: job 1, its file and job 3. Job 3 has no group at all, which does not hide it
        // as job 2's hidden group does, but gives it the type None and empty remotes.
        list.publish({live(1, 10, 100, true, {file("photos/a", 5, 50, 7)}), live(2, 1, 2), live(3, 0, 0)});
        QCOMPARE(rows.count(), 3);
        QCOMPARE(rows.rows()[0].typeName, QStringLiteral("Copy"));
        QCOMPARE(rows.rows()[1].fileName, QStringLiteral("photos/a"));
        QCOMPARE(rows.rows()[1].bytesPerSecond, rows.rows()[0].bytesPerSecond);
        QCOMPARE(rows.rows()[2].typeName, QStringLiteral("None"));
        QCOMPARE(rows.remotesOfRow(0), std::make_pair(QStringLiteral("src"), QStringLiteral("dst")));
        // Remotes belong to the job row; asking a file row gives two empty strings, not those of
        // its job.
        QCOMPARE(rows.remotesOfRow(1), std::make_pair(QString(), QString()));
        QCOMPARE(rows.remotesOfRow(2), std::make_pair(QString(), QString()));

        list.publish({live(1, 10, 100, true, {file("photos/a", 5, 50, 7), file("photos/b", 1, 9, 3)}), live(3, 0, 0)});
        // With two files each keeps its own speed: row 2 is photos/b, after the job and photos/a.
        QCOMPARE(rows.rows()[2].bytesPerSecond, 3.0);

        // The spies start after the publishes that changed the number of rows, so they count the
        // last one alone.
        QSignalSpy changed(&rows, &JobTableRows::rowsChanged);
        QSignalSpy reset(&rows, &JobTableRows::wasReset);
        QList<JobStatsItemJobId> next = list.items;
        next[1].stats.bytes = 0; // unchanged
        // photos/b goes from 1 to 4 bytes. It is row 2, hence the reported range 2 to 2.
        next[0].stats.transferring->last().bytes = 4;
        list.publish(next);
        QCOMPARE(reset.count(), 0);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed[0], (QVariantList{2, 2}));

        rows.toggleExpand(0);
        rows.toggleExpand(1); // a file row has no expander
        QCOMPARE(list.toggled, (QList<qint64>{1}));
    }

    // However often monitoring publishes, rows are computed at most once per interval,
    // and the last change of a burst still lands when the interval ends.
    void transferringThrottle()
    {
        JobGroupRegistry registry;
        FakeList<JobStatsItemJobId> list;
        TransferringRows rows(list.source(), registry, nullptr, 400);
        // Read after construction, so anything computed there is not counted.
        const int before = rows.recomputations();
        for (int i = 0; i < 20; ++i) {
            list.publish({live(7, i, 100)});
            QTest::qWait(20); // the pause is the point: a burst spread over the interval
        }
        // Twenty pauses of 20 ms last about one interval of 400 ms: one computation at the start,
        // one at its end, and room for another if the loop runs over. Without the limit there
        // would be 20.
        QVERIFY(rows.recomputations() - before <= 3);
        // The burst's trailing recomputation, then an interval without changes, so the next
        // change is shown at once.
        QTRY_VERIFY(!rows.rows().isEmpty() && rows.rows().first().transferredBytes == 19);
        QTest::qWait(TransferringRows::kIntervalMs + 50);
        list.publish({live(7, 50, 100)});
        QCOMPARE(rows.rows().first().transferredBytes, 50);
        list.publish({});
        // Showing the 50 bytes opened a new interval, so the emptied list has to wait and the old
        // row stays for now.
        QCOMPARE(rows.count(), 1); // inside the interval
        QTRY_COMPARE_WITH_TIMEOUT(rows.count(), 0, 1000);
        QVERIFY(rows.sourceEmpty());
    }

    void completedRows()
    {
        JobGroupRegistry registry;
        addGroup(registry, 4, JobGroupType::copy);
        // The registry hands out its shared record, so figures written through info are those
        // CompletedRows finds for job 4, whose TransferredJob carries a null record.
        std::shared_ptr<JobGroupInfo> info = registry.getJobGroupInfo(JobGroupRegistry::keyFor(4));
        info->totalBytes = 2048;
        info->bytes = 1024; // stopped halfway: the speed is that of what moved
        // 1024 bytes in 2 s make 512.00 B/s and an elapsed time of 00:00:02; over the runTime of
        // 10 s it would be 102.40 B/s.
        info->transferTime = 2;
        info->runTime = 10; // rclone's transfer time counts where it has one
        info->transfers = 1;
        info->totalTransfers = 2;
        addGroup(registry, 5, JobGroupType::copy);
        // A run cut short whose finished files all arrived well: still no success.
        addGroup(registry, 6, JobGroupType::sync);
        registry.getJobGroupInfo(JobGroupRegistry::keyFor(6))->endedInError = true;

        TransferredItem ok;
        ok.name = QStringLiteral("photos/a");
        ok.size = 3000;
        ok.bytes = 3000;
        ok.checked = false;
        // The two times are 1.5 s apart, so 3000 bytes make 2000 B/s, shown as 1.95 kB/s. The
        // fraction counts: whole seconds would give 3000 B/s.
        ok.started_at = QStringLiteral("2026-12-14T10:00:00.000000000Z");
        ok.completed_at = QStringLiteral("2026-12-14T10:00:01.500000000Z");
        TransferredItem bad = ok;
        bad.name = QStringLiteral("photos/b");
        bad.error = QStringLiteral("permission denied");
        bad.checked = true;

        FakeList<TransferredJob> list;
        CompletedRows rows(list.source(), registry);
        // The fourth value says whether the job is expanded: job 4 gives its own row and two file
        // rows, jobs 5 and 6 one row each, five in all.
        TransferredJob job{4, {ok, bad}, nullptr, true, DaemonInstance::current()};
        TransferredJob empty{5, {}, nullptr, false, DaemonInstance::current()};
        TransferredJob cut{6, {ok}, nullptr, false, DaemonInstance::current()};
        list.publish({job, empty, cut});
        QCOMPARE(rows.count(), 5);
        const TransferredJobContent &j = rows.rows()[0];
        QCOMPARE(j.statusText(), QStringLiteral("Error"));
        QCOMPARE(j.getFiles(), QStringLiteral("1/2"));
        QCOMPARE(j.displaySize(), QStringLiteral("1 KB")); // what moved, not what was queued
        QCOMPARE(j.displaySpeed(), QStringLiteral("512.00 B/s"));
        QCOMPARE(j.elapsedTime, QStringLiteral("00:00:02"));
        QCOMPARE(rows.rows()[1].statusText(), QStringLiteral("Success"));
        QCOMPARE(rows.rows()[1].getFiles(), QStringLiteral("1/1"));
        QCOMPARE(rows.rows()[1].displaySpeed(), QStringLiteral("1.95 kB/s"));
        QCOMPARE(rows.rows()[1].getDstRemotePath(), QStringLiteral("(New)"));
        // The file row shows the error text itself, where the job row above just says Error.
        QCOMPARE(rows.rows()[2].statusText(), QStringLiteral("permission denied"));
        QCOMPARE(rows.rows()[2].getFiles(), QStringLiteral("-"));
        // Job 5 has a group without figures and no items: its count is a dash, not 0/0, and it
        // still ends as a success.
        QCOMPARE(rows.rows()[3].getFiles(), QStringLiteral("-"));
        QCOMPARE(rows.rows()[3].displaySize(), QStringLiteral("0"));
        QCOMPARE(rows.rows()[3].statusText(), QStringLiteral("Success"));
        QCOMPARE(rows.rows()[4].statusText(), QStringLiteral("Error"));
    }

    // A folder copy of three files, one of which failed (rclone's totals leave it out:
    // 2 of 2), and a run its daemon's end cut short, whose job id the next daemon gave to
    // a run of its own: each row keeps its own job's figures.
    void completedRowsCountWhatArrived()
    {
        JobGroupRegistry registry;
        // Registers a group under a full run key, daemon first and job id second, and returns its
        // shared record so that the caller can set more on it.
        const auto record = [&registry](RunKey run, qint64 done, qint64 total, qint64 bytes, qint64 totalBytes) {
            QCoro::waitFor(registry.addJobGroupInfo(JobGroupRegistry::keyFor(run), QStringLiteral("src"), QString(),
                                                    QStringLiteral("dst"), QString(), JobGroupType::copy,
                                                    QDateTime::currentDateTime(), true));
            std::shared_ptr<JobGroupInfo> info = registry.getJobGroupInfo(JobGroupRegistry::keyFor(run));
            info->transfers = done;
            info->totalTransfers = total;
            info->bytes = bytes;
            info->totalBytes = totalBytes;
            return info;
        };
        TransferredItem ok;
        ok.name = QStringLiteral("a");
        ok.size = ok.bytes = 1000;
        ok.checked = false;
        TransferredItem failed = ok;
        failed.name = QStringLiteral("c");
        failed.bytes = 0;
        failed.error = QStringLiteral("open /dst/c: is a directory");

        // The record says 2 of 2 while three items are listed, so the failed one has to be added
        // to the total to give 2/3.
        const auto partly = record({1, 3}, 2, 2, 2000, 2000);
        partly->failure = failed.error;
        // One item is listed for this run, so 40/300 must come from the record, as must the size:
        // 40 * 4096 = 163840 bytes, or 160 KB.
        const auto cut = record({1, 7}, 40, 300, 40 * 4096, 300 * 4096);
        cut->cutShort = true;
        // Job id 7 again, under daemon 2: a lookup by job id alone would give one run the other's
        // counts.
        const auto again = record({2, 7}, 1, 20, 4096, 20 * 4096);

        FakeList<TransferredJob> list;
        CompletedRows rows(list.source(), registry);
        // Each job brings its own record and daemon number here, unlike in completedRows, where
        // the record is looked up.
        list.publish({TransferredJob{7, {ok}, again, false, 2}, TransferredJob{7, {ok}, cut, false, 1},
                      TransferredJob{3, {ok, ok, failed}, partly, false, 1}});
        QCOMPARE(rows.count(), 3);
        QCOMPARE(rows.rows()[0].getFiles(), QStringLiteral("1/20"));
        QCOMPARE(rows.rows()[0].statusText(), QStringLiteral("Success"));
        QCOMPARE(rows.rows()[1].getFiles(), QStringLiteral("40/300"));
        QCOMPARE(rows.rows()[1].displaySize(), QStringLiteral("160 KB"));
        QCOMPARE(rows.rows()[1].statusText(), QStringLiteral("Cut short: rclone stopped during the run"));
        QCOMPARE(rows.rows()[2].getFiles(), QStringLiteral("2/3"));
        QCOMPARE(rows.rows()[2].statusText(), failed.error);
        rows.toggleExpand(1); // the old daemon's job, not the new one's of the same id
        QVERIFY(list.toggledRuns == (QList<RunKey>{{1, 7}}));
    }
};

// The moc output is included below because a class with Q_OBJECT is defined in this .cpp file.
VANTREL_TEST_CORE_MAIN(TestTransferRows)
#include "tst_transfer_rows.moc"
