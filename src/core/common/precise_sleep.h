#pragma once

#include <QCoroSignal>
#include <QCoroTask>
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
    co_await qCoro(&timer, &QTimer::timeout);
}

} // namespace vantrel
