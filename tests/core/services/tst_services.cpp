/*
 * Runs three scenarios, each on a Services built over temporary preferences: what a second
 * Services inherits, whether a sync run shows in the live rows, and what remains of a job when its
 * embedded daemon is killed. Services comes before any instance() or provider call that depends on
 * it and outlives them; the first test alone sets state earlier, on purpose. The other two drive
 * real rclone processes under a bandwidth limit, so that the job is still running when it is
 * examined, and let the event loop bring in polled state before checking it.
 */
#include "core/common/alert_notifier.h"
#include "core/common/app_log.h"
#include "core/explorer/copy_cut_paste_state.h"
#include "core/explorer/cut_copy_paste.h"
#include "core/engine/api.h"
#include "core/engine/embedded_rclone_manager.h"
#include "core/jobs/history.h"
#include "core/jobs/job.h"
#include "core/jobs/job_config.h"
#include "core/jobs/job_group_registry.h"
#include "core/jobs/job_runner.h"
#include "core/jobs/job_state_log.h"
#include "core/jobs/job_stats_by_job_id_notifier.h"
#include "core/jobs/job_status_notifier.h"
#include "core/jobs/transfer_rows.h"
#include "core/settings/settings_controller.h"
#include "core/services/services.h"
#include "core/settings/preference_store.h"
#include "core/settings/settings_state.h"
#include "core/shell/comm_port.h"
#include "core/shell/key_state.h"
#include "support/process_probe.h"
#include "support/rc_session.h"
#include "support/rclone_daemon.h"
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

// The state of a window process lives in its Services: a second Services starts clean.
class TestServices : public QObject {
    Q_OBJECT

    static ServicesConfig configIn(const test::TempPrefs &tp)
    {
        // Both paths lie in the TempPrefs, so it has to outlive the Services made from this; the
        // tests declare it first for that reason.
        ServicesConfig c;
        c.preferencesPath = tp.path();
        c.documentsFolder = tp.folder();
        c.useFakeCredentials = true;
        return c;
    }

private Q_SLOTS:
    void freshServicesStartClean()
    {
        // What main records before its Services exists belongs to that Services.
        Global::setWindowId(7);
        Global::setCommClientAuthKey(QStringLiteral("k3y0f7h1s"));
        setCommPort(20001);
        // Logged before any Services of this test exists, to show that early messages are carried
        // into the first one and do not reach the second.
        appLogInfo(QStringLiteral("before services"));
        test::TempPrefs first;
        {
            // The inner block destroys this Services before the second is built, so the two never
            // exist side by side.
            Services services(configIn(first));
            QCOMPARE(Global::windowId(), 7);
            QCOMPARE(Global::commClientAuthKey(), QStringLiteral("k3y0f7h1s"));
            QCOMPARE(commPort(), 20001);
            QVERIFY(Global::logger().contains(QStringLiteral("before services")));
            QVERIFY(!Global::tempFolder().isEmpty());

            // From here to the end of the block each piece of state is moved off its starting
            // value; otherwise the checks on the second Services would pass even if nothing had
            // been reset.
            Global::setBrightness(Brightness::dark);
            CutCopyPaste::setItems({std::make_shared<FileItem>()}, true);
            globalAlertProvider().showAlert(QStringLiteral("boom"));
            copyCutPasteStateProvider().setCopyWaiting();
            ctrlKeyDownProvider().setValue(true);
            shiftKeyDownProvider().setValue(true);
        }
        // Separate preferences, so that nothing the first Services saved to its file can reach the
        // second.
        test::TempPrefs second;
        Services services(configIn(second));
        QCOMPARE(Global::windowId(), 0);
        // Only checked to differ from the first key, since the second Services may have one of its
        // own.
        QVERIFY(Global::commClientAuthKey() != QStringLiteral("k3y0f7h1s"));
        QCOMPARE(commPort(), kDefaultCommPort);
        QVERIFY(!Global::logger().contains(QStringLiteral("before services")));
        QCOMPARE(Global::brightness(), Brightness::light);
        QVERIFY(!CutCopyPaste::hasItems());
        QVERIFY(!CutCopyPaste::isCut());
        QVERIFY(!globalAlertProvider().value().show);
        QVERIFY(!copyCutPasteStateProvider().value().isCopyWaiting);
        QVERIFY(!isCtrlKeyDown());
        QVERIFY(!isShiftKeyDown());
    }

    void syncRunsFollowTheShowSyncJobsSetting_data()
    {
        QTest::addColumn<bool>("shown");
        QTest::newRow("shown") << true;
        QTest::newRow("hidden") << false;
    }
    // The settings dialog's "show sync jobs": a run started while it is off has no row in
    // the jobs area (its job group is not visible), one started while it is on has.
    void syncRunsFollowTheShowSyncJobsSetting()
    {
        QFETCH(bool, shown);
        test::TempPrefs tp;
        Services services(configIn(tp));
        // The four files of 64 KiB make 256 KiB, which at 20 KiB a second takes about 13 seconds,
        // so the run is still live while its rows are checked.
        test::RcloneDaemon daemon(test::RcloneDaemon::Options{.extraArgs = {QStringLiteral("--bwlimit"), QStringLiteral("20k")}});
        QVERIFY2(daemon.start(), qPrintable(daemon.errorString()));
        test::RcSession session;
        session.select(daemon.url(), daemon.user(), daemon.password(), true);
        for (int i = 0; i < 4; ++i)
            daemon.writeFile(QStringLiteral("src/f%1.bin").arg(i), QByteArray(64 * 1024, 'x'));
        // Has to come before the run starts, because the group's visibility follows the setting as
        // it was at the start.
        SettingsController::instance().updateShowSyncJobs(shown);

        Job job;
        JobConfig config = JobConfig::newJob();
        job.setTitle(QStringLiteral("Shown?")).setType(Job::kTypeSync).setSrcRemote(QStringLiteral("ali"))
            .setSrcPath(QStringLiteral("/src")).setDstRemote(QStringLiteral("ali")).setDstPath(QStringLiteral("/dst"))
            .setConfigJson(QString::fromUtf8(config.toJson())).setIsChildJob(false);
        job.setId(QCoro::waitFor(Job::insert(job)).value);
        auto *log = ServiceSlot<JobStateLogNotifier>::tryGet();
        const RunStart start = QCoro::waitFor(JobRunner::runSync(job, log));
        QVERIFY2(start.started, qPrintable(start.error));

        TransferringRows rows(liveStatsSource(JobStatsByJobIdNotifier::instance()), JobGroupRegistry::instance(), nullptr, 0);
        const auto info = JobGroupRegistry::instance().getJobGroupInfo(JobGroupRegistry::keyFor(start.rcloneJobId));
        QVERIFY(info);
        QCOMPARE(info->jobGroupVisible, shown);
        // Waits until figures for the run have come in. Without this, zero rows in the hidden case
        // could simply mean that nothing had arrived yet.
        QTRY_VERIFY(JobStatsByJobIdNotifier::instance().isActive(start.rcloneJobId)
                    && !JobStatsByJobIdNotifier::instance().value().isEmpty());
        if (shown) {
            QTRY_VERIFY(rows.count() > 0);
        } else {
            QTest::qWait(100); // nothing to wait for: a row would be in by now
            QCOMPARE(rows.count(), 0);
        }
        // Stops the copy instead of sitting out the bandwidth limit, then waits for monitoring and
        // open requests to end while the Services still exists.
        QVERIFY(QCoro::waitFor(JobRunner::stopByUser(start.rcloneJobId)));
        QTRY_VERIFY_WITH_TIMEOUT(JobStatusNotifier::instance().registeredJobIds().isEmpty(), 20000);
        QVERIFY(test::waitForRequestsToEnd());
    }

    // The embedded daemon killed under a running copy: by the time a new daemon answers
    // (it numbers its jobs from 1 again) the lost one's jobs have left monitoring and
    // their job groups are closed, so no key of the new daemon finds an old record.
    void lostDaemonClosesItsJobsBeforeTheNextStarts()
    {
        test::TempPrefs tp;
        ServicesConfig config = configIn(tp);
        config.embeddedRcloneBasePort = test::freePortBlock(6);
        Services services(config);
        test::DaemonGuard guard;
        auto &prefs = PreferenceStore::instance();
        auto &manager = EmbeddedRcloneManager::instance();
        auto &groups = JobGroupRegistry::instance();
        auto &monitoring = JobStatusNotifier::instance();
        // Stored before the daemon is started so that it starts with the limit. The 1 MiB written
        // below then needs about 51 seconds, longer than the 20 seconds allowed for the restart,
        // so the job cannot finish first.
        prefs.setString(SettingsKeys::rcloneGlobalFlags, QStringLiteral("--bwlimit=20k"));
        manager.setWatch(50, 3, 50);
        QVERIFY(QCoro::waitFor(initEmbeddedRclone(&prefs, tp.folder())));
        guard.pids << manager.processId();

        QTemporaryDir dir;
        QDir().mkpath(dir.filePath(QStringLiteral("src")));
        for (int i = 0; i < 4; ++i) {
            QFile f(dir.filePath(QStringLiteral("src/f%1.bin").arg(i)));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(256 * 1024, 'x'));
        }
        const int jobId = QCoro::waitFor(API::syncCopyJob(dir.filePath(QStringLiteral("src")),
                                                          dir.filePath(QStringLiteral("dst")), JobGroupType::copy, {}));
        // A failed start gives -1, which would make everything after this meaningless.
        QVERIFY(jobId > 0);
        monitoring.setPollInterval(std::chrono::milliseconds(100));
        QCoro::waitFor(monitoring.addJobStatusFetch({}, jobId, {}, QString(), JobGroupType::copy, QString()));
        // A shared hold on the record, so that it can still be examined after the registry has
        // dropped it.
        const auto held = groups.getJobGroupInfo(JobGroupRegistry::keyFor(jobId));
        QVERIFY(held && !held->finished);

        // -1 means the signal has not come yet; a real size is never negative, so the wait below
        // can test for zero or more.
        int groupsAtRestart = -1;
        qsizetype monitoredAtRestart = -1;
        // The sizes are taken inside the signal handler because the order is what matters: read
        // after the wait, they could also be zero thanks to a clean-up that came too late.
        connect(&manager, &EmbeddedRcloneManager::daemonRestored, this, [&] {
            groupsAtRestart = groups.size();
            monitoredAtRestart = monitoring.registeredJobIds().size();
        });
        // SIGKILL cannot be caught, so the daemon gets no chance to end its job or say goodbye.
        QCOMPARE(::kill(pid_t(manager.processId()), SIGKILL), 0);
        QTRY_VERIFY_WITH_TIMEOUT(groupsAtRestart >= 0, 20000);
        // processId now gives the replacement's process, which the guard must know as well as the
        // first.
        guard.pids << manager.processId();
        QCOMPARE(groupsAtRestart, 0);
        QCOMPARE(monitoredAtRestart, 0);
        QVERIFY(held->finished); // its holder keeps the closed record
        // The same key that found the record before the kill finds nothing now, although the test
        // still holds the record itself.
        QVERIFY(!groups.getJobGroupInfo(JobGroupRegistry::keyFor(jobId)));
        QCoro::waitFor(manager.kill());
    }
};

VANTREL_TEST_CORE_MAIN(TestServices)
#include "tst_services.moc"
