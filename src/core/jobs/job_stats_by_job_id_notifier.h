#pragma once

#include "core/common/notifier.h"
#include "core/common/service_slot.h"
#include "core/engine/stats_item.h"

#include <QCoroTask>
#include <QList>
#include <QSet>

namespace vantrel {

// One live statistics row of a running rclone job.
struct JobStatsItemJobId {
    qint64 jobId = 0;
    StatsItem stats;
    bool expanded = true;
};

// The live rows of the rclone jobs this process watches, in the order they got their
// first row. A non-empty list means jobs are running (the quit check relies on it).
class JobStatsByJobIdNotifier : public Notifier {
    Q_OBJECT
public:
    using Notifier::Notifier;
    static JobStatsByJobIdNotifier &instance() { return ServiceSlot<JobStatsByJobIdNotifier>::get(); }

    const QList<JobStatsItemJobId> &value() const { return m_rows; }
    bool isActive(qint64 jobId) const { return m_active.contains(jobId); }

    void addActiveJobId(qint64 jobId) { m_active.insert(jobId); }
    // Fetches core/stats of the job and replaces or appends its row (active jobs only).
    QCoro::Task<void> fetchJobStatusById(qint64 jobId);
    // Drops the job from the active set and its row from the list.
    QCoro::Task<void> removeFetchJobStatusById(qint64 jobId);
    void toggleExpand(qint64 jobId);

private:
    void publish(QList<JobStatsItemJobId> rows);

    QList<JobStatsItemJobId> m_rows;
    QSet<qint64> m_active;
};

} // namespace vantrel
