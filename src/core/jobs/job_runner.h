#pragma once

#include "core/engine/api.h"
#include "core/engine/operation_log_sink.h"
#include "core/jobs/job.h"
#include "core/jobs/job_config.h"

#include <QCoroTask>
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
};

// The notice a person sees after starting a job by hand.
struct RunStartNotice {
    bool started = false;
    QString title;   // "Job started" or "Failed to start job"
    QString message; // "Job <title> started." or the reason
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

    // Whether sync runs show in the jobs area (the settings store's showSyncJobs).
    static void setShowSyncJobs(std::function<bool()> reader);
    // Where that reader is kept: one per window process (a Services member).
    struct Options {
        std::function<bool()> showSyncJobs = [] { return true; };
        // Lock files of another machine's daemon that the user was told of (once each).
        QSet<QString> toldLockFiles;
    };

    // Two-way runs shorter than this are run once more through core/command to collect
    // rclone's error messages (only on the embedded daemon, whose command runs get its
    // configuration through the environment; elsewhere the job status says it).
    static constexpr int kRecheckSeconds = 5;
};

} // namespace vantrel
