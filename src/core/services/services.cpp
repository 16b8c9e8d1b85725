#include "core/services/services.h"

#include "core/common/alert_notifier.h"
#include "core/common/app_log.h"
#include "core/common/service_slot.h"
#include "core/engine/connection_controller.h"
#include "core/engine/daemon_instance.h"
#include "core/compare/compare_retrieving_notifier.h"
#include "core/compare/transfer_items_notifier.h"
#include "core/engine/core_stat_job_manager.h"
#include "core/engine/fetch_remote_list.h"
#include "core/engine/rclone_paths.h"
#include "core/jobs/core_transferred_notifier.h"
#include "core/jobs/job.h"
#include "core/jobs/job_database.h"
#include "core/jobs/job_group_registry.h"
#include "core/jobs/job_state_log.h"
#include "core/jobs/job_stats_by_job_id_notifier.h"
#include "core/jobs/job_status_notifier.h"
#include "core/jobs/job_runner.h"
#include "core/jobs/run_stats.h"
#include "core/jobs/two_way_run.h"
#include "core/jobs/task_scheduler.h"
#include "core/l10n/app_localizations_notifier.h"
#include "core/platform/allocator.h"
#include "core/remotes/mount_controller.h"
#include "core/remotes/mount_marks.h"
#include "core/remotes/new_remote_controller.h"
#include "core/engine/daemon_health.h"
#include "core/engine/embedded_rclone_manager.h"
#include "core/explorer/copy_cut_paste_state.h"
#include "core/explorer/cut_copy_paste.h"
#include "core/explorer/drag_target.h"
#include "core/explorer/explorer_panel_state.h"
#include "core/l10n/app_localizations.h"
#include "core/settings/keychain_credential_store.h"
#include "core/settings/memory_credential_store.h"
#include "core/settings/preferences.h"
#include "core/settings/settings_controller.h"
#include "core/shell/key_state.h"
#include "core/shell/web_addresses.h"
#include "core/usage/usage_data_collector.h"

#include <QCoreApplication>
#include <QCoroTimer>
#include <QDeadlineTimer>
#include <QDir>
#include <QStandardPaths>

namespace vantrel {

// Members are declared in dependency order: C++ destroys them in reverse.
struct Services::Members {
    explicit Members(const ServicesConfig &c) : config(c)
    {
        embeddedRclone.setBasePort(config.embeddedRcloneBasePort);
    }
    const ServicesConfig &config;

    // --- common: app log, temporary folder, window id and key, brightness; the alert.
    // First, so that every service can log until its very end. It takes over the lines
    // main logged before Services existed.
    AppState appState;
    ServiceRegistration<AppState> appStateSlot{&appState};
    AlertNotifier alert;
    ServiceRegistration<AlertNotifier> alertSlot{&alert};

    // --- l10n: the catalogue in force (the settings store sets the language)
    AppLocalizationsNotifier localizations;
    ServiceRegistration<AppLocalizationsNotifier> localizationsSlot{&localizations};

    // --- settings: preference store, credential store, settings store; usage events
    PreferenceStore preferences{config.preferencesPath};
    ServiceRegistration<PreferenceStore> preferencesSlot{&preferences};
    std::unique_ptr<CredentialStore> credentials = makeCredentialStore(config);
    ServiceRegistration<CredentialStore> credentialsSlot{credentials.get()};
    UsageDataCollector usage{installationId(preferences)};
    ServiceRegistration<UsageDataCollector> usageSlot{&usage};
    SettingsController settings{&preferences, defaultRcloneLogFolder()};
    ServiceRegistration<SettingsController> settingsSlot{&settings};

    // --- engine: connections, embedded daemon, remote list
    DaemonInstance daemonInstance;
    ServiceRegistration<DaemonInstance> daemonInstanceSlot{&daemonInstance};
    ConnectionController connections{credentials.get()};
    ServiceRegistration<ConnectionController> connectionsSlot{&connections};
    CoreStatJobManager coreStatJobManager;
    ServiceRegistration<CoreStatJobManager> coreStatJobManagerSlot{&coreStatJobManager};
    SyncItemsInfo syncItemsInfo;
    ServiceRegistration<SyncItemsInfo> syncItemsInfoSlot{&syncItemsInfo};
    // The registry reloads it on every change of connection: co_await remoteList.init().
    FetchRemoteList remoteList;
    ServiceRegistration<FetchRemoteList> remoteListSlot{&remoteList};
    DaemonHealthWatch daemonHealth;
    ServiceRegistration<DaemonHealthWatch> daemonHealthSlot{&daemonHealth};
    EmbeddedRcloneManager embeddedRclone{credentials.get()};
    ServiceRegistration<EmbeddedRcloneManager> embeddedRcloneSlot{&embeddedRclone};
    // The subsystems above the registry hook into connection changes through
    // connections.hooks() (remote list, backend catalogue, mount options, scheduler,
    // job store) once they are built below.

    static std::unique_ptr<CredentialStore> makeCredentialStore(const ServicesConfig &c)
    {
        if (c.useFakeCredentials)
            return std::make_unique<MemoryCredentialStore>();
        return std::make_unique<KeychainCredentialStore>(c.credentialService);
    }
    // The same for every window and run of this installation.
    static QString installationId(PreferenceStore &prefs)
    {
        QString id = Prefs::installationId.get(prefs);
        if (id.size() != 8) {
            id = UsageDataCollector::makeIdentifier();
            Prefs::installationId.set(prefs, id);
        }
        return id;
    }
    static QString defaultRcloneLogFolder() { return getDefaultLogFolderPath(); }

    // --- jobs: operation log, monitoring, job store, scheduler
    JobDatabase jobDatabase{config.documentsFolder};
    ServiceRegistration<JobDatabase> jobDatabaseSlot{&jobDatabase};
    // Operation log (the window's view reference for rc calls) and job monitoring.
    JobStateLogNotifier jobStateLog;
    ServiceRegistration<JobStateLogNotifier> jobStateLogSlot{&jobStateLog};
    JobGroupRegistry jobGroups;
    ServiceRegistration<JobGroupRegistry> jobGroupsSlot{&jobGroups};
    JobStatsByJobIdNotifier jobStats;
    ServiceRegistration<JobStatsByJobIdNotifier> jobStatsSlot{&jobStats};
    CoreTransferredNotifier coreTransferred;
    ServiceRegistration<CoreTransferredNotifier> coreTransferredSlot{&coreTransferred};
    JobStatusNotifier jobStatus;
    ServiceRegistration<JobStatusNotifier> jobStatusSlot{&jobStatus};
    TaskScheduler taskScheduler;
    ServiceRegistration<TaskScheduler> taskSchedulerSlot{&taskScheduler};
    bool jobsWired = wireJobs();

    JobRunner::Options runnerOptions;
    ServiceRegistration<JobRunner::Options> runnerOptionsSlot{&runnerOptions};
    TwoWayRun::Options twoWayOptions;
    ServiceRegistration<TwoWayRun::Options> twoWayOptionsSlot{&twoWayOptions};
    RunStats::Published runStats;
    ServiceRegistration<RunStats::Published> runStatsSlot{&runStats};
    bool runnerWired = wireRunner();

    // --- remotes / explorer / compare
    CutCopyPaste clipboard;
    ServiceRegistration<CutCopyPaste> clipboardSlot{&clipboard};
    CopyCutPasteStateNotifier copyCutPasteState;
    ServiceRegistration<CopyCutPasteStateNotifier> copyCutPasteStateSlot{&copyCutPasteState};
    DragTargetNotifier dragTarget;
    ServiceRegistration<DragTargetNotifier> dragTargetSlot{&dragTarget};
    ExplorerPanelKeys explorerPanels;
    ServiceRegistration<ExplorerPanelKeys> explorerPanelsSlot{&explorerPanels};
    struct AllocatorTuning {
        AllocatorTuning() { tuneAllocatorForLargeAnswers(); } // large listings
    } allocatorTuning;
    // Both reload on every change of connection: co_await ....init().
    NewRemoteController newRemote;
    ServiceRegistration<NewRemoteController> newRemoteSlot{&newRemote};
    MountController mounts;
    ServiceRegistration<MountController> mountsSlot{&mounts};
    MountMarks mountMarks;
    ServiceRegistration<MountMarks> mountMarksSlot{&mountMarks};
    CompareRetrievingNotifier compareRetrieving;
    ServiceRegistration<CompareRetrievingNotifier> compareRetrievingSlot{&compareRetrieving};
    // The compare copies of every dialog; follows the live job statistics.
    TransferItemsNotifier transferItems{&jobStats, &jobStatus};
    ServiceRegistration<TransferItemsNotifier> transferItemsSlot{&transferItems};
    bool connectionsWired = wireConnections();

    // --- shell: usage data, window messaging, key state
    CtrlKeyDownNotifier ctrlKey;
    ServiceRegistration<CtrlKeyDownNotifier> ctrlKeySlot{&ctrlKey};
    ShiftKeyDownNotifier shiftKey;
    ServiceRegistration<ShiftKeyDownNotifier> shiftKeySlot{&shiftKey};
    WebAddresses webAddresses = WebAddresses::fromPreferences(preferences);
    bool shellWired = wireShell();

private:
    // What the registry starts on every change of connection, and the job store's part
    // in renaming and removing a connection.
    bool wireConnections()
    {
        auto &h = connections.hooks();
        h.reloadRemoteList = [this] { remoteList.init(); };
        h.reloadBackendCatalogue = [this] { newRemote.init(); };
        h.reloadMountOptions = [this] { mounts.init(); };
        h.renameConnectionJobs = &renameConnectionJobs;
        h.deleteConnectionJobs = &deleteConnectionJobs;
        // A lost embedded daemon: its jobs are closed before a new one numbers its jobs
        // from 1 again.
        embeddedRclone.setLossHandler([this] { return closeJobsOfLostDaemon(&jobStatus, &jobStats, &jobGroups); });
        return true;
    }
    // The jobs of the lost daemon end as cut short at their next poll (their history rows
    // say "error", with the last figures they had); what is left after that is dropped
    // from monitoring, and the job groups are closed.
    static QCoro::Task<> closeJobsOfLostDaemon(JobStatusNotifier *status, JobStatsByJobIdNotifier *stats,
                                               JobGroupRegistry *groups)
    {
        QDeadlineTimer deadline(10000);
        while (!status->registeredJobIds().isEmpty() && !deadline.hasExpired())
            co_await QCoro::sleepFor(std::chrono::milliseconds(100));
        for (const RunKey &run : status->registeredRuns())
            co_await status->removeJobStatusFetch(run);
        QList<RunKey> rows;
        for (const auto &row : stats->value())
            rows << row.run();
        for (const RunKey &run : rows)
            co_await stats->removeFetchJobStatusById(run);
        groups->closeAll();
    }
    static QCoro::Task<QString> renameConnectionJobs(QString oldName, QString newName)
    {
        const DbStatus status = co_await Job::updateConnectionName(oldName, newName);
        co_return status.error;
    }
    static QCoro::Task<QString> deleteConnectionJobs(QString name)
    {
        const DbStatus status = co_await Job::deleteJobByConnectionName(name);
        co_return status.error;
    }

    bool wireShell()
    {
        // Usage data goes to the maker's web service only when its address is set.
        usage.setServiceUrl(webAddresses.webService);
        // A settings file that could not be read as written: the user hears of the copy
        // once, in the language of the settings.
        preferences.setUnreadableHandler([this](const QString &copy) {
            alert.showAlert(AppLocalizations::of().preferencesUnreadable(preferences.path(), copy));
        });
        return true;
    }
    bool wireRunner()
    {
        // Whether sync runs show in the jobs area: the user's setting, read at each start.
        JobRunner::setShowSyncJobs([this] { return Prefs::showSyncJobs.get(preferences); });
        return true;
    }
    bool wireJobs()
    {
        // A change of the current connection schedules that connection's jobs.
        taskScheduler.watchConnections(&connections);
        // A due job starts like a run by hand (unless it still runs); monitoring follows it
        // even before a view exists, and the window's operation log gets its entries.
        taskScheduler.setRunJob([this](const Job &job) { JobRunner::runSyncUnlessRunning(job, &jobStateLog); });
        return true;
    }
};

namespace {
Services *g_services = nullptr;
}

Services::Services(ServicesConfig config) : m_config(std::move(config)), m(std::make_unique<Members>(m_config))
{
    g_services = this;
}

Services::~Services()
{
    m.reset();
    if (g_services == this)
        g_services = nullptr;
}

Services &Services::instance()
{
    Q_ASSERT(g_services);
    return *g_services;
}

Services *Services::tryInstance() { return g_services; }

ServicesConfig Services::defaultConfig()
{
    ServicesConfig c;
    const QString configDir = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    QDir().mkpath(configDir);
    c.preferencesPath = configDir + QStringLiteral("/vantrel.ini");
    c.documentsFolder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return c;
}

} // namespace vantrel
