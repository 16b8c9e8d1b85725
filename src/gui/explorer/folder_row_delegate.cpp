/*
 * Lays out, paints and hit-tests one folder row for the tree views. The rectangle helpers compute
 * each part left to right and mirror it for a right-to-left view; painting and mouse handling both
 * build on them. What a row shows (expander state, error, selection, text) is asked from the
 * FolderTreeRows on each paint, so the delegate keeps just its sizes, the spinner angle and a
 * cached folder pixmap. Clicks leave as signals and change nothing here.
 */
#include "gui/explorer/folder_row_delegate.h"

#include "gui/style/catalogue.h"
#include "gui/style/theme.h"
#include "gui/widgets/delegate_clicks.h"
#include "gui/widgets/row_tree_model.h"
#include "gui/widgets/tinted_icon.h"

#include <QApplication>
#include <QAbstractItemView>
#include <QHelpEvent>
#include <QToolTip>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>

namespace vantrel {

namespace {
const QColor kFolderAmber = QColor::fromRgb(0xFF, 0xC1, 0x07);
}

// The parent should be the view, since direction() reads the layout direction from it. A row
// height of 0 or less falls back to 24, the height of the expander.
FolderRowDelegate::FolderRowDelegate(const FolderTreeRows *rows, int nameWidth, int rowHeight, QObject *parent)
    : QStyledItemDelegate(parent), m_rows(rows), m_nameWidth(nameWidth), m_rowHeight(rowHeight > 0 ? rowHeight : kLeadingSize)
{
}

Qt::LayoutDirection FolderRowDelegate::direction() const
{
    const auto *view = qobject_cast<const QWidget *>(parent());
    return view ? view->layoutDirection() : Qt::LeftToRight;
}

QRect FolderRowDelegate::leadingRect(const QRect &r) const
{
    return QStyle::visualRect(direction(), r, {r.x(), r.y() + (r.height() - kLeadingSize) / 2, kLeadingSize, kLeadingSize});
}

QRect FolderRowDelegate::iconRect(const QRect &r) const
{
    // The icon starts 26 pixels into the row (24 for the expander, 2 of spacing); in a row 28 high
    // it sits 3 below the top.
    return QStyle::visualRect(direction(), r,
                              {r.x() + kLeadingSize + kSpacing, r.y() + (r.height() - kIconSize) / 2, kIconSize, kIconSize});
}

QRect FolderRowDelegate::logicalNameRect(const QRect &r) const
{
    const int x = r.x() + kLeadingSize + kIconSize + 2 * kSpacing;
    // QRect::right() is the last pixel inside, hence the + 1. A row at x 0 that is 200 wide puts
    // the name at 50 and leaves it 150; a row too narrow for that gives 0, not a negative width.
    return {x, r.y(), m_nameWidth > 0 ? m_nameWidth : qMax(0, r.right() + 1 - x), r.height()};
}

QRect FolderRowDelegate::nameRect(const QRect &r) const
{
    return QStyle::visualRect(direction(), r, logicalNameRect(r));
}

QRect FolderRowDelegate::nameRect(const QRect &r, const QString &text, const QFontMetrics &metrics) const
{
    QRect box = logicalNameRect(r);
    // Without a fixed width the box hugs its text: 60 pixels of text give a box of 72, cut off at
    // the row's end. The 12 covers the 4 pixels of inset that paint() takes on each side, and 4 to
    // spare.
    if (m_nameWidth <= 0)
        box.setWidth(qMin(box.width(), metrics.horizontalAdvance(text) + 12));
    return QStyle::visualRect(direction(), r, box);
}

FolderRowDelegate::Part FolderRowDelegate::partAt(const QRect &r, const QPoint &pos) const
{
    if (leadingRect(r).contains(pos))
        return Part::leading;
    if (iconRect(r).contains(pos))
        return Part::icon;
    // This overload does not know the text, so without a fixed name width the whole rest of the
    // row counts as the name. The 2 pixel gaps between the parts belong to none.
    if (nameRect(r).contains(pos))
        return Part::name;
    return Part::none;
}

QSize FolderRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    int name = m_nameWidth;
    if (name <= 0) {
        const RowNode *node = RowTreeModel::rowAt(index);
        // Uses the same 12 as nameRect(), so a column sized by this hint shows the name whole: 100
        // pixels of text ask for a row 162 wide.
        name = (node ? option.fontMetrics.horizontalAdvance(m_rows->text(node)) : 0) + 12;
    }
    return {kLeadingSize + kIconSize + 2 * kSpacing + name, m_rowHeight};
}

const QPixmap &FolderRowDelegate::folderPixmap(qreal dpr) const
{
    // Tinted once and kept until the device pixel ratio changes, as when the window moves to a
    // screen with another scale.
    if (m_folder.isNull() || !qFuzzyCompare(m_folder.devicePixelRatio(), dpr))
        m_folder = tintedPixmap(QIcon(QStringLiteral(":/icons/folder.svg")), 20, kFolderAmber, dpr);
    return m_folder;
}

void FolderRowDelegate::paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const RowNode *node = RowTreeModel::rowAt(index);
    if (!node)
        return;
    const AppTheme &theme = currentTheme();
    const QWidget *widget = option.widget;
    const QRect r = option.rect;
    p->save();

    const QRect leading = leadingRect(r);
    switch (m_rows->leadingOf(node)) {
    case FolderTreeRows::Leading::progress: {
        p->setRenderHint(QPainter::Antialiasing);
        p->setPen(QPen(theme.primary, 2, Qt::SolidLine, Qt::RoundCap));
        // Qt counts arc angles in sixteenths of a degree, counterclockwise, so the minus sign
        // makes a growing angle turn clockwise. The 270 degree span leaves a quarter open, which
        // makes the turning visible.
        p->drawArc(QRectF(leading.x() + 5, leading.y() + 5, 14, 14), -m_angle * 16, 270 * 16);
        break;
    }
    case FolderTreeRows::Leading::expand:
    case FolderTreeRows::Leading::collapse: {
        QStyleOption arrow;
        arrow.rect = leading;
        arrow.palette = option.palette;
        arrow.state = QStyle::State_Enabled;
        const bool down = m_rows->leadingOf(node) == FolderTreeRows::Leading::collapse;
        QStyle *style = widget ? widget->style() : QApplication::style();
        // A closed folder's arrow points in the reading direction, towards where its children are
        // indented.
        const QStyle::PrimitiveElement closed =
            direction() == Qt::RightToLeft ? QStyle::PE_IndicatorArrowLeft : QStyle::PE_IndicatorArrowRight;
        style->drawPrimitive(down ? QStyle::PE_IndicatorArrowDown : closed, &arrow, p, widget);
        break;
    }
    case FolderTreeRows::Leading::none: break;
    }

    const qreal dpr = widget ? widget->devicePixelRatioF() : p->device()->devicePixelRatioF();
    const QRect icon = iconRect(r);
    p->drawPixmap(QRect(icon.x() + 1, icon.y() + 1, 20, 20), folderPixmap(dpr));
    const bool failed = !m_rows->listingError(node).isEmpty();
    if (failed) {
        // Its listing failed: a mark on the folder, the name in the error colour.
        p->setRenderHint(QPainter::Antialiasing);
        p->setPen(Qt::NoPen);
        p->setBrush(theme.error);
        p->drawEllipse(QRectF(icon.right() - 8, icon.bottom() - 8, 8, 8));
    }

    const QString full = m_rows->text(node);
    const QRect name = nameRect(r, full, option.fontMetrics);
    const bool selected = m_rows->isSelected(node);
    if (selected)
        p->fillRect(name, theme.secondary);
    if (m_hoverFrame && option.state.testFlag(QStyle::State_MouseOver)) {
        p->setPen(theme.secondary);
        p->drawRect(name.adjusted(0, 0, -1, -1));
    }
    const QRect text = name.adjusted(4, 1, -4, -1);
    p->setFont(option.font);
    // Selection wins over failure here, because the name then stands on the secondary fill.
    p->setPen(selected ? theme.onSecondary : failed ? theme.error : theme.onDialogBox);
    const QString label = option.fontMetrics.elidedText(full, Qt::ElideRight, name.width() - 8);
    // The name's own script sets the text direction, while the view's direction picks the side it
    // is aligned to. AlignAbsolute keeps the painter from flipping that side again for a
    // right-to-left name.
    p->setLayoutDirection(full.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
    p->drawText(text, int(QStyle::visualAlignment(direction(), Qt::AlignLeft)) | Qt::AlignAbsolute | Qt::AlignVCenter
                          | Qt::TextSingleLine,
                label);
    p->restore();
}

bool FolderRowDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                                  const QModelIndex &index)
{
    const RowNode *node = RowTreeModel::rowAt(index);
    const QString error = node ? m_rows->listingError(node) : QString();
    if (event && event->type() == QEvent::ToolTip && !error.isEmpty()) {
        QToolTip::showText(event->globalPos(), m_rows->text(node) + QLatin1Char('\n') + l10n().folderListingFailed(error),
                           view);
        return true;
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

bool FolderRowDelegate::editorEvent(QEvent *event, QAbstractItemModel *, const QStyleOptionViewItem &option,
                                    const QModelIndex &index)
{
    const QMouseEvent *mouse = leftPressOrRelease(event);
    if (!mouse)
        return false;
    const Part part = partAt(option.rect, mouse->position().toPoint());
    if (part == Part::none)
        return false;
    // The press is consumed without a signal and the release sends it. The icon counts as part of
    // the name. Returning false, for the gaps and other events, leaves the event unhandled.
    if (event->type() == QEvent::MouseButtonRelease) {
        const RowNode *node = RowTreeModel::rowAt(index);
        if (part == Part::leading)
            Q_EMIT leadingPressed(node);
        else
            Q_EMIT namePressed(node);
    }
    return true;
}

} // namespace vantrel
