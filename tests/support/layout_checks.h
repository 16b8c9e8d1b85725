#pragma once

#include <QAbstractScrollArea>
#include <QFontMetrics>
#include <QLabel>
#include <QWidget>

namespace vantrel::test {

namespace detail {

inline QString describe(const QWidget *w)
{
    const QString name = w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName();
    if (const auto *l = qobject_cast<const QLabel *>(w); l && !l->text().isEmpty())
        return name + QStringLiteral(" \"") + l->text() + QLatin1Char('"');
    return name;
}

inline QString rectText(const QRect &r)
{
    return QStringLiteral("(%1,%2 %3x%4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// Whether `parent` is the viewport of a scroll area: what it shows may be taller than it.
inline bool scrollsVertically(const QWidget *parent)
{
    const auto *area = parent ? qobject_cast<const QAbstractScrollArea *>(parent->parentWidget()) : nullptr;
    return area && area->viewport() == parent;
}

} // namespace detail

// What is cut on a shown screen: the first visible widget below `screen` that reaches past
// its parent (below a scroll area's viewport only sideways: the content may scroll up and
// down), or the first label of one plain line narrower than its text. Empty when
// everything fits.
inline QString firstCut(QWidget *screen)
{
    for (QWidget *w : screen->findChildren<QWidget *>()) {
        if (w->isWindow() || !w->isVisible())
            continue;
        const QWidget *parent = w->parentWidget();
        const QRect at = w->geometry();
        const QRect room = parent->rect();
        const bool sideways = at.left() < room.left() || at.right() > room.right();
        const bool upright = !detail::scrollsVertically(parent) && (at.top() < room.top() || at.bottom() > room.bottom());
        if (sideways || upright)
            return detail::describe(w) + QStringLiteral(" at ") + detail::rectText(at) + QStringLiteral(" outside ")
                   + detail::describe(parent) + QLatin1Char(' ') + detail::rectText(room);
        const auto *label = qobject_cast<const QLabel *>(w);
        if (!label || label->text().isEmpty() || label->wordWrap() || !label->pixmap().isNull()
            || label->textFormat() == Qt::RichText || label->text().contains(QLatin1Char('\n')))
            continue;
        const int needed = label->fontMetrics().horizontalAdvance(label->text());
        if (label->contentsRect().width() < needed)
            return detail::describe(w) + QStringLiteral(": %1 < %2").arg(label->contentsRect().width()).arg(needed);
    }
    return QString();
}

} // namespace vantrel::test
