#pragma once

#include <QDateTime>
#include <QList>

#include <functional>
#include <optional>

namespace vantrel {

// A smoothed transfer speed from successive total byte counts: at most one sample a
// second inside a 10-second window, nothing during the first 3 seconds, and an
// exponential average of the window's rate.
class SpeedCalculator {
public:
    using Clock = std::function<QDateTime()>;

    // Starts itself at the clock's current time (the local time unless a clock is given).
    SpeedCalculator() : SpeedCalculator(Clock{}) {}
    explicit SpeedCalculator(Clock clock);

    void start(const QDateTime &startTime);
    void update(qint64 bytes);

    int warmUpSeconds = 3;
    int windowSeconds = 10;
    double smoothingFactor = 0.2;
    std::optional<QDateTime> startTime;
    qint64 lastBytes = 0;
    QList<qint64> byteSamples;
    QList<qint64> timeSamples; // milliseconds since startTime
    double currentSpeed = 0;

private:
    Clock m_clock;
};

} // namespace vantrel
