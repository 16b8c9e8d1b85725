#pragma once

#include "core/engine/stats_item.h"

#include <QCoroTask>
#include <QHash>

#include <optional>

namespace vantrel {

// The figures of a run as rclone counts them. A run that rclone does in a process of its
// own (a two-way run through core/command) counts in that process, not in the daemon's
// statistics: its figures come from its log and are published here, under its rc job,
// where monitoring, the live rows and the history read them.
class RunStats {
public:
    // The published figures of a process (a Services member).
    struct Published {
        QHash<qint64, StatsItem> byJob;
    };

    static void publish(qint64 rcloneJobId, const StatsItem &stats);
    static void forget(qint64 rcloneJobId);
    static std::optional<StatsItem> published(qint64 rcloneJobId);
    // The published figures, else the daemon's statistics of the job's group.
    static QCoro::Task<StatsItem> of(qint64 rcloneJobId);
};

} // namespace vantrel
