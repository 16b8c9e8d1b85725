/*
 * Shows a comparison's rows in a list view without copying them. The model turns the signals of
 * CompareRows into inserts and resets and answers for the row count; the delegate takes only the
 * row number from an index and looks the row up in CompareRows again to paint it or give its
 * tooltip. Model and delegate must therefore share one CompareRows, or numbers and rows no longer
 * match. Colours and the middle picture come from CompareGlyphs, so new colours set there show
 * with the next paint.
 */
#include "gui/compare/compare_row_delegate.h"

#include "core/common/readable_file_size.h"
#include "gui/compare/compare_style.h"
#include "gui/style/catalogue.h"
#include "gui/style/theme.h"

#include <QAbstractItemView>
#include <QDateTime>
#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

namespace vantrel {

namespace {

// "dd/MM/yyyy HH:mm" of the time as written, in UTC when it carries an offset.
QString shownTime(const QString &modTime)
{
    if (modTime.isEmpty())
        return {};
    QDateTime t = QDateTime::fromString(modTime, Qt::ISODateWithMs);
    // The retry keeps 19 characters, the length of "yyyy-MM-ddTHH:mm:ss". A fraction or offset
    // behind them is lost, so the result counts as local time and is not converted below.
    if (!t.isValid())
        t = QDateTime::fromString(modTime.left(19), Qt::ISODate);
    if (!t.isValid())
        return {};
    // 10:20 written with +02:00 is shown as 08:20; a text without an offset parses as local time
    // and keeps its digits.
    if (t.timeSpec() != Qt::LocalTime)
        t = t.toUTC();
    return t.toString(QStringLiteral("dd/MM/yyyy HH:mm"));
}

struct SideRects {
    QRect name, size, time;
};

// The columns are laid from the right edge inwards and the name gets what is left. In a side 400
// wide at 0, the time starts at 270, the size at 185, and the name runs from 6 to 178. From 227
// pixels down the name has no width.
SideRects sideRects(const QRect &r)
{
    SideRects s;
    s.time = QRect(r.right() - CompareRowDelegate::kTimeColumn + 1, r.top(), CompareRowDelegate::kTimeColumn,
                   r.height());
    s.size = QRect(s.time.left() - CompareRowDelegate::kSizeColumn, r.top(), CompareRowDelegate::kSizeColumn,
                   r.height());
    s.name = QRect(r.left() + 6, r.top(), s.size.left() - r.left() - 12, r.height());
    return s;
}

void drawSide(QPainter *p, const CompareItem &row, const std::optional<CompactFileItem> &e, const QRect &area,
              const CompareColors &colors, const QFontMetrics &fm)
{
    if (!e)
        return;
    const SideRects s = sideRects(area);
    if (e->IsDir) {
        const QRect iconRect(s.name.left(), s.name.center().y() - 8, 16, 16);
        QPainterPath path;
        path.addRoundedRect(QRectF(iconRect).adjusted(0, 3, 0, -1), 2, 2);
        p->fillPath(path, QColor(0xF4, 0xB4, 0x00));
        p->setPen(colors.folderText);
        // A folder shows no size or time, so its name runs on over both columns; 22 is the
        // 16-pixel icon and a gap of 6.
        const QRect text = s.name.adjusted(22, 0, s.size.width() + s.time.width(), 0);
        p->drawText(text, Qt::AlignVCenter | Qt::AlignLeft, fm.elidedText(e->Name, Qt::ElideRight, text.width()));
        return;
    }
    p->setPen(colors.result(row.type));
    p->drawText(s.name, Qt::AlignVCenter | Qt::AlignLeft, fm.elidedText(e->Name, Qt::ElideRight, s.name.width()));
    p->drawText(s.size, Qt::AlignVCenter | Qt::AlignRight,
                fm.elidedText(readableFileSize(e->Size), Qt::ElideRight, s.size.width()));
    p->drawText(s.time.adjusted(10, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, shownTime(e->ModTime));
}

} // namespace

// CompareRows is not owned and must outlive the model. No row data is held here, so there is
// nothing to do between begin and end.
CompareRowModel::CompareRowModel(CompareRows *rows, QObject *parent) : QAbstractListModel(parent), m_rows(rows)
{
    connect(rows, &CompareRows::rowsAppended, this, [this](int first, int last) {
        beginInsertRows({}, first, last);
        endInsertRows();
    });
    connect(rows, &CompareRows::shownRowsReset, this, [this] {
        beginResetModel();
        endResetModel();
    });
}

int CompareRowModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rows->shownCount();
}

QVariant CompareRowModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows->shownCount())
        return {};
    if (role == Qt::AccessibleTextRole || role == Qt::DisplayRole) {
        const CompareItem &row = *m_rows->shownAt(index.row());
        return (row.leftItem ? row.leftItem->Name : QString()) + QLatin1String(" | ")
            + (row.rightItem ? row.rightItem->Name : QString());
    }
    return {};
}

CompareRowDelegate::CompareRowDelegate(CompareRows *rows, CompareGlyphs *glyphs, QObject *parent)
    : QStyledItemDelegate(parent), m_rows(rows), m_glyphs(glyphs)
{
}

QSize CompareRowDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    return QSize(100, kRowHeight);
}

void CompareRowDelegate::paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    if (index.row() >= m_rows->shownCount())
        return;
    const CompareItem &row = *m_rows->shownAt(index.row());
    const QRect r = option.rect.adjusted(0, 0, 0, -1);
    const CompareColors &colors = m_glyphs->colors();
    // One side being a folder is enough, as the other may have no entry. The selection is read
    // from CompareRows, so the view's own selection state has no effect on the colours.
    const bool folder = (row.leftItem && row.leftItem->IsDir) || (row.rightItem && row.rightItem->IsDir);
    const bool selected = m_rows->isSelected(index.row());
    p->fillRect(option.rect, folder ? (selected ? colors.selectedFolderBack : colors.folderBack)
                                    : (selected ? colors.selectedBack : colors.rowBack));
    p->fillRect(QRect(option.rect.left(), option.rect.bottom(), option.rect.width(), 1), currentTheme().divider);

    // With 800 pixels each half is 387: the left takes 0 to 386, the middle 387 to 411, and the
    // right the remaining 388, odd pixel included.
    const int half = (r.width() - kMiddle) / 2;
    const QRect leftRect(r.left(), r.top(), half, r.height());
    const QRect middle(leftRect.right() + 1, r.top(), kMiddle, r.height());
    const QRect rightRect(middle.right() + 1, r.top(), r.right() - middle.right(), r.height());
    const QPixmap icon = m_glyphs->resultPixmap(row);
    if (!icon.isNull())
        p->drawPixmap(QRect(middle.center().x() - 9, middle.center().y() - 9, 20, 20), icon);

    const QFontMetrics fm(option.font);
    drawSide(p, row, row.leftItem, leftRect, colors, fm);
    drawSide(p, row, row.rightItem, rightRect, colors, fm);
}

bool CompareRowDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                                   const QModelIndex &index)
{
    if (event->type() != QEvent::ToolTip || !index.isValid() || index.row() >= m_rows->shownCount())
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    const CompareItem &row = *m_rows->shownAt(index.row());
    const int half = (option.rect.width() - kMiddle) / 2;
    // The split is the one paint uses; the middle cell counts as the right side.
    const bool left = event->pos().x() < option.rect.left() + half;
    const auto &e = left ? row.leftItem : row.rightItem;
    QString tip = e ? e->Name : QString();
    if (row.listingFailed)
        tip = l10n().folderNotListed() + (tip.isEmpty() ? QString() : QStringLiteral("\n") + tip);
    // Hiding clears a tip still open from another row; true marks the event as handled.
    if (tip.isEmpty()) {
        QToolTip::hideText();
        return true;
    }
    QToolTip::showText(event->globalPos(), tip, view);
    return true;
}

} // namespace vantrel
