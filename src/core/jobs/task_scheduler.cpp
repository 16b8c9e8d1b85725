/*
 * Turns the stored parent jobs of the current connection into tasks on a cron runner, and starts a
 * job and its children when its minute comes. rescheduleTasks() closes the runner, makes an empty
 * one and calls startScheduler(), which reads the jobs and fills it. These steps are coroutines:
 * after a wait the scheduler may be gone or the runner replaced, so both are held by QPointer and
 * checked again. A due task first claims its minute through a file, then hands the jobs to the
 * function set with setRunJob(); without one nothing is started.
 */
#include "core/jobs/task_scheduler.h"

#include "core/common/alert_notifier.h"
#include "core/common/app_log.h"
#include "core/engine/connection_controller.h"
#include "core/jobs/job_config.h"
#include "core/jobs/job_database.h"
#include "core/l10n/app_localizations.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace vantrel {

namespace {
// No controller and no selected connection give the same nullopt, which readJobs() takes as "jobs
// stored without a connection name".
std::optional<QString> currentConnectionName()
{
    ConnectionController *c = ConnectionController::tryInstance();
    if (!c || !c->selectedConnection())
        return std::nullopt;
    return c->selectedConnection()->displayName();
}

// Fixed width, largest unit first, so comparing two keys as text compares their times;
// dropOldClaims() relies on this.
QString minuteKey(const QDateTime &t) { return t.toString(QStringLiteral("yyyyMMddHHmm")); }
} // namespace

// The runner made here has no tasks until startScheduler() adds them.
TaskScheduler::TaskScheduler(QObject *parent)
    : QObject(parent),
      m_clock([]() { return QDateTime::currentDateTime(); }),
      m_claimFolder(QDir(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation))
                        .filePath(QStringLiteral("vantrel-schedule")))
{
    makeRunner();
}

TaskScheduler::~TaskScheduler()
{
    // The runner is a child object and is deleted later by the QObject base; closing it here ends
    // its work while the scheduler's members still exist.
    if (m_runner)
        m_runner->close();
}

void TaskScheduler::makeRunner()
{
    if (m_runner) {
        m_runner->close();
        // The closed runner lives on until the event loop deletes it, so a start still waiting may
        // find its pointer set; that is why startScheduler() also asks isClosed().
        m_runner->deleteLater();
    }
    // The clock is read through the scheduler so that a clock set later still counts.
    m_runner = new CronRunner([this]() { return m_clock(); }, this);
    m_scheduled.clear();
}

void TaskScheduler::watchConnections(ConnectionController *connections)
{
    // Remembered before connecting, so a first notice that leaves the connection as it was does
    // not reschedule. Names are compared, and going from a connection to none counts as a change.
    m_lastConnection = currentConnectionName();
    connect(connections, &Notifier::changed, this, [this]() {
        const std::optional<QString> name = currentConnectionName();
        if (name == m_lastConnection)
            return;
        m_lastConnection = name;
        rescheduleTasks();
    });
}

void TaskScheduler::rescheduleTasks()
{
    appLogInfo(QStringLiteral("Rescheduling all tasks..."));
    makeRunner();
    // The returned task is dropped on purpose: a QCoro task starts at once and runs on without its
    // handle. makeRunner() has to come first, because the start adds to whichever runner is
    // current.
    startScheduler();
}

QCoro::Task<QList<Job>> TaskScheduler::readJobs()
{
    // Taken before the wait, so the filter uses the connection at the time of the call. If it
    // changes meanwhile, the reschedule replaces the runner and startScheduler() discards this
    // list.
    const std::optional<QString> connection = currentConnectionName();
    const DbResult<QList<Job>> all = co_await Job::getAll();
    if (!all.ok()) {
        appLogError(QStringLiteral("Scheduler: the job database cannot be read, scheduled runs are skipped: ") + all.error);
        co_return QList<Job>{};
    }
    QList<Job> kept;
    for (const Job &j : all.value) {
        if (j.isChildJob())
            continue;
        if (connection ? j.connectionName() == *connection : j.connectionName().isEmpty())
            kept << j;
    }
    co_return kept;
}

std::optional<TaskSchedule> TaskScheduler::loadSchedule(const Job &job, QString *error)
{
    appLogDebug(QStringLiteral("readJobs - configJson: ") + job.configJson());
    // A missing configuration leaves *error untouched, so the job is passed over silently; an
    // unreadable one fills it and startScheduler() logs a warning.
    if (job.isNull(Job::ConfigJson))
        return std::nullopt;
    const JobConfig::Read r = JobConfig::read(job.configJson());
    if (!r.ok()) {
        if (error)
            *error = r.error;
        return std::nullopt;
    }
    TaskSchedule s;
    s.enableScheduling = r.config.enableScheduling;
    s.minutes = r.config.minutes;
    s.hours = r.config.hours;
    s.daysOfWeek = r.config.daysOfWeek;
    s.daysOfMonth = r.config.daysOfMonth;
    s.months = r.config.months;
    return s;
}

QCoro::Task<void> TaskScheduler::checkDatabase()
{
    JobDatabase *db = JobDatabase::tryInstance();
    if (!db)
        co_return;
    const QString file = db->databaseFile();
    const DbStatus status = co_await db->checkReadable();
    if (status.ok() || status.error == JobDatabase::kClosedError)
        co_return;
    appLogError(QStringLiteral("The job database %1 cannot be read (%2): scheduled runs are skipped, the file is left as it is")
                    .arg(file, status.error));
    globalAlertProvider().showAlert(AppLocalizations::of().jobDatabaseUnreadable(file));
}

QCoro::Task<void> TaskScheduler::startScheduler()
{
    appLogInfo(QStringLiteral("Starting scheduler..."));
    QPointer<TaskScheduler> self(this);
    if (!m_databaseChecked) {
        // Set before the wait, so a second start during the check does not repeat it or its alert.
        m_databaseChecked = true;
        co_await checkDatabase();
        if (!self)
            co_return;
    }
    // The runner this start belongs to. If rescheduleTasks() runs during the read, this one is
    // closed and replaced, and the older start leaves without registering tasks beside the newer
    // one's.
    QPointer<CronRunner> runner = m_runner;
    QList<Job> jobs = co_await readJobs();
    if (!self || !runner || runner->isClosed() || runner != self->m_runner)
        co_return; // a later start registers the jobs
    self->m_jobs = jobs;
    for (const Job &job : jobs) {
        QString error;
        const std::optional<TaskSchedule> s = loadSchedule(job, &error);
        if (!error.isEmpty()) {
            appLogWarning(QStringLiteral("Job \"%1\" is not scheduled: %2").arg(job.title(), error));
            continue;
        }
        if (!s || !s->enableScheduling)
            continue;
        // This text is for the log; the parser gets the raw fields. Minutes "0" and hours "3" with
        // the rest empty read "0 3 * * *".
        auto field = [](const QString &t) { return t.isEmpty() ? QStringLiteral("*") : t; };
        const QString text = QStringList{field(s->minutes), field(s->hours), field(s->daysOfMonth),
                                         field(s->months), field(s->daysOfWeek)}
                                 .join(QLatin1Char(' '));
        appLog(QStringLiteral("debug"), QStringLiteral("Cron schedule: ") + text);
        const CronSchedule::Parsed parsed = CronSchedule::parse(s->minutes, s->hours, s->daysOfMonth, s->months,
                                                                s->daysOfWeek);
        if (!parsed.schedule) {
            appLogWarning(QStringLiteral("Job \"%1\" is not scheduled: %2").arg(job.title(), parsed.error));
            continue;
        }
        // The task keeps its own copy of the job, so an edit of the stored job reaches it only
        // after a reschedule.
        runner->addTask(*parsed.schedule, [self, job](QDateTime minute) {
            return runScheduledJob(self, job, minute);
        });
        self->m_scheduled << job.id();
    }
    Q_EMIT self->scheduled();
}

QCoro::Task<void> TaskScheduler::runScheduledJob(QPointer<TaskScheduler> self, Job job, QDateTime minute)
{
    if (!self)
        co_return;
    // Claimed before the first wait, so the loser stops without reading the children.
    if (!self->claimRun(job.id(), minute)) {
        appLogInfo(QStringLiteral("Task for job %1 at %2 was started by another window")
                       .arg(job.title(), minute.toString(QStringLiteral("yyyy-MM-dd HH:mm"))));
        co_return;
    }
    appLogInfo(QStringLiteral("Task running for job: ") + job.title());
    // Children are read when the job is due, unlike the parent, which is the copy made at
    // registration.
    const QList<Job> children = co_await Job::getChildJobs(job);
    if (!self || !self->m_runJob)
        co_return;
    self->m_runJob(job);
    for (const Job &child : children)
        if (!child.isEmpty())
            self->m_runJob(child);
}

bool TaskScheduler::claimRun(qint64 jobId, const QDateTime &minute)
{
    if (!QDir().mkpath(m_claimFolder)) {
        appLogWarning(QStringLiteral("Scheduler: no claim folder %1; starting the run anyway").arg(m_claimFolder));
        // Without the folder no process can claim, so a possible double run is preferred to a
        // missed one.
        return true;
    }
    dropOldClaims(minute);
    JobDatabase *db = JobDatabase::tryInstance();
    // Shortens the database path to 12 hex digits that fit a file name; processes with the same
    // path text get the same key.
    const QByteArray dbKey = QCryptographicHash::hash((db ? db->databaseFile() : QString()).toUtf8(),
                                                      QCryptographicHash::Sha1)
                                 .toHex()
                                 .left(12);
    const QString name = QStringLiteral("%1-job%2-%3.claim")
                             .arg(QString::fromLatin1(dbKey))
                             .arg(jobId)
                             .arg(minuteKey(minute));
    // The file stays behind, empty, when this object closes it: its existence is the claim.
    QFile claim(QDir(m_claimFolder).filePath(name));
    // Created exclusively: of all processes trying, exactly one succeeds.
    return claim.open(QIODevice::WriteOnly | QIODevice::NewOnly);
}

void TaskScheduler::dropOldClaims(const QDateTime &now)
{
    // Claims are kept for an hour: at 12:30 the one for 11:29 goes and the one for 11:30 stays.
    const QString limit = minuteKey(now.addSecs(-3600));
    const QDir dir(m_claimFolder);
    for (const QString &f : dir.entryList({QStringLiteral("*.claim")}, QDir::Files)) {
        // The part after the last "-" is the minute key followed by ".claim", whose six characters
        // are cut off.
        const QString key = f.section(QLatin1Char('-'), -1).chopped(6);
        if (key < limit)
            QFile::remove(dir.filePath(f));
    }
}

} // namespace vantrel
