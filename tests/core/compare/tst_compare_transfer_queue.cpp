#include "core/common/app_log.h"
#include "core/compare/transfer_items_notifier.h"
#include "core/engine/job_status.h"
#include "support/thread_clock.h"
#include "support/canned_server.h"
#include "support/file_items.h"
#include "support/monitoring_services.h"
#include "support/process_probe.h"
#include "support/rc_session.h"
#include "support/rclone_daemon.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QSignalSpy>

#include <QCoroTask>

#include <vector>

using namespace vantrel;
using namespace vantrel::test;

namespace {

int running(const TransferItemsInfo &info)
{
    int n = 0;
    for (const TransferItem &t : info.transferItems)
        n += (t.jobid > 0 && !t.isCompleted) ? 1 : 0;
    return n;
}

} // namespace

// The compare's copy queue against a real daemon: every copy is a monitored rclone job,
// at most four run at once, and each ends completed, as a success or a failure.
class TestCompareTransferQueue : public QObject {
    Q_OBJECT

    std::unique_ptr<RcloneDaemon> d;
    std::unique_ptr<RcSession> session;
    std::unique_ptr<MonitoringServices> s;
    std::unique_ptr<TransferItemsNotifier> q;
    FileItemPtr left, right;

    QString disk(const QString &rel) const { return d->aliasRoot() + QLatin1Char('/') + rel; }

    // Monitoring polls each job once a second, as in the application.
    void startDaemon(QStringList args = {}, std::chrono::milliseconds poll = std::chrono::milliseconds(1000))
    {
        Global::logger().clear();
        RcloneDaemon::Options o;
        o.extraArgs = args;
        d = std::make_unique<RcloneDaemon>(o);
        QVERIFY2(d->start(), qPrintable(d->errorString()));
        session = std::make_unique<RcSession>();
        session->select(d->url(), d->user(), d->password(), true);
        s = std::make_unique<MonitoringServices>(poll);
        QCoro::waitFor(s->remotes.fetchAllRemoteDetails());
        q = std::make_unique<TransferItemsNotifier>(&s->stats, &s->monitor);
        const FileItemPtr root = folderItem(QStringLiteral("ali"), QString());
        left = folderItem(QStringLiteral("ali"), QStringLiteral("left"), root);
        right = folderItem(QStringLiteral("ali"), QStringLiteral("right"), root);
        QDir().mkpath(disk(QStringLiteral("left")));
        QDir().mkpath(disk(QStringLiteral("right")));
    }

    // A copy of `name` (size bytes) from the side it is on to the other side.
    TransferItem copyOf(const QString &name, qint64 size, bool toLeft, int index)
    {
        auto pair = std::make_shared<CompareTransferItem>();
        if (toLeft) {
            pair->srcItem = left;
            pair->dstItem = fileItem(QStringLiteral("ali"), QStringLiteral("right/") + name, size, right);
            pair->comparisonType = FileComparisonType::copyToLeft;
        } else {
            pair->srcItem = fileItem(QStringLiteral("ali"), QStringLiteral("left/") + name, size, left);
            pair->dstItem = right;
            pair->comparisonType = FileComparisonType::copyToRight;
        }
        TransferItem t;
        t.item = pair;
        t.index = index;
        t.size = size;
        t.operationType = toLeft ? FileOperationType::copyToLeft : FileOperationType::copyToRight;
        return t;
    }

    // Queues all at once (no add waits for another) and answers when all adds are done.
    void addAll(const QList<TransferItem> &items)
    {
        std::vector<QCoro::Task<void>> adds;
        for (const TransferItem &t : items)
            adds.push_back(q->addTransferItem(&s->log, t));
        for (auto &a : adds)
            QCoro::waitFor(std::move(a));
    }

private Q_SLOTS:
    void cleanup()
    {
        // Let watch loops of stopped jobs run out while the daemon is still there.
        if (q)
            QTRY_COMPARE_WITH_TIMEOUT(q->activeCount(), 0, 15000);
        q.reset();
        s.reset();
        session.reset();
        d.reset();
    }

    // Six copies queued at once, both directions: four start one after another, the
    // fifth and sixth only as earlier ones end; all land with the totals complete.
    void sixCopiesRunFourAtATime()
    {
        startDaemon();
        QList<TransferItem> items;
        qint64 total = 0;
        for (int i = 0; i < 6; ++i) {
            const bool toLeft = i % 2;
            const QString name = QStringLiteral("f%1.bin").arg(i);
            const QByteArray content(1000 + i * 100, char('a' + i));
            d->writeFile((toLeft ? QStringLiteral("right/") : QStringLiteral("left/")) + name, content);
            items << copyOf(name, content.size(), toLeft, i);
            total += content.size();
        }
        int peak = 0, activePeak = 0;
        bool startedEarly = false; // a fifth copy started while four were still running
        QObject watch; // ends the sampling with this function
        connect(q.get(), &Notifier::changed, &watch, [&] {
            const TransferItemsInfo &info = q->value();
            peak = std::max(peak, running(info));
            activePeak = std::max(activePeak, q->activeCount());
            int started = 0;
            for (const TransferItem &t : info.transferItems)
                started += t.jobid > 0 ? 1 : 0;
            if (started > 4 && started - info.totalCompleteCount > 4)
                startedEarly = true;
        });
        QSignalSpy finished(&s->monitor, &JobStatusNotifier::jobFinished);
        addAll(items);
        QCOMPARE(q->value().totalCount, 6);
        QCOMPARE(q->value().totalSize, total);
        QCOMPARE(q->activeCount(), 4);

        QTRY_COMPARE_WITH_TIMEOUT(q->value().totalCompleteCount, 6, 20000);
        const TransferItemsInfo &info = q->value();
        QCOMPARE(peak, 4);
        QCOMPARE(activePeak, 4);
        QVERIFY(!startedEarly);
        QCOMPARE(info.totalErrorCount, 0);
        QCOMPARE(info.totalReceivedSize, total);
        QCOMPARE(info.totalSize, total);
        QCOMPARE(info.transferItems.size(), 6);
        QSet<qint64> ids;
        for (int i = 0; i < 6; ++i) {
            const TransferItem &t = info.transferItems.at(i);
            QVERIFY(t.isSuccess);
            QCOMPARE(t.index, i);
            QCOMPARE(t.receivedByte, t.size);
            ids.insert(t.jobid);
            const QString landed = (i % 2 ? QStringLiteral("left/") : QStringLiteral("right/"))
                                   + QStringLiteral("f%1.bin").arg(i);
            QVERIFY2(QFileInfo(disk(landed)).size() == t.size, qPrintable(landed));
        }
        QCOMPARE(ids.size(), 6);
        // Each copy was an ordinary monitored job.
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 6, 5000);
        QCOMPARE(q->waitingCount(), 0);
    }

    // A copy ends when job monitoring reports its job's end, not earlier through polls of
    // its own: with monitoring polling slowly, the row completes only once monitoring has
    // closed the job, with its outcome.
    void copiesEndWithMonitoring()
    {
        startDaemon({}, std::chrono::milliseconds(1500));
        d->writeFile(QStringLiteral("left/one.txt"), "one");
        std::optional<bool> monitoredWhenCompleted;
        QObject watch;
        connect(q.get(), &Notifier::changed, &watch, [&] {
            const TransferItemsInfo &info = q->value();
            if (!monitoredWhenCompleted && info.totalCompleteCount == 1)
                monitoredWhenCompleted = s->monitor.isRegistered(info.transferItems.at(0).jobid);
        });
        addAll({copyOf(QStringLiteral("one.txt"), 3, false, 0)});
        QTRY_COMPARE_WITH_TIMEOUT(q->value().totalCompleteCount, 1, 10000);
        QCOMPARE(monitoredWhenCompleted, std::optional<bool>(false));
        QVERIFY(q->value().transferItems.at(0).isSuccess);
        QCOMPARE(q->activeCount(), 0);
    }

    // A copy whose job ends with an error, and one that never gets a job, end completed
    // and failed; the others are not held up.
    void failedCopiesEndAsFailures()
    {
        startDaemon();
        d->writeFile(QStringLiteral("left/ok.txt"), "fine");
        const TransferItem ok = copyOf(QStringLiteral("ok.txt"), 4, false, 0);
        const TransferItem missing = copyOf(QStringLiteral("gone.txt"), 7, false, 1);
        addAll({ok, missing});
        QTRY_COMPARE_WITH_TIMEOUT(q->value().totalCompleteCount, 2, 10000);
        QCOMPARE(q->value().totalErrorCount, 1);
        QVERIFY(q->value().transferItems.at(0).isSuccess);
        QVERIFY(!q->value().transferItems.at(1).isSuccess);
        QVERIFY(q->value().transferItems.at(1).jobid > 0);
        QVERIFY(QFileInfo::exists(disk(QStringLiteral("right/ok.txt"))));

        // With the daemon gone the start itself fails: the copy must not wait forever.
        q->clearTransferItems();
        QCOMPARE(q->value().totalCount, 0);
        d->stop();
        addAll({copyOf(QStringLiteral("ok.txt"), 4, false, 0)});
        QCOMPARE(q->value().totalCount, 1);
        QCOMPARE(q->value().totalCompleteCount, 1);
        QCOMPARE(q->value().totalErrorCount, 1);
        QCOMPARE(q->value().transferItems.at(0).jobid, 0);
        QCOMPARE(q->activeCount(), 0);
    }

    // A plan of 30,000 copies is queued in linear time (adding one no longer copies the
    // whole list). The first start waits on a slow answer meanwhile, so what is timed is
    // the queueing; a cancel then ends them all.
    void largePlanIsQueuedInLinearTime()
    {
        startDaemon();
        CannedServer c;
        QVERIFY(c.listen());
        c.setReply(QStringLiteral("/operations/copyfile"), {.body = "{\"jobid\":77}", .delayMs = 1000});
        c.setReply(QStringLiteral("/job/status"),
                   {200, "{\"id\":77,\"finished\":true,\"success\":false,\"error\":\"stopped\"}"});
        c.setDefaultReply({200, "{}"});
        session->select(c.url());
        QList<TransferItem> plan;
        for (int i = 0; i < 30000; ++i)
            plan << copyOf(QStringLiteral("f%1").arg(i), 1, false, i);
        // In this thread's processor time: the work of queuing, not a loaded machine's waits.
        const qint64 before = test::threadCpuMs();
        std::vector<QCoro::Task<void>> adds;
        adds.reserve(size_t(plan.size()));
        for (const TransferItem &copy : std::as_const(plan))
            adds.push_back(q->addTransferItem({}, copy));
        const qint64 ms = test::threadCpuMs() - before;
        QCOMPARE(q->value().totalCount, 30000);
        QCOMPARE(q->value().totalSize, 30000);
        QCOMPARE(q->waitingCount(), 29999);
        QCoro::waitFor(q->cancelTransferring());
        for (auto &a : adds)
            QCoro::waitFor(std::move(a));
        QCOMPARE(q->value().totalCompleteCount, 30000);
        QCOMPARE(q->value().totalErrorCount, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(s->monitor.runningLoops(), 0, 5000);
        QVERIFY2(ms < 2000, qPrintable(QString::number(ms)));
    }

    void cancel_data()
    {
        QTest::addColumn<bool>("whileRunning");
        QTest::newRow("four running, two waiting") << true;
        QTest::newRow("while the first start is under way") << false;
    }
    // Cancelling stops every started job and marks every unfinished copy failed; the
    // stopped jobs end as failures and nothing further starts.
    void cancel()
    {
        QFETCH(bool, whileRunning);
        startDaemon({QStringLiteral("--bwlimit"), QStringLiteral("20K")});
        QList<TransferItem> items;
        for (int i = 0; i < 6; ++i) {
            const QString name = QStringLiteral("big%1.bin").arg(i);
            d->writeFile(QStringLiteral("left/") + name, QByteArray(400 * 1024, 'x'));
            items << copyOf(name, 400 * 1024, false, i);
        }
        QSignalSpy finished(&s->monitor, &JobStatusNotifier::jobFinished);
        int jobs = 0;
        if (whileRunning) {
            addAll(items);
            QCOMPARE(q->activeCount(), 4);
            // Live progress reaches the totals while the copies run.
            QTRY_VERIFY_WITH_TIMEOUT(q->value().totalReceivedSize > 0, 10000);
            QCOMPARE(q->value().totalCompleteCount, 0);
            jobs = 4;
            QCoro::waitFor(q->cancelTransferring());
        } else {
            // The daemon is stopped while the copies are queued and cancelled, so the
            // first start is still under way then (a quick answer would otherwise end it
            // before the cancel, and a second copy would start).
            std::optional<StoppedProcess> stopped(std::in_place, d->pid());
            QVERIFY(stopped->stopped());
            std::vector<QCoro::Task<void>> adds;
            for (const TransferItem &t : items)
                adds.push_back(q->addTransferItem(&s->log, t));
            QCoro::waitFor(q->cancelTransferring());
            stopped.reset();
            for (auto &a : adds)
                QCoro::waitFor(std::move(a));
            jobs = 1; // the copy whose start was under way is stopped once it has its job
        }
        const TransferItemsInfo info = q->value();
        QCOMPARE(info.totalCount, 6);
        QCOMPARE(info.totalCompleteCount, 6);
        QCOMPARE(info.totalErrorCount, 6);
        QCOMPARE(q->waitingCount(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), jobs, 10000);
        for (const auto &args : finished)
            QVERIFY(!args.at(1).value<JobStatus>().success().value_or(true));
        // Nothing started after the cancel, and the ended watch loops changed nothing: a
        // wait past one poll (a second), with nothing to wait for.
        QTest::qWait(1200);
        QCOMPARE(finished.count(), jobs);
        QCOMPARE(q->value().totalErrorCount, 6);
        QCOMPARE(q->value().totalCompleteCount, 6);
        QVERIFY(!QFileInfo(disk(QStringLiteral("right/big5.bin"))).exists());
    }
};

VANTREL_TEST_CORE_MAIN(TestCompareTransferQueue)
#include "tst_compare_transfer_queue.moc"
