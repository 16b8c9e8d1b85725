#pragma once

#include <QEventLoop>
#include <QPoint>
#include <QWidget>
#include <QWindow>

// Qt's entry for the platform's input events (a private interface of Qt GUI, whose headers
// Debian does not ship): a wheel given here reaches the widgets as a real one does, as a
// spontaneous event that gives focus by policy and passes up to the parents.
class QWindowSystemInterface {
public:
    static bool handleWheelEvent(QWindow *window, const QPointF &local, const QPointF &global, QPoint pixelDelta,
                                 QPoint angleDelta, Qt::KeyboardModifiers mods, Qt::ScrollPhase phase,
                                 Qt::MouseEventSource source);
    static bool flushWindowSystemEvents(QEventLoop::ProcessEventsFlags flags);
};

namespace vantrel::test {

// Notches of the mouse wheel over `at`'s centre (negative: towards the user, scrolling
// down), as the platform reports them to the window; delivered before this returns.
inline void wheelOver(QWidget *at, int notches = -1)
{
    QWidget *top = at->window();
    const QPoint inWindow = at->mapTo(top, at->rect().center());
    QWindowSystemInterface::handleWheelEvent(top->windowHandle(), inWindow, top->mapToGlobal(inWindow), QPoint(),
                                             QPoint(0, 120 * notches), Qt::NoModifier, Qt::NoScrollPhase,
                                             Qt::MouseEventNotSynthesized);
    QWindowSystemInterface::flushWindowSystemEvents(QEventLoop::AllEvents);
}

} // namespace vantrel::test
