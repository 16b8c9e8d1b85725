#pragma once

#include "core/engine/rc_network_thread.h"

#include <QCoreApplication>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTest>

namespace vantrel::test {

// Runs the event loop until every one of `objects` is destroyed (its deleteLater has
// run); whether they all went within `timeoutMs`.
template <typename T>
bool waitDestroyed(const QList<T *> &objects, int timeoutMs = 10000)
{
    QList<QPointer<T>> watched;
    for (T *o : objects)
        watched << QPointer<T>(o);
    return QTest::qWaitFor(
        [&watched] {
            for (const QPointer<T> &o : watched)
                if (o)
                    return false;
            return true;
        },
        timeoutMs);
}

// Runs what is already due, with nothing to wait for: posted events (layouts, updates
// and their paints) and zero-delay timers, and what those post in turn.
inline void runPendingEvents()
{
    for (int round = 0; round < 3; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// Runs the event loop until no rc request is under way: every answer has landed and been
// handed to its caller. For the end of a test, before its daemon or canned server goes.
inline bool waitForRequestsToEnd(int timeoutMs = 20000)
{
    return QTest::qWaitFor([] { return rcRequestsUnderWay() == 0; }, timeoutMs);
}

// Lets what is due run, every rc request under way end and what their answers start run
// too, with nothing to wait for: for checks that something did not happen.
inline bool settle(int timeoutMs = 20000)
{
    runPendingEvents();
    const bool ended = waitForRequestsToEnd(timeoutMs);
    runPendingEvents();
    return ended;
}

} // namespace vantrel::test
