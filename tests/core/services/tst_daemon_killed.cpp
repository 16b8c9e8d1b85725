// The real daemon killed (signal 9) while the application waits on it: every kind of work
// in flight ends within a few seconds as failed, and nothing keeps asking afterwards.
#include "core/common/app_log.h"
#include "core/compare/folder_comparator.h"
#include "core/engine/file_item.h"
#include "core/explorer/folder_listing.h"
#include "core/jobs/dry_run.h"
#include "core/jobs/file_operation.h"
#include "core/jobs/history.h"
#include "core/jobs/job.h"
#include "core/jobs/job_config.h"
#include "core/jobs/job_database.h"
#include "core/jobs/job_runner.h"
#include "support/canned_server.h"
#include "support/file_items.h"
#include "support/monitoring_services.h"
#include "support/rc_session.h"
#include "support/rclone_daemon.h"
#include "support/test_env.h"
#include "support/waits.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <QCoroTask>

#include <csignal>
#include <functional>
#include <memory>
#include <optional>

using namespace vantrel;
using namespace vantrel::test;
using namespace std::chrono_literals;

namespace {

enum class Work { copy, sync, bisync, dryRun, listing, compare };

constexpr int kBigFolderEntries = 100000;

Job makeJob(int type, const QString &src, const QString &dst)
{
    JobConfig c = JobConfig::newJob();
    c.createEmptyDir = false; // rclone 1.60's bisync does not know it
    Job j;
    j.setTitle(QStringLiteral("Cut off"))
        .setType(type)
        .setSrcRemote(QStringLiteral("ali"))
        .setSrcPath(src)
        .setDstRemote(QStringLiteral("ali"))
        .setDstPath(dst)
        .setConfigJson(QString::fromUtf8(c.toJson()))
        .setLastExecution(QString())
        .setIsChildJob(false)
        .setConnectionName(QStringLiteral("test"));
    return j;
}

QString statusOf(qint64 historyId)
{
    const auto row = QCoro::waitFor(History::getHistory(historyId)).value;
    return row ? row->status() : QString();
}

void writeFiles(const QString &folder, int count, const QByteArray &content)
{
    QDir().mkpath(folder);
    for (int i = 0; i < count; ++i) {
        QFile f(folder + QStringLiteral("/f%1.txt").arg(i, 6, 10, QLatin1Char('0')));
        if (f.open(QIODevice::WriteOnly))
            f.write(content);
    }
}

// What the work under test gave once it ended.
struct Outcome {
    bool done = false;
    bool failed = false;
    int unlisted = 0;
    QString detail;
};

QCoro::Task<void> runDryRun(Job job, QPointer<OperationLogSink> ref, std::shared_ptr<Outcome> out)
{
    DryRun dryRun;
    const DryRunOutcome o = co_await dryRun.dryRunSync(std::move(job), {}, ref);
    out->failed = o.state == DryRunOutcome::State::failed;
    out->detail = o.error;
    out->done = true;
}

QCoro::Task<void> runListing(FileItemPtr folder, std::shared_ptr<Outcome> out)
{
    const ParsedListing listing = co_await fetchChildFileItemsOrError(std::move(folder), false);
    out->failed = !listing.error.isEmpty() && listing.items.isEmpty();
    out->detail = listing.error;
    out->done = true;
}

QCoro::Task<void> runCompare(std::shared_ptr<FolderComparator> cmp, std::shared_ptr<Outcome> out)
{
    // A folder that could no longer be listed turns its rows into listing errors.
    CompareBatchSink sink = [out](const CompareBatch &batch) {
        for (const CompareItemPtr &row : batch)
            out->unlisted += row->listingFailed ? 1 : 0;
        return true;
    };
    co_await cmp->compareFolders(cmp->srcPath(), cmp->dstPath(), std::move(sink));
    out->failed = out->unlisted > 0 || cmp->listingFailed();
    out->detail = QStringLiteral("%1 rows not listed").arg(out->unlisted);
    out->done = true;
}

} // namespace

class TestDaemonKilled : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_docs;
    std::unique_ptr<JobDatabase> m_db;
    std::unique_ptr<ServiceRegistration<JobDatabase>> m_dbSlot;
    QTemporaryDir m_big; // one folder of kBigFolderEntries files, moved into each daemon that needs it

private Q_SLOTS:
    void initTestCase()
    {
        m_db = std::make_unique<JobDatabase>(m_docs.path());
        m_dbSlot = std::make_unique<ServiceRegistration<JobDatabase>>(m_db.get());
        QElapsedTimer clock;
        clock.start();
        writeFiles(m_big.filePath(QStringLiteral("big")), kBigFolderEntries, QByteArray());
        qInfo("wrote %d files in %lld ms", kBigFolderEntries, clock.elapsed());
    }

    void workEndsAsFailed_data()
    {
        QTest::addColumn<int>("work");
        QTest::newRow("copy") << int(Work::copy);
        QTest::newRow("one-way sync") << int(Work::sync);
        QTest::newRow("two-way sync") << int(Work::bisync);
        QTest::newRow("dry run") << int(Work::dryRun);
        QTest::newRow("100,000-entry listing") << int(Work::listing);
        QTest::newRow("compare") << int(Work::compare);
    }

    // Killed in the middle of the work: it ends as failed within 5 s (a sync's history row
    // "error"), the job is no longer followed, and no request reaches the daemon's port
    // afterwards (a poll that ran on would).
    void workEndsAsFailed()
    {
        QFETCH(int, work);
        const Work w = Work(work);
        // Transfers crawl, so a copy or sync is still under way when the daemon goes. Set in
        // its environment, the limit also holds for the rclone that a two-way run starts.
        qputenv("RCLONE_BWLIMIT", "100k");
        RcloneDaemon daemon;
        const bool up = daemon.start();
        qunsetenv("RCLONE_BWLIMIT");
        QVERIFY2(up, qPrintable(daemon.errorString()));
        RcSession session;
        session.select(daemon.url(), daemon.user(), daemon.password(), true);
        auto monitoring = std::make_unique<MonitoringServices>(1000ms);
        QSignalSpy finished(&monitoring->monitor, &JobStatusNotifier::jobFinished);

        const QString bigInDaemon = daemon.aliasRoot() + QStringLiteral("/big");
        const bool needsBig = w == Work::listing || w == Work::compare;
        if (needsBig) {
            QDir().mkpath(daemon.aliasRoot());
            QVERIFY(QDir().rename(m_big.filePath(QStringLiteral("big")), bigInDaemon));
        }
        const auto giveBack = qScopeGuard([&] {
            if (needsBig)
                QDir().rename(bigInDaemon, m_big.filePath(QStringLiteral("big")));
        });
        const QByteArray payload(2 * 1024 * 1024, 'x');

        auto out = std::make_shared<Outcome>();
        qint64 historyId = -1;
        std::shared_ptr<FolderComparator> comparator;
        std::optional<QCoro::Task<void>> task;
        switch (w) {
        case Work::copy: {
            daemon.writeFile(QStringLiteral("src/big.bin"), payload);
            QDir().mkpath(daemon.aliasRoot() + QStringLiteral("/out"));
            const int started = QCoro::waitFor(FileOperation::copyFileItems(
                &monitoring->log, {fileItem(QStringLiteral("ali"), QStringLiteral("src/big.bin"), 0)}, folderItem(QStringLiteral("ali"), QStringLiteral("out"))));
            QVERIFY(started >= 0);
            break;
        }
        case Work::sync:
        case Work::bisync: {
            daemon.writeFile(QStringLiteral("src/big.bin"), payload);
            QDir().mkpath(daemon.aliasRoot() + QStringLiteral("/dst"));
            Job job = makeJob(w == Work::sync ? Job::kTypeSync : Job::kTypeBisync, QStringLiteral("/src"),
                              QStringLiteral("/dst"));
            job.setId(QCoro::waitFor(Job::insert(job)).value);
            const RunStart start = QCoro::waitFor(JobRunner::runSync(job, &monitoring->log, w == Work::bisync));
            QVERIFY2(start.started, qPrintable(start.error));
            historyId = start.historyId;
            break;
        }
        case Work::dryRun: {
            writeFiles(daemon.aliasRoot() + QStringLiteral("/many"), 20000, "x");
            QDir().mkpath(daemon.aliasRoot() + QStringLiteral("/dst"));
            task.emplace(runDryRun(makeJob(Job::kTypeSync, QStringLiteral("/many"), QStringLiteral("/dst")),
                             &monitoring->log, out));
            break;
        }
        case Work::listing:
            task.emplace(runListing(folderItem(QStringLiteral("ali"), QStringLiteral("big")), out));
            break;
        case Work::compare:
            QDir().mkpath(daemon.aliasRoot() + QStringLiteral("/empty"));
            comparator = std::make_shared<FolderComparator>(QStringLiteral("ali"), QStringLiteral("big"),
                                                            QStringLiteral("ali"), QStringLiteral("empty"));
            task.emplace(runCompare(comparator, out));
            break;
        }
        const bool monitored = w == Work::copy || w == Work::sync || w == Work::bisync;
        if (monitored) {
            QTRY_VERIFY(!monitoring->monitor.registeredJobIds().isEmpty());
            // At least one poll answered: the job is running.
            QTRY_VERIFY_WITH_TIMEOUT(!monitoring->stats.value().isEmpty(), 10000);
            QVERIFY2(finished.isEmpty(), "the work ended before the daemon was killed");
        } else {
            QTest::qWait(300); // the pause is the point: the daemon is at work on the request when it goes
            QVERIFY2(!out->done, "the work ended before the daemon was killed");
        }

        const quint16 port = daemon.port();
        QCOMPARE(::kill(pid_t(daemon.pid()), SIGKILL), 0);
        QElapsedTimer clock;
        clock.start();
        if (monitored) {
            QTRY_VERIFY_WITH_TIMEOUT(!finished.isEmpty(), 5000);
            const JobStatus status = finished.first().at(1).value<JobStatus>();
            QVERIFY(!status.success().value_or(false));
            QTRY_VERIFY_WITH_TIMEOUT(monitoring->monitor.registeredJobIds().isEmpty(), 5000);
            QCOMPARE(monitoring->monitor.runningLoops(), 0);
            if (historyId >= 0)
                QTRY_COMPARE_WITH_TIMEOUT(statusOf(historyId), QStringLiteral("error"), 5000);
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(out->done, 5000);
            QVERIFY2(out->failed, "the work reported success without its daemon");
            QVERIFY(!out->detail.isEmpty());
        }
        qInfo("ended %lld ms after the kill", clock.elapsed());
        QVERIFY(clock.elapsed() <= 5000);
        if (task)
            QCoro::waitFor(std::move(*task));

        // Nothing asks any more: a listener on the dead daemon's port hears nothing. The
        // last requests of the ending (the final transferred list) were sent as it ended;
        // on a loaded machine they may still be on their way to the closed port, so they
        // are let fail there first.
        QVERIFY(waitForRequestsToEnd());
        CannedServer after;
        QVERIFY(after.listen(port));
        QTest::qWait(2500); // nothing to wait for: past every poll and every listing's next attempt
        QVERIFY2(after.requests().isEmpty(), qPrintable(after.requests().value(0).path));
    }
};

VANTREL_TEST_CORE_MAIN(TestDaemonKilled)
#include "tst_daemon_killed.moc"
