#pragma once

#include "core/engine/operation_status.h"

#include <QString>

namespace vantrel {

class AppLocalizations;
class Job;
class OperationLogSink;

// How one run of a job ended, as far as the Log tells it.
struct RunOutcome {
    enum class Kind { completed, failed, cutShort, refused, skipped };
    // Why, where the catalogue has words for it: what cut a run short, or the run of the
    // job that a skipped start found under way in this process.
    enum class Cause { none, daemonLost, appQuit, stoppedByUser, runsAlready };

    Kind kind = Kind::completed;
    Cause cause = Cause::none;
    QString jobTitle;
    QString destination; // rclone's form of it ("remote:path", or a local path)
    QString reason;      // as it was given (rclone's words, a notice's text); may be empty

    // A run that rclone ran and reported the end of (or whose rclone job was lost).
    static RunOutcome finished(const QString &title, const QString &destination, bool failed, bool stoppedByUser,
                               bool lost, const QString &reason);
    static RunOutcome cutShort(const QString &title, const QString &destination, Cause cause,
                               const QString &reason = {});
    static RunOutcome refused(const QString &title, const QString &destination, const QString &reason);
    static RunOutcome skipped(const QString &title, const QString &destination, const QString &reason,
                              Cause cause = Cause::none);
};

// The Log's line for the end of a run: its message names the job, the destination and the
// outcome; its details say why.
struct RunEndLine {
    QString eventType; // "INFO" or "ERROR"
    OperationStatus status = OperationStatus::success;
    QString message;
    QString details;
};

RunEndLine runEndLine(const RunOutcome &outcome, const AppLocalizations &t);

// The destination of a job's run as the Log names it; empty for a job without one.
QString runDestination(const Job &job);

// Writes the run's end to the operation log, in the user's language, and to the app log.
void logRunEnd(OperationLogSink *ref, const RunOutcome &outcome);

} // namespace vantrel
