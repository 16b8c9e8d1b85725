/*
 * Builds the system-independent steps of process control on the virtual alive(), startMark(),
 * askToEnd() and endNow(). The waits are coroutines that look at the process repeatedly and sleep
 * between looks, so the calling thread is not blocked.
 */
#include "core/platform/platform.h"

#include <QCoroTimer>
#include <QProcess>
#include <QDeadlineTimer>

#include <algorithm>
#include <chrono>

namespace vantrel {

DetachedStart ProcessControl::startPrepared(QProcess &process, const DetachedProgram &p)
{
    process.setProgram(p.program);
    process.setArguments(p.arguments);
    process.setProcessEnvironment(p.environment);
    if (!p.workingFolder.isEmpty())
        process.setWorkingDirectory(p.workingFolder);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    DetachedStart result;
    if (!process.startDetached(&result.pid)) {
        // ok() judges by the pid alone, so a failed start has to leave 0.
        result.pid = 0;
        result.error = process.errorString();
    }
    return result;
}

bool ProcessControl::aliveAs(qint64 pid, const QString &mark) const
{
    if (!alive(pid))
        return false;
    if (mark.isEmpty())
        return true;
    const QString now = startMark(pid);
    // Only a readable, different mark shows that the pid has changed hands.
    return now.isEmpty() || now == mark;
}

QCoro::Task<bool> ProcessControl::waitForEnd(qint64 pid, int ms)
{
    QDeadlineTimer deadline(ms);
    // Looked at before the deadline counts, so an ms of 0 still reports a process already gone.
    bool gone = !alive(pid);
    while (!gone && !deadline.hasExpired()) {
        // With 50 ms left it sleeps 20, with 7 left 7; the floor of 1 avoids an empty sleep.
        const qint64 step = std::clamp<qint64>(deadline.remainingTime(), 1, 20);
        co_await QCoro::sleepFor(std::chrono::milliseconds(step));
        gone = !alive(pid);
    }
    co_return gone;
}

QCoro::Task<bool> ProcessControl::endWithGrace(qint64 pid, int graceMs, int forceMs)
{
    if (!alive(pid))
        co_return true;
    askToEnd(pid);
    const bool asked = co_await waitForEnd(pid, graceMs);
    if (asked)
        co_return true;
    endNow(pid);
    const bool forced = co_await waitForEnd(pid, forceMs);
    co_return forced;
}

} // namespace vantrel
