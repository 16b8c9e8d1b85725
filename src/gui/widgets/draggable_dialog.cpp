#include "gui/widgets/draggable_dialog.h"

#include <QMouseEvent>

#include <algorithm>

namespace vantrel {

QPointF draggableDialogStart(QSizeF window, qreal width, qreal height)
{
    // Centred; a window smaller than the dialog keeps its top left corner in view, where
    // its title and its close button are.
    return {std::max<qreal>(0, (window.width() - width) / 2), std::max<qreal>(0, (window.height() - height) / 2)};
}

DraggableDialog::DraggableDialog(QWidget *child, qreal width, qreal height, QWidget *parent)
    : QWidget(parent), m_child(child), m_width(width), m_height(height)
{
    setAttribute(Qt::WA_TranslucentBackground);
    child->setParent(this);
    child->setFixedSize(qRound(width), qRound(height));
    child->installEventFilter(this);
    // Drags that start on the child's own widgets move the dialog too.
    for (QWidget *w : child->findChildren<QWidget *>())
        w->installEventFilter(this);
}

void DraggableDialog::resizeEvent(QResizeEvent *)
{
    if (!m_positioned && width() > 0 && height() > 0) {
        m_position = draggableDialogStart(size(), m_width, m_height);
        m_positioned = true;
    }
    place();
}

void DraggableDialog::place() { m_child->move(m_position.toPoint()); }

bool DraggableDialog::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *e = static_cast<QMouseEvent *>(event);
        if (e->button() == Qt::LeftButton) {
            m_dragging = true;
            m_lastGlobal = e->globalPosition();
        }
        break;
    }
    case QEvent::MouseMove: {
        auto *e = static_cast<QMouseEvent *>(event);
        if (m_dragging && (e->buttons() & Qt::LeftButton)) {
            m_position += e->globalPosition() - m_lastGlobal; // not limited to the window
            m_lastGlobal = e->globalPosition();
            place();
        }
        break;
    }
    case QEvent::MouseButtonRelease: m_dragging = false; break;
    default: break;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace vantrel
