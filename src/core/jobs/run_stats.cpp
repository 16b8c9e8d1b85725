/*
 * Keeps the figures of runs in one table of the current services, keyed by run, and looks there
 * before asking the daemon; finalFigures then turns the last figures into a history row's values.
 */
#include "core/jobs/run_stats.h"

#include "core/common/service_slot.h"
#include "core/engine/api.h"
#include "core/jobs/job_group_registry.h"

namespace vantrel {

namespace {
QHash<RunKey, StatsItem> &published() { return ServiceSlot<RunStats::Published>::current().byJob; }
} // namespace

void RunStats::publish(RunKey run, const StatsItem &stats) { vantrel::published().insert(run, stats); }

void RunStats::forget(RunKey run) { vantrel::published().remove(run); }

std::optional<StatsItem> RunStats::published(RunKey run)
{
    const auto &all = vantrel::published();
    const auto it = all.constFind(run);
    if (it == all.constEnd())
        return std::nullopt;
    return *it;
}

QCoro::Task<StatsItem> RunStats::of(RunKey run)
{
    if (std::optional<StatsItem> own = published(run))
        co_return *own;
    // Checked after the table, so published figures are still answered for a run whose daemon has
    // been replaced.
    if (!run.onCurrentDaemon())
        co_return StatsItem{};
    co_return co_await API::coreStatsJob(run.job);
}

RunFigures finalFigures(const StatsItem &stats, const JobGroupInfo *record, bool success, bool errorsFail)
{
    RunFigures out;
    out.errors = stats.errors.value_or(record ? record->errors : 0);
    out.failed = !success || (errorsFail && out.errors >= 1);
    out.files = stats.transfers.value_or(record ? record->transfers : 0);
    // With 40 of 100 bytes moved, a failed run records 40 and a successful one 100; with neither
    // statistics nor a record it is 0.
    out.bytes = out.failed ? stats.bytes.value_or(record ? record->bytes : 0)
                           : stats.totalBytes.value_or(record ? record->totalBytes : 0);
    return out;
}

} // namespace vantrel
