#pragma once

#include "core/engine/api.h"
#include "core/engine/operation_log_sink.h"
#include "core/jobs/job.h"
#include "core/jobs/job_config.h"
#include "core/jobs/run_skips.h"

#include <QCoroTask>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QStringList>

#include <functional>

namespace vantrel {

struct JobGroupInfo;
class JobStatus;

// How the start of a run went: rclone accepted it with a job id of 0 or more, or it did
// not start (the reason in error).
struct RunStart {
    bool started = false;
    qint64 rcloneJobId = -1;
    qint64 historyId = -1;
    QString error;
    bool recorded = false; // did not run, and is on the record with its notice (recordRunNotRun)
    RunSkip skipped = RunSkip::none; // not started because the job runs already
};

// The notice a person sees after starting a job by hand. A run that rclone accepted but
// ended in failure at once did not start: no notice (its error notice says why); nor for
// a run that did not run and is on the record (its notice says why).
struct RunStartNotice {
    bool started = false;
    bool show = false;
    QString title;   // "Job started" or "Failed to start job"
    QString message; // "Job <title> started." or the reason
};

// The rclone jobs of stored jobs that run in this process (a start still waiting for
// rclone's answer counts, without an rclone id).
struct ActiveRuns {
    bool running = false;
    bool starting = false; // a start still waits for rclone's answer
    QList<qint64> rcloneJobIds;
};

// rclone's JSON log read for errors: "error" and the messages of level "error".
struct RunLogResult {
    bool error = false;
    QStringList details;
};

// Starts one run of a stored sync job in rclone and follows it to its end: the run is
// recorded in the history as "running", handed to job monitoring (every run, whether or
// not a view is open: the view reference only decides the operation-log entries and the
// live row) and, when rclone reports the end, its row is finished "completed" or "error"
// and the job's lastExecution is set.
class JobRunner {
public:
    // Answers once rclone accepted or refused the start; the run goes on after that. A
    // caller that does not need the answer may drop the task.
    static QCoro::Task<RunStart> runSync(Job job, QPointer<OperationLogSink> ref, bool withResync = false);

    // The job, then each child job in order, all running at the same time in rclone; the
    // notice tells whether the job itself started.
    static QCoro::Task<RunStartNotice> runSyncAndShowDialog(Job job, QList<Job> childJobs,
                                                             QPointer<OperationLogSink> ref, bool withResync = false);

    static RunLogResult collectRunResult(const QString &text);

    // The rclone settings of a run as the job's configuration gives them.
    static SyncJobOptions syncOptions(const JobConfig &config, bool twoWay, bool withResync);

    // The folder that a run changes, as monitoring publishes it: "remote:path", or "/:"
    // followed by the local path for a destination on a local root.
    static QString destinationFolderKey(const Job &job);

    // A scheduled start: skipped, with an operation-log line, while the job runs (runSync
    // itself skips a stored job that another window or computer runs). Skips because the
    // job runs elsewhere that last longer than the schedule's interval are on the record
    // once (recordRunNotRun). Defined in run_skips.cpp.
    static QCoro::Task<RunStart> runSyncUnlessRunning(Job job, QPointer<OperationLogSink> ref);

    // The runs of these stored jobs that this process has started and not yet finished.
    static ActiveRuns activeRuns(const QSet<qint64> &storedJobIds);

    // A run that the scheduler or a user asked for and that did not run (refused before
    // it started, or waiting for the user's choice): a history row "error" at the time it
    // was asked for, the reason in the app log and the operation log (the Log tab), and
    // the job's notice with it. Answers the row's id; -1 for a job that is not stored.
    static QCoro::Task<qint64> recordRunNotRun(Job job, QString reason, QPointer<OperationLogSink> ref);

    // Stops an rclone job at the user's request: its end is no failure to tell about
    // (its history row keeps the status rclone gives it, "error").
    static QCoro::Task<bool> stopByUser(qint64 rcloneJobId);

    // At start: every history row still "running" whose run no live process follows ends
    // now. A run whose rclone job still exists on the current daemon is followed to its
    // end; one whose job is gone (its daemon went, or it does not know the job) ends as
    // "error" with what the daemon still tells of it. Runs of other live windows are left
    // to them. Answers the number of rows finished or taken over.
    static QCoro::Task<int> settleInterruptedRuns(QPointer<OperationLogSink> ref);

    // Where the notes of the runs under way are kept (run_record.h).
    static QString runRecordsFolder();

    // Stops every run of these stored jobs that this process has, in whatever phase: a
    // run still starting (a two-way run's check) is stopped as soon as rclone has its job.
    // Answers the rclone jobs it asked rclone to stop.
    static QCoro::Task<QList<qint64>> stopRunsOf(QSet<qint64> storedJobIds);
    // Whether a run of one of these stored jobs is under way in this process (until its
    // end is recorded), or, with elsewhereToo, noted by a live one (another window, another
    // computer).
    static bool runsUnderWay(const QSet<qint64> &storedJobIds, bool elsewhereToo = true);

    // Whether sync runs show in the jobs area (the settings store's showSyncJobs).
    static void setShowSyncJobs(std::function<bool()> reader);
    // The runner's state of one window process (a Services member).
    struct Options {
        std::function<bool()> showSyncJobs = [] { return true; };
        // Lock files of another machine's daemon that the user was told of (once each).
        QSet<QString> toldLockFiles;
        // Stored job id: rclone ids of its runs under way (-1 while a start is waiting).
        QHash<qint64, QList<qint64>> active;
        // rclone jobs the user stopped.
        QSet<qint64> stopRequested;
        // Stored jobs whose run the user stopped while it was starting.
        QSet<qint64> stopBeforeStart;
        // Where each run under way is noted with its process, daemon and rclone job, so
        // that a later start can tell what became of it; empty: beside the job database.
        QString runRecordFolder;
        // The scheduled starts skipped because the job seemed to run elsewhere.
        SkippedRuns skips;
    };

    // How long a started run is watched for a failure at once before its notice shows.
    static constexpr int kStartVerdictMs = 1000;
};

} // namespace vantrel
