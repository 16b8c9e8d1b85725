#pragma once

#include "core/common/service_slot.h"
#include "core/engine/job_group_type.h"
#include "core/jobs/run_key.h"
#include "core/jobs/speed_calculator.h"

#include <QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>

#include <deque>
#include <memory>
#include <optional>

namespace vantrel {

struct StatsItem;
class JobStatus;

// One rclone job group: what the application started under "job/<id>" and rclone's
// running totals for it, copied from core/stats at every poll.
struct JobGroupInfo {
    QString group;
    QString srcRemote;
    QString srcPath;
    QString dstRemote;
    QString dstPath;
    JobGroupType type = JobGroupType::copy;
    QDateTime startTime;
    qint64 totalBytes = 0;
    qint64 bytes = 0; // of totalBytes, those moved (fewer when the job was stopped)
    qint64 transfers = 0;
    qint64 totalTransfers = 0;
    double transferTime = 0;
    qint64 errors = 0;
    double runTime = 0; // seconds from rclone's start of the job to its end, once it ended
    bool jobGroupVisible = true;
    std::optional<qint64> jobManagerJobId;
    SpeedCalculator speedCalculator;
    bool finished = false; // monitoring saw the job end
    // Set once the job ended in failure: rclone's reason (its job error, else the count
    // of the files it could not transfer).
    std::optional<QString> failure;
    bool endedInError = false; // the run that followed the job ended it as failed
    // Symbolic links a folder copy from a local disk left out (rclone copies them only
    // when told to follow them), as paths from the copied folder's parent.
    QStringList skippedLinks;
    bool cutShort = false; // its daemon went before the job ended: its figures are the last it had
};

// Whether a finished job failed, and why: rclone's job error, else the errors its
// statistics counted. Empty when it succeeded.
std::optional<QString> jobFailure(const JobStatus &status, qint64 statsErrors);

// The process-wide registry of job groups by key: rclone's group of the job ("job/"
// followed by the rclone job id) and the number of the daemon that ran it.
// Adding under an existing key replaces the entry; whoever holds the old record (a row,
// a finishing run) keeps it. A finished record goes once the row that shows it is
// removed; of the finished records no row holds, the newest kKeepFinished stay so that a
// late look-up by key still finds them, and older ones go, so a long-running process does
// not grow without bound.
class JobGroupRegistry {
public:
    static constexpr int kKeepFinished = 100;

    static JobGroupRegistry &instance() { return ServiceSlot<JobGroupRegistry>::get(); }
    static QString keyFor(RunKey run)
    {
        return QStringLiteral("job/%1@%2").arg(run.job).arg(run.daemon);
    }
    // The key of a job of the daemon in use.
    static QString keyFor(qint64 jobId) { return keyFor(RunKey::onCurrent(jobId)); }

    // Clock of the speed calculators of new records (tests pass a fake one).
    void setClock(SpeedCalculator::Clock clock) { m_clock = std::move(clock); }

    QCoro::Task<void> addJobGroupInfo(QString key, QString srcRemote, QString srcPath, QString dstRemote,
                                      QString dstPath, JobGroupType type, QDateTime startTime,
                                      bool jobGroupVisible);

    // The record, or nullptr. Hold the pointer as long as the record is needed.
    std::shared_ptr<JobGroupInfo> getJobGroupInfo(const QString &key) const { return m_groups.value(key); }
    int size() const { return int(m_groups.size()); }

    // The job has ended: its record may go once nothing shows it.
    void markFinished(const QString &key);
    // The row that showed the record is gone: a finished record nobody else holds goes now.
    void release(const QString &key);
    // The daemon that numbered these jobs is gone (a new one numbers its jobs from 1
    // again): every record is closed, marked finished and taken out of the registry, so
    // that no key of the new daemon finds one. Whoever holds a record keeps it.
    void closeAll();
    void setJobGroupJobManagerJobId(const QString &key, qint64 jobId);
    QString getJobGroupTransferTime(const QString &key) const;
    QString getJobGroupTypeName(const QString &key) const;
    std::optional<QString> getJobGroupSrcRemote(const QString &key) const;
    std::optional<QString> getJobGroupDstRemote(const QString &key) const;
    QString getJobGroupSrcRemotePath(const QString &key) const;
    QString getJobGroupDstRemotePath(const QString &key) const;
    double calculateSpeed(const QString &key, const StatsItem &stats);

    // Copies rclone's totals of a poll of the job into its record (none: nothing happens).
    void updateFromStats(RunKey run, const StatsItem &stats);
    // The same for a record already at hand. A figure the answer lacks keeps its last
    // value: a failed statistics call (no figures at all) changes nothing.
    static void applyStats(JobGroupInfo &info, const StatsItem &stats);

private:
    void dropOldFinished();

    QHash<QString, std::shared_ptr<JobGroupInfo>> m_groups;
    std::deque<QString> m_finished; // keys in the order their jobs ended
    SpeedCalculator::Clock m_clock;
};

// "remote:path" of a record's source and destination (a local root without the colon).
QString sourceRemotePath(const JobGroupInfo &info);
QString destinationRemotePath(const JobGroupInfo &info);

// The seconds a job spent: rclone's transfer time where it counts one, else the job's run
// time (rclone 1.60 reports a transfer time of 0 for every job).
double timeSpent(const JobGroupInfo &info);

// "HH:MM:SS" from seconds (whole seconds, hours not capped).
QString formatDurationHms(qint64 seconds);
// A measured time that may last under a second: "0.15 s" below a minute, past that
// formatDurationHms's "HH:MM:SS", rounded to the nearest second.
QString formatElapsedSeconds(double seconds);

} // namespace vantrel
