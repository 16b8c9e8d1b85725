#pragma once

#include "core/common/service_slot.h"
#include "core/jobs/cron_runner.h"
#include "core/jobs/job.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

namespace vantrel {

class ConnectionController;

// The schedule of one job as the scheduler reads it from its configJson.
struct TaskSchedule {
    bool enableScheduling = false;
    QString minutes;
    QString hours;
    QString daysOfWeek;
    QString daysOfMonth;
    QString months;
};

// Runs the stored jobs of the current connection on their schedules. It holds one set of
// scheduled tasks at a time; rescheduleTasks() replaces it (after a change of connection
// or of a stored job). When a job is due, the job and its child jobs are started.
//
// Every window process runs a scheduler over the same database; a run is claimed with a
// file in the runtime folder named by the database, the job and the minute, so exactly
// one process starts a given job at a given minute.
class TaskScheduler : public QObject {
    Q_OBJECT
public:
    using Clock = CronRunner::Clock;
    // Starts one run of a job (the job runner, through the Services wiring).
    using RunJob = std::function<void(const Job &job)>;

    explicit TaskScheduler(QObject *parent = nullptr);
    ~TaskScheduler() override;

    static TaskScheduler &instance() { return ServiceSlot<TaskScheduler>::get(); }
    static TaskScheduler *tryInstance() { return ServiceSlot<TaskScheduler>::tryGet(); }

    void setClock(Clock clock) { m_clock = std::move(clock); }
    void setRunJob(RunJob run) { m_runJob = std::move(run); }
    void setClaimFolder(const QString &folder) { m_claimFolder = folder; }
    QString claimFolder() const { return m_claimFolder; }

    // Reschedules when the current connection of `connections` changes to another one.
    void watchConnections(ConnectionController *connections);

    QCoro::Task<void> startScheduler();
    void rescheduleTasks();

    // The parent jobs of the current connection.
    static QCoro::Task<QList<Job>> readJobs();
    // The job's schedule; none without a configJson. A text that cannot be read gives none
    // and the reason in *error.
    static std::optional<TaskSchedule> loadSchedule(const Job &job, QString *error = nullptr);

    const QList<Job> &jobs() const { return m_jobs; }
    // The ids of the jobs that have a task in the current set.
    const QList<qint64> &scheduledJobIds() const { return m_scheduled; }
    CronRunner *runner() const { return m_runner; }

    // Takes this process's claim on a job's run at a minute; false when another process
    // (or an earlier call) has it.
    bool claimRun(qint64 jobId, const QDateTime &minute);

Q_SIGNALS:
    // After a start has registered its tasks.
    void scheduled();

private:
    static QCoro::Task<void> runScheduledJob(QPointer<TaskScheduler> self, Job job, QDateTime minute);
    // At the first start: a job database that cannot be read stops every scheduled run,
    // so the user is told at once (the file is left as it is).
    QCoro::Task<void> checkDatabase();
    void makeRunner();
    void dropOldClaims(const QDateTime &now);

    Clock m_clock;
    RunJob m_runJob;
    QString m_claimFolder;
    QPointer<CronRunner> m_runner;
    QList<Job> m_jobs;
    QList<qint64> m_scheduled;
    std::optional<QString> m_lastConnection;
    bool m_databaseChecked = false;
};

} // namespace vantrel
