/*
 * Works out the colours of the compare from the theme and draws its small pictures in them.
 * compareColors yields the whole set; CompareGlyphs keeps one set with the pictures drawn from it
 * and hands out copies on demand. A picture already handed out keeps its old colours, so after
 * setTheme each user has to fetch its icons again. The button helpers at the end return widgets
 * without a parent, which the caller has to place.
 */
#include "gui/compare/compare_style.h"

#include "gui/style/theme.h"

#include <QPainter>
#include <QPushButton>
#include <QToolButton>

namespace vantrel {

namespace {

const QColor kToRight = QColor(0x14, 0xAE, 0x5C);
const QColor kToLeft = QColor(0x00, 0x92, 0xFF);
const QColor kEqual = QColor(0x2D, 0x36, 0x48);
const QColor kNotEqual = QColor(0xF1, 0x33, 0xF7);
const QColor kError = QColor(0xE5, 0x39, 0x35);
const QColor kSelection = QColor(0x21, 0x96, 0xF3);
constexpr int kGlyphSize = 20;

// Mixes each channel on a straight line and returns an opaque colour: alpha 0 gives the ground, 1
// the tint. White under the selection's red of 33 at 0.1 becomes 255 - 22.2, about 233.
QColor over(const QColor &ground, QColor tint, double alpha)
{
    return QColor::fromRgbF(float(ground.redF() + (tint.redF() - ground.redF()) * alpha),
                            float(ground.greenF() + (tint.greenF() - ground.greenF()) * alpha),
                            float(ground.blueF() + (tint.blueF() - ground.blueF()) * alpha));
}

CompareColors lightColors(const AppTheme &theme)
{
    CompareColors c;
    c.rowBack = Qt::white;
    c.folderBack = QColor(0xFA, 0xFA, 0xFA);
    c.selectedBack = over(c.rowBack, kSelection, 0.1);
    c.selectedFolderBack = over(c.folderBack, kSelection, 0.1);
    c.folderText = Qt::black;
    c.toRight = kToRight;
    c.toLeft = kToLeft;
    c.equal = kEqual;
    c.notEqual = kNotEqual;
    c.error = kError;
    c.toolBack = theme.dialogBox;
    c.toolIcon = theme.primary;
    c.textButton = theme.primary;
    c.stopText = kError;
    c.pathBack = theme.primary;
    c.pathText = theme.onPrimary;
    c.headerBack = kGrey100;
    return c;
}

} // namespace

// Type none falls out of the switch to the folder text colour.
QColor CompareColors::result(FileComparisonType type) const
{
    switch (type) {
    case FileComparisonType::copyToRight: return toRight;
    case FileComparisonType::copyToLeft: return toLeft;
    case FileComparisonType::equal: return equal;
    case FileComparisonType::notEqual: return notEqual;
    case FileComparisonType::none: break;
    }
    return folderText;
}

CompareColors compareColors(const AppTheme &theme)
{
    if (!theme.isDark())
        return lightColors(theme);
    CompareColors c;
    c.rowBack = theme.surface;
    c.folderBack = theme.surface.lighter(115);
    c.selectedBack = over(c.rowBack, kSelection, 0.25);
    c.selectedFolderBack = over(c.folderBack, kSelection, 0.25);
    c.toolBack = theme.dialogBox;
    c.headerBack = theme.surface.lighter(130);
    // Captures c by reference and reads the five grounds at each call, so they must be set before
    // the first lifted colour; one assigned further down would still be an invalid QColor here.
    const auto lifted = [&c](const QColor &colour) {
        return withContrast(colour, {c.rowBack, c.folderBack, c.selectedBack, c.selectedFolderBack, c.toolBack});
    };
    c.folderText = lifted(theme.onDialogBox);
    c.toRight = lifted(kToRight);
    c.toLeft = lifted(kToLeft);
    c.equal = lifted(kEqual);
    c.notEqual = lifted(kNotEqual);
    c.error = lifted(kError);
    c.toolIcon = lifted(theme.primary);
    c.textButton = c.toolIcon;
    c.stopText = c.error;
    // Here the text is fixed and the ground is fitted to it, so pathText has to be set first.
    c.pathText = theme.onPrimary;
    // A little above the least, so that the text's smoothed edges still read.
    c.pathBack = withContrast(theme.primary, {c.pathText}, 5.0);
    return c;
}

// The cache keys carry no colour, so without the clear the pictures in the old colours would still
// be found.
void CompareGlyphs::setTheme(const AppTheme &theme)
{
    m_colors = compareColors(theme);
    m_cache.clear();
}

QPixmap CompareGlyphs::pixmap(CompareGlyph glyph, bool on)
{
    // Two keys for each glyph, one per state: notEqual is 3, so 6 is its grey picture and 7 its
    // coloured one.
    const int key = int(glyph) * 2 + (on ? 1 : 0);
    auto it = m_cache.find(key);
    if (it == m_cache.end())
        it = m_cache.insert(key, draw(glyph, on));
    return *it;
}

QPixmap CompareGlyphs::resultPixmap(const CompareItem &row)
{
    CompareGlyph g = CompareGlyph::equal;
    switch (row.type) {
    case FileComparisonType::copyToRight: g = CompareGlyph::toRight; break;
    case FileComparisonType::copyToLeft: g = CompareGlyph::toLeft; break;
    case FileComparisonType::equal: g = CompareGlyph::equal; break;
    case FileComparisonType::notEqual: g = CompareGlyph::notEqual; break;
    // A row with neither a result nor a failed listing gets a null pixmap, whatever isError says,
    // and the delegate leaves its middle cell bare. For the other rows isError outranks the
    // result.
    case FileComparisonType::none:
        if (!row.listingFailed)
            return {};
        g = CompareGlyph::error;
        break;
    }
    return pixmap(row.isError ? CompareGlyph::error : g);
}

QPixmap CompareGlyphs::draw(CompareGlyph g, bool on) const
{
    QPixmap pm(kGlyphSize * 2, kGlyphSize * 2);
    // The 40 device pixels count as 20 units for the painter, so the coordinates below lie between
    // 0 and 20. The fill is needed because a new pixmap's content is undefined.
    pm.setDevicePixelRatio(2);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QColor c;
    switch (g) {
    case CompareGlyph::toRight: c = m_colors.toRight; break;
    case CompareGlyph::toLeft: c = m_colors.toLeft; break;
    case CompareGlyph::equal: c = m_colors.equal; break;
    case CompareGlyph::notEqual: c = m_colors.notEqual; break;
    case CompareGlyph::error: c = m_colors.error; break;
    default: c = m_colors.toolIcon; break;
    }
    if (!on)
        c = QColor(0xBD, 0xBD, 0xBD);
    const qreal s = kGlyphSize;
    QPen pen(c, s / 9, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    // The shaft runs from 4 to 16. The head's arms go back 5 units and out 4.4 from the tip, which
    // is at 16 for right and at 4 for left.
    const auto arrow = [&](bool right, qreal y) {
        const qreal x0 = s * 0.2, x1 = s * 0.8;
        p.drawLine(QPointF(x0, y), QPointF(x1, y));
        const qreal tip = right ? x1 : x0, back = right ? x1 - s * 0.25 : x0 + s * 0.25;
        p.drawLine(QPointF(tip, y), QPointF(back, y - s * 0.22));
        p.drawLine(QPointF(tip, y), QPointF(back, y + s * 0.22));
    };
    switch (g) {
    case CompareGlyph::toRight: arrow(true, s / 2); break;
    case CompareGlyph::toLeft: arrow(false, s / 2); break;
    case CompareGlyph::equal:
    case CompareGlyph::notEqual:
        p.drawLine(QPointF(s * 0.25, s * 0.38), QPointF(s * 0.75, s * 0.38));
        p.drawLine(QPointF(s * 0.25, s * 0.62), QPointF(s * 0.75, s * 0.62));
        if (g == CompareGlyph::notEqual)
            p.drawLine(QPointF(s * 0.62, s * 0.2), QPointF(s * 0.38, s * 0.8));
        break;
    case CompareGlyph::error:
        p.drawEllipse(QRectF(s * 0.15, s * 0.15, s * 0.7, s * 0.7));
        p.drawLine(QPointF(s * 0.5, s * 0.3), QPointF(s * 0.5, s * 0.55));
        // The pen's round cap turns this point into a visible dot under the stroke.
        p.drawPoint(QPointF(s * 0.5, s * 0.7));
        break;
    case CompareGlyph::lower:
    case CompareGlyph::upper: {
        p.drawRect(QRectF(s * 0.15, s * 0.3, s * 0.7, s * 0.5));
        const bool lower = g == CompareGlyph::lower;
        // y grows downwards: for lower the arms start at 10 and meet at 12.4, pointing down; for
        // upper they start at 12 and meet at 9.6, pointing up.
        const qreal y = lower ? s * 0.62 : s * 0.48, d = lower ? -s * 0.12 : s * 0.12;
        p.drawLine(QPointF(s * 0.38, y + d), QPointF(s * 0.5, y));
        p.drawLine(QPointF(s * 0.62, y + d), QPointF(s * 0.5, y));
        break;
    }
    default: {
        // Bars of growing height; the chosen end is drawn full.
        const int pick = int(g) - int(CompareGlyph::smallest);
        // The bars stand at x 4, 8, 12 and 16 and rise from 17 to 14, 11, 8 and 5. pick counts
        // from smallest, so the four sizes must stay adjacent and in this order in the enum;
        // smaller gives 1 and fills the second bar.
        for (int i = 0; i < 4; ++i) {
            QColor bar = c;
            bar.setAlphaF(i == pick ? 1.0 : 0.3);
            p.setPen(QPen(bar, s / 8, Qt::SolidLine, Qt::RoundCap));
            const qreal x = s * (0.2 + 0.2 * i);
            p.drawLine(QPointF(x, s * 0.85), QPointF(x, s * (0.7 - 0.15 * i)));
        }
        break;
    }
    }
    return pm;
}

QPushButton *compareTextButton(const QString &objectName, const AppTheme &theme)
{
    auto *b = new QPushButton;
    b->setObjectName(objectName);
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    colourTextButton(b, theme);
    return b;
}

void colourTextButton(QPushButton *b, const AppTheme &theme)
{
    // A flat button has no face of its own: its text takes the theme's primary colour, which
    // reads on the light and on the dark surface alike.
    QPalette pal = b->palette();
    // Without a group setColor writes all of them, so the disabled colour has to come after it.
    pal.setColor(QPalette::ButtonText, compareColors(theme).textButton);
    pal.setColor(QPalette::Disabled, QPalette::ButtonText, theme.hint);
    b->setPalette(pal);
}

QToolButton *compareIconButton(const QString &objectName, int size)
{
    auto *b = new QToolButton;
    b->setObjectName(objectName);
    b->setAutoRaise(true);
    b->setFixedSize(size, size);
    b->setIconSize(QSize(kGlyphSize, kGlyphSize));
    return b;
}

} // namespace vantrel
