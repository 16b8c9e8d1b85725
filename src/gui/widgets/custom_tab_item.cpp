/*
 * Paints one tab of a strip, with an optional icon and close button, in a shape that depends on
 * where it stands relative to the selected tab. The owner passes both indices at construction and
 * on each rebuild; the shape is derived from them when painting, while the separate selected flag
 * picks the colours and the bold font. A width change resizes the widget, and the resize handler
 * puts the close button back at the right edge.
 */
#include "gui/widgets/custom_tab_item.h"

#include "gui/style/theme.h"
#include "gui/widgets/tinted_icon.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

#include <algorithm>
#include <cmath>

namespace vantrel {

TabItemShape tabItemShape(int index, int selectedIndex)
{
    // With tab 2 selected, tab 3 gets its bottom left corner rounded and tab 1 its bottom right.
    // Separators fall on tab 1 and from tab 4 on: tab 0 has no neighbour to its left, and both
    // edges of the selected tab stay free of a line.
    TabItemShape s;
    s.roundBottomLeft = index == selectedIndex + 1;
    s.roundBottomRight = selectedIndex == index + 1;
    s.separator = index != 0 && index != selectedIndex && index != selectedIndex + 1;
    return s;
}

namespace {
constexpr int kTabHeight = 30;

// A rectangle with rounded top corners of radius 8 and, optionally, a bottom corner
// that curves outwards by 11 (the flare beside the selected tab).
QPainterPath tabPath(const QRectF &r, bool roundTop, bool bottomLeft, bool bottomRight)
{
    // The outline starts on the left edge, runs along the bottom, up the right side and back over
    // the top. With a radius of 0 the top curves shrink to plain corners.
    const qreal t = roundTop ? 8 : 0;
    const qreal f = 11;
    QPainterPath p;
    p.moveTo(r.left(), r.bottom() - (bottomLeft ? f : 0));
    if (bottomLeft)
        p.quadTo(r.left(), r.bottom(), r.left() + f, r.bottom());
    if (bottomRight) {
        p.lineTo(r.right() - f, r.bottom());
        p.quadTo(r.right(), r.bottom(), r.right(), r.bottom() - f);
    } else {
        p.lineTo(r.right(), r.bottom());
    }
    p.lineTo(r.right(), r.top() + t);
    p.quadTo(r.right(), r.top(), r.right() - t, r.top());
    p.lineTo(r.left() + t, r.top());
    p.quadTo(r.left(), r.top(), r.left(), r.top() + t);
    p.closeSubpath();
    return p;
}
} // namespace

CustomTabItem::CustomTabItem(const QString &label, int index, int selectedIndex, bool isSelected, bool isClosable,
                             std::function<void()> onTap, std::function<void()> onClose, qreal width,
                             const QIcon &icon, QWidget *parent)
    : QWidget(parent), m_label(label), m_index(index), m_selectedIndex(selectedIndex), m_selected(isSelected),
      m_onTap(std::move(onTap)), m_onClose(std::move(onClose)), m_icon(icon)
{
    setCursor(Qt::PointingHandCursor);
    if (isClosable) {
        m_close = new QToolButton(this);
        m_close->setObjectName(QStringLiteral("tabClose"));
        m_close->setAutoRaise(true);
        m_close->setFixedSize(12, 12);
        m_close->setIconSize(QSize(12, 12));
        m_close->setIcon(QIcon(QStringLiteral(":/icons/close.svg")));
        m_close->setStyleSheet(QStringLiteral("QToolButton{border:none;padding:0;background:transparent;}"));
        connect(m_close, &QToolButton::clicked, this, [this] {
            if (m_onClose)
                m_onClose();
        });
    }
    applyWidth(width);
    connect(&ThemeController::instance(), &ThemeController::changed, this, qOverload<>(&QWidget::update));
}

void CustomTabItem::rebuild(const QString &label, int index, int selectedIndex, bool isSelected, qreal width)
{
    // Icon, callbacks and the presence of a close button are fixed at construction; a tab that
    // needs others has to be a new widget.
    m_label = label;
    m_index = index;
    m_selectedIndex = selectedIndex;
    m_selected = isSelected;
    applyWidth(width);
    update();
}

void CustomTabItem::applyWidth(qreal width)
{
    if (width < 0) {
        setFixedSize(0, 0);
        setVisible(false);
        return;
    }
    setFixedSize(qRound(width), kTabHeight);
}

namespace {
QColor mix(const QColor &a, const QColor &b, double share)
{
    // A share of 0 gives the first colour and 1 the second; channels 100 and 200 at 0.25 give 125.
    // Alpha is not carried over, so the result is opaque.
    const auto at = [share](int x, int y) { return int(std::lround(x * (1 - share) + y * share)); };
    return QColor(at(a.red(), b.red()), at(a.green(), b.green()), at(a.blue(), b.blue()));
}
} // namespace

// In the light theme the light secondary colour with black text would outweigh the
// selected tab: the tabs around it recede towards the surface with softer text, and the
// selected tab's label takes whichever of its on-colour and black reads better on it.
QColor CustomTabItem::tabColor() const
{
    const AppTheme &t = currentTheme();
    if (m_selected)
        return t.primary;
    return t.isDark() ? t.secondary : mix(t.secondary, t.surface, 0.5);
}

QColor CustomTabItem::labelColor() const
{
    const AppTheme &t = currentTheme();
    if (!t.isDark() && !m_selected)
        return t.onSurface;
    // The dark theme's light secondary colours do not carry its white text.
    const QColor fill = tabColor();
    const QColor own = m_selected ? t.onPrimary : t.onSecondary;
    const QColor black(Qt::black);
    return withContrast(contrastRatio(own, fill) >= contrastRatio(black, fill) ? own : black, {fill});
}

void CustomTabItem::resizeEvent(QResizeEvent *)
{
    if (m_close)
        m_close->move(width() - 10 - 12, (height() - 12) / 2);
}

void CustomTabItem::paintEvent(QPaintEvent *)
{
    if (width() <= 0)
        return;
    const AppTheme &t = currentTheme();
    const TabItemShape s = shape();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(rect());
    // The whole tab is first filled in the selected tab's colour. The second fill leaves out the
    // rounded bottom corners, so that colour shows through there and the selected tab seems to
    // flow into its neighbours.
    p.fillPath(tabPath(r, true, false, false), t.primary);
    p.fillPath(tabPath(r, true, s.roundBottomLeft, s.roundBottomRight), tabColor());
    if (s.separator)
        p.fillRect(QRectF(0, 6, 1, r.height() - 12), t.surface);

    int x = 10;
    if (!m_icon.isNull()) {
        p.drawPixmap(x, (height() - 16) / 2, m_icon.pixmap(16, 16));
        x += 16 + 3;
    }
    // The label ends before the close button and a gap of 4. At width 120 with icon and button the
    // text runs from 29 to 94, which is 65 pixels; in a very narrow tab the width stops at 0
    // instead of going negative.
    const int right = width() - 10 - (m_close ? 12 + 4 : 0);
    QFont f = font();
    f.setPixelSize(12);
    f.setBold(m_selected);
    p.setFont(f);
    p.setPen(labelColor());
    const QRect textRect(x, 0, std::max(0, right - x), height());
    p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
               QFontMetrics(f).elidedText(m_label, Qt::ElideRight, textRect.width()));
}

void CustomTabItem::mouseReleaseEvent(QMouseEvent *e)
{
    // A completed click on the close button is taken by that button and does not arrive here, so
    // closing a tab does not also run the tap callback.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && m_onTap)
        m_onTap();
}

} // namespace vantrel
