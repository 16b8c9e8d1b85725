#pragma once

#include "core/common/notifier.h"
#include "core/common/service_slot.h"
#include "core/engine/transferred_item.h"
#include "core/jobs/run_key.h"

#include <QCoroTask>
#include <QList>

#include <memory>

namespace vantrel {

struct JobGroupInfo;

// The completed transfers of one rclone job.
struct TransferredJob {
    qint64 jobId = 0;
    QList<TransferredItem> transferredItems;
    std::shared_ptr<JobGroupInfo> jobGroupInfo;
    bool expanded = false;
    quint64 daemon = 0; // the number of the daemon that ran the job

    RunKey run() const { return {daemon, jobId}; }
};

// Completed transfers by job, newest job first.
class CoreTransferredNotifier : public Notifier {
    Q_OBJECT
public:
    // Completed rows kept: beyond it the oldest go first (with their records).
    static constexpr qsizetype kMaxRows = 1000;

    using Notifier::Notifier;
    static CoreTransferredNotifier &instance() { return ServiceSlot<CoreTransferredNotifier>::get(); }

    const QList<TransferredJob> &value() const { return m_jobs; }

    // Fetches core/transferred of the job's group and adds or replaces its row; an empty
    // answer leaves the row as it was. A job of a daemon no longer in use is not asked
    // about (the daemon in use numbers other jobs with the same ids): its row keeps the
    // files it had, and a failed job without one gets its row.
    QCoro::Task<void> fetchTransferredByJob(RunKey run);
    // Drops the row of that job and record.
    void removeTransferredItem(RunKey run, const JobGroupInfo *record);
    // A job rclone never started (its request failed): a row of its own under an id no
    // rclone job has (negative), so that the failure shows with the others.
    void addUnstartedJob(std::shared_ptr<JobGroupInfo> record);
    int countErrorsForJob(qint64 jobId) const;
    void toggleExpand(RunKey run);
    void clear();

private:
    void publish(QList<TransferredJob> jobs);
    // Publishes, the oldest rows beyond kMaxRows left out.
    void publishTrimmed(QList<TransferredJob> jobs);

    QList<TransferredJob> m_jobs;
    qint64 m_lastUnstarted = 0;
};

} // namespace vantrel
