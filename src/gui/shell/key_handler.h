#pragma once

#include <QObject>

#include <functional>

class QKeyEvent;

namespace vantrel {

// The main page's keyboard handler: sees every key event of the window before the focused
// view, never consumes one. Tracks Ctrl and Shift (reset when the window loses the focus),
// turns Ctrl+C, Ctrl+X and Ctrl+V into the explorer's clipboard requests, empties the
// clipboard on Escape and closes the window on Ctrl+W.
class KeyHandler : public QObject {
    Q_OBJECT
public:
    // `closeWindow` runs in a later turn of the loop, after the key event is done.
    explicit KeyHandler(std::function<void()> closeWindow, QObject *parent = nullptr);
    ~KeyHandler() override;

    // One key event; answers false so that it always goes on.
    bool handleKeyEvent(QKeyEvent *event);
    static void resetModifiers();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::function<void()> m_closeWindow;
};

} // namespace vantrel
