#pragma once

#include "core/engine/api.h"
#include "core/engine/operation_log_sink.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>

namespace vantrel {

class ProcessControl;

// What a two-way run needs around rclone's sync/bisync call.
//
// Deletions: rclone's command line refuses a bisync that would delete more than 50 % of
// either side's files, unless forced. The rc call of rclone 1.60 reads "maxDelete" but
// applies 0 % whatever it says, so every deletion is refused unless forced. So before an
// unforced run the same bisync runs as a dry run through core/command, where the command
// line's limit applies:
// - it passes: the rc run is forced (the check was made, as the command line makes it);
// - it reports too many deletes: the run is not started and nothing changes;
// - it cannot tell (the command could not run or failed otherwise): the rc run goes
//   unforced with the limit in "maxDelete", which a newer rclone applies itself, and an
//   older one refuses the deletions as before.
// A job that forces, and a resync (which deletes nothing), go to rclone as they are.
//
// Locks: a run cut short leaves rclone's lock file beside bisync's listings, and every
// later run of the same two paths then fails with "prior lock file found: <file>".
class TwoWayRun {
public:
    static constexpr int kMaxDeletePercent = 50;

    enum class DeleteCheck { withinLimit, tooManyDeletes, unknown };
    struct DeleteCheckResult {
        DeleteCheck outcome = DeleteCheck::unknown;
        QString detail; // rclone's safety line, or why the check could not tell
    };
    // The dry run of the two-way run, read.
    static QCoro::Task<DeleteCheckResult> checkDeletes(QString path1Fs, QString path2Fs, SyncJobOptions options);
    static DeleteCheckResult readDeleteCheck(const CoreCommandResult &dryRun);
    // What the user reads when the check refused a run.
    static QString refusalText(const QString &rcloneLine);

    struct Start {
        int jobId = -1;       // rclone's job id; -1 when the run did not start
        QString refusal;      // set when the delete check refused the run
        QString error;        // rclone's reason when it did not accept the call
        SyncJobOptions sent;  // the options the rc call got
    };
    // The delete check where it applies, then the rc call (asynchronous in rclone).
    static QCoro::Task<Start> start(QString path1Fs, QString path2Fs, QPointer<OperationLogSink> sink,
                                    SyncJobOptions options);

    // The lock file that rclone's error names ("prior lock file found: <file>"), or empty.
    static QString priorLockFile(const QString &error);
    // The process id a lock file holds; 0 when it cannot be read.
    static qint64 lockOwner(const QString &file);
    enum class Lock { stale, held, unreadable };
    // A lock of this machine is stale when the process it names no longer runs.
    static Lock lockState(const QString &file, const ProcessControl &processes);
};

} // namespace vantrel
