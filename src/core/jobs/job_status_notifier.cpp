#include "core/jobs/job_status_notifier.h"

#include <algorithm>

#include "core/common/app_log.h"
#include "core/engine/api.h"
#include "core/engine/core_stat_job_manager.h"
#include "core/engine/stats_item.h"
#include "core/engine/transferred_item.h"
#include "core/jobs/core_transferred_notifier.h"
#include "core/jobs/job_group_registry.h"
#include "core/jobs/job_stats_by_job_id_notifier.h"
#include "core/jobs/run_stats.h"

#include <QCoroTimer>

namespace vantrel {

namespace {

JobStatus failedStatus(qint64 jobId, const QString &error)
{
    return JobStatus({.id = int(jobId), .finished = true, .success = false, .error = error});
}

qint64 countOf(const std::optional<qint64> &v) { return std::max<qint64>(v.value_or(0), 0); }

// The earliest start and the latest end among a group's completed transfers and checks,
// in rclone's own form.
void spanOf(const QList<TransferredItem> &done, std::optional<QString> &start, std::optional<QString> &end)
{
    std::optional<qint64> first;
    std::optional<qint64> last;
    for (const TransferredItem &t : done) {
        const std::optional<qint64> s = t.started_at ? parseRfc3339Micros(*t.started_at) : std::nullopt;
        const std::optional<qint64> e = t.completed_at ? parseRfc3339Micros(*t.completed_at) : std::nullopt;
        if (s && (!first || *s < *first))
            first = s, start = t.started_at;
        if (e && (!last || *e > *last))
            last = e, end = t.completed_at;
    }
    if (!start || !end || !first || !last || *last < *first)
        start.reset(), end.reset();
}

} // namespace

JobStatusNotifier::JobStatusNotifier(QObject *parent) : Notifier(parent) {}

JobStatusNotifier::~JobStatusNotifier() = default;

QCoro::Task<void> JobStatusNotifier::addJobStatusFetch(QPointer<OperationLogSink> ref, qint64 jobId,
                                                       QStringList folders, QString dstRemote, JobGroupType type,
                                                       QString srcRemote, JobFetchOptions options)
{
    if (jobId < 0)
        co_return;
    QPointer<JobStatusNotifier> self(this);
    const RunKey run = RunKey::onCurrent(jobId);

    if (auto *registry = ServiceSlot<JobGroupRegistry>::tryGet()) {
        // Records the entry before the next step (it never suspends).
        registry->addJobGroupInfo(JobGroupRegistry::keyFor(run), srcRemote, options.srcPath, dstRemote,
                                  options.dstPath, type, QDateTime::currentDateTime(), options.jobGroupVisible);
    }

    {
        auto it = m_folders.find(run);
        if (it != m_folders.end()) {
            // The same job again: its folders join the first set, the first callback stays.
            for (const QString &f : std::as_const(folders))
                if (!it->contains(f))
                    it->append(f);
        } else {
            QStringList set;
            for (const QString &f : std::as_const(folders))
                if (!set.contains(f))
                    set.append(f);
            m_folders.insert(run, set);
            if (options.batch)
                m_batches.insert(run, options.batch);
            if (options.onJobFinished)
                m_callbacks.insert(run, std::move(options.onJobFinished));
        }
    }

    if (ref)
        if (auto *stats = ServiceSlot<JobStatsByJobIdNotifier>::tryGet())
            stats->addActiveJobId(run);

    if (auto *manager = ServiceSlot<CoreStatJobManager>::tryGet())
        co_await manager->addCoreStatJob(jobId, folders);
    if (!self)
        co_return;

    {
        const bool waiting = std::find(m_queue.begin(), m_queue.end(), run) != m_queue.end();
        if (!waiting && !m_polling.contains(run))
            m_queue.push_back(run);
    }
    co_await startFetchJobStatus();
}

void JobStatusNotifier::removePath(const QString &path)
{
    QList<JobStatusItem> next = m_items;
    if (next.removeIf([&path](const JobStatusItem &i) { return i.path == path; }) > 0)
        publish(std::move(next));
}

QCoro::Task<void> JobStatusNotifier::startFetchJobStatus()
{
    if (!m_timer) {
        m_timer = std::make_unique<QTimer>();
        m_timer->setInterval(m_interval);
        connect(m_timer.get(), &QTimer::timeout, this, [this] {
            processJobQueue();
            if (!m_queue.empty())
                checkWaitingJobs();
        });
        m_timer->start();
    }
    co_return;
}

QCoro::Task<void> JobStatusNotifier::stopFetchJobStatus()
{
    m_timer.reset();
    co_return;
}

QCoro::Task<void> JobStatusNotifier::removeJobStatusFetch(RunKey run)
{
    QPointer<JobStatusNotifier> self(this);
    {
        m_folders.remove(run);
        m_callbacks.remove(run);
        m_batches.remove(run);
    }
    if (auto *manager = ServiceSlot<CoreStatJobManager>::tryGet())
        co_await manager->removeJob(run.job);
}

QList<qint64> JobStatusNotifier::registeredJobIds() const
{
    QList<qint64> ids;
    for (const RunKey &run : m_folders.keys())
        ids << run.job;
    return ids;
}

void JobStatusNotifier::processJobQueue()
{
    while (m_running < kMaxRunning && !m_queue.empty()) {
        const RunKey run = m_queue.front();
        m_queue.pop_front();
        if (m_checkAt > 0)
            --m_checkAt;
        ++m_running;
        m_polling.insert(run);
        fetchSingleJobStatus(run); // runs on by itself
    }
}

void JobStatusNotifier::checkWaitingJobs()
{
    if (m_checkAt >= m_queue.size())
        m_checkAt = 0;
    // Enough looks each interval for the whole queue to fall due once each round.
    const std::chrono::milliseconds interval = std::max(m_interval, std::chrono::milliseconds(1));
    const auto intervals = std::size_t(std::max<std::int64_t>(m_waitingRound / interval, 1));
    const std::size_t count = std::max<std::size_t>(kCheckedWhileWaiting, (m_queue.size() + intervals - 1) / intervals);
    const std::size_t end = std::min(m_queue.size(), m_checkAt + count);
    // One still due or under a look keeps its place: it is not due twice.
    for (; m_checkAt < end; ++m_checkAt) {
        const RunKey run = m_queue[m_checkAt];
        if (!m_looking.contains(run)) {
            m_looking.insert(run);
            m_due.push_back(run);
        }
    }
    // Each lane under way is busy with a look: a new one for each due job, up to
    // kLooksAtOnce in all.
    const std::size_t lanes = std::min(std::size_t(kLooksAtOnce - m_lookLanes), m_due.size());
    for (std::size_t i = 0; i < lanes; ++i) {
        ++m_lookLanes;
        checkWaitingLane(); // runs on by itself
    }
}

QCoro::Task<void> JobStatusNotifier::checkWaitingLane()
{
    QPointer<JobStatusNotifier> self(this);
    while (!m_due.empty()) {
        const RunKey run = m_due.front();
        m_due.pop_front();
        co_await checkWaitingJob(run);
        if (!self)
            co_return;
        m_looking.remove(run);
    }
    --m_lookLanes;
}

QCoro::Task<void> JobStatusNotifier::checkWaitingJob(RunKey run)
{
    QPointer<JobStatusNotifier> self(this);
    // Since it fell due a slot may have taken it, or its registration gone.
    if (!m_folders.contains(run) || std::find(m_queue.begin(), m_queue.end(), run) == m_queue.end())
        co_return;
    // A job whose daemon went is never asked about: the one in use has other jobs.
    const bool cutShort = !run.onCurrentDaemon();
    JobStatusPoll poll;
    if (!cutShort)
        poll = co_await API::pollJobStatus(run.job);
    if (!self)
        co_return;
    // Meanwhile a slot may have taken it, or its registration gone.
    const auto waiting = std::find(m_queue.begin(), m_queue.end(), run);
    if (waiting == m_queue.end() || !m_folders.contains(run))
        co_return;
    // A look that failed or a job still running waits for its slot as before.
    const bool ended = !poll.requestFailed && poll.status.finished().value_or(false);
    if (!cutShort && !ended && !poll.unknownJob)
        co_return;
    // The jobs behind it move up one place: the next look must not pass one over.
    if (std::size_t(waiting - m_queue.begin()) < m_checkAt)
        --m_checkAt;
    m_queue.erase(waiting);
    m_polling.insert(run);
    if (cutShort)
        co_await endCutShortJob(run);
    else if (poll.unknownJob)
        co_await endForgottenJob(run);
    else
        co_await endJob(run, poll.status);
    if (!self)
        co_return;
    m_polling.remove(run);
}

QCoro::Task<void> JobStatusNotifier::endJob(RunKey run, JobStatus status)
{
    QPointer<JobStatusNotifier> self(this);
    co_await recordFinalFigures(run, status);
    if (self)
        co_await finishJob(run, status);
}

QCoro::Task<void> JobStatusNotifier::endCutShortJob(RunKey run)
{
    appLogInfo(QStringLiteral("Job %1 of a daemon no longer in use ends as cut short").arg(run.job));
    if (auto *registry = ServiceSlot<JobGroupRegistry>::tryGet())
        if (const std::shared_ptr<JobGroupInfo> info = registry->getJobGroupInfo(JobGroupRegistry::keyFor(run)))
            info->cutShort = true;
    JobStatus status = failedStatus(run.job, kCutShortError);
    co_await finishJob(run, std::move(status));
}

QCoro::Task<void> JobStatusNotifier::endForgottenJob(RunKey run)
{
    QPointer<JobStatusNotifier> self(this);
    const qint64 jobId = run.job;
    if (!run.onCurrentDaemon()) {
        co_await endCutShortJob(run);
        co_return;
    }
    const StatsItem stats = co_await RunStats::of(run);
    if (!self)
        co_return;
    // A group rclone never counted in answers zeros (asking creates it): a daemon that
    // never ran this job, so its end cannot be known.
    const qint64 errors = countOf(stats.errors);
    const bool counted = countOf(stats.transfers) + countOf(stats.totalTransfers) + countOf(stats.checks)
                             + countOf(stats.deletes) + countOf(stats.deletedDirs) + countOf(stats.renames)
                             + countOf(stats.serverSideCopies) + countOf(stats.serverSideMoves) + errors
                         > 0;
    if (!counted) {
        appLogDebug(QStringLiteral("Error fetching job status for job %1: job not found").arg(jobId));
        JobStatus lost = failedStatus(jobId, QStringLiteral("job not found"));
        co_await finishJob(run, std::move(lost));
        co_return;
    }
    // Ended well: no errors and every transfer it queued done. Its run time is the span
    // of what it moved and checked.
    const bool whole = countOf(stats.transfers) >= countOf(stats.totalTransfers);
    const bool success = errors == 0 && !stats.fatalError.value_or(false) && whole;
    std::optional<QString> start;
    std::optional<QString> end;
    const QList<TransferredItem> done = co_await API::fetchTransferredJob(jobId);
    spanOf(done, start, end);
    if (!self)
        co_return;
    appLogDebug(QStringLiteral("Job %1 was forgotten by rclone; its statistics say it %2")
                    .arg(jobId)
                    .arg(success ? QStringLiteral("ended well") : QStringLiteral("failed")));
    if (auto *registry = ServiceSlot<JobGroupRegistry>::tryGet())
        if (const std::shared_ptr<JobGroupInfo> info = registry->getJobGroupInfo(JobGroupRegistry::keyFor(run))) {
            JobGroupRegistry::applyStats(*info, stats);
            if (start && end)
                info->runTime = double(*parseRfc3339Micros(*end) - *parseRfc3339Micros(*start)) / 1e6;
        }
    const QString error = success || errors > 0 ? QString() : QStringLiteral("job not found");
    JobStatus status({.id = int(jobId), .startTime = start, .endTime = end, .finished = true, .success = success,
                      .error = error, .group = QStringLiteral("job/") + QString::number(jobId)});
    co_await finishJob(run, std::move(status));
}

QCoro::Task<void> JobStatusNotifier::fetchSingleJobStatus(RunKey run)
{
    QPointer<JobStatusNotifier> self(this);
    const qint64 jobId = run.job;
    int failures = 0;
    while (m_folders.contains(run)) {
        if (!run.onCurrentDaemon()) {
            // Its daemon went: the one in use numbers other jobs with the same ids.
            co_await endCutShortJob(run);
            break;
        }
        const JobStatusPoll poll = co_await API::pollJobStatus(jobId);
        if (!self)
            co_return;
        if (!m_folders.contains(run))
            break;
        if (poll.unknownJob) {
            // rclone forgot the job (expired after it finished, or the daemon restarted).
            co_await endForgottenJob(run);
            break;
        }
        if (poll.requestFailed) {
            ++failures;
            appLogDebug(QStringLiteral("Error fetching job status for job %1: %2 (Error count: %3)")
                            .arg(jobId)
                            .arg(poll.status.error().value_or(QString()))
                            .arg(failures));
            if (failures >= kMaxFailedPolls) {
                co_await finishJob(run, failedStatus(jobId, poll.status.error().value_or(QString())));
                break;
            }
            co_await QCoro::sleepFor(m_interval);
            if (!self)
                co_return;
            continue;
        }
        failures = 0;
        if (poll.status.finished().value_or(false)) {
            co_await endJob(run, poll.status);
            break;
        }
        // The figures go to the job's record also without a live row: a run cut short
        // keeps the last ones.
        if (auto *stats = ServiceSlot<JobStatsByJobIdNotifier>::tryGet())
            stats->fetchJobStatusById(run);
        if (auto *transferred = ServiceSlot<CoreTransferredNotifier>::tryGet())
            transferred->fetchTransferredByJob(run);
        co_await QCoro::sleepFor(m_interval);
        if (!self)
            co_return;
    }
    if (!self)
        co_return;
    m_polling.remove(run);
    --m_running;
    processJobQueue();
}

QCoro::Task<void> JobStatusNotifier::recordFinalFigures(RunKey run, JobStatus status)
{
    auto *registry = ServiceSlot<JobGroupRegistry>::tryGet();
    // Held across the wait: the registry may let the record go meanwhile.
    const std::shared_ptr<JobGroupInfo> info = registry ? registry->getJobGroupInfo(JobGroupRegistry::keyFor(run)) : nullptr;
    if (!info)
        co_return;
    const std::optional<qint64> start = status.startTime() ? parseRfc3339Micros(*status.startTime()) : std::nullopt;
    const std::optional<qint64> end = status.endTime() ? parseRfc3339Micros(*status.endTime()) : std::nullopt;
    if (start && end && *end >= *start)
        info->runTime = double(*end - *start) / 1e6;
    // The group's statistics outlive the job.
    const StatsItem stats = co_await RunStats::of(run);
    JobGroupRegistry::applyStats(*info, stats);
}

QCoro::Task<void> JobStatusNotifier::finishJob(RunKey run, JobStatus status)
{
    QPointer<JobStatusNotifier> self(this);
    const qint64 jobId = run.job;
    JobFinishedCallback callback;
    {
        callback = m_callbacks.take(run);
    }
    auto *registry = ServiceSlot<JobGroupRegistry>::tryGet();
    // A named local: g++ 12 destroys a temporary of a conditional inside co_await twice.
    std::shared_ptr<JobGroupInfo> info;
    if (registry)
        info = registry->getJobGroupInfo(JobGroupRegistry::keyFor(run));
    // The end is read before anyone acts on it: the completed row and the callback show
    // or act on what rclone said.
    if (info) {
        info->failure = jobFailure(status, info->errors);
        // A job whose end rclone could not tell (its daemon gone) ran until now by our
        // own clock: its row must not show no time at all.
        if (info->runTime <= 0 && info->transferTime <= 0 && info->startTime.isValid())
            info->runTime = double(std::max<qint64>(info->startTime.msecsTo(QDateTime::currentDateTime()), 0)) / 1000;
    }
    // Taken out before it runs, so it runs once, even when the callback starts and
    // registers a further job.
    if (callback) {
        co_await callback(info, status);
        if (!self)
            co_return;
    }
    // Only what an open pane can use is kept: a pane removes it once it acted on it. A
    // folder that a job of the same batch still names waits for that job's end.
    const std::shared_ptr<const int> batch = m_batches.value(run);
    const auto batchStillNames = [&](const QString &folder) {
        if (!batch)
            return false;
        for (auto it = m_batches.cbegin(); it != m_batches.cend(); ++it)
            if (it.key() != run && it.value() == batch && m_folders.value(it.key()).contains(folder))
                return true;
        return false;
    };
    for (const QString &folder : m_folders.value(run)) {
        if (batchStillNames(folder) || !someReaderUses(folder))
            continue;
        m_items.append(JobStatusItem{jobId, folder});
        notify();
    }
    co_await removeJobStatusFetch(run);
    if (!self)
        co_return;
    if (auto *stats = ServiceSlot<JobStatsByJobIdNotifier>::tryGet())
        stats->removeFetchJobStatusById(run);
    if (auto *transferred = ServiceSlot<CoreTransferredNotifier>::tryGet())
        transferred->fetchTransferredByJob(run); // takes the record before it suspends
    if (auto *still = ServiceSlot<JobGroupRegistry>::tryGet())
        still->markFinished(JobGroupRegistry::keyFor(run));
    Q_EMIT jobFinished(jobId, status);
}

void JobStatusNotifier::addReader(QObject *owner, FolderReader uses)
{
    m_readers.push_back({owner, std::move(uses)});
}

bool JobStatusNotifier::someReaderUses(const QString &folder)
{
    std::erase_if(m_readers, [](const Reader &r) { return r.owner.isNull(); });
    return std::any_of(m_readers.begin(), m_readers.end(), [&folder](const Reader &r) { return r.uses(folder); });
}

void JobStatusNotifier::publish(QList<JobStatusItem> items)
{
    m_items = std::move(items);
    notify();
}

} // namespace vantrel
