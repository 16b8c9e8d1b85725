#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>

namespace vantrel::test {

// Runs the event loop until `done` holds, for at most `timeoutMs`; whether it held. For
// benchmarks, which time the loop themselves and have no QtTest around them.
template <typename Done>
bool spinUntil(Done done, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

} // namespace vantrel::test
