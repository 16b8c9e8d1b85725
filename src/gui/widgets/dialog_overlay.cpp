/*
 * Lays a dialog's body over its window, or in a window of its own, and reports its end once. The
 * constructor places the body, shows the layer and takes the focus; after that, clicks, Escape and
 * resizes of the window arrive through the event handlers. Whether the layer ends through close()
 * or through its destructor, markClosed() emits the signal and queues the waiting coroutines, and
 * m_closed prevents a second report.
 */
#include "gui/widgets/dialog_overlay.h"

#include "gui/widgets/draggable_dialog.h"
#include "gui/widgets/wheel_guard.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>

namespace vantrel {

DialogOverlay::DialogOverlay(QWidget *context, QWidget *body, Placement placement, bool barrierDismissible)
    : QWidget(context && placement != Placement::ownWindow ? context->window() : nullptr), m_body(body),
      m_placement(placement), m_dismissible(barrierDismissible)
{
    setObjectName(QStringLiteral("dialogOverlay"));
    installWheelGuard();
    // Closing an own window from its title bar goes through QWidget's close handling, not through
    // close() below; this attribute then deletes the layer, and the destructor reports the end.
    setAttribute(Qt::WA_DeleteOnClose);
    setFocusPolicy(Qt::StrongFocus);
    // Must be read before setFocus() below moves the focus here; close() gives it back.
    m_previousFocus = QApplication::focusWidget();
    body->setParent(this);
    if (placement == Placement::ownWindow) {
        setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint);
        setWindowTitle(QApplication::applicationDisplayName());
        const QSize s = body->sizeHint().expandedTo(body->minimumSize()).boundedTo(body->maximumSize());
        resize(s);
        if (const QScreen *screen = QGuiApplication::primaryScreen())
            move(screen->availableGeometry().center() - QPoint(s.width() / 2, s.height() / 2));
    } else if (QWidget *w = parentWidget()) {
        w->installEventFilter(this);
        setGeometry(w->rect());
    }
    layoutBody();
    show();
    raise();
    if (placement == Placement::ownWindow)
        activateWindow();
    body->show();
    setFocus(Qt::PopupFocusReason);
}

DialogOverlay::~DialogOverlay()
{
    // A dialog that goes with its window still tells those waiting for it.
    if (!m_closed)
        markClosed();
}

void DialogOverlay::markClosed()
{
    m_closed = true;
    Q_EMIT closed();
    // Set after the signal but before the handles are taken: a coroutine that starts waiting in a
    // slot of closed() is still in the list, and a later one finds the flag and doesn't suspend.
    // The queued calls use the application as context because the overlay may be gone when they
    // run.
    m_waiters->closed = true;
    for (std::coroutine_handle<> h : std::exchange(m_waiters->handles, {}))
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [h]() { h.resume(); }, Qt::QueuedConnection);
}

QList<DialogOverlay *> DialogOverlay::openDialogs(QWidget *window)
{
    QList<DialogOverlay *> out;
    const auto tops = window ? QWidgetList{window} : QApplication::topLevelWidgets();
    for (QWidget *top : tops) {
        // An own window is itself a top-level widget, so the search among direct children would
        // miss it.
        if (auto *own = qobject_cast<DialogOverlay *>(top); own && !window && own->isOpen())
            out << own;
        for (DialogOverlay *d : top->findChildren<DialogOverlay *>(Qt::FindDirectChildrenOnly))
            if (d->isOpen())
                out << d;
    }
    return out;
}

void DialogOverlay::close()
{
    if (m_closed)
        return;
    // Set before hide() and the focus change, whose events could lead back here.
    m_closed = true;
    hide();
    if (m_previousFocus)
        m_previousFocus->setFocus();
    markClosed();
    deleteLater();
}

void DialogOverlay::layoutBody()
{
    if (!m_body)
        return;
    if (m_placement == Placement::fill || m_placement == Placement::ownWindow) {
        m_body->setGeometry(rect());
        return;
    }
    QSize s = m_body->sizeHint().expandedTo(m_body->minimumSize()).boundedTo(m_body->maximumSize());
    // Leaves at least 16 pixels of barrier on each side: in an 800 x 600 window a size of 900 x
    // 400 becomes 768 x 400 and stands at (16, 100).
    s = s.boundedTo(size() - QSize(32, 32));
    m_body->resize(s);
    m_body->move((width() - s.width()) / 2, (height() - s.height()) / 2);
}

void DialogOverlay::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    if (m_placement == Placement::ownWindow) {
        p.fillRect(rect(), palette().color(QPalette::Window)); // no window behind it to dim
        return;
    }
    p.fillRect(rect(), QColor(0, 0, 0, 138)); // the barrier: black at 54%
}

void DialogOverlay::mousePressEvent(QMouseEvent *event)
{
    if (!m_body) {
        event->accept();
        return;
    }
    // A draggable dialog is a layer over the whole window: its dialog is its child.
    QRect area = m_body->geometry();
    if (auto *drag = qobject_cast<DraggableDialog *>(m_body.data()))
        area = QRect(drag->child()->mapTo(this, QPoint(0, 0)), drag->child()->size());
    if (m_dismissible && !area.contains(event->position().toPoint()))
        close();
    event->accept();
}

void DialogOverlay::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && m_dismissible) {
        close();
        return;
    }
    // Accepted so that keys the body leaves unused don't travel on to the window underneath.
    event->accept();
}

bool DialogOverlay::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        layoutBody();
    }
    // Sent to the body when its layout needs redoing, for example after its content grew; it is
    // seen here only because openDialog() installs the filter on the body.
    if (watched == m_body && event->type() == QEvent::LayoutRequest)
        layoutBody();
    return QWidget::eventFilter(watched, event);
}

DialogOverlay *openDialog(QWidget *context, QWidget *body, bool barrierDismissible)
{
    auto *overlay = new DialogOverlay(context, body, DialogOverlay::Placement::centred, barrierDismissible);
    body->installEventFilter(overlay);
    return overlay;
}

DialogOverlay *openDialogOnItsOwn(QWidget *body)
{
    return new DialogOverlay(nullptr, body, DialogOverlay::Placement::ownWindow, true);
}

} // namespace vantrel
