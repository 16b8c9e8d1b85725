#include "core/jobs/two_way_run.h"

#include "core/common/app_log.h"
#include "core/common/json_strings.h"
#include "core/common/service_slot.h"
#include "core/engine/connection_controller.h"
#include "core/engine/sync_start.h"
#include "core/platform/platform.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStandardPaths>
#include <QSysInfo>

#include <memory>

namespace vantrel {

namespace {

const QString kTooManyDeletes = QStringLiteral("too many deletes");
const QString kPriorLock = QStringLiteral("prior lock file found: ");

} // namespace

namespace {

TwoWayRun::Options &twoWayState() { return ServiceSlot<TwoWayRun::Options>::current(); }

// The command's answer read as CoreCommandResult: only rclone's own stream counts as a run.
CoreCommandResult commandResult(const RcReply &r)
{
    CoreCommandResult out;
    if (r.ok()) {
        if (const QString problem = API::commandStreamProblem(r.body); !problem.isEmpty()) {
            out.error = QStringLiteral("rclone's answer is %1").arg(problem);
            return out;
        }
        out.ran = true;
        out.output = r.text();
        out.error = API::streamFailure(r.body);
    } else {
        out.error = r.outcome == RcReply::Outcome::status ? QStringLiteral("Status Code: ") + QString::number(r.status)
                                                          : r.error;
    }
    return out;
}

const QString kUnknownConfig = QStringLiteral(
    "the daemon's configuration file is unknown (it is on another machine, or its rclone has no config/paths)");

// rclone's `command` over the two sides, run in the daemon on its own configuration and
// logging its errors only. When that configuration is unknown nothing runs, and the
// result says so.
QCoro::Task<CoreCommandResult> runOnSides(QString command, QString path1Fs, QString path2Fs, SyncJobOptions options,
                                          bool twoWay, bool dryRun, QStringList extra, QString name,
                                          QString statusError)
{
    const std::optional<QString> config = co_await API::commandConfigPath();
    if (!config) {
        CoreCommandResult unknown;
        unknown.error = kUnknownConfig;
        co_return unknown;
    }
    QStringList args = API::coreCommandArguments(path1Fs, path2Fs, options, *config, twoWay, dryRun);
    args.replaceInStrings(QStringLiteral("--log-level=NOTICE"), QStringLiteral("--log-level=ERROR"));
    args << extra;
    const RcRequest req = API::coreCommandRequest(command, args, name, statusError);
    const RcReply r = co_await API::request(req);
    co_return commandResult(r);
}

QString recoveryFolder()
{
    const QString &set = twoWayState().recoveryFolder;
    if (!set.isEmpty())
        return set;
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)).filePath(QStringLiteral("two-way"));
}

QString thisHost() { return QSysInfo::machineHostName(); }

} // namespace

QCoro::Task<TwoWayRun::DeleteCheckResult> TwoWayRun::checkDeletes(QString path1Fs, QString path2Fs,
                                                                  SyncJobOptions options)
{
    options.force = false;
    options.resync = false;
    options.maxDelete = kMaxDeletePercent;
    // Only the errors are wanted (at NOTICE a dry run writes a line for every change), and
    // the closing figures, which then come at the same level.
    // Named values: g++ 12 destroys a prvalue argument of a coroutine twice.
    const QString command = QStringLiteral("bisync");
    const QStringList extra{QStringLiteral("--stats-log-level=ERROR")};
    const QString name = QStringLiteral("checkTwoWayDeletes");
    const QString statusError = QStringLiteral("Failed to check the two-way run's deletions.");
    const AsyncMutex::Guard turn = co_await dryRunTurn(path1Fs, path2Fs);
    const CoreCommandResult dryRun =
        co_await runOnSides(command, path1Fs, path2Fs, options, true, true, extra, name, statusError);
    co_return readDeleteCheck(dryRun);
}

namespace {

// The dry-run turn of a pair: one for each pair this process has run (a few bytes each).
std::shared_ptr<AsyncMutex> pairTurn(const QString &path1Fs, const QString &path2Fs)
{
    static QHash<QString, std::shared_ptr<AsyncMutex>> turns;
    std::shared_ptr<AsyncMutex> &turn = turns[path1Fs + QLatin1Char('\n') + path2Fs];
    if (!turn)
        turn = std::make_shared<AsyncMutex>();
    return turn;
}

} // namespace

QCoro::Task<AsyncMutex::Guard> TwoWayRun::dryRunTurn(QString path1Fs, QString path2Fs)
{
    const std::shared_ptr<AsyncMutex> turn = pairTurn(path1Fs, path2Fs);
    co_return co_await turn->lock();
}

std::optional<AsyncMutex::Guard> TwoWayRun::tryDryRunTurn(const QString &path1Fs, const QString &path2Fs)
{
    return pairTurn(path1Fs, path2Fs)->tryLock();
}

TwoWayRun::DeleteCheckResult TwoWayRun::readDeleteCheck(const CoreCommandResult &dryRun)
{
    DeleteCheckResult out;
    if (!dryRun.ran) {
        out.detail = dryRun.error.isEmpty() ? QStringLiteral("the check did not run") : dryRun.error;
        return out;
    }
    QString firstError;
    for (const std::optional<QJsonObject> &line : extractJsonObjects(dryRun.output)) {
        if (!line)
            continue;
        if (line->value(QStringLiteral("level")).toString() != QLatin1String("error"))
            continue;
        const QJsonValue stats = line->value(QStringLiteral("stats"));
        if (stats.isObject()) {
            const QJsonValue deletes = stats.toObject().value(QStringLiteral("deletes"));
            if (deletes.isDouble() && deletes.toDouble() >= 0)
                out.deletes = qint64(deletes.toDouble());
            continue; // the closing figures, no error
        }
        const QString msg = line->value(QStringLiteral("msg")).toString();
        if (msg.contains(kTooManyDeletes)) {
            out.outcome = DeleteCheck::tooManyDeletes;
            out.detail = msg;
            return out;
        }
        if (firstError.isEmpty())
            firstError = msg;
    }
    if (firstError.isEmpty() && dryRun.ok()) {
        out.outcome = DeleteCheck::withinLimit;
        return out;
    }
    out.detail = !firstError.isEmpty() ? firstError : dryRun.error;
    return out;
}

QString TwoWayRun::refusalText(const QString &rcloneLine)
{
    QString line = rcloneLine.trimmed();
    line.remove(QStringLiteral(" Run with --force if desired."));
    return QStringLiteral("The two-way run was not started and nothing was deleted: %1 A run may delete at most "
                          "%2 % of either side's files unless \"Force sync\" is on.")
        .arg(line)
        .arg(kMaxDeletePercent);
}

QCoro::Task<TwoWayRun::Comparison> TwoWayRun::compareSides(QString path1Fs, QString path2Fs, SyncJobOptions options)
{
    // The job's filters, none of bisync's own flags: check refuses what it does not know.
    options.force = false;
    options.resync = false;
    options.createEmptySrcDirs = false;
    const QString command = QStringLiteral("check");
    const QStringList extra{QStringLiteral("--combined"), QStringLiteral("-")};
    const QString name = QStringLiteral("compareTwoWaySides");
    const QString statusError = QStringLiteral("Failed to compare the two sides.");
    const CoreCommandResult check =
        co_await runOnSides(command, path1Fs, path2Fs, options, false, false, extra, name, statusError);
    co_return readComparison(check);
}

TwoWayRun::Comparison TwoWayRun::readComparison(const CoreCommandResult &check)
{
    Comparison out;
    if (!check.ran) {
        out.error = check.error.isEmpty() ? QStringLiteral("the comparison did not run") : check.error;
        return out;
    }
    // One line per file: "= " the same, "* " different, "+ " only in Path 1, "- " only in
    // Path 2, "! " unreadable. rclone's check ends with exit status 1 when any differ.
    bool listed = false;
    for (const QString &line : API::commandPlainLines(check.output.toUtf8())) {
        if (line.size() < 3 || line[1] != QLatin1Char(' '))
            continue;
        const QString name = line.mid(2);
        switch (line[0].unicode()) {
        case '=': ++out.same; break;
        case '*':
        case '!': out.differing << name; break;
        case '+': ++out.onlyInPath1; break;
        case '-': ++out.onlyInPath2; break;
        default: continue;
        }
        listed = true;
    }
    const bool differencesFound = check.error == QLatin1String("exit status 1") && listed;
    if (!check.ok() && !differencesFound) {
        QStringList why;
        for (const std::optional<QJsonObject> &line : extractJsonObjects(check.output))
            if (line && line->value(QStringLiteral("level")).toString() == QLatin1String("error"))
                why << line->value(QStringLiteral("msg")).toString();
        out.error = why.isEmpty() ? check.error : why.join(QStringLiteral("; "));
        out.differing.clear();
        return out;
    }
    out.ok = true;
    return out;
}

QString TwoWayRun::fileList(const QStringList &files, int shown)
{
    if (files.size() <= shown)
        return files.join(QStringLiteral(", "));
    return QStringLiteral("%1 and %2 more").arg(files.mid(0, shown).join(QStringLiteral(", "))).arg(files.size() - shown);
}

TwoWayRun::RecoveryQuestion TwoWayRun::recoveryQuestion(const Comparison &sides, bool firstRun, const QString &path1Fs,
                                                        const QString &path2Fs)
{
    RecoveryQuestion q;
    const QString why = firstRun ? QStringLiteral("This is the first run of the two-way job.")
                                 : QStringLiteral("The last run of the two-way job did not finish.");
    q.buttons << QStringLiteral("Cancel");
    q.actions << RecoveryAction::cancel;
    if (!sides.ok) {
        q.text = QStringLiteral("%1 The two sides could not be compared: %2\n\nA resync makes both sides hold every "
                                "file of either; where a file differs, the copy in %3 replaces the one in %4.")
                     .arg(why, sides.error, path1Fs, path2Fs);
        q.buttons << QStringLiteral("Run with --resync");
        q.actions << RecoveryAction::resync;
        return q;
    }
    if (sides.differing.isEmpty()) {
        q.text = QStringLiteral("%1 No file differs between the two sides: the run (a resync) copies the files "
                                "missing on either side and replaces none.")
                     .arg(why);
        q.buttons << QStringLiteral("Run with --resync");
        q.actions << RecoveryAction::resync;
        return q;
    }
    const qsizetype n = sides.differing.size();
    q.text = QStringLiteral("%1 %2 %3 between the two sides: %4.\n\n"
                            "Keep Path 1's copies: the copies in %5 are replaced by those in %6.\n"
                            "Keep Path 2's copies: the copies in %6 are replaced by those in %5.\n\n"
                            "Either way the files missing on one side are copied to it, and nothing is deleted.")
                 .arg(why)
                 .arg(n)
                 .arg(n == 1 ? QStringLiteral("file differs") : QStringLiteral("files differ"))
                 .arg(fileList(sides.differing), path2Fs, path1Fs);
    q.buttons << QStringLiteral("Keep Path 1's copies") << QStringLiteral("Keep Path 2's copies");
    q.actions << RecoveryAction::resync << RecoveryAction::keepPath2;
    return q;
}

QString TwoWayRun::recoveryFile(const QString &path1Fs, const QString &path2Fs)
{
    const QByteArray key =
        QCryptographicHash::hash((path1Fs + QLatin1Char('\n') + path2Fs).toUtf8(), QCryptographicHash::Sha1).toHex();
    return QDir(recoveryFolder()).filePath(QString::fromLatin1(key.left(20)) + QStringLiteral(".json"));
}

std::optional<TwoWayRun::RecoveryNote> TwoWayRun::recoveryNote(const QString &path1Fs, const QString &path2Fs)
{
    QFile f(recoveryFile(path1Fs, path2Fs));
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QJsonObject o = QJsonDocument::fromJson(f.readAll()).object();
    RecoveryNote note; // a note that cannot be read still says the pair needs recovery
    note.host = o.value(QStringLiteral("host")).toString();
    for (const QJsonValue &pid : o.value(QStringLiteral("daemonPids")).toArray())
        if (pid.toDouble() > 0)
            note.daemonPids << qint64(pid.toDouble());
    return note;
}

void TwoWayRun::noteRunStarting(const QString &path1Fs, const QString &path2Fs, qint64 embeddedDaemonPid)
{
    RecoveryNote note = recoveryNote(path1Fs, path2Fs).value_or(RecoveryNote{});
    if (note.host != thisHost())
        note.daemonPids.clear(); // process ids of another machine say nothing here
    note.host = thisHost();
    if (embeddedDaemonPid > 0 && !note.daemonPids.contains(embeddedDaemonPid))
        note.daemonPids << embeddedDaemonPid;
    QJsonArray pids;
    for (const qint64 pid : std::as_const(note.daemonPids))
        pids.append(double(pid));
    const QJsonObject o{{QStringLiteral("path1"), path1Fs},
                        {QStringLiteral("path2"), path2Fs},
                        {QStringLiteral("host"), note.host},
                        {QStringLiteral("daemonPids"), pids}};
    const QString file = recoveryFile(path1Fs, path2Fs);
    QSaveFile out(file);
    if (!QDir().mkpath(QFileInfo(file).path()) || !out.open(QIODevice::WriteOnly)
        || out.write(QJsonDocument(o).toJson(QJsonDocument::Compact)) < 0 || !out.commit())
        appLogError(QStringLiteral("Cannot note the two-way run of %1 - %2 in %3").arg(path1Fs, path2Fs, file));
}

void TwoWayRun::clearRecovery(const QString &path1Fs, const QString &path2Fs)
{
    QFile::remove(recoveryFile(path1Fs, path2Fs));
}

QCoro::Task<QStringList> TwoWayRun::takeCopies(QString fromFs, QString toFs, QStringList files,
                                               QPointer<OperationLogSink> sink)
{
    QStringList failed;
    for (const QString &file : std::as_const(files)) {
        const RcRequest req{
            .path = QStringLiteral("operations/copyfile"),
            .params = {{QStringLiteral("srcFs"), fromFs},
                       {QStringLiteral("srcRemote"), file},
                       {QStringLiteral("dstFs"), toFs},
                       {QStringLiteral("dstRemote"), file}},
            .name = QStringLiteral("takeCopies"),
            .statusError = QStringLiteral("Failed to copy a file to the other side."),
            .jobType = QStringLiteral("Sync"),
            .sink = sink,
            .channel = RcChannel::longHeld,
        };
        const RcReply r = co_await API::request(req);
        if (!r.ok())
            failed << file;
    }
    co_return failed;
}

QCoro::Task<TwoWayRun::Start> TwoWayRun::start(QString path1Fs, QString path2Fs, QPointer<OperationLogSink> sink,
                                               SyncJobOptions options)
{
    Start out;
    if (!options.resync && recoveryNote(path1Fs, path2Fs)) {
        const Comparison sides = co_await compareSides(path1Fs, path2Fs, options);
        out.needsRecovery = !sides.ok || !sides.differing.isEmpty();
        if (!sides.ok) {
            out.refusal = QStringLiteral("The last two-way run did not finish and the two sides could not be compared, "
                                         "so nothing ran: %1")
                              .arg(sides.error);
            co_return out;
        }
        if (!sides.differing.isEmpty()) {
            out.differing = sides.differing;
            out.refusal = QStringLiteral("The last two-way run did not finish, and %1 %2 between the two sides (%3). "
                                         "Nothing ran: run the job from the job manager to choose whose copies to keep.")
                              .arg(sides.differing.size())
                              .arg(sides.differing.size() == 1 ? QStringLiteral("file differs")
                                                               : QStringLiteral("files differ"))
                              .arg(fileList(sides.differing));
            co_return out;
        }
        // Nothing differs: a resync copies what is missing on either side and changes nothing.
        options.resync = true;
        out.resynced = true;
    }
    if (!options.force && !options.resync) {
        const DeleteCheckResult check = co_await checkDeletes(path1Fs, path2Fs, options);
        switch (check.outcome) {
        case DeleteCheck::withinLimit:
            if (check.deletes) {
                // The command line's limit holds: rclone 1.60's rc call would refuse any
                // deletion, and the cap keeps the run to what the check saw.
                options.force = true;
                options.deleteCap = *check.deletes;
                break;
            }
            appLogWarning(QStringLiteral("The check of the two-way run %1 - %2 did not count its deletions")
                              .arg(path1Fs, path2Fs));
            options.maxDelete = kMaxDeletePercent;
            break;
        case DeleteCheck::tooManyDeletes:
            out.refusal = refusalText(check.detail);
            co_return out;
        case DeleteCheck::unknown:
            appLogWarning(QStringLiteral("The deletions of the two-way run %1 - %2 could not be checked: %3")
                              .arg(path1Fs, path2Fs, check.detail));
            options.maxDelete = kMaxDeletePercent;
            break;
        }
        if (twoWayState().afterDeleteCheck)
            twoWayState().afterDeleteCheck();
    }
    // Noted before rclone starts: whatever ends the run early leaves the note behind.
    qint64 daemonPid = -1;
    if (ConnectionController::onEmbedded())
        daemonPid = co_await API::getDaemonPid();
    noteRunStarting(path1Fs, path2Fs, daemonPid);
    out.sent = options;
    out.jobId = co_await startBisyncRun(path1Fs, path2Fs, sink, options, &out.error);
    co_return out;
}

QString TwoWayRun::priorLockFile(const QString &error)
{
    const qsizetype at = error.indexOf(kPriorLock);
    if (at < 0)
        return {};
    return error.mid(at + kPriorLock.size()).trimmed();
}

qint64 TwoWayRun::lockOwner(const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    bool ok = false;
    const qint64 pid = f.read(64).trimmed().toLongLong(&ok);
    return ok && pid > 0 ? pid : 0;
}

TwoWayRun::Lock TwoWayRun::lockState(const QString &file, const std::optional<RecoveryNote> &note,
                                     const ProcessControl &processes)
{
    const qint64 pid = lockOwner(file);
    if (pid <= 0)
        return Lock::unreadable;
    if (processes.alive(pid))
        return Lock::held;
    const bool ours = note && note->host == thisHost() && note->daemonPids.contains(pid);
    return ours ? Lock::stale : Lock::foreign;
}

QString TwoWayRun::lockText(const QString &file, Lock state)
{
    const qint64 pid = lockOwner(file);
    QString why;
    switch (state) {
    case Lock::held:
        why = QStringLiteral("its process %1 still runs: another run of these two folders may be under way").arg(pid);
        break;
    case Lock::foreign:
        why = QStringLiteral("no run of this application on this machine left it (process %1): a run on another "
                             "machine, in a container or from the command line may be under way")
                  .arg(pid);
        break;
    case Lock::unreadable:
    case Lock::stale:
        why = QStringLiteral("it names no process that can be checked");
        break;
    }
    return QStringLiteral("rclone's lock file %1 blocks the two-way job: %2. If no run of these folders is going on, "
                          "remove that file.")
        .arg(file, why);
}

} // namespace vantrel
