#include "services/services.h"

#include "common/service_slot.h"
#include "engine/connection_controller.h"
#include "compare/compare_retrieving_notifier.h"
#include "engine/core_stat_job_manager.h"
#include "engine/fetch_remote_list.h"
#include "engine/rclone_paths.h"
#include "jobs/core_transferred_notifier.h"
#include "jobs/job_database.h"
#include "jobs/job_group_registry.h"
#include "jobs/job_state_log.h"
#include "jobs/job_stats_by_job_id_notifier.h"
#include "jobs/job_status_notifier.h"
#include "jobs/job_runner.h"
#include "jobs/task_scheduler.h"
#include "l10n/app_localizations_notifier.h"
#include "platform/allocator.h"
#include "remotes/mount_controller.h"
#include "remotes/new_remote_controller.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

namespace vantrel {

// Members are declared in dependency order: C++ destroys them in reverse.
struct Services::Members {
    explicit Members(const ServicesConfig &c) : config(c) {}
    const ServicesConfig &config;

    // --- l10n: the catalogue in force (the settings store sets the language)
    AppLocalizationsNotifier localizations;
    ServiceRegistration<AppLocalizationsNotifier> localizationsSlot{&localizations};

    // --- settings: preference store, credential store, settings store

    // --- engine: connections, embedded daemon, remote list
    ConnectionController connections;
    ServiceRegistration<ConnectionController> connectionsSlot{&connections};
    CoreStatJobManager coreStatJobManager;
    ServiceRegistration<CoreStatJobManager> coreStatJobManagerSlot{&coreStatJobManager};
    SyncItemsInfo syncItemsInfo;
    ServiceRegistration<SyncItemsInfo> syncItemsInfoSlot{&syncItemsInfo};
    // The registry reloads it on every change of connection: co_await remoteList.init().
    FetchRemoteList remoteList;
    ServiceRegistration<FetchRemoteList> remoteListSlot{&remoteList};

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

    // --- remotes / explorer / compare
    struct AllocatorTuning {
        AllocatorTuning() { tuneAllocatorForLargeAnswers(); } // large listings
    } allocatorTuning;
    // Both reload on every change of connection: co_await ....init().
    NewRemoteController newRemote;
    ServiceRegistration<NewRemoteController> newRemoteSlot{&newRemote};
    MountController mounts;
    ServiceRegistration<MountController> mountsSlot{&mounts};
    CompareRetrievingNotifier compareRetrieving;
    ServiceRegistration<CompareRetrievingNotifier> compareRetrievingSlot{&compareRetrieving};

    // --- shell: usage data, window messaging

private:
    bool wireJobs()
    {
        // A change of the current connection schedules that connection's jobs.
        taskScheduler.watchConnections(&connections);
        // A due job starts like a run by hand; monitoring follows it even before a view
        // exists, and the window's operation log gets its entries.
        taskScheduler.setRunJob([this](const Job &job) { JobRunner::runSync(job, &jobStateLog); });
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
