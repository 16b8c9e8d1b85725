/*
 * Draws a rounded button with icon and label and runs a callback on a left click. Whether m_onTap
 * holds a function is the enabled state, from which cursor, colours, hover and clicks follow. The
 * enter and leave handlers keep m_hovered, and the colour methods read it together with the
 * current theme while painting, so a change of either needs only update().
 */
#include "gui/widgets/custom_container_icon_button.h"

#include "gui/style/theme.h"
#include "gui/widgets/tinted_icon.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace vantrel {

namespace {
constexpr int kIconSize = 20, kGap = 5, kPadH = 12, kPadV = 5;
}

CustomContainerIconButton::CustomContainerIconButton(std::function<void()> onTap, const QString &label,
                                                     const QIcon &icon, std::function<void(bool)> onHover,
                                                     bool iconFirst, QWidget *parent)
    : QWidget(parent), m_onTap(std::move(onTap)), m_label(label), m_icon(icon), m_onHover(std::move(onHover)),
      m_iconFirst(iconFirst)
{
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCursor(m_onTap ? Qt::PointingHandCursor : Qt::ArrowCursor);
    connect(&ThemeController::instance(), &ThemeController::changed, this, qOverload<>(&QWidget::update));
}

void CustomContainerIconButton::setOnTap(std::function<void()> onTap)
{
    m_onTap = std::move(onTap);
    // leaveEvent() does nothing without an action, so a hover left set here could show up again
    // with the next action although the pointer has gone.
    if (!m_onTap)
        m_hovered = false;
    setCursor(m_onTap ? Qt::PointingHandCursor : Qt::ArrowCursor);
    update();
}

void CustomContainerIconButton::setLabel(const QString &label)
{
    m_label = label;
    // The size policy is fixed, so the layout has to ask sizeHint() again for the new text to fit.
    updateGeometry();
    update();
}

// Used for both measuring and painting, so the width reserved is the width drawn.
QFont CustomContainerIconButton::labelFont() const
{
    QFont f = font();
    f.setPixelSize(13);
    f.setWeight(QFont::Bold);
    return f;
}

QSize CustomContainerIconButton::sizeHint() const
{
    const QFontMetrics fm(labelFont());
    // A label 60 wide and 16 high gives 24 + 20 + 5 + 60 = 109 by 10 + 20 = 30.
    return {kPadH * 2 + kIconSize + kGap + fm.horizontalAdvance(m_label), kPadV * 2 + std::max(kIconSize, fm.height())};
}

QColor CustomContainerIconButton::backgroundColor() const
{
    if (!m_onTap)
        return kGrey400;
    return m_hovered ? currentTheme().primary : kGrey300;
}

QColor CustomContainerIconButton::foregroundColor() const
{
    const AppTheme &t = currentTheme();
    if (!m_onTap) {
        QColor c = t.onSurface;
        c.setAlphaF(0.7);
        return c;
    }
    return m_hovered ? t.surface : t.onSurface;
}

void CustomContainerIconButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 11, 11);
    p.fillPath(path, backgroundColor());

    const QColor fg = foregroundColor();
    const QFontMetrics fm(labelFont());
    const int labelW = fm.horizontalAdvance(m_label);
    const int contentW = kIconSize + kGap + labelW;
    // At the hinted width this equals kPadH: (109 - 85) / 2 = 12. In a wider button the content
    // stays centred.
    int x = (width() - contentW) / 2;
    const QPixmap icon = tintedPixmap(m_icon, kIconSize, fg, devicePixelRatioF());
    const QRect iconRect(0, (height() - kIconSize) / 2, kIconSize, kIconSize);
    p.setFont(labelFont());
    p.setPen(fg);
    if (m_iconFirst) {
        p.drawPixmap(iconRect.translated(x, 0), icon);
        p.drawText(QRect(x + kIconSize + kGap, 0, labelW, height()), Qt::AlignVCenter | Qt::AlignLeft, m_label);
    } else {
        p.drawText(QRect(x, 0, labelW, height()), Qt::AlignVCenter | Qt::AlignLeft, m_label);
        p.drawPixmap(iconRect.translated(x + labelW + kGap, 0), icon);
    }
}

void CustomContainerIconButton::enterEvent(QEnterEvent *)
{
    if (!m_onTap)
        return;
    if (m_onHover)
        m_onHover(true);
    m_hovered = true;
    update();
}

void CustomContainerIconButton::leaveEvent(QEvent *)
{
    if (!m_onTap)
        return;
    if (m_onHover)
        m_onHover(false);
    m_hovered = false;
    update();
}

void CustomContainerIconButton::mouseReleaseEvent(QMouseEvent *e)
{
    // Qt sends the release to the widget that was pressed even when the pointer has left it, so
    // the rectangle test lets the user cancel by dragging away.
    if (!m_onTap || e->button() != Qt::LeftButton || !rect().contains(e->position().toPoint()))
        return;
    auto action = m_onTap; // the action may replace itself
    action();
    // The button is still used after the action, so an action that removes it has to do so with
    // deleteLater().
    update();
}

} // namespace vantrel
