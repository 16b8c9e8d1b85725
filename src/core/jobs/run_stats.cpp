#include "core/jobs/run_stats.h"

#include "core/common/service_slot.h"
#include "core/engine/api.h"

namespace vantrel {

namespace {
QHash<qint64, StatsItem> &published() { return ServiceSlot<RunStats::Published>::current().byJob; }
} // namespace

void RunStats::publish(qint64 rcloneJobId, const StatsItem &stats) { vantrel::published().insert(rcloneJobId, stats); }

void RunStats::forget(qint64 rcloneJobId) { vantrel::published().remove(rcloneJobId); }

std::optional<StatsItem> RunStats::published(qint64 rcloneJobId)
{
    const auto &all = vantrel::published();
    const auto it = all.constFind(rcloneJobId);
    if (it == all.constEnd())
        return std::nullopt;
    return *it;
}

QCoro::Task<StatsItem> RunStats::of(qint64 rcloneJobId)
{
    if (std::optional<StatsItem> own = published(rcloneJobId))
        co_return *own;
    co_return co_await API::coreStatsJob(rcloneJobId);
}

} // namespace vantrel
