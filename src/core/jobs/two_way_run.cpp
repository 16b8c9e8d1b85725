#include "core/jobs/two_way_run.h"

#include "core/common/app_log.h"
#include "core/common/json_strings.h"
#include "core/common/service_slot.h"
#include "core/engine/connection_controller.h"
#include "core/engine/sync_start.h"
#include "core/jobs/run_stats.h"
#include "core/jobs/two_way_outcome.h"
#include "core/l10n/app_localizations.h"
#include "core/platform/platform.h"

#include <QCoroFuture>
#include <QCoroTimer>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QSaveFile>
#include <QtConcurrent>

#include <algorithm>
#include <memory>
#include <vector>

namespace vantrel {

namespace {

// Hash reads of the mending in flight at once (each one a request for each side).

TwoWayRun::Options &twoWayState() { return ServiceSlot<TwoWayRun::Options>::current(); }

QString workdir()
{
    const QString &set = twoWayState().workdir;
    return set.isEmpty() ? TwoWayPair::defaultWorkdir() : set;
}

// The dry-run turn of a pair: one for each pair this process has run (a few bytes each).
std::shared_ptr<AsyncMutex> pairTurn(const QString &path1Fs, const QString &path2Fs)
{
    static QHash<QString, std::shared_ptr<AsyncMutex>> turns;
    std::shared_ptr<AsyncMutex> &turn = turns[path1Fs + QLatin1Char('\n') + path2Fs];
    if (!turn)
        turn = std::make_shared<AsyncMutex>();
    return turn;
}

// bisync's files of the pair on this machine, without their endings; empty when they
// cannot be seen from here.
QCoro::Task<QString> pairBase(QString path1Fs, QString path2Fs)
{
    if (!ConnectionController::onEmbedded())
        co_return QString();
    const QString one = co_await TwoWayPair::bisyncPath(path1Fs);
    const QString two = co_await TwoWayPair::bisyncPath(path2Fs);
    if (one.isEmpty() || two.isEmpty())
        co_return QString();
    co_return QDir(workdir()).filePath(TwoWayPair::sessionName(one, two));
}

QString listingFile(const QString &base, int side) { return base + QStringLiteral(".path%1.lst").arg(side); }

std::optional<BisyncListing> readListing(const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    return BisyncListing::read(f.readAll());
}

bool writeListing(const QString &file, const BisyncListing &listing)
{
    QSaveFile out(file);
    return out.open(QIODevice::WriteOnly) && out.write(listing.text()) >= 0 && out.commit();
}

// The run's own process: the bisync of the pair whose log goes to our file.
bool isOurCommand(const ProcessControl &processes, qint64 pid, const QString &path1Fs, const QString &path2Fs,
                  const std::optional<TwoWayPair::Note> &note)
{
    if (!TwoWayPair::isBisyncOf(processes, pid, path1Fs, path2Fs))
        return false;
    if (note && note->commandPids.contains(pid))
        return true;
    const QString ourLog = QStringLiteral("--log-file=") + QFileInfo(TwoWayPair::noteFile(path1Fs, path2Fs)).path();
    const std::optional<QStringList> args = processes.arguments(pid);
    return args && std::any_of(args->cbegin(), args->cend(), [&](const QString &a) { return a.startsWith(ourLog); });
}

// Brings bisync's record of the last complete run up to what a complete run would have
// left (two_way_recovery.h). Answers what it did, for the Log; empty when nothing.
QCoro::Task<QString> mendRecord(QString path1Fs, QString path2Fs, QString base, QList<InFlightCopy> inFlight,
                                SyncJobOptions options)
{
    // The record of a large pair takes a second or more to read: it is read off the GUI
    // thread while rclone lists both sides.
    QCoro::Task<SideListing> listing1 = listSide(path1Fs, options);
    QCoro::Task<SideListing> listing2 = listSide(path2Fs, options);
    QCoro::Task<RemoteFacts> facts1 = remoteFacts(path1Fs);
    QCoro::Task<RemoteFacts> facts2 = remoteFacts(path2Fs);
    QFuture<std::optional<BisyncListing>> record1 = QtConcurrent::run(readListing, listingFile(base, 1));
    QFuture<std::optional<BisyncListing>> record2 = QtConcurrent::run(readListing, listingFile(base, 2));
    const std::optional<BisyncListing> prior1 = co_await record1;
    const std::optional<BisyncListing> prior2 = co_await record2;
    SideListing now1 = co_await std::move(listing1);
    SideListing now2 = co_await std::move(listing2);
    const RemoteFacts facts1Read = co_await std::move(facts1);
    const RemoteFacts facts2Read = co_await std::move(facts2);
    if (!prior1 || !prior2)
        co_return QString();
    if (!now1.ok || !now2.ok || !facts1Read.ok || !facts2Read.ok) {
        // bisync's own run tells what is wrong with a side.
        appLogWarning(QStringLiteral("The record of the two-way pair %1 - %2 is not mended: a side cannot be read (%3)")
                          .arg(path1Fs, path2Fs, !now1.ok ? now1.error : !now2.ok ? now2.error : facts1Read.ok ? facts2Read.error : facts1Read.error));
        co_return QString();
    }
    const SameRule rule = SameRule::of(facts1Read, facts2Read);
    // Hashes are read for the files whose size and time cannot tell: every file the cut-short
    // run copied, hundreds of them after a long run, so several requests go out at once.
    const QStringList toHash = filesToHash(*prior1, *prior2, now1, now2, rule);
    co_await readHashes(path1Fs, path2Fs, toHash, rule.commonHash, now1, now2);
    const RecoveryPlan plan = planRecovery(*prior1, *prior2, now1, now2, rule, inFlight);
    if (!plan.changed())
        co_return QString();
    if (!writeListing(listingFile(base, 1), plan.path1) || !writeListing(listingFile(base, 2), plan.path2)) {
        appLogError(QStringLiteral("Cannot write the mended record of the two-way pair %1 - %2").arg(path1Fs, path2Fs));
        co_return QString();
    }
    const AppLocalizations &t = AppLocalizations::of();
    co_return plan.cutOff.isEmpty() ? t.twoWayRecordMended(plan.madeSame, plan.forgotten)
                                    : t.twoWayRecordMendedCutOff(plan.madeSame, plan.forgotten, plan.cutOff.size(),
                                                                 TwoWayPair::fileList(plan.cutOff));
}

// The copies a run's log tells of so far, kept in the pair's note: what a run cut short
// left unfinished is what the next one copies again.
void noteUnfinished(const QString &path1Fs, const QString &path2Fs, const QList<InFlightCopy> &unfinished)
{
    std::optional<TwoWayPair::Note> note = TwoWayPair::readNote(path1Fs, path2Fs);
    if (note && note->inFlight != unfinished) {
        note->inFlight = unfinished;
        TwoWayPair::writeNote(path1Fs, path2Fs, *note);
    }
}

QCoro::Task<void> followLog(RunKey run, QString path1Fs, QString path2Fs, QString logFile)
{
    // Named values: g++ 12 destroys a prvalue argument of a coroutine twice.
    const QString path1 = co_await TwoWayPair::bisyncPath(path1Fs);
    const QString path2 = co_await TwoWayPair::bisyncPath(path2Fs);
    const QString base = co_await pairBase(path1Fs, path2Fs);
    qint64 offset = 0;
    QByteArray partial;
    TwoWayCopies copies;
    QList<InFlightCopy> noted;
    bool commandNoted = false;
    ++twoWayState().readers;
    const auto done = qScopeGuard([] { --twoWayState().readers; });
    while (twoWayState().following.contains(run)) {
        QFile f(logFile);
        if (f.open(QIODevice::ReadOnly) && f.size() > offset) {
            f.seek(offset);
            QByteArray chunk = partial + f.readAll();
            offset = f.pos();
            const qsizetype end = chunk.lastIndexOf('\n');
            partial = chunk.mid(end + 1);
            chunk.truncate(end + 1);
            std::optional<StatsItem> last;
            for (const std::optional<QJsonObject> &line : extractJsonObjects(QString::fromUtf8(chunk))) {
                if (!line)
                    continue;
                const QJsonValue stats = line->value(QStringLiteral("stats"));
                if (stats.isObject())
                    last = StatsItem::fromJson(stats.toObject());
                copies.read(*line, path1, path2);
            }
            if (last)
                RunStats::publish(run, *last);
            const QList<InFlightCopy> unfinished = copies.unfinished(true);
            if (unfinished != noted) {
                noteUnfinished(path1Fs, path2Fs, unfinished);
                noted = unfinished;
            }
        }
        // The run's process, from the lock it holds: ended with the pair if its daemon goes.
        if (!commandNoted && !base.isEmpty()) {
            const qint64 pid = TwoWayPair::lockOwner(base + QStringLiteral(".lck"));
            if (pid > 0) {
                std::optional<TwoWayPair::Note> note = TwoWayPair::readNote(path1Fs, path2Fs);
                if (note && !note->commandPids.contains(pid)) {
                    note->commandPids << pid;
                    TwoWayPair::writeNote(path1Fs, path2Fs, *note);
                }
                commandNoted = true;
            }
        }
        co_await QCoro::sleepFor(twoWayState().followInterval);
    }
}

// Ends a bisync process at once. Asked to end (SIGTERM), bisync takes its stop for a
// critical error and sets the pair's record aside; killed, it leaves the record as the
// last complete run wrote it, as a run cut short by a dying daemon does.
QCoro::Task<bool> endBisync(qint64 pid)
{
    ProcessControl *processes = Platform::system().processes;
    processes->endNow(pid);
    co_return co_await processes->waitForEnd(pid, 3000);
}

// bisync sets the pair's record aside ("-err") when a run of it is stopped or fails
// critically, and asks for a resync from then on; the files are the last complete run's
// record as it was. Put back, they let the next run carry on from there.
bool putBackSetAside(const QString &base)
{
    bool restored = false;
    for (int side = 1; side <= 2; ++side) {
        const QString file = listingFile(base, side);
        if (QFile::exists(file) || !QFile::exists(file + QStringLiteral("-err")))
            continue;
        if (!QFile::rename(file + QStringLiteral("-err"), file))
            return false;
        QFile::remove(file + QStringLiteral("-new"));
        restored = true;
    }
    if (restored)
        appLogInfo(QStringLiteral("Put back the two-way record %1 that rclone had set aside").arg(base));
    return QFile::exists(listingFile(base, 1)) && QFile::exists(listingFile(base, 2));
}

QString refusalForHeldLock(const QString &lock, TwoWayPair::Lock state)
{
    return AppLocalizations::of().twoWayNotStarted(TwoWayPair::lockText(lock, state));
}

} // namespace

QCoro::Task<AsyncMutex::Guard> TwoWayRun::dryRunTurn(QString path1Fs, QString path2Fs)
{
    const std::shared_ptr<AsyncMutex> turn = pairTurn(path1Fs, path2Fs);
    co_return co_await turn->lock();
}

QCoro::Task<QString> TwoWayRun::clearPair(QString path1Fs, QString path2Fs)
{
    const QString base = co_await pairBase(path1Fs, path2Fs);
    if (base.isEmpty())
        co_return QString();
    const QString lock = base + QStringLiteral(".lck");
    if (!QFile::exists(lock))
        co_return QString();
    const ProcessControl &processes = *Platform::system().processes;
    const std::optional<TwoWayPair::Note> note = TwoWayPair::readNote(path1Fs, path2Fs);
    const qint64 pid = TwoWayPair::lockOwner(lock);
    if (pid > 0 && processes.alive(pid)) {
        if (!isOurCommand(processes, pid, path1Fs, path2Fs, note))
            co_return refusalForHeldLock(lock, TwoWayPair::Lock::held);
        // Left by a run whose daemon went: it would go on writing beside the next run.
        appLogWarning(QStringLiteral("Ending the bisync process %1 of %2 - %3 that an earlier run left running")
                          .arg(pid)
                          .arg(path1Fs, path2Fs));
        const bool gone = co_await endBisync(pid);
        if (!gone)
            co_return refusalForHeldLock(lock, TwoWayPair::Lock::held);
        TwoWayPair::Note mended = note.value_or(TwoWayPair::Note{});
        if (!mended.commandPids.contains(pid))
            mended.commandPids << pid;
        mended.host = TwoWayPair::thisHost();
        TwoWayPair::writeNote(path1Fs, path2Fs, mended);
    }
    const std::optional<TwoWayPair::Note> now = TwoWayPair::readNote(path1Fs, path2Fs);
    const TwoWayPair::Lock state = TwoWayPair::lockState(lock, now, processes);
    if (state != TwoWayPair::Lock::stale)
        co_return refusalForHeldLock(lock, state);
    if (!QFile::remove(lock))
        co_return AppLocalizations::of().twoWayStaleLockStays(lock);
    appLogInfo(QStringLiteral("Removed the stale two-way lock file %1 (its process %2 no longer runs)").arg(lock).arg(pid));
    co_return QString();
}

QCoro::Task<std::optional<bool>> TwoWayRun::hasRecord(QString path1Fs, QString path2Fs)
{
    const QString base = co_await pairBase(path1Fs, path2Fs);
    if (base.isEmpty())
        co_return std::nullopt;
    const auto kept = [&](int side) {
        return QFile::exists(listingFile(base, side)) || QFile::exists(listingFile(base, side) + QStringLiteral("-err"));
    };
    // A record that rclone set aside after a run of ours is put back before the next run.
    if (TwoWayPair::readNote(path1Fs, path2Fs))
        co_return kept(1) && kept(2);
    co_return QFile::exists(listingFile(base, 1)) && QFile::exists(listingFile(base, 2));
}

QCoro::Task<TwoWayRun::Start> TwoWayRun::start(QString path1Fs, QString path2Fs, QPointer<OperationLogSink> sink,
                                               SyncJobOptions options, std::function<bool()> stopped)
{
    Start out;
    const auto stopNow = [&] { return stopped && stopped(); };
    options.maxDelete = kMaxDeletePercent;
    const std::optional<QString> config = co_await API::commandConfigPath();
    if (!config) {
        // rclone's sync/bisync call, unforced unless the job forces: rclone 1.60 refuses
        // every deletion there, a newer one applies the limit itself.
        appLogWarning(QStringLiteral("The two-way run %1 - %2 goes through rclone's sync/bisync call: the daemon's "
                                     "configuration file is unknown")
                          .arg(path1Fs, path2Fs));
        out.sent = options;
        out.jobId = co_await startBisyncRun(path1Fs, path2Fs, sink, options, &out.error);
        co_return out;
    }
    out.command = true;

    // No bisync of the pair may still run beside this one.
    const QString blocked = co_await clearPair(path1Fs, path2Fs);
    if (!blocked.isEmpty()) {
        out.refusal = blocked;
        co_return out;
    }
    const QString base = co_await pairBase(path1Fs, path2Fs);
    std::optional<TwoWayPair::Note> note = TwoWayPair::readNote(path1Fs, path2Fs);
    if (!options.resync && !base.isEmpty()) {
        // After a run of ours that ended early, rclone's record of the last complete run
        // may have been set aside: it is still that record.
        if (note)
            putBackSetAside(base);
        // rclone said the pair has no record of a complete run, and the user was told: until
        // one is made (a resync) a scheduled tick only logs.
        const bool noRecord = !QFile::exists(listingFile(base, 1)) || !QFile::exists(listingFile(base, 2));
        if (note && note->needsChoiceTold && noRecord) {
            out.refusal = TwoWayOutcome::needsChoiceText();
            out.quiet = true;
            co_return out;
        }
        if (note) {
            // The last run ended early: its record is brought up to what it would have left.
            out.recovered = true;
            out.recoveryDetail = co_await mendRecord(path1Fs, path2Fs, base, note->inFlight, options);
        }
    }
    if (stopNow())
        co_return out;

    // Noted before rclone starts: whatever ends the run early leaves the note behind.
    TwoWayPair::Note running = note.value_or(TwoWayPair::Note{});
    if (running.host != TwoWayPair::thisHost()) {
        running.daemonPids.clear(); // process ids of another machine say nothing here
        running.commandPids.clear();
    }
    running.host = TwoWayPair::thisHost();
    running.inFlight.clear();
    running.needsChoiceTold = false;
    running.base = base;
    if (ConnectionController::onEmbedded()) {
        const qint64 daemonPid = co_await API::getDaemonPid();
        if (daemonPid > 0 && !running.daemonPids.contains(daemonPid))
            running.daemonPids << daemonPid;
    }
    if (!TwoWayPair::writeNote(path1Fs, path2Fs, running)) {
        out.refusal = TwoWayOutcome::noteNotWrittenText(TwoWayPair::noteFile(path1Fs, path2Fs));
        co_return out;
    }

    QStringList args = API::coreCommandArguments(path1Fs, path2Fs, options, *config, true, false);
    args.replaceInStrings(QStringLiteral("--log-level=NOTICE"), QStringLiteral("--log-level=INFO"));
    args << QStringLiteral("--stats=1s");
    if (!base.isEmpty()) {
        // On this machine the log goes to a file that is read while the run lasts.
        out.logFile = TwoWayPair::noteFile(path1Fs, path2Fs) + QStringLiteral(".log");
        QFile::remove(out.logFile);
        args << QStringLiteral("--log-file=") + out.logFile;
    }
    if (twoWayState().beforeRun)
        twoWayState().beforeRun();
    if (stopNow())
        co_return out;
    out.sent = options;
    const QString command = QStringLiteral("bisync");
    out.jobId = co_await startCommandJob(command, args, sink, &out.error);
    if (out.jobId < 0)
        QFile::remove(out.logFile);
    co_return out;
}

void TwoWayRun::follow(RunKey run, QString path1Fs, QString path2Fs, QString logFile)
{
    if (logFile.isEmpty() || run.job < 0)
        return;
    twoWayState().following.insert(run);
    followLog(run, std::move(path1Fs), std::move(path2Fs), std::move(logFile)); // runs until finish()
}

void TwoWayRun::stopFollowing(RunKey run)
{
    twoWayState().following.remove(run);
}

TwoWayRun::Outcome TwoWayRun::readOutcome(const QString &log, bool commandFailed)
{
    return TwoWayOutcome::read(log, commandFailed);
}

QCoro::Task<TwoWayRun::Outcome> TwoWayRun::finish(QString path1Fs, QString path2Fs, RunKey run, JobStatus status,
                                                  QString logFile, bool lost)
{
    twoWayState().following.remove(run);
    // A run whose daemon went leaves its bisync running, re-parented: it ends first, so
    // that its log is whole when it is read.
    if (lost && ConnectionController::onEmbedded()) {
        const std::optional<TwoWayPair::Note> note = TwoWayPair::readNote(path1Fs, path2Fs);
        const ProcessControl &processes = *Platform::system().processes;
        if (note)
            for (const qint64 pid : note->commandPids)
                if (processes.alive(pid) && TwoWayPair::isBisyncOf(processes, pid, path1Fs, path2Fs)) {
                    appLogWarning(QStringLiteral("Ending the bisync process %1 of %2 - %3: its daemon is gone")
                                      .arg(pid)
                                      .arg(path1Fs, path2Fs));
                    co_await endBisync(pid);
                }
    }
    QString log;
    if (!logFile.isEmpty()) {
        QFile f(logFile);
        if (f.open(QIODevice::ReadOnly))
            log = QString::fromUtf8(f.readAll());
        QFile::remove(logFile);
    } else if (status.output()) {
        log = status.output()->value(QStringLiteral("result")).toString();
    }
    const bool commandFailed = lost || !status.success().value_or(false)
                               || !status.output() || status.output()->value(QStringLiteral("error")).toBool(true);
    Outcome out = readOutcome(log, commandFailed);
    if (!out.stats)
        out.stats = RunStats::published(run);
    RunStats::forget(run);
    if (out.success) {
        TwoWayPair::removeNote(path1Fs, path2Fs);
        co_return out;
    }
    if (out.noRecord) {
        // Told now; until the user chooses a resync the pair's ticks only log.
        TwoWayPair::Note note = TwoWayPair::readNote(path1Fs, path2Fs).value_or(TwoWayPair::Note{});
        note.host = TwoWayPair::thisHost();
        note.needsChoiceTold = true;
        TwoWayPair::writeNote(path1Fs, path2Fs, note);
    }
    if (!logFile.isEmpty()) {
        // What the whole log says was left unfinished: the run is over, so a copy it had
        // queued and not done may have begun after its last figures.
        const QString path1 = co_await TwoWayPair::bisyncPath(path1Fs);
        const QString path2 = co_await TwoWayPair::bisyncPath(path2Fs);
        TwoWayCopies copies;
        for (const std::optional<QJsonObject> &line : extractJsonObjects(log))
            if (line)
                copies.read(*line, path1, path2);
        noteUnfinished(path1Fs, path2Fs, copies.unfinished(false));
    }
    // A side that listed empty made rclone set the pair's record aside as if it were
    // broken; nothing ran, so it goes back, and the next run finds it.
    const QString base = co_await pairBase(path1Fs, path2Fs);
    if (!base.isEmpty() && TwoWayOutcome::emptySideBase(log) == base)
        putBackSetAside(base);
    co_return out;
}

} // namespace vantrel
