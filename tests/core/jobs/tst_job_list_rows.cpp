/*
 * Checks how stored jobs and their runs become list rows: which jobs show, how rows expand, sort
 * and keep their selection, and how cells are formatted. Jobs come in families: a parent lists the
 * ids of its further destinations, and each of these points back to the parent. Selection, history
 * and the search for running jobs work on such a family. The last test takes one through a
 * database in a temporary folder, with a scheduler attached, to see it duplicated and deleted as a
 * whole.
 */
#include "core/jobs/job_list_rows.h"

#include "core/common/service_slot.h"
#include "core/engine/connection_controller.h"
#include "core/jobs/history.h"
#include "core/jobs/job_config.h"
#include "core/jobs/job_database.h"
#include "core/jobs/job_group_registry.h"
#include "core/jobs/job_stats_by_job_id_notifier.h"
#include "core/jobs/task_scheduler.h"

#include "support/test_env.h"

#include <QCoroTask>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <limits>

using namespace vantrel;

namespace {

// An id of 0 leaves the job without one, for Job::insert() to assign. A parent of 0 or more makes
// a child, and the children argument is then ignored. The last digit of the id becomes the second
// of the creation time.
Job stored(qint64 id, const QString &title, const QString &dst, const QList<qint64> &children = {},
           qint64 parent = -1, const QString &connection = QStringLiteral("home"))
{
    Job j;
    if (id > 0)
        j.setId(id);
    j.setTitle(title).setType(Job::kTypeSync).setSrcRemote(QStringLiteral("src")).setSrcPath(QStringLiteral("a"))
        .setDstRemote(QStringLiteral("dst")).setDstPath(dst).setConfigJson(QStringLiteral("{}"))
        .setConnectionName(connection).setCreated(QStringLiteral("2026-12-01 10:00:0%1").arg(id % 10));
    if (parent >= 0)
        j.setIsChildJob(true).setParentId(parent);
    else
        j.setIsChildJob(false).setChildJobIds(children);
    return j;
}

// The id doubles as the day of the month behind a fixed 0, so it must lie between 1 and 9. Each
// run is completed and belongs to job 1.
History run(qint64 id, qint64 seconds, qint64 bytes, qint64 files)
{
    History h;
    h.setId(id).setJobId(1).setStartTime(QStringLiteral("2026-12-0%1T10:00:00.000").arg(id)).setStatus(History::kCompleted)
        .setElapsedTime(seconds).setNumBytes(bytes).setNumFiles(files);
    return h;
}

// Reads the shown texts of one column in the present row order, so a comparison checks sorting and
// formatting at once.
QStringList cellsOf(const HistoryRows &rows, int c)
{
    QStringList out;
    for (int i = 0; i < rows.count(); ++i)
        out << rows.text(i, c);
    return out;
}

} // namespace

class TestJobListRows : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A stored list of child ids is outside text: only whole numbers are ids, and a
    // number beyond the integers is clamped, not converted into any value.
    void childIdsFromStoredText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<qint64>>("ids");
        QTest::newRow("ids in order") << "[7, 3, 5]" << QList<qint64>{7, 3, 5};
        QTest::newRow("fractions and texts skipped") << "[1.5, \"4\", null, 2]" << QList<qint64>{2};
        // Converting a double beyond the range of qint64 is undefined in C++, so the limits have
        // to be applied before the conversion: 1e300 becomes the largest value, -1e300 the
        // smallest.
        QTest::newRow("beyond the integers") << "[1e300, -1e300]"
                                              << QList<qint64>{std::numeric_limits<qint64>::max(),
                                                               std::numeric_limits<qint64>::min()};
        QTest::newRow("not an array") << "{\"a\": 1}" << QList<qint64>{};
    }
    void childIdsFromStoredText()
    {
        QFETCH(QString, text);
        QFETCH(QList<qint64>, ids);
        QCOMPARE(childJobIdsFromText(text), ids);
    }

    void duplicateTitles_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("taken");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << "Backup" << QStringList{} << "Backup (1)";
        QTest::newRow("numbered") << "Backup (1)" << QStringList{} << "Backup (2)";
        // Counting starts from the number the title already has: (3) and (4) are taken, so (5) is
        // the first free one.
        QTest::newRow("taken skipped") << "Backup (2)" << QStringList{"Backup (3)", "Backup (4)"} << "Backup (5)";
        QTest::newRow("not a number") << "Backup (x)" << QStringList{} << "Backup (x) (1)";
        QTest::newRow("no blank before") << "Set(9)" << QStringList{} << "Set(10)";
    }
    void duplicateTitles()
    {
        QFETCH(QStringList, taken);
        QFETCH(QString, title);
        QFETCH(QString, expected);
        QCOMPARE(duplicateTitle(title, QSet<QString>(taken.begin(), taken.end())), expected);
    }

    // Only the connection's parent jobs are rows; an expanded parent lists its stored
    // further destinations (ids without a job skipped), and the history of a child row
    // opens on that child's tab.
    void rowsSelectionAndHistory()
    {
        JobListRows rows(QStringLiteral("home"));
        // Job 1 lists 2, 3 and 99, but no job 99 exists; job 5 belongs to another connection. That
        // leaves 1 and 4 as rows, and expanding row 0 adds 2 and 3 to make four.
        rows.setJobs({stored(1, "Photos", "d1", {2, 3, 99}), stored(2, "Photos", "d2", {}, 1),
                      stored(3, "Photos", "d3", {}, 1), stored(4, "Music", "m"), stored(5, "Else", "x", {}, -1, "other")});
        QCOMPARE(rows.count(), 2);
        rows.select(0);
        QCOMPARE(rows.selectedJobId(), 1);
        QCOMPARE(rows.selectedFamily(), (QSet<qint64>{1, 2, 3}));

        rows.toggleExpand(0);
        QCOMPARE(rows.count(), 4);
        QCOMPARE(rows.shown()[2].id(), 3);
        rows.select(2); // a further destination cannot be selected
        QCOMPARE(rows.selectedJobId(), 1);

        // Row 2 is job 3. Its history opens with the whole family, parent first, so the jobs are
        // 1, 2, 3 and the tab is 2, the index of job 3.
        const HistoryTarget fromChild = rows.historyTarget(2);
        QCOMPARE(fromChild.jobs.size(), 3);
        QCOMPARE(fromChild.jobs.first().id(), 1);
        QCOMPARE(fromChild.tab, 2);
        QCOMPARE(rows.historyTarget(0).tab, 0);

        rows.sortBy(JobListRows::byName, Qt::AscendingOrder);
        QCOMPARE(rows.shown()[0].title(), QStringLiteral("Music"));
        QCOMPARE(rows.shown()[2].id(), 2); // children stay below their parent

        // refreshJobs() keeps the selection, while setJobs() with the same jobs drops it but not
        // the expansion.
        rows.refreshJobs(rows.allJobs());
        QCOMPARE(rows.selectedJobId(), 1);
        rows.setJobs(rows.allJobs());
        QCOMPARE(rows.selectedJobId(), -1);
        QCOMPARE(rows.count(), 4); // expansion survives a re-read

        // A child whose parent is gone opens nothing.
        JobListRows orphan(QStringLiteral("home"));
        // Job 7 lists 8 as a child, but 8 names 70 as its parent, which is not among the jobs. The
        // two links disagree, and historyTarget() must then give an empty target instead of the
        // family of job 7.
        orphan.setJobs({stored(7, "Lone", "l", {8}), stored(8, "Lone", "l2", {}, 70)});
        orphan.toggleExpand(0);
        QVERIFY(orphan.historyTarget(1).jobs.isEmpty());
    }

    void runningFromRegistry()
    {
        JobGroupRegistry registry;
        for (qint64 id : {11, 12, 13})
            QCoro::waitFor(registry.addJobGroupInfo(JobGroupRegistry::keyFor(id), "a", "", "b", "", JobGroupType::sync,
                                                    QDateTime::currentDateTime(), true));
        // Stored jobs 1, 3 and 4 run as rclone jobs 11, 12 and 13, while 14 has no record. Asked
        // for the family 1, 2, 3, the lookup goes from each live rclone id through its record to
        // the stored job, so only 11 and 12 match.
        registry.setJobGroupJobManagerJobId(JobGroupRegistry::keyFor(11), 1);
        registry.setJobGroupJobManagerJobId(JobGroupRegistry::keyFor(12), 3);
        registry.setJobGroupJobManagerJobId(JobGroupRegistry::keyFor(13), 4);
        const quint64 daemon = DaemonInstance::current();
        QList<JobStatsItemJobId> live{{11, {}, true, daemon}, {12, {}, true, daemon}, {13, {}, true, daemon},
                                      {14, {}, true, daemon}};
        const RunningJobs r = runningJobsOf({1, 2, 3}, live, registry);
        QVERIFY(r.running);
        QCOMPARE(r.rcloneJobIds, (QList<qint64>{11, 12}));
        QVERIFY(!runningJobsOf({9}, live, registry).running);
    }

    // Sizes, speeds, counts and times spent sort by their numbers, not their texts.
    void historySortsByNumbers_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<QStringList>("ascending");
        // As texts "10 MB" would come before "2 KB", and "10" before "2" and "9", so these rows
        // fail if a column falls back to comparing what it shows.
        QTest::newRow("size") << int(HistoryRows::numBytes) << QStringList{"0 B", "2 KB", "10 MB"};
        QTest::newRow("files") << int(HistoryRows::numFiles) << QStringList{"2", "9", "10"};
        QTest::newRow("time spent") << int(HistoryRows::elapsedTime) << QStringList{"00:00:09", "00:00:10", "100:00:00"};
        // 10485760 bytes in 10 s are 1 MB/s, and 2048 bytes in 9 s are 227.6, shown as 228 B/s.
        // Run 3 moved nothing in its 360000 s.
        QTest::newRow("speed") << int(HistoryRows::speed) << QStringList{"0 B/s", "228 B/s", "1 MB/s"};
    }
    void historySortsByNumbers()
    {
        QFETCH(int, column);
        HistoryRows rows(false);
        rows.setRows({run(1, 10, 10485760, 10), run(2, 9, 2048, 9), run(3, 360000, 0, 2)});
        rows.sortBy(column, Qt::AscendingOrder);
        QFETCH(QStringList, ascending);
        QStringList expected = ascending;
        QCOMPARE(cellsOf(rows, column), expected);
        rows.sortBy(column, Qt::DescendingOrder);
        std::reverse(expected.begin(), expected.end());
        QCOMPARE(cellsOf(rows, column), expected);
    }

    void historyCells()
    {
        HistoryRows rows(true);
        // Has no start time, duration or byte count, as opposed to instant, whose duration is a
        // known 0: the former shows "0" as time spent, the latter "00:00:00".
        History unfinished;
        unfinished.setId(9).setJobId(1).setStatus(History::kRunning);
        History instant = run(2, 0, 5000, 1);
        rows.setRows({unfinished, run(1, 1, 1536, 1), instant});
        QCOMPARE(cellsOf(rows, HistoryRows::startTime)[0], QStringLiteral("N/A"));
        QCOMPARE(cellsOf(rows, HistoryRows::elapsedTime)[0], QStringLiteral("0"));
        QCOMPARE(cellsOf(rows, HistoryRows::numBytes)[0], QStringLiteral("0 B"));
        // 1536 bytes in 1 s are 1.5 KB/s, rounded to 2. A run of zero or unknown length gives a
        // plain "0", since there is no time to divide by.
        QCOMPARE(cellsOf(rows, HistoryRows::speed), (QStringList{"0", "2 KB/s", "0"}));
        QCOMPARE(cellsOf(rows, HistoryRows::elapsedTime)[2], QStringLiteral("00:00:00"));
        QCOMPARE(cellsOf(rows, HistoryRows::jobType), (QStringList{"Bisync", "Bisync", "Bisync"}));
    }

    // Duplicate copies the job and its further destinations (linked to the new parent,
    // no run history); delete removes the job, its further destinations and their runs.
    void duplicateAndDeleteInTheStore()
    {
        QTemporaryDir docs;
        JobDatabase db(docs.path());
        // Job and History reach the store through static calls without a database argument, so db
        // has to be registered before the first insert.
        ServiceRegistration<JobDatabase> slot(&db);
        JobConfig scheduled = JobConfig::newJob();
        scheduled.enableScheduling = true;
        Job parent = stored(0, "Backup", "d1");
        parent.setConfigJson(QString::fromUtf8(scheduled.toJson()));
        // The links need ids that only an insert gives: the parent goes in first, then the
        // children with its id, and at last the parent is updated with theirs.
        const qint64 parentId = QCoro::waitFor(Job::insert(parent)).value;
        QList<qint64> childIds;
        for (const char *dst : {"d2", "d3"}) {
            Job child = stored(0, "Backup", dst, {}, parentId);
            childIds << QCoro::waitFor(Job::insert(child)).value;
        }
        parent.setId(parentId).setChildJobIds(childIds);
        QVERIFY(QCoro::waitFor(Job::update(parent)).ok());
        History h;
        h.setJobId(parentId).setStatus(History::kCompleted);
        QVERIFY(QCoro::waitFor(History::insert(h)).ok());

        ConnectionController connections;
        ServiceRegistration<ConnectionController> connectionsSlot(&connections);
        ConnectionInfo home;
        home.setDisplayName(QStringLiteral("home"));
        connections.setSelectedConnection(home);
        TaskScheduler scheduler;
        ServiceRegistration<TaskScheduler> schedulerSlot(&scheduler);
        scheduler.setRunJob([](const Job &) {});
        QCoro::waitFor(scheduler.startScheduler());
        // The children carry the configuration {} without a schedule, so only the parent is taken.
        QCOMPARE(scheduler.scheduledJobIds(), QList<qint64>{parentId});

        JobListRows rows(QStringLiteral("home"));
        rows.setJobs(QCoro::waitFor(Job::getAll()).value);
        QSignalSpy rescheduled(&scheduler, &TaskScheduler::scheduled);
        const qint64 copyId = QCoro::waitFor(JobListActions::duplicate(
            parent, rows.childrenOf(parent), rows.duplicateTitleFor(parent), QStringLiteral("home")));
        QVERIFY(copyId > 0);
        const Job copy = QCoro::waitFor(Job::get(copyId)).value;
        QCOMPARE(copy.title(), QStringLiteral("Backup (1)"));
        // The copy keeps the schedule, and the scheduler takes it at once.
        QCOMPARE(copy.configJson(), parent.configJson());
        // The scheduler may take the copy only after duplicate() has returned, hence the wait; the
        // check on the parent shows that the copy was added and did not replace the original.
        QTRY_VERIFY(rescheduled.count() > 0 && scheduler.scheduledJobIds().contains(copyId));
        QVERIFY(scheduler.scheduledJobIds().contains(parentId));
        const QList<Job> copyChildren = QCoro::waitFor(Job::getChildJobs(copy));
        QCOMPARE(copyChildren.size(), 2);
        for (const Job &c : copyChildren) {
            QCOMPARE(c.parentId(), QString::number(copyId));
            QCOMPARE(c.title(), QStringLiteral("Backup (1)"));
            QVERIFY(c.isChildJob());
        }
        QCOMPARE(copyChildren[1].dstPath(), QStringLiteral("d3"));
        QVERIFY(QCoro::waitFor(History::getHistoryOfJob(copyId)).value.isEmpty());

        // Six jobs are stored by now; removing the original family takes three of them, and the
        // run recorded for the parent goes too.
        QVERIFY(QCoro::waitFor(JobListActions::remove(parent)));
        const QList<Job> left = QCoro::waitFor(Job::getAll()).value;
        QCOMPARE(left.size(), 3); // the copy and its two children
        for (const Job &j : left)
            QVERIFY(j.id() != parentId && !childIds.contains(j.id()));
        QVERIFY(QCoro::waitFor(History::getHistoryOfJob(parentId)).value.isEmpty());
    }
};

VANTREL_TEST_CORE_MAIN(TestJobListRows)
#include "tst_job_list_rows.moc"
