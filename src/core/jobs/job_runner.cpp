#include "core/jobs/job_runner.h"

#include "core/common/alert_notifier.h"
#include "core/common/app_log.h"
#include "core/common/json_strings.h"
#include "core/common/service_slot.h"
#include "core/engine/connection_controller.h"
#include "core/engine/job_status.h"
#include "core/engine/rclone_paths.h"
#include "core/engine/stats_item.h"
#include "core/jobs/history.h"
#include "core/jobs/job_group_registry.h"
#include "core/jobs/job_status_notifier.h"
#include "core/jobs/two_way_run.h"
#include "core/l10n/app_localizations_notifier.h"
#include "core/platform/platform.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace vantrel {

namespace {

std::function<bool()> &showSyncJobsReader() { return ServiceSlot<JobRunner::Options>::current().showSyncJobs; }

QString nowText() { return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")); }

// rclone's times carry nanoseconds and an offset: "2024-05-06T10:00:00.123456789+02:00".
std::optional<QDateTime> rcloneTime(const std::optional<QString> &text)
{
    if (!text || text->isEmpty())
        return std::nullopt;
    QString t = *text;
    static const QRegularExpression fraction(QStringLiteral("(\\.\\d{3})\\d+"));
    t.replace(fraction, QStringLiteral("\\1"));
    const QDateTime d = QDateTime::fromString(t, Qt::ISODateWithMs);
    if (!d.isValid())
        return std::nullopt;
    return d;
}

struct RunContext {
    qint64 jobId = -1;
    qint64 historyId = -1;
    qint64 rcloneJobId = -1;
    bool twoWay = false;
    QString srcFs;
    QString dstFs;
    SyncJobOptions options; // as the job gives them
    SyncJobOptions sent;    // as the start call sent them (a checked two-way run is forced)
    QPointer<OperationLogSink> ref;
    QDateTime started;
    // What monitoring is told of the run.
    QString title;
    QString srcRemote;
    QString srcPath;
    QString dstRemote;
    QString dstPath;
    QString folderKey;
    bool lockRetried = false; // a stale lock was removed and the run started again
};

QCoro::Task<void> finishRun(RunContext ctx, std::shared_ptr<JobGroupInfo> info, JobStatus status);

// Hands the started rclone job to monitoring, which calls the finish at its end.
QCoro::Task<void> followRun(RunContext ctx)
{
    JobStatusNotifier *monitor = ServiceSlot<JobStatusNotifier>::tryGet();
    if (!monitor) {
        appLogWarning(QStringLiteral("No job monitoring: the run of \"%1\" is not followed").arg(ctx.title));
        co_return;
    }
    JobFetchOptions fetch;
    fetch.srcPath = ctx.srcPath;
    fetch.dstPath = ctx.dstPath;
    fetch.jobGroupVisible = showSyncJobsReader()();
    fetch.onJobFinished = [ctx](std::shared_ptr<JobGroupInfo> info, JobStatus status) {
        return finishRun(ctx, std::move(info), status);
    };
    const qint64 id = ctx.rcloneJobId;
    const QStringList folders{ctx.folderKey};
    QCoro::Task<void> registering = monitor->addJobStatusFetch(ctx.ref, id, folders, ctx.dstRemote, JobGroupType::sync,
                                                               ctx.srcRemote, std::move(fetch));
    if (auto *groups = ServiceSlot<JobGroupRegistry>::tryGet())
        groups->setJobGroupJobManagerJobId(JobGroupRegistry::keyFor(id), ctx.jobId);
    co_await registering;
}

// The same run again after its stale lock was removed: the history row stays the run's.
QCoro::Task<void> restartRun(RunContext ctx)
{
    const int id = co_await API::syncBisyncJob(ctx.srcFs, ctx.dstFs, ctx.ref, ctx.sent);
    if (id < 0) {
        History h;
        h.setId(ctx.historyId).setStatus(History::kError);
        co_await History::update(h);
        co_return;
    }
    ctx.rcloneJobId = id;
    co_await followRun(ctx);
}

enum class LockOutcome { none, retried, told, reported };

// A two-way run that rclone refused over a lock file left by an earlier run. On the
// embedded daemon the file is this machine's: a lock whose process no longer runs is
// stale, and goes; the run then starts again at once (once). A lock of a running process
// is left alone and the failure is reported as usual. Of another machine's daemon the
// user is told once per window which file blocks the job.
LockOutcome handlePriorLock(RunContext &ctx, const QString &error)
{
    const QString file = TwoWayRun::priorLockFile(error);
    if (file.isEmpty())
        return LockOutcome::none;
    ConnectionController *connections = ConnectionController::tryInstance();
    const bool embedded = connections && connections->selectedConnection()
        && connections->selectedConnection()->isInternal();
    if (!embedded) {
        QSet<QString> &told = ServiceSlot<JobRunner::Options>::current().toldLockFiles;
        if (told.contains(file))
            return LockOutcome::told;
        told.insert(file);
        globalAlertProvider().showAlert(
            QStringLiteral("Error: the two-way job \"%1\" cannot run while rclone's lock file %2 exists on the "
                           "daemon's machine. A run of it was cut short there; if none is going on, remove that file.")
                .arg(ctx.title, file));
        return LockOutcome::told;
    }
    if (ctx.lockRetried)
        return LockOutcome::reported;
    const qint64 owner = TwoWayRun::lockOwner(file);
    if (TwoWayRun::lockState(file, *Platform::system().processes) != TwoWayRun::Lock::stale)
        return LockOutcome::reported;
    if (!QFile::remove(file)) {
        appLogError(QStringLiteral("Cannot remove the stale two-way lock file ") + file);
        return LockOutcome::reported;
    }
    appLogInfo(QStringLiteral("Removed the stale two-way lock file %1 (its process %2 no longer runs); job %3 runs again")
                   .arg(file)
                   .arg(owner)
                   .arg(ctx.jobId));
    ctx.lockRetried = true;
    restartRun(ctx); // not awaited: the finish that called this must not wait for the new run
    return LockOutcome::retried;
}

QCoro::Task<void> recheckTwoWayRun(RunContext ctx)
{
    const QString configPath = co_await API::getConfigPath();
    const CoreCommandResult command = co_await API::runSyncJobWithCoreCommand(ctx.srcFs, ctx.dstFs, ctx.ref,
                                                                              ctx.options, configPath, true, false);
    if (!command.ran) {
        // The check could not run: that says nothing about the run itself.
        appLogWarning(QStringLiteral("The two-way run of job %1 could not be checked: %2")
                          .arg(ctx.jobId)
                          .arg(command.error));
        co_return;
    }
    RunLogResult r = JobRunner::collectRunResult(command.output);
    if (!command.ok()) {
        // A failed command is a failed run, with rclone's error lines when it wrote any.
        r.error = true;
        if (r.details.isEmpty())
            r.details << command.error;
    }
    if (!r.error)
        co_return;
    History h;
    h.setId(ctx.historyId).setStatus(History::kError);
    History::update(h);
    globalAlertProvider().showAlert(QStringLiteral("Error: ") + r.details.join(QStringLiteral("\n\n")));
}

QCoro::Task<void> finishRun(RunContext ctx, std::shared_ptr<JobGroupInfo> info, JobStatus status)
{
    LockOutcome lock = LockOutcome::none;
    if (ctx.twoWay && !status.success().value_or(false))
        lock = handlePriorLock(ctx, status.error().value_or(QString()));
    if (lock == LockOutcome::retried)
        co_return; // the run goes on as a new rclone job

    // The run's real duration: rclone's start and end of the job, else our own clock.
    const std::optional<QDateTime> start = rcloneTime(status.startTime());
    const std::optional<QDateTime> end = rcloneTime(status.endTime());
    qint64 elapsed = (start && end) ? start->secsTo(*end) : ctx.started.secsTo(QDateTime::currentDateTime());
    elapsed = std::max<qint64>(elapsed, 0);

    // The group's statistics outlive the job: read the final figures.
    const StatsItem stats = co_await API::coreStatsJob(ctx.rcloneJobId);
    const qint64 errors = stats.errors.value_or(info ? info->errors : 0);
    const qint64 bytes = stats.totalBytes.value_or(info ? info->totalBytes : 0);
    const qint64 files = stats.totalTransfers.value_or(info ? info->totalTransfers : 0);
    const bool failed = !status.success().value_or(false) || errors >= 1;

    const DbResult<std::optional<History>> row = co_await History::getHistory(ctx.historyId);
    if (row.ok() && row.value) {
        History h;
        h.setId(ctx.historyId)
            .setElapsedTime(elapsed)
            .setStatus(failed ? History::kError : History::kCompleted)
            .setNumBytes(bytes)
            .setNumFiles(files);
        const DbStatus st = co_await History::update(h);
        if (!st.ok())
            appLogError(QStringLiteral("Cannot finish the run's history row: ") + st.error);
    }

    const DbResult<Job> stored = co_await Job::get(ctx.jobId);
    if (stored.ok() && stored.value.isSet(Job::Id)) {
        Job j;
        j.setId(ctx.jobId).setLastExecution(nowText());
        co_await Job::update(j);
    }

    if (failed && lock != LockOutcome::told) {
        QString why = status.error().value_or(QString());
        if (why.isEmpty())
            why = QStringLiteral("%1 errors").arg(errors);
        globalAlertProvider().showAlert(QStringLiteral("Error: ") + why);
    }

    ConnectionController *connections = ConnectionController::tryInstance();
    const bool embedded = connections && connections->selectedConnection()
        && connections->selectedConnection()->isInternal();
    if (ctx.twoWay && row.ok() && row.value && !failed && elapsed < JobRunner::kRecheckSeconds && embedded)
        recheckTwoWayRun(ctx); // not awaited: the monitoring lock is not held meanwhile
}

} // namespace

void JobRunner::setShowSyncJobs(std::function<bool()> reader) { showSyncJobsReader() = std::move(reader); }

SyncJobOptions JobRunner::syncOptions(const JobConfig &c, bool twoWay, bool withResync)
{
    SyncJobOptions o;
    o.checkSum = c.checkSumEnabled;
    o.checkers = c.numEqualityCheckers;
    o.excludeRules = c.rcloneExcludeRules();
    o.createEmptySrcDirs = c.createEmptyDir;
    if (c.maxAgeEnabled)
        o.maxAge = c.maxAge.trimmed();
    if (c.maxDepthEnabled)
        o.maxDepth = c.maxDepth.trimmed();
    if (c.maxSizeEnabled)
        o.maxSize = c.maxSize.trimmed();
    o.multiThreadStreams = c.multiThreadStreams;
    o.retries = c.retries;
    o.transfers = c.transfers;
    o.force = twoWay && c.forceSync;
    o.resync = twoWay && (c.resyncEnabled || withResync);
    return o;
}

QString JobRunner::destinationFolderKey(const Job &job)
{
    return folderRefreshKey(job.dstRemote(), job.dstPath());
}

QCoro::Task<RunStart> JobRunner::runSync(Job job, QPointer<OperationLogSink> ref, bool withResync)
{
    RunStart out;
    auto refuse = [&](const QString &why) {
        appLogError(QStringLiteral("Job \"%1\" did not start: %2").arg(job.title(), why));
        API::addJobStateLog(ref, QStringLiteral("ERROR"), QStringLiteral("Sync"), OperationStatus::failed, why);
        out.error = why;
        return out;
    };
    if (job.isEmpty()) {
        out.error = QStringLiteral("no job");
        co_return out;
    }
    if (job.srcRemote().isEmpty() || job.dstRemote().isEmpty())
        co_return refuse(QStringLiteral("the job has no source or no destination"));
    const JobConfig::Read read = JobConfig::read(job.configJson());
    if (!read.ok())
        co_return refuse(read.error);
    const QString invalid = read.config.runError();
    if (!invalid.isEmpty())
        co_return refuse(invalid);

    const bool twoWay = job.isTwoWay();
    RunContext ctx;
    ctx.jobId = job.isSet(Job::Id) && !job.isNull(Job::Id) ? job.id() : -1;
    ctx.twoWay = twoWay;
    ctx.srcFs = makeFsString(job.srcRemote(), job.srcPath()).first;
    ctx.dstFs = makeFsString(job.dstRemote(), job.dstPath()).first;
    ctx.options = syncOptions(read.config, twoWay, withResync);
    ctx.ref = ref;
    ctx.title = job.title();
    ctx.srcRemote = job.srcRemote();
    ctx.srcPath = job.srcPath();
    ctx.dstRemote = job.dstRemote();
    ctx.dstPath = job.dstPath();
    ctx.folderKey = destinationFolderKey(job);
    appLogDebug(QStringLiteral("srcFs = ") + ctx.srcFs);
    appLogDebug(QStringLiteral("dstFs = ") + ctx.dstFs);
    appLogDebug(QStringLiteral("createEmptySrcDirs = ") + (ctx.options.createEmptySrcDirs ? QStringLiteral("true") : QStringLiteral("false")));

    ctx.started = QDateTime::currentDateTime();
    int id = -1;
    if (twoWay) {
        const TwoWayRun::Start start = co_await TwoWayRun::start(ctx.srcFs, ctx.dstFs, ref, ctx.options);
        if (!start.refusal.isEmpty())
            co_return refuse(start.refusal);
        id = start.jobId;
        ctx.sent = start.sent;
    } else
        id = co_await API::syncSyncJob(ctx.srcFs, ctx.dstFs, ref, ctx.options);
    appLogDebug(QStringLiteral("jobid = ") + QString::number(id));
    if (id < 0) {
        out.error = QStringLiteral("rclone did not accept the job (see the operation log)");
        co_return out;
    }
    ctx.rcloneJobId = id;
    out.started = true;
    out.rcloneJobId = id;

    History run;
    run.setJobId(ctx.jobId).setStartTime(History::formatStartTime(ctx.started)).setStatus(History::kRunning);
    const DbResult<qint64> inserted = co_await History::insert(run);
    if (inserted.ok())
        ctx.historyId = inserted.value;
    else
        appLogError(QStringLiteral("Cannot record the run: ") + inserted.error);
    out.historyId = ctx.historyId;

    QCoro::Task<void> following = followRun(ctx);
    co_await std::move(following);
    co_return out;
}

QCoro::Task<RunStartNotice> JobRunner::runSyncAndShowDialog(Job job, QList<Job> childJobs,
                                                             QPointer<OperationLogSink> ref, bool withResync)
{
    RunStartNotice notice;
    if (job.isEmpty())
        co_return notice;
    // Parent and children go to rclone one after the other, without waiting for each other.
    std::vector<QCoro::Task<RunStart>> starts;
    starts.push_back(runSync(job, ref, withResync));
    for (const Job &child : childJobs)
        starts.push_back(runSync(child, ref, withResync));
    const RunStart first = co_await starts.front();
    for (size_t i = 1; i < starts.size(); ++i)
        co_await starts[i];

    const AppLocalizationsNotifier *l10n = AppLocalizationsNotifier::tryInstance();
    notice.started = first.started;
    if (first.started) {
        notice.title = l10n ? l10n->value().jobStarted() : QStringLiteral("Job started");
        notice.message = l10n ? l10n->value().jobStartedMessage(job.title())
                              : QStringLiteral("Job ") + job.title() + QStringLiteral(" started.");
    } else {
        notice.title = l10n ? l10n->value().failedToStartJob() : QStringLiteral("Failed to start job");
        notice.message = first.error;
    }
    co_return notice;
}

RunLogResult JobRunner::collectRunResult(const QString &text)
{
    RunLogResult r;
    for (const std::optional<QJsonObject> &read : extractJsonObjects(text)) {
        if (!read) {
            r.error = true;
            break;
        }
        const QJsonObject &o = *read;
        if (o.value(QStringLiteral("level")).toString() == QLatin1String("error")) {
            r.details << o.value(QStringLiteral("msg")).toString();
            r.error = true;
        }
    }
    return r;
}

} // namespace vantrel
