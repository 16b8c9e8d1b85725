#include "core/jobs/job_runner.h"

#include "core/common/alert_notifier.h"
#include "core/common/app_log.h"
#include "core/common/json_strings.h"
#include "core/common/service_slot.h"
#include "core/engine/connection_controller.h"
#include "core/engine/job_status.h"
#include "core/engine/rclone_paths.h"
#include "core/engine/stats_item.h"
#include "core/engine/job_status_poll.h"
#include "core/jobs/history.h"
#include "core/jobs/job_database.h"
#include "core/jobs/job_group_registry.h"
#include "core/jobs/job_status_notifier.h"
#include "core/jobs/run_record.h"
#include "core/jobs/two_way_run.h"
#include "core/l10n/app_localizations_notifier.h"
#include "core/platform/platform.h"

#include <QCoreApplication>
#include <QCoroTimer>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStandardPaths>

namespace vantrel {

namespace {

JobRunner::Options &runnerState() { return ServiceSlot<JobRunner::Options>::current(); }
std::function<bool()> &showSyncJobsReader() { return runnerState().showSyncJobs; }

void forgetActive(qint64 jobId, qint64 rcloneJobId)
{
    auto &active = runnerState().active;
    auto it = active.find(jobId);
    if (it == active.end())
        return;
    it->removeOne(rcloneJobId);
    if (it->isEmpty())
        active.erase(it);
}

// The daemon a call goes to, without its account.
QString currentDaemon() { return API::connectionKey().section(QLatin1Char('\n'), 0, 0); }


// A failed run's notice names its job; while it is open the same job opens no other.
void alertRunFailed(qint64 jobId, const QString &title, const QString &why)
{
    const QString key = jobId >= 0 ? QStringLiteral("job:%1").arg(jobId) : QStringLiteral("job:") + title;
    globalAlertProvider().showAlert(QStringLiteral("Error: job \"%1\": %2").arg(title, why), key);
}

QString nowText() { return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")); }

// A run that was asked for and did not run: it is on the record as a history row "error"
// (asked at `asked`, nothing done), and the user is told why in the job's notice. Answers
// the row's id, -1 when it could not be written.
QCoro::Task<qint64> recordRunNotRun(qint64 jobId, QString title, QDateTime asked, QString why)
{
    History run;
    run.setJobId(jobId)
        .setStartTime(History::formatStartTime(asked))
        .setElapsedTime(0)
        .setStatus(History::kError)
        .setNumFiles(0)
        .setNumBytes(0);
    const DbResult<qint64> inserted = co_await History::insert(run);
    if (!inserted.ok())
        appLogError(QStringLiteral("Cannot record the run that did not run: ") + inserted.error);
    alertRunFailed(jobId, title, why);
    co_return inserted.ok() ? inserted.value : -1;
}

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
    QString title;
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
    QString srcRemote;
    QString srcPath;
    QString dstRemote;
    QString dstPath;
    QString folderKey;
    bool lockRetried = false; // a stale lock was removed and the run started again
};

QCoro::Task<void> finishRun(RunContext ctx, std::shared_ptr<JobGroupInfo> info, JobStatus status);

// What monitoring shows of the job's run.
void describeRun(RunContext &ctx, const Job &job)
{
    ctx.title = job.title();
    ctx.srcRemote = job.srcRemote();
    ctx.srcPath = job.srcPath();
    ctx.dstRemote = job.dstRemote();
    ctx.dstPath = job.dstPath();
    ctx.folderKey = JobRunner::destinationFolderKey(job);
}

// Hands the started rclone job to monitoring, which calls the finish at its end. False
// when there is no monitoring to follow it.
QCoro::Task<bool> followRun(RunContext ctx)
{
    JobStatusNotifier *monitor = ServiceSlot<JobStatusNotifier>::tryGet();
    if (!monitor) {
        appLogWarning(QStringLiteral("No job monitoring: the run of \"%1\" is not followed").arg(ctx.title));
        co_return false;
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
    co_return true;
}

// The same run again after its stale lock was removed: the history row stays the run's.
QCoro::Task<void> restartRun(RunContext ctx)
{
    const int id = co_await API::syncBisyncJob(ctx.srcFs, ctx.dstFs, ctx.ref, ctx.sent);
    if (id < 0) {
        forgetActive(ctx.jobId, ctx.rcloneJobId);
        History h;
        h.setId(ctx.historyId).setStatus(History::kError);
        co_await History::update(h);
        co_return;
    }
    // The run stays under way as its new rclone job.
    forgetActive(ctx.jobId, ctx.rcloneJobId);
    ctx.rcloneJobId = id;
    if (ctx.jobId >= 0)
        runnerState().active[ctx.jobId].append(id);
    co_await followRun(ctx);
}

enum class LockOutcome { none, retried, told, reported };

// A two-way run that rclone refused over a lock file left by an earlier run. A lock that
// a daemon this application started for a run of the pair left behind, and whose process
// is gone, is stale: it goes and the run starts again at once (once). Any other lock stays,
// and the user is told once per window which file blocks the job.
LockOutcome handlePriorLock(RunContext &ctx, const QString &error)
{
    const QString file = TwoWayRun::priorLockFile(error);
    if (file.isEmpty())
        return LockOutcome::none;
    if (ctx.lockRetried)
        return LockOutcome::reported;
    const std::optional<TwoWayRun::RecoveryNote> note = TwoWayRun::recoveryNote(ctx.srcFs, ctx.dstFs);
    const TwoWayRun::Lock state = ConnectionController::onEmbedded()
        ? TwoWayRun::lockState(file, note, *Platform::system().processes)
        : TwoWayRun::Lock::foreign; // the daemon's machine may be another: its processes are not ours to read
    if (state != TwoWayRun::Lock::stale) {
        QSet<QString> &told = runnerState().toldLockFiles;
        if (!told.contains(file)) {
            told.insert(file);
            alertRunFailed(ctx.jobId, ctx.title, TwoWayRun::lockText(file, state));
        }
        return LockOutcome::told;
    }
    const qint64 owner = TwoWayRun::lockOwner(file);
    if (!QFile::remove(file)) {
        appLogError(QStringLiteral("Cannot remove the stale two-way lock file ") + file);
        return LockOutcome::reported;
    }
    appLogInfo(QStringLiteral("Removed the stale two-way lock file %1 (its daemon %2 no longer runs); job %3 runs again")
                   .arg(file)
                   .arg(owner)
                   .arg(ctx.jobId));
    ctx.lockRetried = true;
    restartRun(ctx); // not awaited: the finish that called this must not wait for the new run
    return LockOutcome::retried;
}

QCoro::Task<void> recheckTwoWayRun(RunContext ctx)
{
    // A dry run: it reads what rclone says of the two sides and changes nothing, and
    // takes no lock that the next run would meet.
    const std::optional<QString> configPath = co_await API::commandConfigPath();
    if (!configPath) {
        appLogInfo(QStringLiteral("The two-way run of job %1 is not checked: the daemon's configuration file is unknown")
                       .arg(ctx.jobId));
        co_return;
    }
    SyncJobOptions options = ctx.options;
    options.maxDelete = TwoWayRun::kMaxDeletePercent;
    const CoreCommandResult command = co_await API::runSyncJobWithCoreCommand(ctx.srcFs, ctx.dstFs, ctx.ref, options,
                                                                              *configPath, true, true);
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
    alertRunFailed(ctx.jobId, ctx.title, r.details.join(QStringLiteral("\n\n")));
}

QCoro::Task<void> finishRun(RunContext ctx, std::shared_ptr<JobGroupInfo> info, JobStatus status)
{
    LockOutcome lock = LockOutcome::none;
    if (ctx.twoWay && !status.success().value_or(false))
        lock = handlePriorLock(ctx, status.error().value_or(QString()));
    if (lock == LockOutcome::retried)
        co_return; // the run goes on as a new rclone job (restartRun keeps it under way)

    forgetActive(ctx.jobId, ctx.rcloneJobId);
    // A stop the user asked for ends the run as rclone ends it ("error"), without a notice.
    const bool stoppedByUser = runnerState().stopRequested.remove(ctx.rcloneJobId);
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
    removeRunRecord(runnerState().runRecordFolder, ctx.historyId);
    // A two-way run that ended well wrote bisync's listings: its pair is sound again.
    if (ctx.twoWay && !failed)
        TwoWayRun::clearRecovery(ctx.srcFs, ctx.dstFs);

    const DbResult<Job> stored = co_await Job::get(ctx.jobId);
    if (stored.ok() && stored.value.isSet(Job::Id)) {
        Job j;
        j.setId(ctx.jobId).setLastExecution(nowText());
        co_await Job::update(j);
    }

    if (failed && !stoppedByUser && lock != LockOutcome::told) {
        QString why = status.error().value_or(QString());
        if (why.isEmpty())
            why = QStringLiteral("%1 errors").arg(errors);
        alertRunFailed(ctx.jobId, ctx.title, why);
    } else if (stoppedByUser) {
        appLogInfo(QStringLiteral("The run of \"%1\" was stopped by the user").arg(ctx.title));
    }

    if (ctx.twoWay && row.ok() && row.value && !failed && elapsed < JobRunner::kRecheckSeconds)
        recheckTwoWayRun(ctx); // not awaited: the monitoring lock is not held meanwhile
}

// Whether an accepted run ended in failure at once (a missing source, overlapping paths):
// rclone takes every job and says only afterwards that it could not do it. Looks for
// about a second; a run still under way by then has started.
QCoro::Task<bool> failedAtOnce(qint64 rcloneJobId)
{
    QElapsedTimer clock;
    clock.start();
    while (true) {
        const JobStatusPoll poll = co_await API::pollJobStatus(rcloneJobId);
        if (poll.requestFailed)
            co_return false; // nothing known: it was accepted
        if (poll.status.finished().value_or(false))
            co_return !poll.status.success().value_or(false);
        if (clock.elapsed() >= JobRunner::kStartVerdictMs)
            co_return false;
        co_await QCoro::sleepFor(std::chrono::milliseconds(100));
    }
}

} // namespace

QString JobRunner::runRecordPath(qint64 historyId) { return runRecordFile(runnerState().runRecordFolder, historyId); }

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
    ctx.title = job.title();
    ctx.twoWay = twoWay;
    ctx.srcFs = makeFsString(job.srcRemote(), job.srcPath()).first;
    ctx.dstFs = makeFsString(job.dstRemote(), job.dstPath()).first;
    ctx.options = syncOptions(read.config, twoWay, withResync);
    ctx.ref = ref;
    describeRun(ctx, job);
    appLogDebug(QStringLiteral("srcFs = ") + ctx.srcFs);
    appLogDebug(QStringLiteral("dstFs = ") + ctx.dstFs);
    appLogDebug(QStringLiteral("createEmptySrcDirs = ") + (ctx.options.createEmptySrcDirs ? QStringLiteral("true") : QStringLiteral("false")));

    ctx.started = QDateTime::currentDateTime();
    // From here until its end the run counts as under way (a second start sees it).
    const qint64 activeId = ctx.jobId;
    if (activeId >= 0)
        runnerState().active[activeId].append(-1);
    int id = -1;
    if (twoWay) {
        const TwoWayRun::Start start = co_await TwoWayRun::start(ctx.srcFs, ctx.dstFs, ref, ctx.options);
        if (!start.refusal.isEmpty()) {
            forgetActive(activeId, -1);
            if (start.needsRecovery)
                out.historyId = co_await recordRunNotRun(ctx.jobId, ctx.title, ctx.started, start.refusal);
            co_return refuse(start.refusal);
        }
        if (start.resynced) {
            const QString why = QStringLiteral("The last two-way run of \"%1\" did not finish; no file differs between "
                                               "the two sides, so this run is a resync: it copies what is missing on "
                                               "either side")
                                    .arg(job.title());
            appLogInfo(why);
            API::addJobStateLog(ref, QStringLiteral("INFO"), QStringLiteral("Sync"), OperationStatus::success, why);
        }
        id = start.jobId;
        ctx.sent = start.sent;
    } else
        id = co_await API::syncSyncJob(ctx.srcFs, ctx.dstFs, ref, ctx.options);
    appLogDebug(QStringLiteral("jobid = ") + QString::number(id));
    if (id < 0) {
        forgetActive(activeId, -1);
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

    // Monitoring holds the job from the start of the registration on.
    QCoro::Task<bool> following = followRun(ctx);
    forgetActive(activeId, -1);
    if (activeId >= 0 && ServiceSlot<JobStatusNotifier>::tryGet())
        runnerState().active[activeId].append(id);
    co_await std::move(following);

    RunRecord record;
    record.historyId = ctx.historyId;
    record.pid = QCoreApplication::applicationPid();
    record.daemon = currentDaemon();
    record.rcloneJobId = id;
    record.embedded = ConnectionController::onEmbedded();
    record.daemonPid = co_await API::getDaemonPid();
    // A run that ended meanwhile has nothing left to note.
    if (ServiceSlot<JobStatusNotifier>::tryGet() && JobStatusNotifier::instance().isRegistered(id))
        writeRunRecord(runnerState().runRecordFolder, record);
    co_return out;
}

QCoro::Task<RunStart> JobRunner::runSyncUnlessRunning(Job job, QPointer<OperationLogSink> ref)
{
    if (!job.isEmpty() && job.isSet(Job::Id) && !job.isNull(Job::Id) && activeRuns({job.id()}).running) {
        const QString why = QStringLiteral("Job \"%1\" is still running: this run is skipped").arg(job.title());
        appLogInfo(why);
        API::addJobStateLog(ref, QStringLiteral("INFO"), QStringLiteral("Sync"), OperationStatus::failed, why);
        RunStart skipped;
        skipped.error = why;
        co_return skipped;
    }
    co_return co_await runSync(std::move(job), ref);
}

ActiveRuns JobRunner::activeRuns(const QSet<qint64> &storedJobIds)
{
    ActiveRuns out;
    auto &active = runnerState().active;
    const JobStatusNotifier *monitor = ServiceSlot<JobStatusNotifier>::tryGet();
    for (const qint64 jobId : storedJobIds) {
        auto it = active.find(jobId);
        if (it == active.end())
            continue;
        // A job that monitoring let go without its end (its daemon was lost) runs no more.
        it->removeIf([monitor](qint64 rid) { return rid >= 0 && (!monitor || !monitor->isRegistered(rid)); });
        for (const qint64 rid : std::as_const(*it)) {
            out.running = true;
            if (rid >= 0)
                out.rcloneJobIds << rid;
            else
                out.starting = true;
        }
        if (it->isEmpty())
            active.erase(it);
    }
    return out;
}

QCoro::Task<bool> JobRunner::stopByUser(qint64 rcloneJobId)
{
    for (const QList<qint64> &runs : std::as_const(runnerState().active))
        if (runs.contains(rcloneJobId))
            runnerState().stopRequested.insert(rcloneJobId);
    const bool sent = co_await API::cancelJob(rcloneJobId);
    if (!sent)
        runnerState().stopRequested.remove(rcloneJobId);
    co_return sent;
}

QCoro::Task<int> JobRunner::settleInterruptedRuns(QPointer<OperationLogSink> ref)
{
    const DbResult<QList<History>> running = co_await History::getRunning();
    if (!running.ok()) {
        appLogError(QStringLiteral("Cannot read the runs under way: ") + running.error);
        co_return 0;
    }
    ProcessControl *processes = Platform::system().processes;
    const qint64 ownPid = QCoreApplication::applicationPid();
    const QString daemon = currentDaemon();
    std::optional<qint64> daemonPid;
    int settled = 0;
    for (const History &row : running.value) {
        const std::optional<RunRecord> record = readRunRecord(runnerState().runRecordFolder, row.id());
        if (record && record->pid == ownPid)
            continue; // this process follows it
        if (record && processes && processes->alive(record->pid))
            continue; // another window follows it
        ++settled;
        const DbResult<Job> stored = co_await Job::get(row.jobId());
        const Job job = stored.ok() ? stored.value : Job();
        RunContext ctx;
        ctx.jobId = row.jobId();
        ctx.title = job.title();
        ctx.historyId = row.id();
        ctx.ref = ref;
        ctx.started = QDateTime::fromString(row.startTime(), Qt::ISODateWithMs);
        if (!ctx.started.isValid())
            ctx.started = QDateTime::currentDateTime();

        // Only on the daemon that ran it can the rclone job still be asked about.
        bool sameDaemon = false;
        if (record && record->daemon == daemon && record->daemonPid > 0) {
            if (!daemonPid)
                daemonPid = co_await API::getDaemonPid();
            sameDaemon = *daemonPid == record->daemonPid;
        }
        // A run of another daemon that may still be there is not ours to end: only an
        // embedded daemon of this machine whose process is gone is known to be gone.
        const bool otherDaemon = record && record->daemon != daemon;
        const bool otherDaemonGone = otherDaemon && record->embedded && record->daemonPid > 0 && processes
                                     && !processes->alive(record->daemonPid);
        if (otherDaemon && !otherDaemonGone) {
            --settled;
            appLogInfo(QStringLiteral("The run %1 of \"%2\" ran on %3, not the current daemon: left as it is")
                           .arg(row.id())
                           .arg(ctx.title, record->daemon));
            continue;
        }
        if (sameDaemon) {
            ctx.rcloneJobId = record->rcloneJobId;
            const JobStatusPoll poll = co_await API::pollJobStatus(ctx.rcloneJobId);
            if (!poll.requestFailed) {
                // The job lives on (or its end is still known): follow it to its end.
                appLogInfo(QStringLiteral("The run %1 of \"%2\" goes on as rclone job %3: followed again")
                               .arg(row.id())
                               .arg(ctx.title)
                               .arg(ctx.rcloneJobId));
                describeRun(ctx, job);
                QCoro::Task<bool> following = followRun(ctx);
                if (ctx.jobId >= 0)
                    runnerState().active[ctx.jobId].append(ctx.rcloneJobId);
                const bool followed = co_await std::move(following);
                if (followed) {
                    RunRecord taken = *record;
                    taken.pid = ownPid;
                    writeRunRecord(runnerState().runRecordFolder, taken);
                    continue;
                }
                forgetActive(ctx.jobId, ctx.rcloneJobId);
            }
        }

        // Its rclone job is gone: the run ended unseen, as a failure, with what is left
        // of its figures.
        History h;
        h.setId(row.id()).setStatus(History::kError);
        if (sameDaemon) {
            const StatsItem stats = co_await API::coreStatsJob(ctx.rcloneJobId);
            if (stats.totalBytes)
                h.setNumBytes(*stats.totalBytes);
            if (stats.totalTransfers)
                h.setNumFiles(*stats.totalTransfers);
            if (stats.elapsedTime)
                h.setElapsedTime(qint64(*stats.elapsedTime));
        }
        const DbStatus st = co_await History::update(h);
        if (!st.ok())
            appLogError(QStringLiteral("Cannot end the interrupted run %1: %2").arg(row.id()).arg(st.error));
        removeRunRecord(runnerState().runRecordFolder, row.id());
        const QString why = QStringLiteral("The run of \"%1\" that began %2 was cut short: it ended unseen")
                                .arg(ctx.title, row.startTime());
        appLogWarning(why);
        API::addJobStateLog(ref, QStringLiteral("ERROR"), QStringLiteral("Sync"), OperationStatus::failed, why);
    }
    co_return settled;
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
    QList<RunStart> done;
    for (QCoro::Task<RunStart> &start : starts) {
        RunStart r = co_await start;
        done << r;
    }
    const RunStart &first = done.front();

    // A run rclone accepted and failed at once did not start: its error notice says why.
    bool anyStarted = false;
    for (const RunStart &r : std::as_const(done)) {
        if (!r.started)
            continue;
        const bool failed = co_await failedAtOnce(r.rcloneJobId);
        anyStarted = anyStarted || !failed;
        if (anyStarted)
            break;
    }

    const AppLocalizationsNotifier *l10n = AppLocalizationsNotifier::tryInstance();
    notice.started = anyStarted;
    if (anyStarted) {
        notice.show = true;
        notice.title = l10n ? l10n->value().jobStarted() : QStringLiteral("Job started");
        notice.message = l10n ? l10n->value().jobStartedMessage(job.title())
                              : QStringLiteral("Job ") + job.title() + QStringLiteral(" started.");
    } else if (!first.started) {
        notice.show = true;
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
