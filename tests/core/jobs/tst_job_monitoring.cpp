#include "core/common/app_log.h"
#include "core/engine/api.h"
#include "core/jobs/transfer_rows.h"
#include "support/canned_server.h"
#include "support/monitoring_services.h"
#include "support/rc_session.h"
#include "support/rclone_daemon.h"
#include "support/test_env.h"
#include "support/waits.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTimer>

#include <QCoroTask>

#include <unistd.h>

using namespace vantrel;
using namespace vantrel::test;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

namespace {

// Paces the daemon's transfers from now on, so that a copy started next is slow enough
// to be watched while it runs. rclone's limiter is a token bucket of 4 MiB that fills
// while nothing is sent: under a --bwlimit given at start, a copy begun a few seconds
// later (a loaded machine) runs its first 4 MiB at once. A limit set through
// core/bwlimit starts with an empty bucket.
bool pace(const RcloneDaemon &d, const char *rate)
{
    return d.setBandwidthLimit(rate);
}

QCoro::Task<void> countCall(int *calls, JobStatus status, JobStatus *seen)
{
    ++*calls;
    *seen = status;
    co_return;
}

JobFinishedCallback counting(int *calls, JobStatus *seen)
{
    return [calls, seen](std::shared_ptr<JobGroupInfo>, JobStatus status) { return countCall(calls, status, seen); };
}

int jobIdOf(const CannedServer::Request &r) { return QJsonDocument::fromJson(r.body).object().value("jobid").toInt(); }

// job/status of a canned daemon: finished when the id is in *done.
CannedServer::Reply cannedStatus(const CannedServer::Request &r, const QSet<int> *done)
{
    if (r.path != QLatin1String("/job/status"))
        return {200, "{}"};
    const int id = jobIdOf(r);
    const QByteArray finished = done->contains(id) ? "true" : "false";
    return {200, "{\"id\":" + QByteArray::number(id) + ",\"finished\":" + finished + ",\"success\":true,\"error\":\"\"}"};
}

} // namespace

// Following rclone jobs to their end: slots, callbacks, published folders, faults.
class TestJobMonitoring : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { Global::logger().clear(); }

    void fiveJobsAtMostFourAtATime()
    {
        RcloneDaemon d;
        QVERIFY2(d.start(), qPrintable(d.errorString()));
        RcSession session;
        session.select(d.url(), d.user(), d.password(), true);
        MonitoringServices s;
        for (int i = 0; i < 5; ++i)
            d.writeFile(QStringLiteral("src/f%1.bin").arg(i), QByteArray(600 * 1024, char('a' + i)));
        QSignalSpy finished(&s.monitor, &JobStatusNotifier::jobFinished);
        int maxRunning = 0;
        bool fifthWaited = false;
        QTimer sampler;
        connect(&sampler, &QTimer::timeout, this, [&] {
            maxRunning = std::max(maxRunning, s.monitor.runningLoops());
            fifthWaited = fifthWaited || (s.monitor.runningLoops() == 4 && s.monitor.queuedJobs() == 1);
        });
        sampler.start(20);
        // The first four can't end before the fifth is queued, however slowly a loaded
        // machine starts them: 2.4 MB at 100 kB/s take 24 s; the limit goes once it is.
        QVERIFY(pace(d, "100k"));
        for (int i = 0; i < 5; ++i) {
            const int id = QCoro::waitFor(API::copyFileJob("ali", QStringLiteral("src/f%1.bin").arg(i), "ali",
                                                           QStringLiteral("dst/f%1.bin").arg(i), JobGroupType::copy, &s.log));
            QVERIFY(id >= 0);
            QCoro::waitFor(s.monitor.addJobStatusFetch(&s.log, id, {QStringLiteral("ali:dst")}, "ali", JobGroupType::copy, "ali"));
        }
        QTRY_VERIFY_WITH_TIMEOUT(fifthWaited, 10000);
        QVERIFY(pace(d, "off"));
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 5, 30000);
        QCOMPARE(maxRunning, 4);
        QVERIFY(fifthWaited);
        for (int i = 0; i < 5; ++i)
            QCOMPARE(QFileInfo(d.aliasRoot() + QStringLiteral("/dst/f%1.bin").arg(i)).size(), 600 * 1024);
        // Each job's end publishes the folder it wrote into.
        QCOMPARE(s.publishedPaths(), QStringList(5, QStringLiteral("ali:dst")));
        QCOMPARE(s.monitor.runningLoops(), 0);
        QVERIFY(s.stats.value().isEmpty());
    }

    void groupTotalsFollowStats()
    {
        RcloneDaemon d;
        QVERIFY2(d.start(), qPrintable(d.errorString()));
        RcSession session;
        session.select(d.url(), d.user(), d.password(), true);
        MonitoringServices s;
        QSignalSpy finished(&s.monitor, &JobStatusNotifier::jobFinished);
        d.writeFile("big.bin", QByteArray(2 * 1024 * 1024, 'x'));
        // 2 MB at 100 kB/s take 20 s: still running when a loaded machine looks; the
        // limit goes once the live figures are checked.
        QVERIFY(pace(d, "100k"));
        const int id = QCoro::waitFor(API::copyFileJob("ali", "big.bin", "ali", "copy.bin", JobGroupType::copy, &s.log));
        QVERIFY(id >= 0);
        QCoro::waitFor(s.monitor.addJobStatusFetch(&s.log, id, {"ali:"}, "ali", JobGroupType::copy, "ali",
                                                   {.srcPath = "", .dstPath = ""}));
        // While it runs: a live row, and the record's totals are rclone's.
        QTRY_VERIFY_WITH_TIMEOUT(!s.stats.value().isEmpty(), 5000);
        const auto info = s.registry.getJobGroupInfo(JobGroupRegistry::keyFor(id));
        QVERIFY(info);
        QCOMPARE(info->totalBytes, 2 * 1024 * 1024);
        QCOMPARE(info->totalTransfers, 1);
        QByteArray answer;
        QCOMPARE(d.post("core/stats", QStringLiteral("{\"group\":\"job/%1\"}").arg(id).toUtf8(), &answer), 200);
        const QJsonObject stats = QJsonDocument::fromJson(answer).object();
        QCOMPARE(info->totalBytes, stats.value("totalBytes").toInteger());
        QCOMPARE(info->errors, stats.value("errors").toInteger());
        QCOMPARE(s.stats.value().first().jobId, qint64(id));
        QVERIFY(finished.isEmpty());
        QVERIFY(pace(d, "off"));
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
        QVERIFY(s.stats.value().isEmpty());
        QVERIFY(info->transferTime >= 0);
    }

    // A small copy ends before the first poll, so no poll counted it: its completed row
    // still shows rclone's final figures and a time taken from the job's own run time
    // (rclone 1.60 reports a transfer time of 0).
    void jobEndedBeforeItsFirstPoll()
    {
        RcloneDaemon d;
        QVERIFY2(d.start(), qPrintable(d.errorString()));
        RcSession session;
        session.select(d.url(), d.user(), d.password(), true);
        MonitoringServices s(std::chrono::milliseconds(500));
        CompletedRows rows(completedSource(s.transferred), s.registry);
        d.writeFile("small.txt", "twelve bytes");
        const QString local = d.aliasRoot();
        const int id = QCoro::waitFor(API::copyFileJob(local, "small.txt", "mem", "bkt/small.txt", JobGroupType::copy, &s.log));
        QVERIFY(id >= 0);
        QSignalSpy finished(&s.monitor, &JobStatusNotifier::jobFinished);
        QCoro::waitFor(s.monitor.addJobStatusFetch(&s.log, id, {"mem:bkt"}, "mem", JobGroupType::copy, local,
                                                   {.srcPath = "small.txt", .dstPath = "bkt/small.txt"}));
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 5000);
        QTRY_COMPARE(rows.count(), 1);
        const TransferredJobContent &job = rows.rows().first();
        QCOMPARE(job.getFiles(), QStringLiteral("1/1"));
        QCOMPARE(job.displaySize(), QStringLiteral("12 B"));
        QCOMPARE(job.statusText(), QStringLiteral("Success"));
        QVERIFY2(job.bytesPerSecond > 0, qPrintable(job.displaySpeed()));
        const auto info = s.registry.getJobGroupInfo(JobGroupRegistry::keyFor(id));
        QVERIFY(info && info->runTime > 0 && info->runTime < 5);
    }

    // rclone forgets a finished job after its expiry: a job first polled later is judged
    // by its group's statistics, which outlive it.
    void forgottenJobIsJudgedByItsFigures_data()
    {
        QTest::addColumn<QString>("dst");
        QTest::addColumn<bool>("success");
        QTest::newRow("ended well") << "dst/a.txt" << true;
        // A file stands where its folder would: rclone counts nothing, and the job stays
        // a failure.
        QTest::newRow("its transfer failed") << "a.txt/under-a-file" << false;
    }
    void forgottenJobIsJudgedByItsFigures()
    {
        QFETCH(QString, dst);
        QFETCH(bool, success);
        RcloneDaemon d({.extraArgs = {"--rc-job-expire-duration", "1s", "--rc-job-expire-interval", "200ms"}});
        QVERIFY2(d.start(), qPrintable(d.errorString()));
        RcSession session;
        session.select(d.url(), d.user(), d.password(), true);
        MonitoringServices s;
        CompletedRows rows(completedSource(s.transferred), s.registry);
        d.writeFile("a.txt", "alpha");
        const int id = QCoro::waitFor(API::copyFileJob("ali", "a.txt", "ali", dst, JobGroupType::copy, {}));
        QVERIFY(id > 0);
        const QByteArray ask = "{\"jobid\":" + QByteArray::number(id) + "}";
        QTRY_COMPARE_WITH_TIMEOUT(d.post("job/status", ask), 500, 10000);
        int calls = 0;
        JobStatus seen;
        QCoro::waitFor(s.monitor.addJobStatusFetch(&s.log, id, {"ali:"}, "ali", JobGroupType::copy, "ali",
                                                   {.onJobFinished = counting(&calls, &seen)}));
        QTRY_COMPARE_WITH_TIMEOUT(calls, 1, 5000);
        QCOMPARE(seen.success().value_or(!success), success);
        const auto info = s.registry.getJobGroupInfo(JobGroupRegistry::keyFor(id));
        QVERIFY(info);
        QCOMPARE(info->failure.has_value(), !success);
        if (success) {
            QCOMPARE(info->transfers, 1);
            QVERIFY(info->runTime >= 0 && info->runTime < 5);
        }
        QTRY_COMPARE(rows.count(), 1);
        QCOMPARE(rows.rows().first().statusText() == QStringLiteral("Success"), success);
    }

    // A paste of many files: copies that end while four slow ones hold the slots are
    // each seen ending before rclone forgets them and prunes their figures.
    void manyWaitingCopiesAreSeenEnding()
    {
        RcloneDaemon d({.extraArgs = {"--rc-job-expire-duration", "3s", "--rc-job-expire-interval", "200ms",
                                      "--max-stats-groups", "10"}});
        QVERIFY2(d.start(), qPrintable(d.errorString()));
        RcSession session;
        session.select(d.url(), d.user(), d.password(), true);
        MonitoringServices s(std::chrono::milliseconds(1000));
        s.monitor.setWaitingRound(std::chrono::milliseconds(1000));
        constexpr int kSlow = JobStatusNotifier::kMaxRunning;
        constexpr int kFiles = 60;
        QStringList names;
        QList<QByteArray> contents;
        for (int i = 0; i < kSlow; ++i) {
            names << QStringLiteral("slow-%1.bin").arg(i);
            contents << QByteArray(2 * 1024 * 1024, char('a' + i));
        }
        QRandomGenerator random(1882);
        for (int i = 0; i < kFiles; ++i) {
            names << QStringLiteral("file-%1.bin").arg(i, 4, 10, QLatin1Char('0'));
            QByteArray bytes(300 + int(random.bounded(3000)), Qt::Uninitialized);
            for (char &b : bytes)
                b = char(random.bounded(256));
            contents << bytes;
        }
        for (int i = 0; i < names.size(); ++i)
            d.writeFile(QStringLiteral("src/") + names[i], contents[i]);
        QHash<qint64, JobStatus> ends;
        connect(&s.monitor, &JobStatusNotifier::jobFinished, this,
                [&ends](qint64 id, const JobStatus &status) { ends.insert(id, status); });
        // 8 MB at 200 kB/s: the four slow copies, started first, hold the slots while the
        // others end; the limit goes once they did.
        QVERIFY(pace(d, "200k"));
        QList<qint64> ids;
        for (const QString &name : std::as_const(names)) {
            const int id = QCoro::waitFor(API::copyFileJob("ali", QStringLiteral("src/") + name, "ali",
                                                           QStringLiteral("dst/") + name, JobGroupType::copy, &s.log));
            QVERIFY(id >= 0);
            ids << id;
            QCoro::waitFor(s.monitor.addJobStatusFetch(&s.log, id, {QStringLiteral("ali:dst")}, "ali",
                                                       JobGroupType::copy, "ali"));
        }
        const auto smallEnded = [&] {
            return std::all_of(ids.begin() + kSlow, ids.end(), [&ends](qint64 id) { return ends.contains(id); });
        };
        QTRY_VERIFY_WITH_TIMEOUT(smallEnded(), 30000);
        QCOMPARE(ends.size(), kFiles); // all ended while they waited
        QVERIFY(pace(d, "off"));
        QTRY_COMPARE_WITH_TIMEOUT(ends.size(), names.size(), 60000);
        for (int i = 0; i < names.size(); ++i) {
            const JobStatus status = ends.value(ids[i]);
            QVERIFY2(status.success().value_or(false),
                     qPrintable(names[i] + QStringLiteral(": ") + status.error().value_or(QString())));
            QFile copy(d.aliasRoot() + QStringLiteral("/dst/") + names[i]);
            QVERIFY2(copy.open(QIODevice::ReadOnly), qPrintable(names[i]));
            QVERIFY2(copy.readAll() == contents[i], qPrintable(names[i]));
        }
        QCOMPARE(s.publishedPaths(), QStringList(names.size(), QStringLiteral("ali:dst")));
        QCOMPARE(s.monitor.queuedJobs(), 0);
    }

    // A daemon that is slow to answer about one waiting job: the other waiting jobs keep
    // their pace, each looked at again about a round after its last look.
    void slowLookHoldsUpOnlyItsOwnJob()
    {
        CannedServer c;
        QVERIFY(c.listen());
        QSet<int> done;
        constexpr int kSlowId = JobStatusNotifier::kMaxRunning + 1; // first in the waiting queue
        int slowMs = 3000;
        c.setHandler([&done, &slowMs](const CannedServer::Request &r) {
            CannedServer::Reply reply = cannedStatus(r, &done);
            if (r.path == QLatin1String("/job/status") && jobIdOf(r) == kSlowId)
                reply.delayMs = slowMs;
            return reply;
        });
        RcSession session;
        session.select(c.url());
        MonitoringServices s(std::chrono::milliseconds(1000));
        s.monitor.setWaitingRound(std::chrono::milliseconds(1000));
        constexpr int kJobs = 24;
        for (int id = 1; id <= kJobs; ++id)
            QCoro::waitFor(s.monitor.addJobStatusFetch({}, id, {"r:dst"}, "r", JobGroupType::copy, "r"));
        const auto looksAt = [&c](int id) {
            QList<qint64> times;
            for (const CannedServer::Request &r : c.requestsFor("/job/status"))
                if (jobIdOf(r) == id)
                    times << r.receivedMs;
            return times;
        };
        const auto othersLookedAt = [&](qsizetype times) {
            for (int id = kSlowId + 1; id <= kJobs; ++id)
                if (looksAt(id).size() < times)
                    return false;
            return true;
        };
        QTRY_VERIFY_WITH_TIMEOUT(othersLookedAt(4), 20000);
        for (int id = kSlowId + 1; id <= kJobs; ++id) {
            const QList<qint64> times = looksAt(id);
            for (qsizetype i = 1; i < times.size(); ++i)
                QVERIFY2(times[i] - times[i - 1] < 2000,
                         qPrintable(QStringLiteral("job %1: %2 ms between looks").arg(id).arg(times[i] - times[i - 1])));
        }
        // Answered at once again, every job ends.
        slowMs = 0;
        for (int id = 1; id <= kJobs; ++id)
            done.insert(id);
        QTRY_COMPARE_WITH_TIMEOUT(s.publishedPaths().size(), kJobs, 10000);
        QCOMPARE(s.monitor.queuedJobs(), 0);
    }

    void failedJobHandsItsStatusToTheCallback()
    {
        RcloneDaemon d;
        QVERIFY2(d.start(), qPrintable(d.errorString()));
        RcSession session;
        session.select(d.url(), d.user(), d.password(), true);
        MonitoringServices s;
        // rclone counts no error in the statistics, only in the job's status.
        const int id = QCoro::waitFor(API::syncCopyJob("ali:missing", "ali:dst", JobGroupType::copy, &s.log));
        QVERIFY(id >= 0);
        int calls = 0;
        JobStatus seen;
        QCoro::waitFor(s.monitor.addJobStatusFetch({}, id, {"ali:dst"}, "ali", JobGroupType::copy, "ali",
                                                   {.onJobFinished = counting(&calls, &seen)}));
        // The same job again: its folders join, the second callback is dropped.
        int secondCalls = 0;
        JobStatus unused;
        QCoro::waitFor(s.monitor.addJobStatusFetch({}, id, {"ali:"}, "ali", JobGroupType::copy, "ali",
                                                   {.onJobFinished = counting(&secondCalls, &unused)}));
        QTRY_COMPARE_WITH_TIMEOUT(calls, 1, 10000);
        QCOMPARE(secondCalls, 0);
        QVERIFY(seen.finished().value_or(false));
        QVERIFY(!seen.success().value_or(true));
        QVERIFY(seen.error().value_or(QString()).contains("directory not found"));
        QTRY_COMPARE(s.publishedPaths(), QStringList({"ali:dst", "ali:"}));
        // Without a view reference the job never had a live row.
        QVERIFY(s.stats.value().isEmpty());
        QTest::qWait(500); // nothing to wait for: past two polls, the callback ran once
        QCOMPARE(calls, 1);

        s.monitor.removePath("ali:dst");
        QCOMPARE(s.publishedPaths(), QStringList{"ali:"});
        // A failed start is never watched.
        QCoro::waitFor(s.monitor.addJobStatusFetch(&s.log, -1, {"ali:x"}, "ali", JobGroupType::copy, "ali"));
        QVERIFY(!s.monitor.isRegistered(-1));
        QCOMPARE(s.monitor.queuedJobs(), 0);
    }

    void daemonEndedMidCopy()
    {
        RcloneDaemon d;
        QVERIFY2(d.start(), qPrintable(d.errorString()));
        RcSession session;
        session.select(d.url(), d.user(), d.password(), true);
        MonitoringServices s;
        // Long enough at 1 MB/s to be still copying when a loaded machine gets to look.
        d.writeFile("big.bin", QByteArray(32 * 1024 * 1024, 'x'));
        QVERIFY(pace(d, "1M"));
        const int id = QCoro::waitFor(API::copyFileJob("ali", "big.bin", "ali", "copy.bin", JobGroupType::copy, &s.log));
        QVERIFY(id >= 0);
        int calls = 0;
        JobStatus seen;
        QCoro::waitFor(s.monitor.addJobStatusFetch(&s.log, id, {"ali:"}, "ali", JobGroupType::copy, "ali",
                                                   {.onJobFinished = counting(&calls, &seen)}));
        QTRY_VERIFY_WITH_TIMEOUT(!s.stats.value().isEmpty(), 5000);
        d.stop();
        QElapsedTimer t;
        t.start();
        QTRY_COMPARE_WITH_TIMEOUT(calls, 1, 8000);
        QVERIFY2(t.elapsed() < 5000, qPrintable(QString::number(t.elapsed())));
        QVERIFY(!seen.success().value_or(true));
        QVERIFY(!seen.error().value_or(QString()).isEmpty());
        QTRY_COMPARE(s.publishedPaths(), QStringList{"ali:"});
        QTRY_VERIFY(s.stats.value().isEmpty());
        QCOMPARE(s.monitor.runningLoops(), 0);
        QVERIFY(!s.monitor.isRegistered(id));
        QVERIFY(QCoro::waitFor(s.statJobs.isEmpty()));
        QTest::qWait(500); // nothing to wait for: past two polls, the callback ran once
        QCOMPARE(calls, 1);
    }

    // A folder copy whose daemon ends after some files landed: its Completed row, there
    // while it ran, turns to the failure once the job ends; it never reads as a success.
    void completedRowOfACopyCutShortTellsTheFailure()
    {
        RcloneDaemon d;
        QVERIFY2(d.start(), qPrintable(d.errorString()));
        RcSession session;
        session.select(d.url(), d.user(), d.password(), true);
        MonitoringServices s;
        CompletedRows rows(completedSource(s.transferred), s.registry);
        for (int i = 0; i < 64; ++i) // about 12 seconds at 512 kB/s
            d.writeFile(QStringLiteral("many/f%1.bin").arg(i), QByteArray(100 * 1024, 'x'));
        QVERIFY(pace(d, "512k"));
        const int id = QCoro::waitFor(API::syncCopyJob("ali:many", "ali:copy", JobGroupType::copy, &s.log));
        QVERIFY(id >= 0);
        QSignalSpy finished(&s.monitor, &JobStatusNotifier::jobFinished);
        QCoro::waitFor(s.monitor.addJobStatusFetch(&s.log, id, {"ali:copy"}, "ali", JobGroupType::copy, "ali", {}));
        QTRY_COMPARE_WITH_TIMEOUT(rows.count(), 1, 5000); // files landed: the row shows while the job runs
        // Over 768 kB at 512 kB/s: the job has run more than a second when its daemon goes.
        const auto running = s.registry.getJobGroupInfo(JobGroupRegistry::keyFor(id));
        QVERIFY(running);
        QTRY_VERIFY_WITH_TIMEOUT(running->bytes > 768 * 1024, 10000);
        QVERIFY(finished.isEmpty());
        d.stop();
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 8000);
        const auto info = s.registry.getJobGroupInfo(JobGroupRegistry::keyFor(id));
        QVERIFY(info && info->failure && !info->failure->isEmpty());
        QTRY_COMPARE(rows.rows().first().statusText(), *info->failure);
        // Its time and speed as far as it went, not none.
        QVERIFY2(rows.rows().first().elapsedTime != QStringLiteral("00:00:00"), qPrintable(rows.rows().first().elapsedTime));
        QVERIFY(rows.rows().first().bytesPerSecond > 0);
    }

    void restartedDaemonForgotTheJob()
    {
        RcloneDaemon d;
        QVERIFY2(d.start(), qPrintable(d.errorString()));
        RcloneDaemon fresh;
        QVERIFY2(fresh.start(), qPrintable(fresh.errorString()));
        RcSession session;
        session.select(d.url(), d.user(), d.password(), true);
        MonitoringServices s;
        d.writeFile("big.bin", QByteArray(32 * 1024 * 1024, 'x')); // still copying when the daemon changes
        // Every rc call takes a job id: move past the ids the fresh daemon will hand out.
        for (int i = 0; i < 60; ++i)
            QCOMPARE(d.post("rc/noop", "{}"), 200);
        QVERIFY(pace(d, "1M"));
        const int id = QCoro::waitFor(API::copyFileJob("ali", "big.bin", "ali", "copy.bin", JobGroupType::copy, &s.log));
        int calls = 0;
        JobStatus seen;
        QCoro::waitFor(s.monitor.addJobStatusFetch(&s.log, id, {"ali:"}, "ali", JobGroupType::copy, "ali",
                                                   {.onJobFinished = counting(&calls, &seen)}));
        QTRY_VERIFY_WITH_TIMEOUT(!s.stats.value().isEmpty(), 5000);
        // The daemon comes back without its jobs: "job not found" ends the job at once.
        session.select(fresh.url(), fresh.user(), fresh.password(), true);
        QTRY_COMPARE_WITH_TIMEOUT(calls, 1, 3000);
        QCOMPARE(seen.error().value_or(QString()), QStringLiteral("job not found"));
        QVERIFY(!seen.success().value_or(true));
        QTRY_VERIFY(s.stats.value().isEmpty());
        QCOMPARE(s.publishedPaths(), QStringList{"ali:"});
        QCOMPARE(s.monitor.runningLoops(), 0);
    }

    // Jobs end in any order: each end publishes its folders, also one a later job names
    // (that job may end first). Only the jobs of one batch share a folder's publication:
    // once, at the end of the last of them that names it.
    void sharedFoldersFollowEveryEnd()
    {
        CannedServer c;
        QVERIFY(c.listen());
        QSet<int> done;
        c.setHandler([&done](const CannedServer::Request &r) { return cannedStatus(r, &done); });
        RcSession session;
        session.select(c.url());
        MonitoringServices s(std::chrono::milliseconds(100));
        QCoro::waitFor(s.monitor.addJobStatusFetch({}, 1, {"r:a", "r:shared"}, "r", JobGroupType::copy, "r"));
        QCoro::waitFor(s.monitor.addJobStatusFetch({}, 2, {"r:shared"}, "r", JobGroupType::copy, "r"));
        QTRY_COMPARE(s.monitor.runningLoops(), 2);
        done.insert(1);
        QTRY_COMPARE(s.publishedPaths(), QStringList({"r:a", "r:shared"}));
        done.insert(2);
        QTRY_COMPARE(s.publishedPaths(), QStringList({"r:a", "r:shared", "r:shared"}));
        // removePath drops every item of that folder.
        s.monitor.removePath("r:shared");
        QCOMPARE(s.publishedPaths(), QStringList{"r:a"});

        const auto batch = std::make_shared<const int>(0);
        QCoro::waitFor(s.monitor.addJobStatusFetch({}, 3, {"r:b"}, "r", JobGroupType::delete_, "r", {.batch = batch}));
        QCoro::waitFor(s.monitor.addJobStatusFetch({}, 4, {"r:b", "r:c"}, "r", JobGroupType::delete_, "r",
                                                   {.batch = batch}));
        QSignalSpy finished(&s.monitor, &JobStatusNotifier::jobFinished);
        done.insert(4);
        QTRY_COMPARE(finished.count(), 1);
        QCOMPARE(s.publishedPaths(), QStringList({"r:a", "r:c"})); // r:b waits for job 3
        done.insert(3);
        QTRY_COMPARE(s.publishedPaths(), QStringList({"r:a", "r:c", "r:b"}));
    }

    // A tray process that runs jobs for weeks: of 10,000 finished jobs only the folders
    // an open pane can use are kept, and only the newest 1,000 Completed rows with their
    // records; the process grows by less than 20 MB.
    void tenThousandFinishedJobsStayBounded()
    {
        CannedServer c;
        QVERIFY(c.listen());
        int answered = 0;
        c.setHandler([&answered](const CannedServer::Request &r) -> CannedServer::Reply {
            const QJsonObject body = QJsonDocument::fromJson(r.body).object();
            if (r.path == QLatin1String("/job/status")) {
                const QByteArray id = QByteArray::number(body.value("jobid").toInt());
                return {200, "{\"id\":" + id + ",\"finished\":true,\"success\":true,\"error\":\"\"}"};
            }
            if (r.path != QLatin1String("/core/transferred"))
                return {200, "{}"};
            ++answered;
            // rclone keeps about the last 100 completions: a busy job shows many.
            const QByteArray group = body.value("group").toString().toUtf8();
            QByteArray list;
            for (int i = 0; i < 20; ++i)
                list += (i ? "," : "") + ("{\"name\":\"" + group + "/photos/2026/holiday-" + QByteArray::number(i)
                                          + ".jpg\",\"size\":2048,\"bytes\":2048,\"checked\":false,\"error\":\"\","
                                            "\"started_at\":\"2026-12-16T10:00:00.123456789Z\","
                                            "\"completed_at\":\"2026-12-16T10:00:01.123456789Z\",\"group\":\""
                                          + group + "\"}");
            return {200, "{\"transferred\":[" + list + "]}"};
        });
        RcSession session;
        session.select(c.url());
        MonitoringServices s(std::chrono::milliseconds(1), /*paneOfEveryFolder=*/false);
        QObject pane; // shows one folder
        s.monitor.addReader(&pane, [](const QString &folder) { return folder == QLatin1String("r:shown"); });
        int next = 1;
        const auto finish = [&](int count) {
            for (int done = 0; done < count; done += 500) {
                for (int i = 0; i < 500; ++i, ++next) {
                    QStringList folders{QStringLiteral("r:folder%1").arg(next)};
                    if (next % 100 == 0)
                        folders << QStringLiteral("r:shown");
                    QCoro::waitFor(s.monitor.addJobStatusFetch({}, next, folders, "r", JobGroupType::copy, "r"));
                }
                QTRY_VERIFY_WITH_TIMEOUT(answered == next - 1, 60000);
                c.clearRequests(); // the server's own record is not ours to count
            }
        };
        const auto resident = [] {
            QFile statm(QStringLiteral("/proc/self/statm"));
            return statm.open(QIODevice::ReadOnly) ? statm.readAll().split(' ').value(1).toLongLong() * sysconf(_SC_PAGESIZE)
                                                   : qint64(0);
        };
        finish(1000); // the Completed list is full from here on
        const qint64 before = resident();
        // AddressSanitizer keeps freed blocks in quarantine and makes each job far slower:
        // there the bounds are checked over fewer jobs and the growth is not measured.
        const int jobs = kSanitized ? 2000 : 10000;
        finish(jobs);
        const qint64 grown = resident() - before;
        qInfo("%d finished jobs: the process grew by %.1f MB", jobs, double(grown) / (1 << 20));
        // The server counts an answer before the monitor has taken it in: let every one land.
        QVERIFY(settle());
        QCOMPARE(s.transferred.value().size(), CoreTransferredNotifier::kMaxRows);
        // Answers on parallel connections may land out of order on a loaded machine and swap
        // neighbours: the newest row (first) is one of the last few jobs, and the oldest row
        // kept is one of the last few of the newest thousand.
        QVERIFY2(s.transferred.value().constFirst().jobId >= next - 16,
                 qPrintable(QString::number(s.transferred.value().constFirst().jobId)));
        QVERIFY2(s.transferred.value().constLast().jobId >= next - 1000 - 16,
                 qPrintable(QString::number(s.transferred.value().constLast().jobId)));
        QVERIFY(!s.registry.getJobGroupInfo(JobGroupRegistry::keyFor(1))); // an old row's record went with it
        const QStringList published = s.publishedPaths();
        QVERIFY(!published.isEmpty() && published.size() <= 110);
        QCOMPARE(published.count(QStringLiteral("r:shown")), published.size());
        if (!kSanitized)
            QVERIFY2(grown < 20 * 1024 * 1024, qPrintable(QString::number(grown)));
    }

    void unreadableStatusGivesUp()
    {
        CannedServer c;
        QVERIFY(c.listen());
        c.setReply("/job/status", {502, "bad gateway"});
        RcSession session;
        session.select(c.url());
        MonitoringServices s(std::chrono::milliseconds(100));
        int calls = 0;
        JobStatus seen;
        QCoro::waitFor(s.monitor.addJobStatusFetch(&s.log, 9, {"r:x"}, "r", JobGroupType::sync, "r",
                                                   {.onJobFinished = counting(&calls, &seen)}));
        QTRY_COMPARE_WITH_TIMEOUT(calls, 1, 3000);
        QCOMPARE(c.requestsFor("/job/status").size(), JobStatusNotifier::kMaxFailedPolls);
        QCOMPARE(seen.error().value_or(QString()), QStringLiteral("Failed to get job status. Status Code: 502"));
        QVERIFY(Global::logger().contains("Error fetching job status for job 9: "));
        QVERIFY(Global::logger().contains("(Error count: 3)"));
        QTRY_COMPARE(s.publishedPaths(), QStringList{"r:x"});
        QVERIFY(!s.stats.isActive(9));
        QCOMPARE(s.monitor.runningLoops(), 0);
    }

    // A daemon that came back numbers its jobs from 1 again: removing the Completed row of
    // the new daemon's job leaves the row of the earlier daemon's job with the same id.
    void removingACompletedRowTakesThatJobOnly()
    {
        MonitoringServices s;
        CompletedRows rows(completedSource(s.transferred), s.registry);
        QList<int> ids;
        for (int run = 0; run < 2; ++run) {
            RcloneDaemon d;
            QVERIFY2(d.start(), qPrintable(d.errorString()));
            RcSession session;
            session.select(d.url(), d.user(), d.password(), true);
            d.writeFile("src/a.txt", "alpha");
            QSignalSpy finished(&s.monitor, &JobStatusNotifier::jobFinished);
            const int id = QCoro::waitFor(API::copyFileJob("ali", "src/a.txt", "ali", "dst/a.txt", JobGroupType::copy, {}));
            QVERIFY(id > 0);
            QCoro::waitFor(s.monitor.addJobStatusFetch({}, id, {}, "ali", JobGroupType::copy, "ali"));
            QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
            QTRY_COMPARE_WITH_TIMEOUT(s.transferred.value().size(), run + 1, 5000);
            QVERIFY(waitForRequestsToEnd()); // the finished job's last fetches land while its daemon answers
            ids << id;
            s.registry.closeAll(); // as the loss handler does before the next daemon takes jobs
        }
        QCOMPARE(ids[0], ids[1]);
        QCOMPARE(rows.count(), 2);
        const JobGroupInfo *earlier = s.transferred.value().last().jobGroupInfo.get();
        QVERIFY(earlier && earlier != s.transferred.value().first().jobGroupInfo.get());
        rows.removeJob(0); // the newest row: the second daemon's job
        QCOMPARE(s.transferred.value().size(), 1);
        QCOMPARE(s.transferred.value().first().jobGroupInfo.get(), earlier);
        QCOMPARE(rows.count(), 1);
        QCOMPARE(rows.rows().first().record, earlier);
    }
};

VANTREL_TEST_CORE_MAIN(TestJobMonitoring)
#include "tst_job_monitoring.moc"
