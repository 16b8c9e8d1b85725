#include "core/jobs/job_runner.h"

#include "core/common/alert_notifier.h"
#include "core/common/app_log.h"
#include "core/common/json_strings.h"
#include "core/common/service_slot.h"
#include "core/engine/connection_controller.h"
#include "core/engine/job_status.h"
#include "core/engine/rclone_paths.h"
#include "core/engine/stats_item.h"
#include "core/engine/sync_start.h"
#include "core/engine/job_status_poll.h"
#include "core/jobs/history.h"
#include "core/jobs/job_database.h"
#include "core/jobs/job_group_registry.h"
#include "core/jobs/job_remotes.h"
#include "core/jobs/job_status_notifier.h"
#include "core/jobs/one_way_start.h"
#include "core/jobs/run_failure.h"
#include "core/jobs/run_end_line.h"
#include "core/jobs/run_record.h"
#include "core/jobs/run_stats.h"
#include "core/jobs/two_way_run.h"
#include "core/l10n/app_localizations.h"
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
    globalAlertProvider().showAlert(AppLocalizations::of().jobRunFailed(title, why), key);
}

QString nowText() { return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")); }

// A start that ends before its run: on the record, and the answer to the caller.
QCoro::Task<RunStart> notRun(Job job, QString why, QPointer<OperationLogSink> ref)
{
    RunStart out;
    out.error = why;
    out.historyId = co_await JobRunner::recordRunNotRun(job, why, ref);
    out.recorded = true;
    co_return out;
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
    quint64 daemon = DaemonInstance::current(); // the one that runs it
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
    bool command = false;     // a two-way run through core/command: its log tells its end
    QString logFile;          // that run's log on this machine
    RunRecord note;           // the run's note (run_record.h)
};

QString &notesFolder() { return runnerState().runRecordFolder; }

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
        groups->setJobGroupJobManagerJobId(JobGroupRegistry::keyFor({ctx.daemon, id}), ctx.jobId);
    co_await registering;
    co_return true;
}

QCoro::Task<void> finishRun(RunContext ctx, std::shared_ptr<JobGroupInfo> info, JobStatus status)
{
    forgetActive(ctx.jobId, ctx.rcloneJobId);
    // A stop the user asked for ends the run as rclone ends it ("error"), without a notice.
    const bool stoppedByUser = runnerState().stopRequested.remove(ctx.rcloneJobId);
    // The run's real duration: rclone's start and end of the job, else our own clock.
    const std::optional<QDateTime> start = rcloneTime(status.startTime());
    const std::optional<QDateTime> end = rcloneTime(status.endTime());
    qint64 elapsed = (start && end) ? start->secsTo(*end) : ctx.started.secsTo(QDateTime::currentDateTime());
    elapsed = std::max<qint64>(elapsed, 0);
    const QString why = status.error().value_or(QString());
    // Monitoring's own verdict on a job it lost carries no times of rclone's.
    const bool lost = why == QLatin1String("job not found") || !status.startTime();

    // A two-way command's own log says how it ended and what it moved; the daemon's
    // statistics know nothing of it.
    const RunKey run{ctx.daemon, ctx.rcloneJobId};
    std::optional<TwoWayRun::Outcome> twoWay;
    if (ctx.command)
        twoWay = co_await TwoWayRun::finish(ctx.srcFs, ctx.dstFs, run, status, ctx.logFile, lost);
    // The group's statistics outlive the job (on its own daemon only): the final figures.
    StatsItem stats;
    if (twoWay)
        stats = twoWay->stats.value_or(StatsItem{});
    else
        stats = co_await RunStats::of(run);
    const bool succeeded = twoWay ? twoWay->success : status.success().value_or(false);
    const RunFigures figures = finalFigures(stats, info.get(), succeeded, !twoWay);
    const bool failed = figures.failed;
    if (info) {
        JobGroupRegistry::applyStats(*info, stats);
        info->endedInError = failed;
    }

    // A two-way run of rclone's sync/bisync call that ended well wrote bisync's listings:
    // its pair is sound again. Said before the row shows the end: a run started on seeing
    // it must not find the note.
    if (ctx.twoWay && !ctx.command && !failed)
        TwoWayPair::removeNote(ctx.srcFs, ctx.dstFs);

    const DbResult<std::optional<History>> row = co_await History::getHistory(ctx.historyId);
    if (row.ok() && row.value) {
        History h;
        h.setId(ctx.historyId)
            .setElapsedTime(elapsed)
            .setStatus(failed ? History::kError : History::kCompleted)
            .setNumBytes(figures.bytes)
            .setNumFiles(figures.files);
        const DbStatus st = co_await History::update(h);
        if (!st.ok())
            appLogError(QStringLiteral("Cannot finish the run's history row: ") + st.error);
    }
    removeRunRecord(notesFolder(), ctx.note);

    const DbResult<Job> stored = co_await Job::get(ctx.jobId);
    if (stored.ok() && stored.value.isSet(Job::Id)) {
        Job j;
        j.setId(ctx.jobId).setLastExecution(nowText());
        co_await Job::update(j);
    }

    // The notice's reason; the Log gives rclone's own words where it has them.
    const QString notice =
        twoWay && !lost ? twoWay->reason
        : why.isEmpty() ? AppLocalizations::of().runReportedErrors(figures.errors)
                        : runFailureText(why, lost ? RunEnd::lost : RunEnd::reported, ConnectionController::onEmbedded());
    const QString logged = twoWay && !lost && !twoWay->rcloneLine.isEmpty() ? twoWay->rcloneLine : lost ? why : notice;
    logRunEnd(ctx.ref, RunOutcome::finished(ctx.title, ctx.dstFs, failed, stoppedByUser, lost, logged));
    if (failed && !stoppedByUser)
        alertRunFailed(ctx.jobId, ctx.title, notice);
    if (twoWay && !twoWay->conflicts.isEmpty()) {
        const QString text = TwoWayOutcome::conflictText(twoWay->conflicts);
        appLogWarning(text);
        API::addJobStateLog(ctx.ref, QStringLiteral("WARNING"), QStringLiteral("Sync"), OperationStatus::success, text);
        if (!failed)
            globalAlertProvider().showAlert(AppLocalizations::of().jobNotice(ctx.title, text),
                                            QStringLiteral("job:%1").arg(ctx.jobId));
    }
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

enum class Settled { left, followed, ended };

// A "running" row that no live process follows: on the daemon that ran it, a job rclone
// still has is followed again to its end; one that rclone answers it does not know, or
// whose daemon is gone, ends as "error" with what the daemon still tells of it. A run of
// another daemon that may still be there, or whose status cannot be read now, is left.
QCoro::Task<Settled> settleRow(History row, std::optional<RunRecord> note, QPointer<OperationLogSink> ref)
{
    const ProcessControl *processes = Platform::system().processes;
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
    const QString daemon = currentDaemon();

    // Only on the daemon that ran it can the rclone job still be asked about.
    bool sameDaemon = false;
    if (note && note->daemon == daemon && note->daemonPid > 0) {
        const qint64 daemonPid = co_await API::getDaemonPid();
        sameDaemon = daemonPid == note->daemonPid;
    }
    // A run of another daemon that may still be there is not ours to end: only an
    // embedded daemon of this machine whose process is gone is known to be gone.
    const bool otherDaemon = note && note->daemon != daemon;
    const bool otherDaemonGone = otherDaemon && note->embedded && note->daemonPid > 0 && processes
                                 && !processes->alive(note->daemonPid);
    if (otherDaemon && !otherDaemonGone) {
        appLogInfo(QStringLiteral("The run %1 of \"%2\" ran on %3, not the current daemon: left as it is")
                       .arg(row.id())
                       .arg(ctx.title, note->daemon));
        co_return Settled::left;
    }
    if (sameDaemon) {
        ctx.rcloneJobId = note->rcloneJobId;
        const JobStatusPoll poll = co_await API::pollJobStatus(ctx.rcloneJobId);
        if (poll.requestFailed && !poll.unknownJob) {
            // Nothing known: the run may well go on. A later start asks again.
            appLogWarning(QStringLiteral("The run %1 of \"%2\" cannot be asked about now (%3): left as it is")
                              .arg(row.id())
                              .arg(ctx.title, poll.status.error().value_or(QString())));
            co_return Settled::left;
        }
        if (!poll.requestFailed) {
            // The job lives on (or its end is still known): follow it to its end.
            appLogInfo(QStringLiteral("The run %1 of \"%2\" goes on as rclone job %3: followed again")
                           .arg(row.id())
                           .arg(ctx.title)
                           .arg(ctx.rcloneJobId));
            describeRun(ctx, job);
            ctx.twoWay = job.isTwoWay();
            // A two-way run goes through core/command; its log, on this machine, is beside the pair's note.
            ctx.command = ctx.twoWay;
            ctx.srcFs = makeFsString(job.srcRemote(), job.srcPath()).first;
            ctx.dstFs = makeFsString(job.dstRemote(), job.dstPath()).first;
            if (ctx.command) {
                const QString log = TwoWayPair::noteFile(ctx.srcFs, ctx.dstFs) + QStringLiteral(".log");
                if (QFile::exists(log))
                    ctx.logFile = log;
                TwoWayRun::follow({ctx.daemon, ctx.rcloneJobId}, ctx.srcFs, ctx.dstFs, ctx.logFile);
            }
            ctx.note = *note;
            ctx.note.pid = QCoreApplication::applicationPid();
            ctx.note.host = runRecordHost();
            // Taken over before monitoring may finish it (which removes the note).
            writeRunRecord(notesFolder(), ctx.note);
            QCoro::Task<bool> following = followRun(ctx);
            if (ctx.jobId >= 0)
                runnerState().active[ctx.jobId].append(ctx.rcloneJobId);
            const bool followed = co_await std::move(following);
            if (followed)
                co_return Settled::followed;
            forgetActive(ctx.jobId, ctx.rcloneJobId);
        }
    }

    // Its rclone job is gone: the run ended unseen, as a failure, with what is left of
    // its figures.
    History h;
    h.setId(row.id()).setStatus(History::kError);
    if (sameDaemon) {
        const StatsItem stats = co_await API::coreStatsJob(ctx.rcloneJobId);
        if (stats.bytes)
            h.setNumBytes(*stats.bytes);
        if (stats.transfers)
            h.setNumFiles(*stats.transfers);
        if (stats.elapsedTime)
            h.setElapsedTime(qint64(*stats.elapsedTime));
    }
    const DbStatus st = co_await History::update(h);
    if (!st.ok())
        appLogError(QStringLiteral("Cannot end the interrupted run %1: %2").arg(row.id()).arg(st.error));
    if (note)
        removeRunRecord(notesFolder(), *note);
    logRunEnd(ref, RunOutcome::cutShort(ctx.title, runDestination(job), RunOutcome::Cause::appQuit));
    co_return Settled::ended;
}

// Makes the run's note (exclusively for a stored job); else why the run does not start:
// the job runs in this process, another window or on another computer, or the note cannot
// be written. A note that its process left behind is taken over by one process alone,
// settled (its run is followed again when its daemon still runs it) and then replaced.
QCoro::Task<RunClaim> claimRun(RunRecord &note, QString title, QPointer<OperationLogSink> ref)
{
    noteThisProcess(note);
    for (int attempt = 0; attempt < 3; ++attempt) {
        const RunRecordClaim claim = claimRunRecord(notesFolder(), note);
        if (claim.made)
            co_return RunClaim{};
        if (!claim.error.isEmpty())
            co_return RunClaim::unwritableNote(claim.error);
        const std::optional<RunRecord> &held = claim.held; // none: not readable, so no one writes it
        if (held && held->host != runRecordHost())
            co_return RunClaim::elsewhere(QStringLiteral("Job \"%1\" is running on another computer (%2)")
                                              .arg(title, held->host.section(QLatin1Char('/'), 0, 0)));
        // A note of this very process, or of an earlier one that had its id (no start mark
        // tells them apart, and this process does not follow the job).
        if (held && runRecordIsThisProcess(*held)
            && (!held->started.isEmpty() || runnerState().active.contains(note.jobId)))
            co_return RunClaim::here(title);
        if (held && !runRecordIsThisProcess(*held) && runRecordProcessAlive(*held))
            co_return RunClaim::elsewhere(QStringLiteral("Job \"%1\" is running in another window").arg(title));
        const std::optional<TakenRunRecord> taken = takeOverRunRecord(notesFolder(), note.key, held, note);
        if (!taken)
            continue; // another process took it over: its note is read next
        std::optional<History> row;
        if (taken->note && taken->note->historyId >= 0) {
            const DbResult<std::optional<History>> read = co_await History::getHistory(taken->note->historyId);
            if (read.ok() && read.value && read.value->status() == History::kRunning)
                row = read.value;
        }
        Settled outcome = Settled::ended;
        if (row) {
            RunRecord followed = *taken->note;
            noteThisProcess(followed);
            outcome = co_await settleRow(*row, followed, ref); // an ended run's note goes with it
        } else
            removeRunRecord(notesFolder(), note); // this run's, made while the note was settled
        releaseRunRecord(notesFolder(), *taken, outcome == Settled::left);
        if (outcome == Settled::followed)
            co_return RunClaim::here(title);
        if (outcome == Settled::left)
            co_return RunClaim::elsewhere(
                QStringLiteral("Job \"%1\" may still be running on %2").arg(title, taken->note->daemon));
    }
    co_return RunClaim::elsewhere(QStringLiteral("Job \"%1\" cannot be noted as running").arg(title));
}

} // namespace

QString JobRunner::runRecordsFolder() { return runRecordFolder(notesFolder()); }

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
    if (job.isEmpty()) {
        out.error = QStringLiteral("no job");
        co_return out;
    }
    const QString unrunnable = JobRemotes::whyNotRunnable(job);
    if (!unrunnable.isEmpty())
        co_return co_await notRun(job, unrunnable, ref);
    const JobConfig::Read read = JobConfig::read(job.configJson());
    QString invalid = read.ok() ? read.config.runError() : read.error;
    if (!invalid.isEmpty()) {
        invalid = QStringLiteral("The job's settings cannot be used (%1). Edit the job in the job manager to "
                                 "correct them.")
                      .arg(invalid);
        co_return co_await notRun(job, invalid, ref);
    }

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
    // One run of a stored job at a time, across every window: the run's note is made
    // first, and exclusively.
    ctx.note.jobId = ctx.jobId;
    ctx.note.daemon = currentDaemon();
    ctx.note.embedded = ConnectionController::onEmbedded();
    const RunClaim claim = co_await claimRun(ctx.note, ctx.title, ref);
    if (claim.unwritable)
        co_return co_await notRun(job, claim.why, ref);
    if (!claim.made())
        co_return skippedStart(claim, job, ref);
    if (ctx.jobId >= 0)
        runnerState().stopBeforeStart.remove(ctx.jobId); // a stop of an earlier run
    // From here until its end the run counts as under way (a second start sees it).
    const qint64 activeId = ctx.jobId;
    if (activeId >= 0)
        runnerState().active[activeId].append(-1);
    int id = -1;
    QString refusal; // rclone's reason when it did not accept the run
    if (twoWay) {
        const auto stopped = [activeId] { return activeId >= 0 && runnerState().stopBeforeStart.contains(activeId); };
        const TwoWayRun::Start start = co_await TwoWayRun::start(ctx.srcFs, ctx.dstFs, ref, ctx.options, stopped);
        if (start.jobId < 0 && start.error.isEmpty()) {
            forgetActive(activeId, -1);
            runnerState().stopBeforeStart.remove(activeId);
            removeRunRecord(notesFolder(), ctx.note);
            const QString why =
                start.refusal.isEmpty() ? AppLocalizations::of().twoWayStoppedBeforeStart(job.title()) : start.refusal;
            if (start.refusal.isEmpty() || start.quiet) {
                logRunEnd(ref, start.refusal.isEmpty() ? RunOutcome::cutShort(ctx.title, ctx.dstFs, RunOutcome::Cause::stoppedByUser)
                                                       : RunOutcome::refused(ctx.title, ctx.dstFs, why));
                out.error = why;
                co_return out;
            }
            co_return co_await notRun(job, why, ref);
        }
        if (start.recovered) {
            const AppLocalizations &t = AppLocalizations::of();
            const QString why = start.recoveryDetail.isEmpty()
                                    ? t.twoWayCarriesOn(job.title())
                                    : t.twoWayCarriesOnMended(job.title(), start.recoveryDetail);
            appLogInfo(why);
            API::addJobStateLog(ref, QStringLiteral("INFO"), QStringLiteral("Sync"), OperationStatus::success, why);
        }
        id = start.jobId;
        ctx.sent = start.sent;
        ctx.command = start.command;
        ctx.logFile = start.logFile;
        refusal = start.error;
    } else
        id = co_await startOneWayRun(ctx.srcFs, ctx.dstFs, ref, ctx.options, &refusal);
    appLogDebug(QStringLiteral("jobid = ") + QString::number(id));
    if (id < 0) {
        forgetActive(activeId, -1);
        runnerState().stopBeforeStart.remove(activeId);
        removeRunRecord(notesFolder(), ctx.note);
        const QString why = startRefusalText(id, refusal);
        co_return co_await notRun(job, why, ref);
    }
    ctx.rcloneJobId = id;
    ctx.daemon = DaemonInstance::current();
    out.started = true;
    out.rcloneJobId = id;
    // A stop asked for while the run was starting (its check) reaches it now.
    const bool stopNow = activeId >= 0 && runnerState().stopBeforeStart.remove(activeId);
    if (stopNow)
        runnerState().stopRequested.insert(id);

    ctx.note.rcloneJobId = id;
    ctx.note.daemonPid = co_await API::getDaemonPid();
    History run;
    run.setJobId(ctx.jobId).setStartTime(History::formatStartTime(ctx.started)).setStatus(History::kRunning);
    const DbResult<qint64> inserted = co_await History::insert(run);
    if (inserted.ok())
        ctx.historyId = inserted.value;
    else
        appLogError(QStringLiteral("Cannot record the run: ") + inserted.error);
    out.historyId = ctx.historyId;
    // The note named the job from the start: now it names the row as well.
    ctx.note.historyId = ctx.historyId;
    writeRunRecord(notesFolder(), ctx.note);

    if (ctx.command)
        TwoWayRun::follow({ctx.daemon, id}, ctx.srcFs, ctx.dstFs, ctx.logFile);
    // Monitoring holds the job from the start of the registration on.
    QCoro::Task<bool> following = followRun(ctx);
    forgetActive(activeId, -1);
    if (activeId >= 0 && ServiceSlot<JobStatusNotifier>::tryGet())
        runnerState().active[activeId].append(id);
    const bool followed = co_await std::move(following);
    if (!followed) { // nothing in this process follows it
        removeRunRecord(notesFolder(), ctx.note);
        TwoWayRun::stopFollowing({ctx.daemon, id});
    }
    if (stopNow)
        co_await API::cancelJob(id);
    co_return out;
}

QCoro::Task<qint64> JobRunner::recordRunNotRun(Job job, QString reason, QPointer<OperationLogSink> ref)
{
    const QString title = job.title();
    logRunEnd(ref, RunOutcome::refused(title, runDestination(job), reason));
    const qint64 jobId = job.isSet(Job::Id) && !job.isNull(Job::Id) ? job.id() : -1;
    qint64 rowId = -1;
    if (jobId >= 0) {
        History h;
        h.setJobId(jobId)
            .setStartTime(History::formatStartTime(QDateTime::currentDateTime()))
            .setElapsedTime(0)
            .setStatus(History::kError)
            .setNumFiles(0)
            .setNumBytes(0);
        const DbResult<qint64> inserted = co_await History::insert(h);
        if (inserted.ok())
            rowId = inserted.value;
        else
            appLogError(QStringLiteral("Cannot record the run that did not run: ") + inserted.error);
    }
    alertRunFailed(jobId, title, reason);
    co_return rowId;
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

QCoro::Task<QList<qint64>> JobRunner::stopRunsOf(QSet<qint64> storedJobIds)
{
    const ActiveRuns runs = activeRuns(storedJobIds);
    if (runs.starting)
        for (const qint64 id : std::as_const(storedJobIds)) {
            const auto it = runnerState().active.constFind(id);
            if (it != runnerState().active.constEnd() && it->contains(-1))
                runnerState().stopBeforeStart.insert(id);
        }
    for (const qint64 id : runs.rcloneJobIds)
        co_await stopByUser(id);
    co_return runs.rcloneJobIds;
}

bool JobRunner::runsUnderWay(const QSet<qint64> &storedJobIds, bool elsewhereToo)
{
    if (activeRuns(storedJobIds).running)
        return true;
    for (const qint64 id : storedJobIds) {
        const std::optional<RunRecord> note = readJobRunRecord(notesFolder(), id);
        if (note && runRecordIsThisProcess(*note))
            return true;
        if (note && elsewhereToo && (note->host != runRecordHost() || runRecordProcessAlive(*note)))
            return true;
    }
    return false;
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
    const QString host = runRecordHost();
    const QList<RunRecord> notes = readRunRecords(notesFolder());
    const auto liveHere = [&](const RunRecord &r) {
        return r.host != host || runRecordIsThisProcess(r) || runRecordProcessAlive(r);
    };
    int settled = 0;
    for (const History &row : running.value) {
        std::optional<RunRecord> note;
        bool starting = false; // a live process makes the run's note and row right now
        for (const RunRecord &r : notes) {
            if (r.historyId == row.id())
                note = r;
            else if (r.historyId < 0 && r.jobId == row.jobId() && liveHere(r))
                starting = true;
        }
        if (!note && starting)
            continue;
        if (note && note->host != host) {
            appLogInfo(QStringLiteral("The run %1 is followed on another computer (%2): left as it is")
                           .arg(row.id())
                           .arg(note->host.section(QLatin1Char('/'), 0, 0)));
            continue;
        }
        if (note && liveHere(*note))
            continue; // this process or another window follows it
        // Taken over first: of the processes that find it left behind, one settles it.
        std::optional<TakenRunRecord> taken;
        if (note) {
            RunRecord followed = *note;
            noteThisProcess(followed);
            taken = takeOverRunRecord(notesFolder(), note->key, note, followed);
            if (!taken)
                continue;
            note = followed;
        }
        const Settled outcome = co_await settleRow(row, note, ref);
        if (taken)
            releaseRunRecord(notesFolder(), *taken, outcome == Settled::left);
        if (outcome != Settled::left)
            ++settled;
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

    const AppLocalizations &t = AppLocalizations::of();
    notice.started = anyStarted;
    if (anyStarted) {
        notice.show = true;
        notice.title = t.jobStarted();
        notice.message = t.jobStartedMessage(job.title());
    } else if (!first.started && !first.recorded) {
        notice.show = true;
        notice.title = t.failedToStartJob();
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
