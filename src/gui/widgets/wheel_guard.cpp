#include "gui/widgets/wheel_guard.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QScrollBar>
#include <QWheelEvent>

namespace vantrel {

namespace {
const char *const kGuardName = "vantrelWheelGuard";

// The guarded control that `w` is or is part of (a number field's text, for one), within
// one window: a drop-down's open list is a window of its own and scrolls as lists do.
QWidget *guardedControl(QWidget *w)
{
    for (; w; w = w->parentWidget()) {
        if (isWheelGuarded(w))
            return w;
        if (w->isWindow())
            return nullptr;
    }
    return nullptr;
}

void takeFocusOnlyFromClicks(QWidget *w)
{
    if (isWheelGuarded(w) && (w->focusPolicy() & Qt::WheelFocus) == Qt::WheelFocus)
        w->setFocusPolicy(Qt::StrongFocus);
}

class WheelGuard : public QObject {
public:
    explicit WheelGuard(QObject *parent) : QObject(parent) { setObjectName(QLatin1String(kGuardName)); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Polish) {
            if (auto *w = qobject_cast<QWidget *>(watched))
                takeFocusOnlyFromClicks(w);
            return false;
        }
        if (event->type() != QEvent::Wheel || !watched->isWidgetType())
            return false;
        auto *target = static_cast<QWidget *>(watched);
        QWidget *control = guardedControl(target);
        if (!control || control->hasFocus())
            return false;
        // Hand the wheel to what holds the control, as if the control were not there, and
        // on up until a scroll area takes it (Qt passes on only the wheel it sent itself).
        auto *wheel = static_cast<QWheelEvent *>(event);
        QPointF pos = wheel->position();
        for (QWidget *w = target; w != control; w = w->parentWidget())
            pos += w->pos();
        pos += control->pos();
        for (QWidget *holder = control->isWindow() ? nullptr : control->parentWidget(); holder;
             holder = holder->parentWidget()) {
            QWheelEvent passed(pos, wheel->globalPosition(), wheel->pixelDelta(), wheel->angleDelta(),
                               wheel->buttons(), wheel->modifiers(), wheel->phase(), wheel->inverted(),
                               wheel->source(), wheel->pointingDevice());
            passed.setTimestamp(wheel->timestamp());
            passed.ignore();
            const bool handled = QCoreApplication::sendEvent(holder, &passed);
            if ((handled && passed.isAccepted()) || holder->isWindow() ||
                holder->testAttribute(Qt::WA_NoMousePropagation))
                break;
            pos += holder->pos();
        }
        return true;
    }
};
} // namespace

bool isWheelGuarded(const QWidget *w)
{
    if (qobject_cast<const QComboBox *>(w) || qobject_cast<const QAbstractSpinBox *>(w))
        return true;
    // Scroll bars are how a page scrolls; other sliders hold values.
    return qobject_cast<const QAbstractSlider *>(w) && !qobject_cast<const QScrollBar *>(w);
}

void installWheelGuard()
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || app->findChild<QObject *>(QLatin1String(kGuardName), Qt::FindDirectChildrenOnly))
        return;
    app->installEventFilter(new WheelGuard(app));
    // Controls polished before now.
    for (QWidget *top : QApplication::topLevelWidgets()) {
        takeFocusOnlyFromClicks(top);
        for (QWidget *w : top->findChildren<QWidget *>())
            takeFocusOnlyFromClicks(w);
    }
}

} // namespace vantrel
