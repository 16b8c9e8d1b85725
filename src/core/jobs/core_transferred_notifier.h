#pragma once

#include "core/common/notifier.h"
#include "core/common/service_slot.h"
#include "core/engine/transferred_item.h"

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
    // answer leaves the row as it was.
    QCoro::Task<void> fetchTransferredByJob(qint64 jobId);
    // Drops the row of that job and record: after a daemon restart another job's row may
    // carry the same id.
    void removeTransferredItem(qint64 jobId, const JobGroupInfo *record);
    // A job rclone never started (its request failed): a row of its own under an id no
    // rclone job has (negative), so that the failure shows with the others.
    void addUnstartedJob(std::shared_ptr<JobGroupInfo> record);
    int countErrorsForJob(qint64 jobId) const;
    void toggleExpand(qint64 jobId);
    void clear();

private:
    void publish(QList<TransferredJob> jobs);
    // Publishes, the oldest rows beyond kMaxRows left out.
    void publishTrimmed(QList<TransferredJob> jobs);

    QList<TransferredJob> m_jobs;
    qint64 m_lastUnstarted = 0;
};

} // namespace vantrel
