#pragma once

#include "core/common/notifier.h"
#include "core/common/service_slot.h"
#include "core/engine/stats_item.h"
#include "core/jobs/run_key.h"

#include <QCoroTask>
#include <QList>
#include <QSet>

namespace vantrel {

// One live statistics row of a running rclone job.
struct JobStatsItemJobId {
    qint64 jobId = 0;
    StatsItem stats;
    bool expanded = true;
    quint64 daemon = 0; // the number of the daemon that runs the job

    RunKey run() const { return {daemon, jobId}; }
};

// The live rows of the rclone jobs this process watches, in the order they got their
// first row. A non-empty list means jobs are running (the quit check relies on it).
class JobStatsByJobIdNotifier : public Notifier {
    Q_OBJECT
public:
    using Notifier::Notifier;
    static JobStatsByJobIdNotifier &instance() { return ServiceSlot<JobStatsByJobIdNotifier>::get(); }

    const QList<JobStatsItemJobId> &value() const { return m_rows; }
    // Whether the job of the daemon in use has a live row.
    bool isActive(qint64 jobId) const { return m_active.contains(RunKey::onCurrent(jobId)); }

    void addActiveJobId(RunKey run) { m_active.insert(run); }
    // Fetches the job's figures (RunStats::of) and replaces or appends its row; without a
    // row (the job has none, or had one) only its job group record takes them, so that a
    // run cut short keeps the last figures of its own daemon.
    QCoro::Task<void> fetchJobStatusById(RunKey run);
    // Drops the job from the active set and its row from the list.
    QCoro::Task<void> removeFetchJobStatusById(RunKey run);
    void toggleExpand(RunKey run);

private:
    void publish(QList<JobStatsItemJobId> rows);

    QList<JobStatsItemJobId> m_rows;
    QSet<RunKey> m_active;
};

} // namespace vantrel
