#pragma once

#include <QCoroTask>
#include <QCoroTimer>
#include <QTimer>

#include <chrono>

namespace vantrel {

// Waits on the event loop for at least `duration`. QCoro::sleepFor uses a coarse timer,
// which may fire up to 5% early; retry delays and time-outs that are part of a contract
// use this instead.
inline QCoro::Task<void> preciseSleep(std::chrono::milliseconds duration)
{
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setSingleShot(true);
    timer.start(duration);
    // Awaited as a timer, not through its timeout signal: forwarding the signal's private
    // argument binds a reference to null (UBSan stops the program there).
    co_await timer;
}

} // namespace vantrel
