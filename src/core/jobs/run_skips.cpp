#include "core/jobs/run_skips.h"

#include "core/common/service_slot.h"
#include "core/jobs/cron_schedule.h"
#include "core/jobs/job_runner.h"
#include "core/jobs/run_end_line.h"
#include "core/jobs/task_scheduler.h"

namespace vantrel {

namespace {

QDateTime minuteOf(const QDateTime &t) { return QDateTime(t.date(), QTime(t.time().hour(), t.time().minute())); }

SkippedRuns &skippedRuns() { return ServiceSlot<JobRunner::Options>::current().skips; }

} // namespace

RunClaim RunClaim::here(const QString &title)
{
    return {QStringLiteral("Job \"%1\" is still running: this run is skipped").arg(title), RunSkip::here, false};
}

RunClaim RunClaim::elsewhere(const QString &cause)
{
    return {cause + QStringLiteral(": this run is skipped"), RunSkip::elsewhere, false};
}

RunClaim RunClaim::unwritableNote(const QString &error)
{
    return {QStringLiteral("Its note that tells other windows and computers that it runs cannot be made (%1). "
                           "Check that this folder can be written, then start the job again.")
                .arg(error),
            RunSkip::none, true};
}

bool SkippedRuns::skipped(qint64 jobId, qint64 intervalSecs)
{
    const QDateTime now = minuteOf(clock());
    const auto it = m_series.find(jobId);
    if (it == m_series.end()) {
        m_series.insert(jobId, {now, false});
        return false;
    }
    if (it->told || it->since.secsTo(now) <= intervalSecs)
        return false;
    it->told = true;
    return true;
}

std::optional<qint64> scheduleIntervalSecs(const Job &job, const QDateTime &local)
{
    const std::optional<TaskSchedule> s = TaskScheduler::loadSchedule(job);
    if (!s)
        return std::nullopt;
    const CronSchedule::Parsed parsed = CronSchedule::parse(s->minutes, s->hours, s->daysOfMonth, s->months,
                                                            s->daysOfWeek);
    if (!parsed.schedule)
        return std::nullopt;
    const std::optional<QDateTime> first = parsed.schedule->nextRun(local);
    const std::optional<QDateTime> second = first ? parsed.schedule->nextRun(*first) : std::nullopt;
    if (!second)
        return std::nullopt;
    return first->secsTo(*second);
}

RunStart skippedStart(const RunClaim &claim, const Job &job, OperationLogSink *ref)
{
    // The line names the job already: of a job that runs here, the reason is that alone.
    if (claim.skip == RunSkip::here)
        logRunEnd(ref, RunOutcome::skipped(job.title(), runDestination(job), {}, RunOutcome::Cause::runsAlready));
    else
        logRunEnd(ref, RunOutcome::skipped(job.title(), runDestination(job), claim.why));
    RunStart out;
    out.error = claim.why;
    out.skipped = claim.skip;
    return out;
}

QCoro::Task<RunStart> JobRunner::runSyncUnlessRunning(Job job, QPointer<OperationLogSink> ref)
{
    const qint64 jobId = !job.isEmpty() && job.isSet(Job::Id) && !job.isNull(Job::Id) ? job.id() : -1;
    if (jobId >= 0 && activeRuns({jobId}).running) {
        skippedRuns().ended(jobId);
        co_return skippedStart(RunClaim::here(job.title()), job, ref);
    }
    RunStart start = co_await runSync(job, ref);
    if (jobId < 0)
        co_return start;
    SkippedRuns &skips = skippedRuns();
    if (start.skipped != RunSkip::elsewhere) {
        skips.ended(jobId);
        co_return start;
    }
    // Each skip has its line; a series that lasts is on the record once, with a notice.
    if (skips.skipped(jobId, scheduleIntervalSecs(job, skips.clock()).value_or(0))) {
        const QString since = skips.since(jobId).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
        const QString why = QStringLiteral("none of its scheduled runs since %1 has started. %2.").arg(since, start.error);
        start.historyId = co_await recordRunNotRun(job, why, ref);
        start.recorded = true;
    }
    co_return start;
}

} // namespace vantrel
