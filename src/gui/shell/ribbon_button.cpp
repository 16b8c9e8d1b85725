/*
 * Lays out and paints the ribbon's buttons. A label is first split at its newlines, then into
 * pieces that must stay whole, and these are packed greedily into lines. The layout retries with
 * smaller fonts until at most two lines fit, and otherwise shortens the text with an ellipsis.
 * Painting asks for this layout afresh each time instead of caching it, so a new text, font or
 * locale counts from the next repaint. The button's own state is just the icon, its rotation and
 * the hover flag, and each change to them requests a repaint.
 */
#include "gui/shell/ribbon_button.h"

#include "gui/style/theme.h"
#include "gui/widgets/tinted_icon.h"

#include <QFontMetrics>
#include <QPainter>
#include <QTransform>

#include <cmath>

namespace vantrel {

namespace {
// Shrinking stops here; a label that still does not fit is elided at its starting size instead.
constexpr int kMinLabelPixelSize = 9;

bool isCjk(const QLocale &locale)
{
    const auto l = locale.language();
    return l == QLocale::Korean || l == QLocale::Japanese || l == QLocale::Chinese;
}

QColor withAlpha(QColor c, qreal a)
{
    c.setAlphaF(a);
    return c;
}
} // namespace

QIcon ribbonIcon(const QString &name) { return QIcon(QStringLiteral(":/icons/ribbon/%1.svg").arg(name)); }

QColor ribbonOnColor(const AppTheme &t) { return t.isDark() ? t.onPrimary : t.onSurface; }

namespace {

enum class Script { other, han, hiragana, katakana };

// `previous` matters only for marks shared by both kana scripts: after hiragana they count as
// hiragana, otherwise as katakana. Thus the long mark in "サーバー" causes no break inside the word.
Script scriptOf(QChar c, Script previous)
{
    const ushort u = c.unicode();
    if (u == 0x30FC || u == 0x30FB) // the long-vowel mark and the middle dot belong to their word
        return previous == Script::hiragana ? Script::hiragana : Script::katakana;
    if (u == 0x3005) // the kanji repetition mark
        return Script::han;
    switch (c.script()) {
    case QChar::Script_Han: return Script::han;
    case QChar::Script_Hiragana: return Script::hiragana;
    case QChar::Script_Katakana: return Script::katakana;
    default: return Script::other;
    }
}

// A piece of a label that never breaks, with what joins it to the next piece on the same
// line and what ends the line when the line breaks after it.
struct LabelPiece {
    // For "a b" the first piece has the joiner " " and nothing at a break; for a soft hyphen the
    // joiner is empty and "-" appears only when the line ends there.
    QString text;
    QString joiner;
    QString atBreak;
};

QList<LabelPiece> piecesOf(const QString &segment)
{
    constexpr QChar kZeroWidthSpace(0x200B);
    constexpr QChar kSoftHyphen(0x00AD);
    QList<LabelPiece> pieces;
    QString current;
    Script previous = Script::other;
    const auto cut = [&](const QString &joiner, const QString &atBreak) {
        // Separators in a row create no empty pieces. A space that follows another break point
        // still becomes the joiner of the piece before it, and leading spaces are dropped.
        if (!current.isEmpty())
            pieces.append({current, joiner, atBreak});
        else if (!pieces.isEmpty() && !joiner.isEmpty())
            pieces.last().joiner = joiner;
        current.clear();
    };
    for (qsizetype i = 0; i < segment.size(); ++i) {
        const QChar c = segment.at(i);
        if (c.isSpace()) {
            cut(QStringLiteral(" "), QString());
            previous = Script::other;
            continue;
        }
        if (c == kZeroWidthSpace || c == kSoftHyphen) {
            cut(QString(), c == kSoftHyphen ? QStringLiteral("-") : QString());
            continue;
        }
        // In Japanese a word of kanji or katakana begins where the script changes to it;
        // kana written after kanji (endings, particles) stay with the word before them.
        const Script script = scriptOf(c, previous);
        // "新しいウィンドウ" becomes "新しい" and "ウィンドウ". Text of any other script directly before kanji or
        // katakana stays attached, because `previous` is then `other`.
        if ((script == Script::han || script == Script::katakana) && previous != Script::other && previous != script)
            cut(QString(), QString());
        current += c;
        previous = script;
        // The hyphen is already in `current`, so it stays at the end of the earlier piece:
        // "drag-drop" gives "drag-" and "drop". Without a letter after it, as in "-5", there is no
        // cut.
        if (c == QLatin1Char('-') && i + 1 < segment.size() && segment.at(i + 1).isLetter())
            cut(QString(), QString());
    }
    cut(QString(), QString());
    return pieces;
}

// Fills lines greedily with whole pieces; false when a line is wider than `width`.
bool fillLines(const QList<QList<LabelPiece>> &segments, const QFontMetrics &fm, int width, QStringList *lines)
{
    bool fits = true;
    for (const auto &pieces : segments) {
        QString line;
        const LabelPiece *last = nullptr;
        for (const LabelPiece &p : pieces) {
            if (!last) {
                line = p.text;
            } else {
                const QString joined = line + last->joiner + p.text;
                if (fm.horizontalAdvance(joined) <= width) {
                    line = joined;
                } else {
                    lines->append(line + last->atBreak);
                    // Measured again with its ending, since a soft hyphen's "-" can push a line
                    // that fitted past the width.
                    fits = fits && fm.horizontalAdvance(lines->last()) <= width;
                    line = p.text;
                }
            }
            last = &p;
        }
        // Runs even for a segment without pieces, so an empty segment still takes up a line.
        lines->append(line);
        fits = fits && fm.horizontalAdvance(line) <= width;
    }
    return fits;
}

} // namespace

RibbonLabelLayout layOutRibbonLabel(const QString &text, QFont font, int pixelSize, int width)
{
    QList<QList<LabelPiece>> segments;
    for (const QString &segment : text.split(QLatin1Char('\n')))
        segments.append(piecesOf(segment));
    RibbonLabelLayout out;
    // Starting at 12, this tries 12, 11, 10 and 9. The `min` makes a starting size below 9 get one
    // try instead of none.
    for (int size = pixelSize; size >= std::min(pixelSize, kMinLabelPixelSize); --size) {
        font.setPixelSize(size);
        QStringList lines;
        // Newlines in the text count towards the limit too, so a label with two of them has three
        // lines at every size and ends up in the elided layout.
        if (fillLines(segments, QFontMetrics(font), width, &lines) && lines.size() <= 2) {
            out.lines = lines;
            out.pixelSize = size;
            return out;
        }
    }
    // Too long in any size: the given size, two lines, an ellipsis where it is cut.
    font.setPixelSize(pixelSize);
    const QFontMetrics fm(font);
    QStringList lines;
    fillLines(segments, fm, width, &lines);
    // Everything after the first line is joined into the second, so the ellipsis falls at the end
    // of the label and not on a middle line.
    if (lines.size() > 2)
        lines = QStringList{lines.first(), lines.mid(1).join(QLatin1Char(' '))};
    // A line that already fits comes back unchanged; a single overlong word is shortened here as
    // well.
    for (QString &line : lines)
        line = fm.elidedText(line, Qt::ElideRight, width);
    out.lines = lines;
    out.pixelSize = pixelSize;
    out.elided = true;
    return out;
}

// --- RibbonButton

RibbonButton::RibbonButton(const QIcon &icon, QWidget *parent) : QAbstractButton(parent), m_icon(icon)
{
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
    // Passing `this` as the context ends the connection with the button. The empty `qOverload`
    // picks the `update` that takes no arguments.
    connect(&ThemeController::instance(), &ThemeController::changed, this, qOverload<>(&QWidget::update));
}

void RibbonButton::setRotateIcon(bool rotate)
{
    m_rotate = rotate;
    update();
}

void RibbonButton::setIconResource(const QIcon &icon)
{
    m_icon = icon;
    update();
}

QSize RibbonButton::sizeHint() const { return QSize(kRibbonLabelWidth, kRibbonHeight); }

RibbonLabelLayout RibbonButton::labelLayout() const
{
    // Pixel sizes, as the look was drawn: 12 for Korean, Japanese and Chinese, else 11.
    return layOutRibbonLabel(text(), font(), isCjk(ThemeController::instance().locale()) ? 12 : 11, kRibbonLabelWidth);
}

void RibbonButton::enterEvent(QEnterEvent *)
{
    m_hovered = true;
    update();
}

void RibbonButton::leaveEvent(QEvent *)
{
    m_hovered = false;
    update();
}

void RibbonButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // The opacity applies to everything painted below: outline, icon and label.
    if (!isEnabled())
        p.setOpacity(0.38);
    const AppTheme &t = currentTheme();
    const QColor on = ribbonOnColor(t);

    const QRectF square((width() - 32) / 2.0, 8, 32, 32);
    // The half-pixel inset keeps the one-pixel outline, which is centred on its path, inside the
    // 32-pixel square.
    p.setPen(QPen(withAlpha(on, 0.4), 1));
    p.setBrush(withAlpha(on, 0.1));
    p.drawRoundedRect(square.adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    // `isDown` keeps the highlight while the button is pressed without the pointer over it, as
    // with the keyboard.
    if (isEnabled() && (m_hovered || isDown())) {
        p.setPen(Qt::NoPen);
        p.setBrush(withAlpha(on, 0.2));
        p.drawRoundedRect(square, 8, 8);
    }
    QPixmap pm = tintedPixmap(m_icon, 20, on, devicePixelRatioF());
    if (m_rotate)
        pm = pm.transformed(QTransform().rotate(90), Qt::SmoothTransformation);
    // The pixmap's size is in device pixels; dividing by its ratio gives the logical size that
    // centring needs, at any screen scale.
    const QSizeF logical = QSizeF(pm.size()) / pm.devicePixelRatio();
    p.drawPixmap(QPointF(square.center().x() - logical.width() / 2, square.center().y() - logical.height() / 2), pm);

    // The label: centred, at most two lines.
    const RibbonLabelLayout label = labelLayout();
    QFont f = font();
    f.setPixelSize(label.pixelSize);
    p.setFont(f);
    p.setPen(on);
    // Rounded up to whole pixels: size 11 gives 15 and size 12 gives 16. Text starts at 44, so two
    // lines end at 74 or 76, within the height of 80.
    const qreal step = std::ceil(label.pixelSize * 1.3);
    qreal y = square.bottom() + 4;
    for (const QString &line : label.lines) {
        p.drawText(QRectF(0, y, width(), step), Qt::AlignHCenter | Qt::AlignVCenter, line);
        y += step;
    }
}

} // namespace vantrel
