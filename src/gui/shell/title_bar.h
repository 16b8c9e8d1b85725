#pragma once

#include <QWidget>

#include <functional>

class QLabel;
class QToolButton;

namespace vantrel {

// The window's own title bar (the platform's is hidden): icon, title, the main window's
// home mark, and minimise, maximise and close. Dragging it moves the window; a double
// click maximises or restores.
class TitleBar : public QWidget {
    Q_OBJECT
public:
    TitleBar(bool isMainWindow, std::function<void()> onClose, QWidget *parent = nullptr);

    QToolButton *minimizeButton() const { return m_min; }
    QToolButton *maximizeButton() const { return m_max; }
    QToolButton *closeButton() const { return m_close; }
    QLabel *homeMark() const { return m_home; }
    // Maximises or restores. Where no window manager carries the request out, the window
    // is laid over the screen's free area (and back) here; the button shows what the
    // window really is.
    void toggleMaximize();
    bool showsMaximized() const;
    // How long a window manager has to carry out a maximise request.
    static constexpr int kMaximizeCheckMs = 400;

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void mouseDoubleClickEvent(QMouseEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void updateMaximizeIcon();

    QToolButton *m_min;
    QToolButton *m_max;
    QToolButton *m_close;
    QLabel *m_home = nullptr;
    std::function<void()> m_onClose;
    bool m_manualDrag = false;
    bool m_ownMaximized = false;
    QRect m_normalGeometry;
    QPoint m_dragOffset;
};

} // namespace vantrel
