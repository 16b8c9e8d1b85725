/*
 * Paints one tab as a flat coloured strip with a bold, centred label, and runs a callback on a
 * left release inside it. The selected and hovered flags decide the colours, selection winning
 * over hover. State changes and theme changes only ask for a repaint, which works the colours out
 * again.
 */
#include "gui/widgets/custom_menu_item.h"

#include "gui/style/theme.h"

#include <QMouseEvent>
#include <QPainter>

namespace vantrel {

CustomMenuItem::CustomMenuItem(const QString &label, bool isSelected, std::function<void()> onTap, qreal width,
                               QWidget *parent)
    : QWidget(parent), m_label(label), m_selected(isSelected), m_onTap(std::move(onTap))
{
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    setFixedWidth(qRound(width));
    setMinimumHeight(28);
    connect(&ThemeController::instance(), &ThemeController::changed, this, qOverload<>(&QWidget::update));
}

void CustomMenuItem::rebuild(const QString &label, bool isSelected)
{
    // Just the label and the flags change here; the callback and the fixed width stay as the
    // constructor set them.
    m_label = label;
    m_selected = isSelected;
    m_hovered = false;
    update();
}

QColor CustomMenuItem::backgroundColor() const
{
    const AppTheme &t = currentTheme();
    if (m_selected)
        return t.surface;
    if (m_hovered) {
        QColor c = t.surface;
        c.setAlphaF(0.2);
        return c;
    }
    return t.primary;
}

QColor CustomMenuItem::labelColor() const
{
    const AppTheme &t = currentTheme();
    return m_selected ? t.primary : t.onPrimary;
}

void CustomMenuItem::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const AppTheme &t = currentTheme();
    if (!m_selected && m_hovered)
        p.fillRect(rect(), t.primary); // the translucent hover shows over the strip colour
    p.fillRect(rect(), backgroundColor());
    QFont f = font();
    f.setPixelSize(12);
    f.setWeight(QFont::Bold);
    p.setFont(f);
    p.setPen(labelColor());
    // Three pixels are kept free on each side, and a label wider than the rest ends in an
    // ellipsis.
    const QRect r = rect().adjusted(3, 0, -3, 0);
    p.drawText(r, Qt::AlignCenter, QFontMetrics(f).elidedText(m_label, Qt::ElideRight, r.width()));
}

void CustomMenuItem::enterEvent(QEnterEvent *)
{
    m_hovered = true;
    update();
}

void CustomMenuItem::leaveEvent(QEvent *)
{
    m_hovered = false;
    update();
}

void CustomMenuItem::mouseReleaseEvent(QMouseEvent *e)
{
    // A release can arrive after the pointer was dragged off the item; the rectangle test drops
    // it.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && m_onTap)
        m_onTap();
}

} // namespace vantrel
