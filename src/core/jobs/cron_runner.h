#pragma once

#include "core/jobs/cron_schedule.h"

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

namespace vantrel {

// One set of scheduled tasks with one timer. At every minute boundary of the local clock
// it starts each task whose schedule holds that minute, at most once per minute; a task
// whose previous body is still running runs once more right after it, never twice at once.
class CronRunner : public QObject {
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;
    // The body gets the minute it is due for. It must not be a capturing coroutine lambda:
    // return the task of a coroutine that takes its values as parameters.
    using Body = std::function<QCoro::Task<void>(QDateTime minute)>;

    explicit CronRunner(Clock clock, QObject *parent = nullptr);
    ~CronRunner() override;

    // The empty text, or "Closed." once the runner was closed.
    QString addTask(const CronSchedule &schedule, Body body);
    // Stops the timer and cancels the tasks; a body that runs is not interrupted.
    void close();
    bool isClosed() const { return m_closed; }
    int taskCount() const { return int(m_tasks.size()); }
    bool isTimerActive() const { return m_timer.isActive(); }

    // Starts the tasks due at the minute of `local` (the timer calls it; tests call it
    // with a fake clock's time).
    void runDue(const QDateTime &local);

private:
    struct Task;
    static QCoro::Task<void> drive(std::shared_ptr<Task> task, QDateTime minute);
    void arm();

    Clock m_clock;
    QTimer m_timer;
    bool m_closed = false;
    std::vector<std::shared_ptr<Task>> m_tasks;
};

} // namespace vantrel
