/*
 * Presents a FileListRows as table cells and paints them. The model keeps no copy of rows or
 * selection: each read goes to the rows object, and its two signals become a model reset or a data
 * change. The delegate gets the item and its flags through the model's own roles, draws the name
 * cell piece by piece and the other cells from their display text. Positions are worked out left
 * to right first and mirrored afterwards for right-to-left layouts.
 */
#include "gui/explorer/file_list_model.h"

#include "core/common/readable_file_size.h"
#include "gui/explorer/explorer_common.h"
#include "gui/style/catalogue.h"
#include "gui/style/theme.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QTableView>

namespace vantrel {

FileListModel::FileListModel(FileListRows *rows, QObject *parent) : QAbstractTableModel(parent), m_rows(rows)
{
    connect(rows, &FileListRows::rowsReset, this, [this] {
        beginResetModel();
        endResetModel();
    });
    connect(rows, &FileListRows::selectionChanged, this, [this] {
        // The range covers all rows because the parent row's box shows the state of the whole
        // selection: with 5 rows it runs from cell (0, 0) to (4, 3). An empty list has no such
        // cells, hence the test.
        if (rowCount() > 0)
            Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, columnCount_ - 1), {SelectedRole});
    });
}

// The default takes the size column and also any number outside the enum.
ColumnId FileListModel::columnId(int column)
{
    switch (column) {
    case name: return ColumnId::name;
    case dateModified: return ColumnId::dateModified;
    case type: return ColumnId::type;
    default: return ColumnId::size;
    }
}

// A valid parent is a cell, and cells have no children in this flat table, so the answer is 0.
int FileListModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : m_rows->count(); }

int FileListModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : columnCount_; }

Qt::ItemFlags FileListModel::flags(const QModelIndex &index) const
{
    // Cells are enabled but not selectable: the selection lives in FileListRows, not in Qt's
    // selection model.
    return index.isValid() ? Qt::ItemIsEnabled : Qt::NoItemFlags;
}

QVariant FileListModel::data(const QModelIndex &index, int role) const
{
    // The row test keeps an index made before the list shrank from reading past the end.
    if (!index.isValid() || index.row() >= m_rows->count())
        return {};
    const FileItemPtr &item = m_rows->rows()[index.row()];
    switch (role) {
    // The raw pointer does not keep the item alive, so use it at once, as paint does, and do not
    // store it.
    case ItemRole: return QVariant::fromValue(static_cast<const void *>(item.get()));
    case SelectedRole: return m_rows->isSelected(item);
    case ParentRowRole: return isParentRow(item);
    case Qt::TextAlignmentRole:
        if (index.column() == type)
            return int(Qt::AlignCenter);
        if (index.column() == size)
            return int(Qt::AlignVCenter | Qt::AlignRight);
        return int(Qt::AlignVCenter | Qt::AlignLeft);
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        switch (index.column()) {
        case name: return item->Name;
        case dateModified: return fileListDate(item->ModTime);
        case type: return displayTypeText(*item);
        // Folders and negative sizes give an empty text, while a file of 0 bytes still shows its
        // size.
        case size: return !item->IsDir && item->Size >= 0 ? readableFileSize(item->Size) : QString();
        }
        break;
    default: break;
    }
    return {};
}

QVariant FileListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return {};
    if (role == Qt::TextAlignmentRole)
        return int(Qt::AlignCenter);
    if (role != Qt::DisplayRole)
        return {};
    switch (section) {
    case name: return l10n().name();
    case dateModified: return l10n().dateModified();
    case type: return l10n().type();
    case size: return l10n().size();
    }
    return {};
}

// headerData asks for the texts anew on each call, so announcing the change is all that is needed.
void FileListModel::retranslate() { Q_EMIT headerDataChanged(Qt::Horizontal, 0, columnCount_ - 1); }

FileListDelegate::FileListDelegate(QTableView *view) : QStyledItemDelegate(view), m_view(view) {}

namespace {

// A rectangle laid out from the cell's leading edge, placed on the right side when the
// layout runs right to left.
QRect mirrored(const QRect &cell, Qt::LayoutDirection dir, int offset, int top, int width, int height)
{
    // In a cell from 0 to 99, offset 8 and width 16 give a left edge of 8, or of 76 when mirrored,
    // which leaves the same 8 pixels on the right.
    return QStyle::visualRect(dir, cell, QRect(cell.left() + offset, top, width, height));
}

// A text runs in its own direction (a Latin name reads left to right in a right-to-left
// layout, and its ellipsis comes at its end), while where it sits follows the layout.
Qt::LayoutDirection textDirection(const QString &text) { return text.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight; }

// The layout is applied to the alignment here, once. AlignAbsolute then stops the painter, whose
// direction is set to that of the text, from flipping it again: a right-to-left name in a
// left-to-right layout stays at the left.
int visualFlags(Qt::LayoutDirection layout, Qt::Alignment align)
{
    return int(QStyle::visualAlignment(layout, align) | Qt::AlignAbsolute) | Qt::TextSingleLine;
}

constexpr int kLead = 8; // before the check box, between it and the icon
constexpr int kIconGap = 7;

} // namespace

QRect FileListDelegate::checkRect(const QRect &cell, Qt::LayoutDirection dir)
{
    // In a row 32 high the box sits 8 pixels from the top and 8 from the leading edge.
    return mirrored(cell, dir, kLead, cell.top() + (cell.height() - kCheckSize) / 2, kCheckSize, kCheckSize);
}

QRect FileListDelegate::iconRect(const QRect &cell, Qt::LayoutDirection dir)
{
    return mirrored(cell, dir, kLead + kCheckSize + kLead, cell.top() + (cell.height() - kIconSize) / 2, kIconSize,
                    kIconSize);
}

QRect FileListDelegate::nameRect(const QRect &cell, Qt::LayoutDirection dir)
{
    // Adds up to 8 + 16 + 8 + 20 + 7 = 59. A cell 300 wide leaves 300 - 59 - 4 = 237 for the name,
    // and one narrower than 63 leaves 0, not a negative width.
    const int offset = kLead + kCheckSize + kLead + kIconSize + kIconGap;
    return mirrored(cell, dir, offset, cell.top(), std::max(0, cell.width() - offset - 4), cell.height());
}

QSize FileListDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    return QSize(QStyledItemDelegate::sizeHint(option, index).width(), kRowHeight);
}

void FileListDelegate::paintCheck(QPainter *p, const QRect &r, int state) const
{
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts the outline on pixel centres: a 16-pixel box runs from 0.5 to
    // 15.5.
    const QRectF box = QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5);
    const QColor grey(0x9E, 0x9E, 0x9E); // shade 500
    if (state == 0) {
        // Filled, so that the box stays clear to see on the hovered row's shade.
        p->setPen(QPen(grey, 1.5));
        p->setBrush(currentTheme().background);
        p->drawRoundedRect(box, 2, 2);
    } else {
        p->setPen(Qt::NoPen);
        p->setBrush(grey);
        p->drawRoundedRect(box, 2, 2);
        p->setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        if (state == 1) {
            p->drawLine(QPointF(box.left() + 4, box.center().y()), QPointF(box.right() - 4, box.center().y()));
        } else {
            // For a box drawn at the origin the tick goes from (4, 8) down to (6.8, 11.5) and up
            // to (12.5, 4.5).
            QPainterPath tick;
            tick.moveTo(box.left() + 3.5, box.center().y());
            tick.lineTo(box.left() + box.width() * 0.42, box.bottom() - 4);
            tick.lineTo(box.right() - 3, box.top() + 4);
            p->setBrush(Qt::NoBrush);
            p->drawPath(tick);
        }
    }
    p->restore();
}

void FileListDelegate::paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const AppTheme &t = currentTheme();
    const auto *item = static_cast<const FileItem *>(index.data(FileListModel::ItemRole).value<const void *>());
    // The model gives no item for an invalid or outdated index, and such a cell is left unpainted.
    if (!item)
        return;
    const QRect r = option.rect;
    if (index.row() == m_hovered)
        p->fillRect(r, t.isDark() ? kGrey800 : kGrey400);
    const bool selected = index.data(FileListModel::SelectedRole).toBool();
    const bool parentRow = index.data(FileListModel::ParentRowRole).toBool();
    QColor text = t.onBackground;
    const Qt::LayoutDirection dir = option.direction;
    if (index.column() == FileListModel::name) {
        int state = selected ? 2 : 0;
        if (parentRow) {
            // The cast holds only while the view uses a FileListModel directly. A proxy model in
            // between would break it.
            const auto *model = static_cast<const FileListModel *>(index.model());
            const SelectAllState all = model->rows()->selectAllState();
            // The parent row's box stands for the whole list, so its own selected flag is replaced
            // by the select-all state.
            state = all == SelectAllState::ticked ? 2 : all == SelectAllState::mixed ? 1 : 0;
        }
        paintCheck(p, checkRect(r, dir), state);
        getDisplayIcon(*item, kIconSize).paint(p, iconRect(r, dir));
        // The name's text box, from the leading edge of the name's place.
        const QRect place = nameRect(r, Qt::LeftToRight);
        // The 8 pixels held back are room for the highlight. It starts 2 before the place and is
        // the text's width plus 10, so even the longest text keeps it within the place's far edge.
        const QString elided = option.fontMetrics.elidedText(item->Name, Qt::ElideRight, place.width() - 8);
        p->save();
        // The text was cut and measured with this font's metrics, so it must be drawn with the
        // same font.
        p->setFont(option.font);
        p->setLayoutDirection(textDirection(item->Name));
        if (selected && !parentRow) {
            const QRect fill(place.left() - 2, place.top() + 5, option.fontMetrics.horizontalAdvance(elided) + 10,
                             place.height() - 10);
            // `place` was laid out left to right, so the highlight and the text are each mirrored
            // once, here and at the draw call. Mirroring `place` beforehand would turn them back.
            p->fillRect(QStyle::visualRect(dir, r, fill), t.secondary);
            text = t.onSecondary;
        }
        p->setPen(text);
        p->drawText(QStyle::visualRect(dir, r, place.adjusted(2, 0, 0, 0)), visualFlags(dir, Qt::AlignVCenter | Qt::AlignLeft),
                    elided);
        p->restore();
        return;
    }
    const QString s = index.data(Qt::DisplayRole).toString();
    if (s.isEmpty())
        return;
    p->save();
    p->setLayoutDirection(textDirection(s));
    p->setPen(text);
    // The padding is equal on both sides, so this rectangle needs no mirroring; only the alignment
    // follows the layout.
    const QRect tr = r.adjusted(6, 0, -6, 0);
    const auto align = Qt::Alignment(index.data(Qt::TextAlignmentRole).toInt());
    p->drawText(tr, visualFlags(dir, align), option.fontMetrics.elidedText(s, Qt::ElideRight, tr.width()));
    p->restore();
}

} // namespace vantrel
