#include "core/jobs/core_transferred_notifier.h"

#include "core/common/app_log.h"
#include "core/engine/api.h"
#include "core/jobs/job_group_registry.h"

#include <QPointer>

namespace vantrel {

QCoro::Task<void> CoreTransferredNotifier::fetchTransferredByJob(qint64 jobId)
{
    QPointer<CoreTransferredNotifier> self(this);
    appLogDebug(QStringLiteral("Fetching fetchTransferredByJob : jobId = ") + QString::number(jobId));
    QList<TransferredItem> items = co_await API::fetchTransferredJob(jobId);
    if (!self || items.isEmpty())
        co_return;
    auto *registry = ServiceSlot<JobGroupRegistry>::tryGet();
    auto info = registry ? registry->sharedJobGroupInfo(JobGroupRegistry::keyFor(jobId)) : nullptr;
    if (!info) {
        appLogDebug(QStringLiteral("Error fetch transferred by job %1: the job is not registered").arg(jobId));
        co_return;
    }
    auto guard = co_await m_lock.lock();
    if (!self)
        co_return;
    TransferredJob row{jobId, std::move(items), std::move(info), false};
    QList<TransferredJob> next = m_jobs;
    auto it = std::find_if(next.begin(), next.end(), [jobId](const TransferredJob &j) { return j.jobId == jobId; });
    if (it != next.end()) {
        row.expanded = it->expanded;
        *it = std::move(row);
    } else {
        next.prepend(std::move(row));
    }
    publish(std::move(next));
}

void CoreTransferredNotifier::removeTransferredItem(qint64 jobId)
{
    QList<TransferredJob> next = m_jobs;
    next.removeIf([jobId](const TransferredJob &j) { return j.jobId == jobId; });
    publish(std::move(next));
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

void CoreTransferredNotifier::toggleExpand(qint64 jobId)
{
    QList<TransferredJob> next = m_jobs;
    for (TransferredJob &j : next)
        if (j.jobId == jobId)
            j.expanded = !j.expanded;
    publish(std::move(next));
}

void CoreTransferredNotifier::clear() { publish({}); }

void CoreTransferredNotifier::publish(QList<TransferredJob> jobs)
{
    m_jobs = std::move(jobs);
    notify();
}

} // namespace vantrel
