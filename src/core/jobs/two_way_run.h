#pragma once

#include "core/common/async_mutex.h"
#include "core/engine/api.h"
#include "core/engine/operation_log_sink.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace vantrel {

class ProcessControl;

// What a two-way run needs around rclone's sync/bisync call.
//
// Deletions: rclone's command line refuses a bisync that would delete more than 50 % of
// either side's files, unless forced. The rc call of rclone 1.60 reads "maxDelete" but
// applies 0 % whatever it says, so every deletion is refused unless forced. So before an
// unforced run the same bisync runs as a dry run through core/command, where the command
// line's limit applies:
// - it passes: the rc run is forced, with its deletions capped at the number the dry run
//   counted ("_config" "MaxDelete"): whatever goes missing between the check and the run,
//   the run deletes no more than the check allowed, and aborts at the next deletion;
// - it reports too many deletes: the run is not started and nothing changes;
// - it cannot tell (the command could not run or failed otherwise): the rc run goes
//   unforced with the limit in "maxDelete", which a newer rclone applies itself, and an
//   older one refuses the deletions as before.
// A job that forces, and a resync (which deletes nothing), go to rclone as they are.
//
// Recovery: bisync's next plain run after one that did not end well (cut short, stopped,
// aborted) turns every file that is new on both sides into a pair of renamed copies, even
// identical ones, and a resync lets Path 1's copy of a differing file replace Path 2's. So
// every run notes its pair of folders before it starts and the note goes only when a run
// ends well. A run of a noted pair first compares the two sides (rclone's check): when no
// file differs it runs as a resync, which then only copies what is missing; when some
// differ nothing runs until the user chose whose copies to keep.
//
// Locks: a run cut short leaves rclone's lock file beside bisync's listings, and every
// later run of the same two paths then fails with "prior lock file found: <file>". Only a
// lock of a daemon that this application started for a run of that pair on this machine,
// and that is gone, is stale.
class TwoWayRun {
public:
    static constexpr int kMaxDeletePercent = 50;

    // The two-way runs' state of one process (a Services member).
    struct Options {
        // Where the notes of pairs that need recovery live; empty: the application's data
        // folder's "two-way".
        QString recoveryFolder;
        // Called between the delete check and the run (a test changes the folders there).
        std::function<void()> afterDeleteCheck;
    };

    enum class DeleteCheck { withinLimit, tooManyDeletes, unknown };
    struct DeleteCheckResult {
        DeleteCheck outcome = DeleteCheck::unknown;
        QString detail; // rclone's safety line, or why the check could not tell
        std::optional<qint64> deletes; // the deletions the dry run counted
    };
    // The dry run of the two-way run, read.
    static QCoro::Task<DeleteCheckResult> checkDeletes(QString path1Fs, QString path2Fs, SyncJobOptions options);
    // A dry run of a pair copies bisync's listings of it to "-dry" files beside them, then
    // reads those back as the last run's record: two at once (a run's check, the check
    // after the run before, the user's dry run) read each other's and count what the other
    // saw. Each dry run of a pair holds the pair's turn while rclone runs it.
    static QCoro::Task<AsyncMutex::Guard> dryRunTurn(QString path1Fs, QString path2Fs);
    // The pair's turn if no dry run of it is under way, else nothing.
    static std::optional<AsyncMutex::Guard> tryDryRunTurn(const QString &path1Fs, const QString &path2Fs);
    static DeleteCheckResult readDeleteCheck(const CoreCommandResult &dryRun);
    // What the user reads when the check refused a run.
    static QString refusalText(const QString &rcloneLine);

    // The two sides compared file by file (rclone's check with the job's filters).
    struct Comparison {
        bool ok = false;
        QString error;          // why the sides could not be compared
        QStringList differing;  // on both sides with different content (or unreadable)
        int onlyInPath1 = 0;
        int onlyInPath2 = 0;
        int same = 0;
    };
    static QCoro::Task<Comparison> compareSides(QString path1Fs, QString path2Fs, SyncJobOptions options);
    static Comparison readComparison(const CoreCommandResult &check);
    // "a.txt, b.txt, c.txt and 7 more".
    static QString fileList(const QStringList &files, int shown = 5);

    // The note of a pair whose last run did not end well.
    struct RecoveryNote {
        QString host;
        QList<qint64> daemonPids; // the embedded daemons that ran it since its last good run
    };
    static std::optional<RecoveryNote> recoveryNote(const QString &path1Fs, const QString &path2Fs);
    static void noteRunStarting(const QString &path1Fs, const QString &path2Fs, qint64 embeddedDaemonPid);
    static void clearRecovery(const QString &path1Fs, const QString &path2Fs);
    static QString recoveryFile(const QString &path1Fs, const QString &path2Fs);

    // Copies these files (paths below the sides) from one side over the other's copies;
    // answers the files that could not be copied.
    static QCoro::Task<QStringList> takeCopies(QString fromFs, QString toFs, QStringList files,
                                               QPointer<OperationLogSink> sink);

    // The question a person answers before a two-way run whose pair needs a resync (its
    // first run, or one after a run that did not end well), the sides compared: what each
    // answer does, in plain words.
    enum class RecoveryAction { cancel, resync, keepPath2 };
    struct RecoveryQuestion {
        QString text;
        QStringList buttons;
        QList<RecoveryAction> actions; // one per button
    };
    static RecoveryQuestion recoveryQuestion(const Comparison &sides, bool firstRun, const QString &path1Fs,
                                             const QString &path2Fs);

    struct Start {
        int jobId = -1;       // rclone's job id; -1 when the run did not start
        QString refusal;      // set when the run was not started: why, for the user
        QString error;        // rclone's reason when it did not accept the call
        QStringList differing; // a noted pair whose sides differ: those files
        bool needsRecovery = false; // refused because the last run did not end well
        bool resynced = false; // a noted pair whose sides are the same: the run is a resync
        SyncJobOptions sent;  // the options the rc call got
    };
    // The recovery or delete check where it applies, then the rc call (asynchronous in
    // rclone).
    static QCoro::Task<Start> start(QString path1Fs, QString path2Fs, QPointer<OperationLogSink> sink,
                                    SyncJobOptions options);

    // The lock file that rclone's error names ("prior lock file found: <file>"), or empty.
    static QString priorLockFile(const QString &error);
    // The process id a lock file holds; 0 when it cannot be read.
    static qint64 lockOwner(const QString &file);
    enum class Lock { stale, held, foreign, unreadable };
    // stale: the lock names a daemon this application started for a run of the pair (the
    // note says so) and that process is gone; held: its process still runs; foreign: no
    // run of this application on this machine left it (another machine sharing the cache
    // folder, a container, an rclone started by hand).
    static Lock lockState(const QString &file, const std::optional<RecoveryNote> &note,
                          const ProcessControl &processes);
    // What the user reads about a lock that is not removed.
    static QString lockText(const QString &file, Lock state);
};

} // namespace vantrel
