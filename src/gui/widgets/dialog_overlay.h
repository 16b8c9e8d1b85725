#pragma once

#include <QPointer>
#include <QWidget>

#include <coroutine>
#include <memory>
#include <vector>

namespace vantrel {

// The modal layer of an open dialog: it covers the whole window with a dimmed barrier and
// holds the dialog's body, centred (or filling the layer). A click on the barrier or
// Escape closes it when the dialog allows; a later dialog opens above an earlier one.
class DialogOverlay : public QWidget {
    Q_OBJECT
public:
    // centred over the window, filling it, or as a window of its own that stays on top
    // (for a question that must be seen while the application's window is hidden).
    enum class Placement { centred, fill, ownWindow };

    // `context` is any widget of the window the dialog opens over.
    DialogOverlay(QWidget *context, QWidget *body, Placement placement = Placement::centred,
                  bool barrierDismissible = true);
    ~DialogOverlay() override;

    QWidget *body() const { return m_body; }
    bool isOpen() const { return !m_closed; }

    // co_await overlay->whenClosed(): resumes (from the event loop) once the dialog is
    // closed, or destroyed with its window. The waiters are kept apart from the overlay,
    // so a destroyed dialog still resumes them. (A coroutine awaiting the closed() signal
    // would not resume when the signal comes from the destructor: the awaiter's queued
    // connection dies with its sender.)
    struct CloseWaiters {
        bool closed = false;
        std::vector<std::coroutine_handle<>> handles;
    };
    class ClosedAwaiter {
    public:
        explicit ClosedAwaiter(std::shared_ptr<CloseWaiters> w) : m_waiters(std::move(w)) {}
        bool await_ready() const noexcept { return m_waiters->closed; }
        void await_suspend(std::coroutine_handle<> h) { m_waiters->handles.push_back(h); }
        void await_resume() const noexcept {}

    private:
        std::shared_ptr<CloseWaiters> m_waiters;
    };
    ClosedAwaiter whenClosed() const { return ClosedAwaiter(m_waiters); }

    // The open dialogs of a window, oldest first; without a window, those of every window
    // and those open as windows of their own.
    static QList<DialogOverlay *> openDialogs(QWidget *window = nullptr);

public Q_SLOTS:
    void close(); // closes and deletes the layer

Q_SIGNALS:
    void closed();

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void layoutBody();
    void markClosed(); // emits closed() and resumes the waiters, once

    QPointer<QWidget> m_body;
    Placement m_placement;
    bool m_dismissible;
    bool m_closed = false;
    QPointer<QWidget> m_previousFocus;
    std::shared_ptr<CloseWaiters> m_waiters = std::make_shared<CloseWaiters>();
};

// Opens `body` as a modal dialog over the window of `context`; returns at once.
DialogOverlay *openDialog(QWidget *context, QWidget *body, bool barrierDismissible = true);
// Opens `body` as a top-level window of its own, on top of the others and centred on the
// screen; returns at once.
DialogOverlay *openDialogOnItsOwn(QWidget *body);

} // namespace vantrel
