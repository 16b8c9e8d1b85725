/*
 * Lays out and paints the rows of the backend list. layout() works out where the parts of a row
 * go, with the row's top left corner at 0,0; sizeHint() takes the height from it, and paint()
 * moves the same parts to the row's place in the view. Both must measure with the same fonts and
 * the same width, or the wrapped description would not fit the height reserved for it. Backend
 * icons are made on first use and kept in m_icons.
 */
#include "gui/remotes/backend_row_delegate.h"

#include "core/engine/fetch_remote_list.h"
#include "core/remotes/backend_list_model.h"
#include "gui/remotes/remote_dialog_parts.h"
#include "gui/style/theme.h"

#include <QAbstractItemView>
#include <QPainter>

namespace vantrel {

namespace {

QFont nameFont()
{
    QFont f = currentTheme().font();
    f.setPixelSize(14);
    f.setBold(true);
    return f;
}

QFont descriptionFont() { return currentTheme().font(); }

// The width the rows are laid out in: the list's, not the text's.
int rowWidth(const QStyleOptionViewItem &option)
{
    // The height of the wrapped description depends on the width, and a size query need not carry
    // the final row rectangle. The viewport's width is therefore used, and the rectangle only
    // without a view.
    if (const auto *view = qobject_cast<const QAbstractItemView *>(option.widget))
        return view->viewport()->width();
    return option.rect.width();
}

} // namespace

BackendRowDelegate::Parts BackendRowDelegate::layout(const QStyleOptionViewItem &option, const QModelIndex &index,
                                                     int width) const
{
    Parts parts;
    parts.radio = QRect(kMargin, 0, kRadio, kRadio);
    // QRect::right() is the last pixel inside, hence the + 1. The radio covers 6 to 21, the icon
    // 28 to 57, and the text starts at 64.
    parts.icon = QRect(parts.radio.right() + 1 + kMargin, 0, kIconBox, kIconBox);
    const int textLeft = parts.icon.right() + 1 + kMargin;
    // At least 1, so that a very narrow list still gives the wrapping a positive width.
    const int textWidth = qMax(1, width - textLeft - kMargin);
    const QFontMetrics nameMetrics(nameFont());
    parts.name = QRect(textLeft, 0, textWidth, nameMetrics.height());
    const QString description = index.data(BackendListModel::descriptionRole).toString();
    // The height of 100000 is just room to wrap in; the height that counts is the one returned.
    const QRect wrapped = QFontMetrics(descriptionFont())
                              .boundingRect(QRect(0, 0, textWidth, 100000), Qt::TextWordWrap, description);
    parts.description = QRect(textLeft, parts.name.bottom() + 1, textWidth, wrapped.height());
    // The 8 is 4 pixels above and 4 below the texts. A name of 17 and a description of 34 give 59
    // with the texts starting at 4; a description of 15 gives the minimum of 48 with the texts
    // starting at 8.
    const int height = qMax(kMinHeight, parts.name.height() + wrapped.height() + 8);
    // Radio and icon stand in the middle of the row; the texts from its top.
    parts.radio.moveTop((height - kRadio) / 2);
    parts.icon.moveTop((height - kIconBox) / 2);
    const int textTop = qMax(4, (height - parts.name.height() - wrapped.height()) / 2);
    parts.name.moveTop(textTop);
    parts.description.moveTop(parts.name.bottom() + 1);
    return parts;
}

QSize BackendRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const Parts parts = layout(option, index, rowWidth(option));
    // The width of 100 is nominal and plays no part in the wrapping. The height runs to the last
    // pixel of the description plus 4 below it.
    return {100, qMax(kMinHeight, parts.description.bottom() + 1 + 4)};
}

// The reference points into the hash and may dangle after the next insertion, so use it before
// asking for another icon.
const QPixmap &BackendRowDelegate::iconOf(const QString &backend) const
{
    auto it = m_icons.find(backend);
    if (it == m_icons.end()) {
        it = m_icons.insert(backend, remoteIconPixmap(RemoteItem(QStringLiteral("x"), backend), 25));
    }
    return *it;
}

void BackendRowDelegate::paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const AppTheme &theme = currentTheme();
    const bool enabled = option.state & QStyle::State_Enabled;
    p->save();
    if (enabled && (option.state & QStyle::State_MouseOver)) {
        QColor hover = theme.primary;
        hover.setAlpha(51);
        p->fillRect(option.rect, hover);
    }
    // Set after the hover tint, and it fades everything drawn from here to restore().
    if (!enabled)
        p->setOpacity(0.45);
    const Parts parts = layout(option, index, option.rect.width());
    const QPoint at = option.rect.topLeft();

    // The radio mark: a ring, with a dot in it on the chosen row.
    const bool chosen = index.data(BackendListModel::chosenRole).toBool();
    // The inset leaves a ring 13 wide in the box of 16, so the pen's 1.5 stays inside. The dot's
    // radius is a quarter of that, 3.25.
    const QRectF ring = QRectF(parts.radio.translated(at)).adjusted(1.5, 1.5, -1.5, -1.5);
    p->setRenderHint(QPainter::Antialiasing);
    p->setPen(QPen(chosen ? theme.primary : theme.mutedText, 1.5));
    p->setBrush(Qt::NoBrush);
    p->drawEllipse(ring);
    if (chosen) {
        p->setPen(Qt::NoPen);
        p->setBrush(theme.primary);
        p->drawEllipse(ring.center(), ring.width() / 4, ring.height() / 4);
    }

    const QString name = index.data().toString();
    const QPixmap &icon = iconOf(name);
    // The logical size keeps the icon centred on high-density screens, where the pixmap has more
    // pixels. An icon 25 wide leaves 2.5 on either side of the box of 30, hence the QPointF below.
    const QSizeF iconSize = icon.deviceIndependentSize();
    const QRect iconBox = parts.icon.translated(at);
    p->drawPixmap(QPointF(iconBox.x() + (iconBox.width() - iconSize.width()) / 2,
                          iconBox.y() + (iconBox.height() - iconSize.height()) / 2),
                  icon);

    p->setFont(nameFont());
    p->setPen(option.palette.color(QPalette::WindowText));
    p->drawText(parts.name.translated(at), Qt::AlignLeft | Qt::AlignVCenter, name);
    p->setFont(descriptionFont());
    p->setPen(theme.mutedText);
    p->drawText(parts.description.translated(at), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                index.data(BackendListModel::descriptionRole).toString());

    if (option.state & QStyle::State_HasFocus) {
        QColor frame = theme.primary;
        frame.setAlpha(140);
        p->setPen(QPen(frame, 1, Qt::DotLine));
        p->setBrush(Qt::NoBrush);
        // An outline reaches one pixel past the rectangle's right and bottom, so it is drawn one
        // smaller to stay within the row.
        p->drawRect(option.rect.adjusted(0, 0, -1, -1));
    }
    p->restore();
}

} // namespace vantrel
