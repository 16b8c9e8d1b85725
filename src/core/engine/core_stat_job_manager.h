#pragma once


#include <QCoroTask>
#include <QList>
#include <QPair>
#include <QStringList>

namespace vantrel {

// The rclone jobs under monitoring and the folder keys ("remote:path") each one
// touches, in the order the jobs were registered. Every access runs under one lock.
class CoreStatJobManager {
public:
    static CoreStatJobManager &instance();

    // Appends the keys to a registered job (duplicates kept) or registers the job.
    QCoro::Task<void> addCoreStatJob(qint64 jobId, QStringList folderKeys);
    QCoro::Task<void> removeJob(qint64 jobId);
    QCoro::Task<bool> isEmpty();
    // The keys registered for a job (empty for an unknown id).
    QCoro::Task<QStringList> folderKeys(qint64 jobId);

private:
    QList<QPair<qint64, QStringList>> m_jobs;
};

} // namespace vantrel
