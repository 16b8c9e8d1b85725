/*
 * Keeps the whole text in m_full and gives QLabel only the part that fits. Changes of text, size
 * and font all end in refit(), which cuts m_full afresh, so a label that grows gets its words
 * back.
 */
#include "gui/widgets/elided_label.h"

#include <QEvent>
#include <QFontMetrics>
#include <QResizeEvent>

namespace vantrel {

QString elideAtWordEnd(const QString &text, const QFontMetrics &metrics, int width)
{
    if (metrics.horizontalAdvance(text) <= width)
        return text;
    const QString ellipsis = QStringLiteral("…");
    // The longest run of whole parts (up to a comma) that fits, else of whole words.
    for (qsizetype cut = text.lastIndexOf(QLatin1String(", ")); cut > 0;
         cut = text.lastIndexOf(QLatin1String(", "), cut - 1)) {
        const QString head = text.left(cut);
        if (metrics.horizontalAdvance(head + ellipsis) <= width)
            return head + ellipsis;
    }
    // Reached when no cut at a comma fits. "Copying files, please wait" becomes "Copying files…"
    // if that fits, even with room for one more word; with less room this loop gives "Copying…".
    // Stopping at cut 0 matters, since a start of -1 would search from the end again.
    for (qsizetype cut = text.lastIndexOf(QLatin1Char(' ')); cut > 0; cut = text.lastIndexOf(QLatin1Char(' '), cut - 1)) {
        const QString head = text.left(cut).trimmed();
        if (!head.isEmpty() && metrics.horizontalAdvance(head + ellipsis) <= width)
            return head + ellipsis;
    }
    // Not even the first word fits, or there is no space: cut at the right, inside a word if need
    // be.
    return metrics.elidedText(text, Qt::ElideRight, width);
}

ElidedLabel::ElidedLabel(Cut cut, QWidget *parent) : QLabel(parent), m_cut(cut)
{
    setTextFormat(Qt::PlainText);
    // Frees the layout from the hinted width, so a long text can't force its row wider.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void ElidedLabel::setFullText(const QString &text)
{
    m_full = text;
    updateGeometry();
    refit();
}

QSize ElidedLabel::minimumSizeHint() const
{
    return QSize(fontMetrics().horizontalAdvance(QStringLiteral("…")) * 3, QLabel::minimumSizeHint().height());
}

QSize ElidedLabel::sizeHint() const
{
    const QMargins m = contentsMargins();
    // Measured on the full text; with the cut text, a label once shortened would go on hinting at
    // its short width.
    return QSize(fontMetrics().horizontalAdvance(m_full) + m.left() + m.right() + 2 * margin(),
                 QLabel::sizeHint().height());
}

void ElidedLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    refit();
}

void ElidedLabel::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        refit();
}

void ElidedLabel::refit()
{
    const int width = contentsRect().width() - 2 * margin();
    const QFontMetrics fm = fontMetrics();
    const QString shown = m_cut == Cut::middle ? fm.elidedText(m_full, Qt::ElideMiddle, width)
                                               : elideAtWordEnd(m_full, fm, width);
    // A new text can trigger a layout and a resize that leads back here; an unchanged text ends
    // that round.
    if (shown != text())
        setText(shown);
    setToolTip(shown == m_full ? QString() : m_full);
}

} // namespace vantrel
