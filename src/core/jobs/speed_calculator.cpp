/*
 * Turns growing byte totals into a smoothed rate: start empties the samples, and an update that
 * adds one blends the window's rate into currentSpeed.
 */
#include "core/jobs/speed_calculator.h"

namespace vantrel {

SpeedCalculator::SpeedCalculator(Clock clock)
    : m_clock(clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTime(); }))
{
    start(m_clock());
}

void SpeedCalculator::start(const QDateTime &time)
{
    startTime = time;
    lastBytes = 0;
    byteSamples.clear();
    timeSamples.clear();
    currentSpeed = 0;
}

void SpeedCalculator::update(qint64 bytes)
{
    if (!startTime)
        return;
    lastBytes = bytes;
    const qint64 elapsed = startTime->msecsTo(m_clock());
    if (elapsed < qint64(warmUpSeconds) * 1000)
        return;
    if (!timeSamples.isEmpty() && elapsed - timeSamples.last() < 1000)
        return;
    byteSamples.append(bytes);
    timeSamples.append(elapsed);
    // The two lists are trimmed together, as equal indexes belong to one sample.
    while (timeSamples.last() - timeSamples.first() > qint64(windowSeconds) * 1000) {
        byteSamples.removeFirst();
        timeSamples.removeFirst();
    }
    if (timeSamples.size() < 2)
        return;
    const qint64 dt = timeSamples.last() - timeSamples.first();
    const double rate = dt == 0 ? 0.0 : double(byteSamples.last() - byteSamples.first()) / (double(dt) / 1000.0);
    // With the factor 0.2, a steady 1000 bytes a second shows as 200 first and 360 next (200 + 0.8
    // * 200).
    currentSpeed = smoothingFactor * rate + (1.0 - smoothingFactor) * currentSpeed;
}

} // namespace vantrel
