// A run's figures are its own across a replacement of the embedded daemon: a run cut
// short keeps what had arrived on its own daemon, and the next daemon's job that gets the
// same job id (a new daemon numbers its jobs from 1 again) never shows in the old run's
// history row, Completed row or live row.
#include "core/engine/api.h"
#include "core/engine/embedded_rclone_manager.h"
#include "core/jobs/core_transferred_notifier.h"
#include "core/jobs/history.h"
#include "core/jobs/job.h"
#include "core/jobs/job_config.h"
#include "core/jobs/job_group_registry.h"
#include "core/jobs/job_runner.h"
#include "core/jobs/job_state_log.h"
#include "core/jobs/job_stats_by_job_id_notifier.h"
#include "core/jobs/job_status_notifier.h"
#include "core/jobs/transfer_rows.h"
#include "core/services/services.h"
#include "core/settings/preference_store.h"
#include "core/settings/settings_state.h"
#include "support/process_probe.h"
#include "support/temp_prefs.h"
#include "support/test_env.h"
#include "support/waits.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using namespace vantrel;
using namespace std::chrono_literals;

namespace {

constexpr int kFileSize = 4096;

void writeFiles(const QString &folder, int count)
{
    QDir().mkpath(folder);
    for (int i = 0; i < count; ++i) {
        QFile f(folder + QStringLiteral("/f%1.bin").arg(i, 4, 10, QLatin1Char('0')));
        if (f.open(QIODevice::WriteOnly))
            f.write(QByteArray(kFileSize, 'x'));
    }
}

// The files that arrived whole, and all the bytes written.
std::pair<qint64, qint64> arrived(const QString &folder)
{
    qint64 whole = 0;
    qint64 bytes = 0;
    for (const QFileInfo &f : QDir(folder).entryInfoList(QDir::Files)) {
        whole += f.size() == kFileSize ? 1 : 0;
        bytes += f.size();
    }
    return {whole, bytes};
}

Job storedSync(const QString &title, const QString &src, const QString &dst)
{
    Job job;
    job.setTitle(title).setType(Job::kTypeSync).setSrcRemote(QStringLiteral("/")).setSrcPath(src.mid(1))
        .setDstRemote(QStringLiteral("/")).setDstPath(dst.mid(1)).setConfigJson(QString::fromUtf8(JobConfig::newJob().toJson())).setIsChildJob(false);
    job.setId(QCoro::waitFor(Job::insert(job)).value);
    return job;
}

// The id rclone gives the next call on the daemon in use, after asking for an async no-op.
QCoro::Task<qint64> nextJobIdAfterNoop()
{
    const RcRequest noop{.path = QStringLiteral("rc/noop"), .params = OrderedJson{{QStringLiteral("_async"), true}}};
    const RcReply r = co_await API::request(noop);
    co_return r.ok() ? qint64(r.json.value(QStringLiteral("jobid")).toInteger(-1)) + 1 : -1;
}

// Asks the daemon in use for no-ops until its next job gets id `id`; false when it is past.
bool advanceJobIdsTo(qint64 id)
{
    for (int i = 0; i < 200; ++i) {
        const qint64 next = QCoro::waitFor(nextJobIdAfterNoop());
        if (next == id)
            return true;
        if (next < 0 || next > id)
            return false;
    }
    return false;
}

std::optional<History> historyOf(qint64 id) { return QCoro::waitFor(History::getHistory(id)).value; }

// The Completed table's job row of that run: its daemon's number and job id.
const TransferredJobContent *completedRowOf(const CompletedRows &rows, RunKey run)
{
    for (const TransferredJobContent &r : rows.rows())
        if (!r.isChild && r.jobId == run.job && r.daemon == run.daemon)
            return &r;
    return nullptr;
}

} // namespace

class TestRunFigures : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cutShortRunKeepsItsOwnFigures_data()
    {
        QTest::addColumn<bool>("killed");
        QTest::newRow("daemon restarted from Settings") << false;
        QTest::newRow("daemon killed") << true;
    }

    void cutShortRunKeepsItsOwnFigures()
    {
        QFETCH(bool, killed);
        test::TempPrefs tp;
        ServicesConfig config;
        config.preferencesPath = tp.path();
        config.documentsFolder = tp.folder();
        config.useFakeCredentials = true;
        config.embeddedRcloneBasePort = test::freePortBlock(6);
        Services services(config);
        test::DaemonGuard guard;
        auto &prefs = PreferenceStore::instance();
        auto &manager = EmbeddedRcloneManager::instance();
        auto &registry = JobGroupRegistry::instance();
        auto &monitoring = JobStatusNotifier::instance();
        // About 50 files a second: the cut comes after many files and long before the last.
        prefs.setString(SettingsKeys::rcloneGlobalFlags, QStringLiteral("--bwlimit=200k --transfers=2"));
        manager.setWatch(50, 3, 50);
        QVERIFY(QCoro::waitFor(initEmbeddedRclone(&prefs, tp.folder())));
        guard.pids << manager.processId();
        monitoring.setPollInterval(100ms);

        QTemporaryDir dir;
        writeFiles(dir.filePath(QStringLiteral("big")), 600);
        writeFiles(dir.filePath(QStringLiteral("small")), 200);
        const Job big = storedSync(QStringLiteral("Big"), dir.filePath(QStringLiteral("big")),
                                   dir.filePath(QStringLiteral("big-out")));
        const Job small = storedSync(QStringLiteral("Small"), dir.filePath(QStringLiteral("small")),
                                     dir.filePath(QStringLiteral("small-out")));
        auto *log = ServiceSlot<JobStateLogNotifier>::tryGet();
        CompletedRows completed(completedSource(CoreTransferredNotifier::instance()), registry);
        TransferringRows live(liveStatsSource(JobStatsByJobIdNotifier::instance()), registry, nullptr, 0);

        // Job ids past those the next daemon's start takes; a run's start calls rclone the
        // same way on both daemons, so from the same id on both get the same job id.
        QVERIFY(advanceJobIdsTo(60));
        const RunStart first = QCoro::waitFor(JobRunner::runSync(big, log));
        QVERIFY2(first.started, qPrintable(first.error));
        const RunKey firstRun = RunKey::onCurrent(first.rcloneJobId);
        const std::shared_ptr<JobGroupInfo> record = registry.getJobGroupInfo(JobGroupRegistry::keyFor(firstRun));
        QVERIFY(record);
        QTRY_VERIFY_WITH_TIMEOUT(record->transfers >= 60, 30000);

        if (killed) {
            QSignalSpy restored(&manager, &EmbeddedRcloneManager::daemonRestored);
            QCOMPARE(::kill(pid_t(manager.processId()), SIGKILL), 0);
            QVERIFY(restored.wait(20000));
        } else {
            QVERIFY(QCoro::waitFor(manager.restart(manager.lastSettings())));
        }
        guard.pids << manager.processId();
        QTRY_VERIFY_WITH_TIMEOUT(!monitoring.isRegistered(first.rcloneJobId) && monitoring.registeredRuns().isEmpty(),
                                 20000);
        QTRY_VERIFY_WITH_TIMEOUT(historyOf(first.historyId) && historyOf(first.historyId)->status() == History::kError,
                                 20000);

        // The cut-short run: what had arrived on its own daemon, not zeros from the next
        // one, nor the queued total.
        const auto [whole, written] = arrived(dir.filePath(QStringLiteral("big-out")));
        const History cut = *historyOf(first.historyId);
        QVERIFY2(cut.numFiles() >= 60 && cut.numFiles() <= whole,
                 qPrintable(QStringLiteral("%1 files recorded, %2 arrived").arg(cut.numFiles()).arg(whole)));
        // rclone counts a file's bytes as it reads them, a little before they are written.
        QVERIFY2(cut.numBytes() >= 60 * kFileSize && cut.numBytes() <= written + 256 * 1024,
                 qPrintable(QStringLiteral("%1 bytes recorded, %2 written").arg(cut.numBytes()).arg(written)));
        QVERIFY(whole < 600);
        const TransferredJobContent *cutRow = completedRowOf(completed, firstRun);
        QVERIFY(cutRow);
        QCOMPARE(cutRow->statusText(), QStringLiteral("Cut short: rclone stopped during the run"));
        QCOMPARE(cutRow->groupBytes, cut.numBytes());
        QCOMPARE(cutRow->filesDone, cut.numFiles());
        QCOMPARE(cutRow->filesTotal, record->totalTransfers);
        QCOMPARE(live.count(), 0);

        // The next daemon's run under the same job id has rows and figures of its own.
        QVERIFY(test::waitForRequestsToEnd());
        QVERIFY(advanceJobIdsTo(60));
        const RunStart second = QCoro::waitFor(JobRunner::runSync(small, log));
        QVERIFY2(second.started, qPrintable(second.error));
        QCOMPARE(second.rcloneJobId, first.rcloneJobId);
        const RunKey secondRun = RunKey::onCurrent(second.rcloneJobId);
        QVERIFY(secondRun.daemon != firstRun.daemon);
        QTRY_VERIFY_WITH_TIMEOUT(live.count() > 0, 10000);
        for (const JobStatsItemContent &row : live.rows()) {
            QCOMPARE(row.daemon, secondRun.daemon);
            QVERIFY(row.sizeBytes <= 200 * kFileSize);
        }
        QTRY_VERIFY_WITH_TIMEOUT(historyOf(second.historyId)
                                     && historyOf(second.historyId)->status() == History::kCompleted,
                                 30000);
        QCOMPARE(historyOf(second.historyId)->numFiles(), 200);
        QCOMPARE(historyOf(second.historyId)->numBytes(), 200 * kFileSize);
        QTRY_VERIFY(completedRowOf(completed, secondRun));
        QTRY_COMPARE(completedRowOf(completed, secondRun)->getFiles(), QStringLiteral("200/200"));
        QCOMPARE(completedRowOf(completed, secondRun)->statusText(), QStringLiteral("Success"));
        // The old rows and history row are as the cut left them.
        const History cutAfter = *historyOf(first.historyId);
        QCOMPARE(cutAfter.numFiles(), cut.numFiles());
        QCOMPARE(cutAfter.numBytes(), cut.numBytes());
        QVERIFY(completedRowOf(completed, firstRun));
        QCOMPARE(completedRowOf(completed, firstRun)->filesDone, cut.numFiles());
        QCOMPARE(completedRowOf(completed, firstRun)->statusText(),
                 QStringLiteral("Cut short: rclone stopped during the run"));
        QVERIFY(test::waitForRequestsToEnd());
        QCoro::waitFor(manager.kill());
    }
};

VANTREL_TEST_CORE_MAIN(TestRunFigures)
#include "tst_run_figures.moc"
