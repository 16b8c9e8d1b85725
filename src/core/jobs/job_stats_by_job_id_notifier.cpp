#include "core/jobs/job_stats_by_job_id_notifier.h"

#include "core/engine/api.h"
#include "core/jobs/job_group_registry.h"
#include "core/jobs/run_stats.h"

#include <QPointer>

namespace vantrel {

QCoro::Task<void> JobStatsByJobIdNotifier::fetchJobStatusById(qint64 jobId)
{
    if (!m_active.contains(jobId))
        co_return;
    QPointer<JobStatsByJobIdNotifier> self(this);
    const StatsItem stats = co_await RunStats::of(jobId);
    // Rows change only in the step below, between two waits of the event loop, and the
    // active set is tested there: a fetch that returns after the job was dropped does not
    // bring its row back, and a daemon that never answers holds nothing up.
    if (!self || !m_active.contains(jobId))
        co_return;
    JobStatsItemJobId row{jobId, stats, true};
    QList<JobStatsItemJobId> next = m_rows;
    auto it = std::find_if(next.begin(), next.end(), [jobId](const JobStatsItemJobId &r) { return r.jobId == jobId; });
    if (it != next.end()) {
        row.expanded = it->expanded;
        *it = std::move(row);
    } else {
        next.append(std::move(row));
    }
    publish(std::move(next));
    if (auto *registry = ServiceSlot<JobGroupRegistry>::tryGet())
        registry->updateFromStats(jobId, stats);
}

QCoro::Task<void> JobStatsByJobIdNotifier::removeFetchJobStatusById(qint64 jobId)
{
    m_active.remove(jobId);
    QList<JobStatsItemJobId> next = m_rows;
    next.removeIf([jobId](const JobStatsItemJobId &r) { return r.jobId == jobId; });
    publish(std::move(next));
    co_return;
}

void JobStatsByJobIdNotifier::toggleExpand(qint64 jobId)
{
    QList<JobStatsItemJobId> next = m_rows;
    for (JobStatsItemJobId &r : next)
        if (r.jobId == jobId)
            r.expanded = !r.expanded;
    publish(std::move(next));
}

void JobStatsByJobIdNotifier::publish(QList<JobStatsItemJobId> rows)
{
    m_rows = std::move(rows);
    notify();
}

} // namespace vantrel
