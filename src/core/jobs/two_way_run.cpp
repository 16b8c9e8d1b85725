#include "core/jobs/two_way_run.h"

#include "core/common/app_log.h"
#include "core/common/json_strings.h"
#include "core/engine/sync_start.h"
#include "core/platform/platform.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>

namespace vantrel {

namespace {

const QString kTooManyDeletes = QStringLiteral("too many deletes");
const QString kPriorLock = QStringLiteral("prior lock file found: ");

} // namespace

QCoro::Task<TwoWayRun::DeleteCheckResult> TwoWayRun::checkDeletes(QString path1Fs, QString path2Fs,
                                                                  SyncJobOptions options)
{
    options.force = false;
    options.resync = false;
    QStringList args = API::coreCommandArguments(path1Fs, path2Fs, options, QString(), true, true);
    // Only the errors are wanted: at NOTICE a dry run writes a line for every change.
    args.replaceInStrings(QStringLiteral("--log-level=NOTICE"), QStringLiteral("--log-level=ERROR"));
    const RcRequest req = API::coreCommandRequest(QStringLiteral("bisync"), args, QStringLiteral("checkTwoWayDeletes"),
                                                  QStringLiteral("Failed to check the two-way run's deletions."));
    const RcReply r = co_await API::request(req);
    CoreCommandResult dryRun;
    if (r.ok()) {
        dryRun.ran = true;
        dryRun.output = r.text();
        dryRun.error = API::streamFailure(r.body);
    } else {
        dryRun.error = r.outcome == RcReply::Outcome::status
            ? QStringLiteral("Status Code: ") + QString::number(r.status)
            : r.error;
    }
    co_return readDeleteCheck(dryRun);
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

QCoro::Task<TwoWayRun::Start> TwoWayRun::start(QString path1Fs, QString path2Fs, QPointer<OperationLogSink> sink,
                                               SyncJobOptions options)
{
    Start out;
    if (!options.force && !options.resync) {
        const DeleteCheckResult check = co_await checkDeletes(path1Fs, path2Fs, options);
        switch (check.outcome) {
        case DeleteCheck::withinLimit:
            // The command line's limit holds: rclone 1.60's rc call would refuse any deletion.
            options.force = true;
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
    }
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

TwoWayRun::Lock TwoWayRun::lockState(const QString &file, const ProcessControl &processes)
{
    const qint64 pid = lockOwner(file);
    if (pid <= 0)
        return Lock::unreadable;
    return processes.alive(pid) ? Lock::held : Lock::stale;
}

} // namespace vantrel
