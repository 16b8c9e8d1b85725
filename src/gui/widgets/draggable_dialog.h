#pragma once

#include <QPointF>
#include <QWidget>

namespace vantrel {

// Where a draggable dialog of `width` x `height` first stands in a window of `window`:
// centred, and never past the window's top or left edge.
QPointF draggableDialogStart(QSizeF window, qreal width, qreal height);

// A dialog body that the user moves by dragging anywhere on it. It is a layer over the
// whole window with the child at its position; the position is computed once.
class DraggableDialog : public QWidget {
    Q_OBJECT
public:
    DraggableDialog(QWidget *child, qreal width, qreal height, QWidget *parent = nullptr);

    QPointF position() const { return m_position; }
    bool isPositioned() const { return m_positioned; }
    QWidget *child() const { return m_child; }

protected:
    void resizeEvent(QResizeEvent *) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void place();

    QWidget *m_child;
    qreal m_width, m_height;
    QPointF m_position;
    bool m_positioned = false;
    bool m_dragging = false;
    QPointF m_lastGlobal;
};

} // namespace vantrel
