/*
 * Paints a rounded button by hand and runs a stored callback when it is clicked. The base class
 * tracks the press and emits clicked, which the constructor ties to the callback; press and
 * release reach the base only while a callback is set. Hover events flip a flag and ask for a
 * repaint, and painting reads the flag, the callback and the theme afresh, so a theme change needs
 * no more than an update.
 */
#include "gui/widgets/custom_filled_button.h"

#include "gui/style/theme.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace vantrel {

CustomFilledButton::CustomFilledButton(std::function<void()> onPressed, const QString &text, QWidget *parent)
    : QAbstractButton(parent), m_onPressed(std::move(onPressed))
{
    setText(text);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    // The callback is looked up at click time, so one put in later by setOnPressed works without a
    // new connection.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_onPressed)
            m_onPressed();
    });
    connect(&ThemeController::instance(), &ThemeController::changed, this, qOverload<>(&QWidget::update));
}

namespace {
// In the dark theme the on-primary face would be a light patch on a dark dialog: the
// button is then a grey a step above the dialog box, with light text.
QColor face(const AppTheme &t) { return t.isDark() ? QColor::fromRgba(0xFF3A3A3A) : t.onPrimary; }
} // namespace

QColor CustomFilledButton::textColor() const
{
    const AppTheme &t = currentTheme();
    if (m_muted || !isEnabled())
        return t.isDark() ? QColor::fromRgba(0xFF8A8A8A) : QColor::fromRgba(0xFF9E9E9E);
    if (t.isDark())
        return m_hovered ? QColor(Qt::white) : t.onPrimary;
    return m_hovered ? t.surface : t.onSurface;
}

QSize CustomFilledButton::sizeHint() const
{
    const QFontMetrics fm(font());
    // 24 pixels on each side of the text; a font 18 high would give 38 and is raised to 40, one 26
    // high gives 46.
    return {fm.horizontalAdvance(text()) + 48, std::max(40, fm.height() + 20)};
}

void CustomFilledButton::paintEvent(QPaintEvent *)
{
    const AppTheme &t = currentTheme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The half-pixel inset centres the 1-pixel border on whole pixels and keeps it inside the
    // widget.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    p.fillPath(path, face(t));
    if (m_onPressed && (m_hovered || isDown())) {
        QColor overlay = t.primary;
        overlay.setAlphaF(isDown() ? 0.9 : 0.8);
        p.fillPath(path, overlay);
    }
    QColor border = t.isDark() ? t.onPrimary : t.onSurface;
    border.setAlphaF(t.isDark() ? 0.25 : 0.5);
    p.setPen(QPen(border, 1));
    p.drawPath(path);
    p.setPen(textColor());
    p.setFont(font());
    p.drawText(rect(), Qt::AlignCenter, text());
}

void CustomFilledButton::enterEvent(QEnterEvent *)
{
    m_hovered = true;
    update();
}

void CustomFilledButton::leaveEvent(QEvent *)
{
    m_hovered = false;
    update();
}

void CustomFilledButton::mousePressEvent(QMouseEvent *e)
{
    // Without the base call the button never goes down, so no clicked follows; accepting the event
    // keeps it from passing to the parent.
    if (!m_onPressed) {
        e->accept();
        return;
    }
    QAbstractButton::mousePressEvent(e);
}

void CustomFilledButton::mouseReleaseEvent(QMouseEvent *e)
{
    if (!m_onPressed) {
        e->accept();
        return;
    }
    QAbstractButton::mouseReleaseEvent(e);
}

} // namespace vantrel
