#include "core/jobs/job_stats_by_job_id_notifier.h"

#include "core/engine/api.h"
#include "core/jobs/job_group_registry.h"
#include "core/jobs/run_stats.h"

#include <QPointer>

namespace vantrel {

QCoro::Task<void> JobStatsByJobIdNotifier::fetchJobStatusById(RunKey run)
{
    QPointer<JobStatsByJobIdNotifier> self(this);
    const bool hadRow = m_active.contains(run);
    const StatsItem stats = co_await RunStats::of(run);
    if (!self)
        co_return;
    // Rows change only in the step below, between two waits of the event loop, and the
    // active set is tested there: a fetch that returns after the job was dropped does not
    // bring its row back, and a daemon that never answers holds nothing up.
    if (hadRow && m_active.contains(run)) {
        JobStatsItemJobId row{run.job, stats, true, run.daemon};
        QList<JobStatsItemJobId> next = m_rows;
        auto it = std::find_if(next.begin(), next.end(), [run](const JobStatsItemJobId &r) { return r.run() == run; });
        if (it != next.end()) {
            row.expanded = it->expanded;
            *it = std::move(row);
        } else {
            next.append(std::move(row));
        }
        publish(std::move(next));
    }
    if (auto *registry = ServiceSlot<JobGroupRegistry>::tryGet())
        registry->updateFromStats(run, stats);
}

QCoro::Task<void> JobStatsByJobIdNotifier::removeFetchJobStatusById(RunKey run)
{
    m_active.remove(run);
    QList<JobStatsItemJobId> next = m_rows;
    next.removeIf([run](const JobStatsItemJobId &r) { return r.run() == run; });
    publish(std::move(next));
    co_return;
}

void JobStatsByJobIdNotifier::toggleExpand(RunKey run)
{
    QList<JobStatsItemJobId> next = m_rows;
    for (JobStatsItemJobId &r : next)
        if (r.run() == run)
            r.expanded = !r.expanded;
    publish(std::move(next));
}

void JobStatsByJobIdNotifier::publish(QList<JobStatsItemJobId> rows)
{
    m_rows = std::move(rows);
    notify();
}

} // namespace vantrel
