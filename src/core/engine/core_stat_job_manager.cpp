/*
 * Keeps the folder keys of monitored jobs in a flat list that is searched from the front by job
 * id. Adding to a known id extends its entry, so an id occurs at most once and each lookup can
 * stop at the first match.
 */
#include "core/engine/core_stat_job_manager.h"

#include "core/common/app_log.h"
#include "core/common/service_slot.h"

namespace vantrel {

CoreStatJobManager &CoreStatJobManager::instance() { return ServiceSlot<CoreStatJobManager>::get(); }

QCoro::Task<void> CoreStatJobManager::addCoreStatJob(qint64 jobId, QStringList folderKeys)
{
    appLogDebug(QStringLiteral("Adding job: ") + QString::number(jobId) + QStringLiteral(" for path: [")
                + folderKeys.join(QStringLiteral(", ")) + QLatin1Char(']'));
    for (auto &job : m_jobs) {
        if (job.first == jobId) {
            job.second += folderKeys;
            // Leaving here is what keeps the id unique; falling through would append a second
            // entry.
            co_return;
        }
    }
    m_jobs.append({jobId, folderKeys});
}

QCoro::Task<void> CoreStatJobManager::removeJob(qint64 jobId)
{
    // An unknown id removes nothing.
    m_jobs.removeIf([jobId](const QPair<qint64, QStringList> &job) { return job.first == jobId; });
    co_return;
}

QCoro::Task<bool> CoreStatJobManager::isEmpty()
{
    co_return m_jobs.isEmpty();
}

QCoro::Task<QStringList> CoreStatJobManager::folderKeys(qint64 jobId)
{
    for (const auto &job : m_jobs)
        if (job.first == jobId)
            co_return job.second;
    co_return QStringList();
}

} // namespace vantrel
