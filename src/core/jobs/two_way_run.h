#pragma once

#include "core/common/async_mutex.h"
#include "core/engine/api.h"
#include "core/engine/job_status.h"
#include "core/engine/operation_log_sink.h"
#include "core/engine/stats_item.h"
#include "core/jobs/run_key.h"
#include "core/jobs/two_way_outcome.h"
#include "core/jobs/two_way_pair.h"

#include <QCoroTask>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

namespace vantrel {

// A two-way run: rclone's bisync command, run by the daemon through core/command as an rc
// job of its own, so that rclone's own guards apply to the listing the run itself makes:
// at most 50 % of either side deleted, no run when every file changed, none onto a side
// that lists empty, none without modification times. Nothing is forced unless the job
// says so, and nothing of ours caps what rclone does.
//
// On the embedded daemon (this machine, this user) the run writes its log to a file that
// is read while it runs: its figures go to RunStats every second, the copies in flight to
// the pair's note. A daemon elsewhere gives the whole log at the end (no live figures).
//
// A run that ends early for any reason leaves the pair's note. The next run mends
// bisync's record of the last complete run first (two_way_recovery.h), then runs plainly:
// it carries what a complete run would have carried, with no question. Only a pair that
// has no record at all (its first run, or a record that is gone) waits for the user's
// choice of a resync.
class TwoWayRun {
public:
    static constexpr int kMaxDeletePercent = 50;

    // The two-way runs' state of one process (a Services member).
    struct Options {
        // Where the pairs' notes live; empty: the application's data folder's "two-way".
        QString recoveryFolder;
        // bisync's work folder of the embedded daemon; empty: rclone's own default there.
        QString workdir;
        // Called just before rclone is asked to run (a test changes the folders there).
        std::function<void()> beforeRun;
        // How often a running run's log is read.
        std::chrono::milliseconds followInterval{1000};
        // Runs whose log is being read, and the readers still going (a reader ends at its
        // next read once its run is no longer followed).
        QSet<RunKey> following;
        int readers = 0;
    };

    // A dry run of a pair copies bisync's listings of it to "-dry" files beside them, then
    // reads those back as the last run's record: two at once read each other's. Each dry
    // run of a pair holds the pair's turn while rclone runs it.
    // Stops reading a run's log without finishing the run (nothing here follows it).
    static void stopFollowing(RunKey run);

    static QCoro::Task<AsyncMutex::Guard> dryRunTurn(QString path1Fs, QString path2Fs);

    struct Start {
        int jobId = -1;        // rclone's job id; -1 when the run did not start
        QString refusal;       // did not start: why, for the user
        bool quiet = false;    // the refusal was told before and nothing changed since: a Log line only
        QString error;         // rclone's reason when it did not accept the call
        bool command = false;  // runs through core/command (else rclone's sync/bisync call)
        bool recovered = false; // the last run ended early and its records were mended first
        QString recoveryDetail; // what the mending did, for the Log
        QString logFile;       // the run's log on this machine; empty when none
        SyncJobOptions sent;
    };
    // `stopped` is asked between the steps before rclone starts: a run the user stopped
    // meanwhile does not start (refusal empty, jobId -1).
    static QCoro::Task<Start> start(QString path1Fs, QString path2Fs, QPointer<OperationLogSink> sink,
                                    SyncJobOptions options, std::function<bool()> stopped = {});

    // Reads the run's log while rclone job `run` runs, until finish().
    static void follow(RunKey run, QString path1Fs, QString path2Fs, QString logFile);

    using Outcome = TwoWayRunOutcome;
    // A run's log (JSON lines, and rclone's plain last words) read.
    static Outcome readOutcome(const QString &log, bool commandFailed);
    // The end of a run as rclone reported it (`lost`: its rclone job is gone with its
    // daemon): its outcome, the pair's note cleared when it succeeded, a record that an
    // empty side made rclone set aside put back, and on this machine no bisync of the pair
    // left running.
    static QCoro::Task<Outcome> finish(QString path1Fs, QString path2Fs, RunKey run, JobStatus status,
                                       QString logFile, bool lost);

    // Ends a bisync of the pair that an earlier run of this application left running on
    // this machine and removes the lock it left; a lock held by anything else stays, and
    // the text says why (empty when nothing blocks the pair).
    static QCoro::Task<QString> clearPair(QString path1Fs, QString path2Fs);

    // Whether bisync has a record of the pair's last complete run; none when that cannot
    // be seen from here (a daemon elsewhere).
    static QCoro::Task<std::optional<bool>> hasRecord(QString path1Fs, QString path2Fs);

    // The note of a pair whose last run ended early.
    static std::optional<TwoWayPair::Note> recoveryNote(const QString &path1Fs, const QString &path2Fs)
    {
        return TwoWayPair::readNote(path1Fs, path2Fs);
    }
};

} // namespace vantrel
