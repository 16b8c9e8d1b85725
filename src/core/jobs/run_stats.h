#pragma once

#include "core/engine/stats_item.h"
#include "core/jobs/run_key.h"

#include <QCoroTask>
#include <QHash>

#include <optional>

namespace vantrel {

struct JobGroupInfo;

// The figures of a run as rclone counts them. A run that rclone does in a process of its
// own (a two-way run through core/command) counts in that process, not in the daemon's
// statistics: its figures come from its log and are published here, under its rc job,
// where monitoring, the live rows and the history read them.
class RunStats {
public:
    // The published figures of a process (a Services member).
    struct Published {
        QHash<RunKey, StatsItem> byJob;
    };

    static void publish(RunKey run, const StatsItem &stats);
    static void forget(RunKey run);
    static std::optional<StatsItem> published(RunKey run);
    // The published figures, else the statistics of the job's group on its own daemon.
    // A job of a daemon no longer in use gets no figures (all fields absent): the daemon
    // now in use numbers other jobs with the same ids.
    static QCoro::Task<StatsItem> of(RunKey run);
};

// How a finished run ended and what it moved, for its history row. It failed when rclone
// did not report success or, where `errorsFail`, when it counted errors. It moved the
// transfers that finished and, of a failed run, the bytes moved (of a run that ended
// well, every byte it queued). A figure the final statistics lack (none came: the run's
// daemon is gone) is the last one the run's record held.
struct RunFigures {
    bool failed = false;
    qint64 errors = 0;
    qint64 files = 0;
    qint64 bytes = 0;
};
RunFigures finalFigures(const StatsItem &stats, const JobGroupInfo *record, bool success, bool errorsFail);

} // namespace vantrel
