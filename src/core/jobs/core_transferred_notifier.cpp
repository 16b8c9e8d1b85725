#include "core/jobs/core_transferred_notifier.h"

#include "core/common/app_log.h"
#include "core/engine/api.h"
#include "core/jobs/job_group_registry.h"

#include <QPointer>

namespace vantrel {

QCoro::Task<void> CoreTransferredNotifier::fetchTransferredByJob(RunKey run)
{
    QPointer<CoreTransferredNotifier> self(this);
    const qint64 jobId = run.job;
    appLogDebug(QStringLiteral("Fetching fetchTransferredByJob : jobId = ") + QString::number(jobId));
    // The record is taken first: a finished job's record may leave the registry meanwhile.
    auto *registry = ServiceSlot<JobGroupRegistry>::tryGet();
    auto info = registry ? registry->getJobGroupInfo(JobGroupRegistry::keyFor(run)) : nullptr;
    QList<TransferredItem> items;
    if (run.onCurrentDaemon())
        items = co_await API::fetchTransferredJob(jobId);
    if (!self)
        co_return;
    // A job that failed before it transferred anything (a source gone, overlapping
    // folders) still gets its row: the row tells the failure.
    const bool failedBare = items.isEmpty() && info && info->failure;
    if (items.isEmpty() && !failedBare)
        co_return;
    if (!info) {
        appLogDebug(QStringLiteral("Error fetch transferred by job %1: the job is not registered").arg(jobId));
        co_return;
    }
    TransferredJob row{jobId, std::move(items), std::move(info), false, run.daemon};
    QList<TransferredJob> next = m_jobs;
    // The same job: the same id and record (a new daemon numbers its jobs from 1 again).
    auto it = std::find_if(next.begin(), next.end(), [jobId, &row](const TransferredJob &j) {
        return j.jobId == jobId && j.jobGroupInfo == row.jobGroupInfo;
    });
    if (it != next.end()) {
        if (failedBare) {
            // The row is there already, with the files that landed before the end; only
            // its record changed (the failure), which the views read again when told.
            notify();
            co_return;
        }
        row.expanded = it->expanded;
        *it = std::move(row);
    } else {
        next.prepend(std::move(row));
    }
    publishTrimmed(std::move(next));
}

void CoreTransferredNotifier::publishTrimmed(QList<TransferredJob> next)
{
    QList<RunKey> dropped;
    while (next.size() > kMaxRows)
        dropped << next.takeLast().run();
    publish(std::move(next));
    // The rows are gone: their records too, unless another holder keeps them.
    if (auto *registry = ServiceSlot<JobGroupRegistry>::tryGet())
        for (const RunKey &gone : std::as_const(dropped))
            registry->release(JobGroupRegistry::keyFor(gone));
}

void CoreTransferredNotifier::removeTransferredItem(RunKey run, const JobGroupInfo *record)
{
    QList<TransferredJob> next = m_jobs;
    if (!next.removeIf([run, record](const TransferredJob &j) {
            return j.run() == run && j.jobGroupInfo.get() == record;
        }))
        return;
    publish(std::move(next));
    if (auto *registry = ServiceSlot<JobGroupRegistry>::tryGet())
        registry->release(JobGroupRegistry::keyFor(run));
}

void CoreTransferredNotifier::addUnstartedJob(std::shared_ptr<JobGroupInfo> record)
{
    QList<TransferredJob> next = m_jobs;
    next.prepend(TransferredJob{--m_lastUnstarted, {}, std::move(record), false});
    publishTrimmed(std::move(next));
}

int CoreTransferredNotifier::countErrorsForJob(qint64 jobId) const
{
    for (const TransferredJob &j : m_jobs) {
        if (j.jobId != jobId)
            continue;
        return int(std::count_if(j.transferredItems.begin(), j.transferredItems.end(),
                                 [](const TransferredItem &t) { return t.error && !t.error->isEmpty(); }));
    }
    return 0;
}

void CoreTransferredNotifier::toggleExpand(RunKey run)
{
    QList<TransferredJob> next = m_jobs;
    for (TransferredJob &j : next)
        if (j.run() == run)
            j.expanded = !j.expanded;
    publish(std::move(next));
}

void CoreTransferredNotifier::clear()
{
    QList<RunKey> gone;
    for (const TransferredJob &j : std::as_const(m_jobs))
        gone << j.run();
    publish({}); // the rows let go of their records here
    if (auto *registry = ServiceSlot<JobGroupRegistry>::tryGet())
        for (const RunKey &run : std::as_const(gone))
            registry->release(JobGroupRegistry::keyFor(run));
}

void CoreTransferredNotifier::publish(QList<TransferredJob> jobs)
{
    m_jobs = std::move(jobs);
    notify();
}

} // namespace vantrel
