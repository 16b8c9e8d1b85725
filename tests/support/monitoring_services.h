#pragma once

#include "core/common/service_slot.h"
#include "core/engine/core_stat_job_manager.h"
#include "core/engine/fetch_remote_list.h"
#include "core/jobs/core_transferred_notifier.h"
#include "core/jobs/job_group_registry.h"
#include "core/jobs/job_state_log.h"
#include "core/jobs/job_stats_by_job_id_notifier.h"
#include "core/jobs/job_status_notifier.h"
#include "support/waits.h"

#include <QTest>

namespace vantrel::test {

// The job-monitoring services of one window process, registered for a test.
struct MonitoringServices {
    JobGroupRegistry registry;
    CoreStatJobManager statJobs;
    JobStatsByJobIdNotifier stats;
    CoreTransferredNotifier transferred;
    JobStatusNotifier monitor;
    FetchRemoteList remotes;
    JobStateLogNotifier log; // the view reference of the calls

    ServiceRegistration<JobGroupRegistry> r1{&registry};
    ServiceRegistration<CoreStatJobManager> r2{&statJobs};
    ServiceRegistration<JobStatsByJobIdNotifier> r3{&stats};
    ServiceRegistration<CoreTransferredNotifier> r4{&transferred};
    ServiceRegistration<JobStatusNotifier> r5{&monitor};
    ServiceRegistration<FetchRemoteList> r6{&remotes};

    // By default a pane that shows every folder is open, so every finished job's
    // folders are published.
    explicit MonitoringServices(std::chrono::milliseconds pollInterval = std::chrono::milliseconds(200),
                                bool paneOfEveryFolder = true)
    {
        monitor.setPollInterval(pollInterval);
        if (paneOfEveryFolder)
            monitor.addReader(&log, [](const QString &) { return true; });
    }
    // A finished job's last fetches run on by themselves: let them land while the
    // daemon or canned server is still there, so no request is left in flight at exit.
    ~MonitoringServices() { waitForRequestsToEnd(); }

    QStringList publishedPaths() const
    {
        QStringList out;
        for (const JobStatusItem &i : monitor.value())
            out << i.path;
        return out;
    }
};

} // namespace vantrel::test
