/*
 * Shows an icon that cross-fades into a boxed label while the pointer is over the widget, and runs
 * a callback on a left click. Enter and leave start an animation towards 1 or 0, whose steps store
 * the fade value and repaint; painting draws both forms with opposite opacities. Clicks are
 * tracked here with a pressed flag, as the base is a plain QWidget.
 */
#include "gui/widgets/custom_icon_text_button.h"

#include "gui/style/theme.h"
#include "gui/widgets/tinted_icon.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

namespace vantrel {

CustomIconTextButton::CustomIconTextButton(const QIcon &icon, const QString &label, std::function<void()> onPressed,
                                           QWidget *parent)
    : QWidget(parent), m_icon(icon), m_label(label), m_onPressed(std::move(onPressed)),
      m_animation(new QVariantAnimation(this))
{
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(35);
    m_animation->setDuration(200);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_fade = v.toReal();
        update();
    });
    connect(&ThemeController::instance(), &ThemeController::changed, this, qOverload<>(&QWidget::update));
}

void CustomIconTextButton::setLabel(const QString &label)
{
    m_label = label;
    // The size hint depends on the label, so the layout has to be told as well as the painter.
    updateGeometry();
    update();
}

QFont CustomIconTextButton::labelFont() const
{
    QFont f = font();
    f.setPixelSize(12);
    return f;
}

int CustomIconTextButton::labelBoxWidth() const
{
    // Text plus 16 pixels for the box, against 20 in sizeHint: a label 60 wide gives a box of 76
    // in a hinted width of 80.
    return QFontMetrics(labelFont()).horizontalAdvance(m_label) + 12 + 4;
}

QSize CustomIconTextButton::sizeHint() const
{
    const QFontMetrics fm(labelFont());
    return {std::max(40, fm.horizontalAdvance(m_label) + 2 * 6 + 8), 35};
}

void CustomIconTextButton::fadeTo(qreal target)
{
    // Starting from the present fade avoids a jump when the pointer turns back midway: leaving at
    // 0.4 runs from 0.4 to 0, still over the full 200 ms.
    m_animation->stop();
    m_animation->setStartValue(m_fade);
    m_animation->setEndValue(target);
    m_animation->start();
}

void CustomIconTextButton::paintEvent(QPaintEvent *)
{
    const AppTheme &t = currentTheme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Between the ends both forms are drawn; at 0.25 the icon has opacity 0.75 and the label box
    // 0.25. At 0 or 1 the invisible one is skipped.
    if (m_fade < 1) {
        p.setOpacity(1 - m_fade);
        const QColor iconColor = t.isDark() ? QColor(Qt::white) : t.onSurface;
        const QPixmap pm = tintedPixmap(m_icon, 22, iconColor, devicePixelRatioF());
        p.drawPixmap((width() - 22) / 2, (height() - 22) / 2, pm);
    }
    if (m_fade > 0) {
        p.setOpacity(m_fade);
        const QFontMetrics fm(labelFont());
        // The box is capped at the widget's width, so a label that does not fit is not given a
        // wider box.
        const int w = std::min(width(), labelBoxWidth());
        const int h = fm.height() + 2 + 8;
        const QRectF box((width() - w) / 2.0, (height() - h) / 2.0, w, h);
        QPainterPath path;
        path.addRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
        p.fillPath(path, m_pressed ? t.surface : t.onPrimary);
        p.setPen(QPen(t.onSurface, 1));
        p.drawPath(path);
        p.setFont(labelFont());
        p.drawText(box, Qt::AlignCenter, m_label);
    }
}

void CustomIconTextButton::enterEvent(QEnterEvent *)
{
    m_hovered = true;
    fadeTo(1);
}

void CustomIconTextButton::leaveEvent(QEvent *)
{
    m_hovered = false;
    fadeTo(0);
}

void CustomIconTextButton::mousePressEvent(QMouseEvent *e)
{
    if (e->button() == Qt::LeftButton) {
        m_pressed = true;
        update();
    }
}

void CustomIconTextButton::mouseReleaseEvent(QMouseEvent *e)
{
    // The flag is read before it is cleared, and it is cleared whichever button was released. The
    // callback needs a press that began here and a left release still inside, so dragging out
    // cancels the click.
    const bool wasPressed = m_pressed;
    m_pressed = false;
    update();
    if (wasPressed && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && m_onPressed)
        m_onPressed();
}

} // namespace vantrel
