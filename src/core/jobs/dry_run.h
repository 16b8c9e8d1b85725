#pragma once

#include "core/engine/api.h"
#include "core/engine/operation_log_sink.h"
#include "core/jobs/job.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QStringList>

namespace vantrel {

// What one destination of a dry run would get, from rclone's JSON log.
struct DryRunResult {
    bool error = false;
    qint64 bytes = 0;
    qint64 transfers = 0;
    qint64 totalFiles = 0;
    qint64 deletedDirs = 0;
    qint64 deletes = 0;
    qint64 totalChecks = 0;
    double speed = 0.0;
    double elapsedTime = 0.0;
    QStringList logDetails; // the log's messages, in order, each after its file name when it has one
                            // (they may hold ANSI colours)
};

// The rclone settings of one destination.
struct DryRunSetup {
    QString srcFs;
    QString dstFs;
    bool isBisync = false;
    SyncJobOptions options;
};

struct DryRunOutcome {
    enum class State { completed, cancelled, failed };
    State state = State::completed;
    QList<DryRunResult> results; // job first, then its children
    QList<DryRunSetup> setups;   // paired with results by position
    QStringList errorLines;      // failed: the log lines of the destination that failed
    QString error;               // failed: why, when there is no log to show
};

// Shows what a job and its child jobs would do, without changing anything: each
// destination in turn runs rclone's sync or bisync through core/command with --dry-run
// and a JSON log. A log that reports an error, an answer that is empty or failed, or a
// job that cannot run stops the dry run at that destination.
class DryRun : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    QCoro::Task<DryRunOutcome> dryRunSync(Job job, QList<Job> childJobs, QPointer<OperationLogSink> ref);
    // The Cancel of the progress notice: no further destination runs and no result follows
    // (the command under way runs to its end in rclone).
    void cancel() { m_stopped = true; }
    bool isCancelled() const { return m_stopped; }

    static DryRunSetup prepareSyncSetup(const Job &job, QString *error);
    static DryRunResult collectDryRunResult(const QString &log);
    // The lines of one result block.
    static QStringList resultLines(const DryRunResult &result, const QString &dstFs);

private:
    bool m_stopped = false;
};

} // namespace vantrel
