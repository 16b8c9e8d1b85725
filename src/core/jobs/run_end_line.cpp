#include "core/jobs/run_end_line.h"

#include "core/common/app_log.h"
#include "core/engine/operation_log_sink.h"
#include "core/engine/rclone_paths.h"
#include "core/jobs/job.h"
#include "core/l10n/app_localizations.h"

namespace vantrel {

RunOutcome RunOutcome::finished(const QString &title, const QString &destination, bool failed, bool stoppedByUser,
                                bool lost, const QString &reason)
{
    // A run that ended well before a stop or a loss could reach it is complete.
    if (!failed)
        return {Kind::completed, Cause::none, title, destination, QString()};
    if (stoppedByUser)
        return cutShort(title, destination, Cause::stoppedByUser);
    if (lost)
        return cutShort(title, destination, Cause::daemonLost, reason);
    return {Kind::failed, Cause::none, title, destination, reason};
}

RunOutcome RunOutcome::cutShort(const QString &title, const QString &destination, Cause cause, const QString &reason)
{
    return {Kind::cutShort, cause, title, destination, reason};
}

RunOutcome RunOutcome::refused(const QString &title, const QString &destination, const QString &reason)
{
    return {Kind::refused, Cause::none, title, destination, reason};
}

RunOutcome RunOutcome::skipped(const QString &title, const QString &destination, const QString &reason, Cause cause)
{
    return {Kind::skipped, cause, title, destination, reason};
}

RunEndLine runEndLine(const RunOutcome &o, const AppLocalizations &t)
{
    using Kind = RunOutcome::Kind;
    using Cause = RunOutcome::Cause;
    RunEndLine line;
    const QString &job = o.jobTitle;
    // A job without a destination did not start for want of one: its details say so.
    const QString dst = o.destination.isEmpty() ? QStringLiteral("\u2013") : o.destination;
    switch (o.kind) {
    case Kind::completed:
        line = {QStringLiteral("INFO"), OperationStatus::success, t.runEndCompleted(job, dst), {}};
        break;
    case Kind::failed:
        line = {QStringLiteral("ERROR"), OperationStatus::failed, t.runEndFailed(job, dst), {}};
        break;
    case Kind::cutShort:
        // A stop the user asked for is no error.
        line = {o.cause == Cause::stoppedByUser ? QStringLiteral("INFO") : QStringLiteral("ERROR"),
                OperationStatus::failed, t.runEndCutShort(job, dst), {}};
        break;
    case Kind::refused:
        line = {QStringLiteral("ERROR"), OperationStatus::failed, t.runEndRefused(job, dst), {}};
        break;
    case Kind::skipped:
        line = {QStringLiteral("INFO"), OperationStatus::failed, t.runEndSkipped(job, dst), {}};
        break;
    }
    // The cause in the user's words first, then what rclone or the notice said.
    QString cause;
    switch (o.cause) {
    case Cause::none: break;
    case Cause::daemonLost: cause = t.runCutShortDaemonLost(); break;
    case Cause::appQuit: cause = t.runCutShortAppQuit(); break;
    case Cause::stoppedByUser: cause = t.runCutShortByUser(); break;
    case Cause::runsAlready: cause = t.runSkippedStillRunning(); break;
    }
    const QString reason = o.reason.trimmed();
    if (cause.isEmpty())
        line.details = reason;
    else if (reason.isEmpty())
        line.details = cause;
    else
        line.details = cause + QStringLiteral(" (") + reason + QLatin1Char(')');
    return line;
}

QString runDestination(const Job &job)
{
    if (job.isEmpty() || job.dstRemote().isEmpty())
        return {};
    return makeFsString(job.dstRemote(), job.dstPath()).first;
}

void logRunEnd(OperationLogSink *ref, const RunOutcome &outcome)
{
    // The app log is read by whoever helps: in English.
    static const AppLocalizationsEn en;
    const RunEndLine english = runEndLine(outcome, en);
    const QString text = english.details.isEmpty() ? english.message : english.message + QLatin1Char(' ') + english.details;
    if (english.eventType == QLatin1String("ERROR"))
        appLogWarning(text);
    else
        appLogInfo(text);
    if (!ref)
        return;
    const RunEndLine line = runEndLine(outcome, AppLocalizations::of());
    ref->addOwnMessageLog(line.eventType, QStringLiteral("Sync"), line.status, line.message, line.details);
}

} // namespace vantrel
