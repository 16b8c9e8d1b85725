#pragma once

#include "core/jobs/job.h"

#include <QDateTime>
#include <QHash>
#include <QString>

#include <functional>
#include <optional>

namespace vantrel {

// Why a start was skipped because the job runs already: in this process (a normal
// overlap), or elsewhere (another window or computer, a daemon that may still run it, or a
// note that cannot be made now).
enum class RunSkip { none, here, elsewhere };

// How the note of a run that starts was claimed (JobRunner): made, skipped, or not
// writable at all (the run does not start and is on the record).
struct RunClaim {
    QString why; // empty: the note is made
    RunSkip skip = RunSkip::none;
    bool unwritable = false;

    bool made() const { return why.isEmpty(); }
    static RunClaim here(const QString &title);
    static RunClaim elsewhere(const QString &cause); // "Job ... is running ...": the skip's line follows
    static RunClaim unwritableNote(const QString &error);
};

class OperationLogSink;
struct RunStart;
// The answer to a start of the job that is skipped, with its line in the app log and the
// operation log.
RunStart skippedStart(const RunClaim &claim, const Job &job, OperationLogSink *ref);

// The scheduled starts of each stored job skipped, one after the other, because the job
// seemed to run elsewhere. A job skipped so for longer than its schedule's interval may
// well not run anywhere (a note of a window that cannot be judged, a daemon that went):
// the series is told once, and ends when a run starts or the job runs in this process.
class SkippedRuns {
public:
    std::function<QDateTime()> clock = [] { return QDateTime::currentDateTime(); };

    // Notes one skip of the job. True, once per series, when the series has lasted longer
    // than `intervalSecs` since its first skip (minutes are compared, as the scheduler
    // starts runs at minute boundaries).
    bool skipped(qint64 jobId, qint64 intervalSecs);
    void ended(qint64 jobId) { m_series.remove(jobId); }
    // The first skip of the job's series; none without one.
    QDateTime since(qint64 jobId) const { return m_series.value(jobId).since; }

private:
    struct Series {
        QDateTime since;
        bool told = false;
    };
    QHash<qint64, Series> m_series;
};

// The time between the job's next two scheduled runs after `local`; none when it has no
// schedule that can be read or no two runs to come.
std::optional<qint64> scheduleIntervalSecs(const Job &job, const QDateTime &local);

} // namespace vantrel
