/*
 * Watches the whole application through an event filter installed in the constructor, and hands a
 * key event on at the one receiver where it counts. Ctrl and Shift go into shared providers that
 * other code can read. A press may also become a clipboard request or a deferred window close. The
 * filter answers false throughout, so the focused widget still gets its keys.
 */
#include "gui/shell/key_handler.h"

#include "core/explorer/copy_cut_paste_state.h"
#include "core/explorer/cut_copy_paste.h"
#include "core/shell/key_state.h"

#include <QApplication>
#include <QWidget>
#include <QKeyEvent>
#include <QPointer>
#include <QTimer>

namespace vantrel {

KeyHandler::KeyHandler(std::function<void()> closeWindow, QObject *parent)
    : QObject(parent), m_closeWindow(std::move(closeWindow))
{
    QCoreApplication::instance()->installEventFilter(this);
}

KeyHandler::~KeyHandler()
{
    // The application object may already be gone when the handler is destroyed late, hence the
    // null test.
    if (auto *app = QCoreApplication::instance())
        app->removeEventFilter(this);
}

void KeyHandler::resetModifiers()
{
    if (ctrlKeyDownProvider().value())
        ctrlKeyDownProvider().setValue(false);
    if (shiftKeyDownProvider().value())
        shiftKeyDownProvider().setValue(false);
}

bool KeyHandler::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        // An event passes the application's filters once for each receiver on its way (the
        // native window, the focus widget, then each parent it is propagated to): take it
        // where widget delivery starts, at the focus widget or, without one, the window.
        if (auto *w = qobject_cast<QWidget *>(watched)) {
            QWidget *focus = QApplication::focusWidget();
            if (w == focus || (!focus && w->isWindow()))
                handleKeyEvent(static_cast<QKeyEvent *>(event));
        }
        break;
    case QEvent::ApplicationDeactivate:
    case QEvent::WindowDeactivate:
        resetModifiers(); // a key released in another window never reaches us
        break;
    default: break;
    }
    return false;
}

bool KeyHandler::handleKeyEvent(QKeyEvent *event)
{
    const bool down = event->type() == QEvent::KeyPress;
    const bool ctrlBefore = ctrlKeyDownProvider().value();
    // A held key counts once: keeping Ctrl+V down makes one paste request, not a stream of them.
    if (event->isAutoRepeat())
        return false;
    const int key = event->key();
    if (key == Qt::Key_Control) {
        ctrlKeyDownProvider().setValue(down);
    }
    if (key == Qt::Key_Shift) {
        shiftKeyDownProvider().setValue(down);
    }
    // Releases matter for the two modifiers alone; everything below acts on the press.
    if (!down)
        return false;

    auto &requests = copyCutPasteStateProvider();
    if (ctrlBefore && (key == Qt::Key_C || key == Qt::Key_X || key == Qt::Key_V)) {
        // The state is cleared first so that a copy still pending does not stand beside a new cut
        // or paste.
        requests.resetState();
        if (key == Qt::Key_C)
            requests.setCopyPressed();
        else if (key == Qt::Key_X)
            requests.setCutPressed();
        else
            requests.setPastePressed();
    } else if (key == Qt::Key_Escape) {
        CutCopyPaste::clearItems();
        requests.resetState();
    }
    if (ctrlKeyDownProvider().value() && key == Qt::Key_W && m_closeWindow) {
        QPointer<KeyHandler> self(this);
        QTimer::singleShot(0, this, [self] {
            if (self && self->m_closeWindow)
                self->m_closeWindow();
        });
    }
    return false;
}

} // namespace vantrel
