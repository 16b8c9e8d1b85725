/*
 * Drives scheduled tasks from one single-shot timer that is armed again after each wake-up. Each
 * wake-up compares the clock's minute with the schedules and starts a coroutine for a due task, or
 * leaves a note on the task when its body still runs. That coroutine reads the note when the body
 * ends. Tasks are shared with their coroutines, so closing the runner only flags them and lets go.
 */
#include "core/jobs/cron_runner.h"

namespace vantrel {

struct CronRunner::Task {
    CronSchedule schedule;
    Body body;
    // Also set when the start is put off. It changes only on a due minute, so a task due just at
    // 01:30 is not started again when the clock is set back.
    QString lastMinute; // local "yyyyMMddHHmm" of the last start
    bool running = false;
    bool again = false;
    QDateTime againMinute;
    bool cancelled = false;
};

namespace {
QString minuteKey(const QDateTime &t) { return t.toString(QStringLiteral("yyyyMMddHHmm")); }
} // namespace

CronRunner::CronRunner(Clock clock, QObject *parent) : QObject(parent), m_clock(std::move(clock))
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, [this]() {
        runDue(m_clock());
        arm();
    });
}

CronRunner::~CronRunner() { close(); }

QString CronRunner::addTask(const CronSchedule &schedule, Body body)
{
    if (m_closed)
        return QStringLiteral("Closed.");
    auto t = std::make_shared<Task>();
    t->schedule = schedule;
    t->body = std::move(body);
    m_tasks.push_back(std::move(t));
    if (!m_timer.isActive())
        arm();
    return {};
}

void CronRunner::close()
{
    m_closed = true;
    m_timer.stop();
    for (auto &t : m_tasks)
        t->cancelled = true;
    m_tasks.clear();
}

void CronRunner::arm()
{
    if (m_closed)
        return;
    const QDateTime now = m_clock();
    const QTime t = now.time();
    // A little past the boundary, so the minute read on waking is the new one.
    const int ms = 60000 - (t.second() * 1000 + t.msec()) + 20;
    // At 10:00:59.500 this waits 520 ms.
    m_timer.start(ms);
}

void CronRunner::runDue(const QDateTime &local)
{
    if (m_closed)
        return;
    const QDateTime minute(local.date(), QTime(local.time().hour(), local.time().minute()));
    const QString key = minuteKey(minute);
    const auto tasks = m_tasks; // a body may close the runner
    for (const auto &t : tasks) {
        if (t->cancelled || t->lastMinute == key || !t->schedule.matches(minute))
            continue;
        t->lastMinute = key;
        // Only the latest put-off minute is kept: a body that runs from 10:00 to 10:02:30 on an
        // every-minute schedule is followed by one run, for 10:02.
        if (t->running) {
            t->again = true;
            t->againMinute = minute;
            continue;
        }
        drive(t, minute);
    }
}

QCoro::Task<void> CronRunner::drive(std::shared_ptr<Task> task, QDateTime minute)
{
    task->running = true;
    for (;;) {
        QCoro::Task<void> body = task->body(minute);
        co_await body;
        if (!task->again || task->cancelled)
            break;
        task->again = false;
        minute = task->againMinute;
    }
    task->running = false;
}

} // namespace vantrel
