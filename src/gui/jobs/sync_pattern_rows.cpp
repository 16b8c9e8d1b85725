/*
 * Shows the two-level exclude-pattern tree as a flat list and draws and hit-tests its rows. The
 * model stores a (group, child) pair for each row and reads titles and marks from the tree on
 * demand, so a change in the tree reaches the view once reload() or marksChanged() has announced
 * it. The delegate sees a row through the model's roles alone. Painting and mouse handling take
 * their part rectangles from the same calculation, so a click meets what was drawn; it leaves as
 * the pressed signal, and nothing here changes the tree.
 */
#include "gui/jobs/sync_pattern_rows.h"

#include "gui/style/theme.h"
#include "gui/widgets/delegate_clicks.h"
#include "gui/widgets/tinted_icon.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionButton>

namespace vantrel {

namespace {

// Pixel measures of a row, from the left: margin, indent (patterns only), expander, box, icon,
// title, remove button. A group row starting at x = 0 has its expander at 4, box at 30, icon at 50
// and title at 74; the parts of a pattern row stand 22 further right.
constexpr int kMargin = 4;
constexpr int kIndent = 22;
constexpr int kButton = 22; // expander and remove button
constexpr int kBox = 16;
constexpr int kIcon = 20;
constexpr int kGap = 4;

} // namespace

// The tree is held by reference like the flags, so it too has to outlive the model.
PatternRowModel::PatternRowModel(const ExcludePatternTree &tree, const QList<bool> &expanded, QObject *parent)
    : QAbstractListModel(parent), m_tree(tree), m_expanded(expanded)
{
    reload();
}

int PatternRowModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }

QVariant PatternRowModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row r = m_rows[index.row()];
    // The stored pair is used as it stands: after a pattern is added or removed it may name
    // another pattern or none until reload() has run.
    const FilterTreeNode &n = m_tree.node(r.group, r.child);
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return n.title;
    case Qt::CheckStateRole:
        // isIndeterminate is tested first, so a node with both flags set shows as partly checked.
        return int(n.isIndeterminate ? Qt::PartiallyChecked : n.isChecked ? Qt::Checked : Qt::Unchecked);
    case CustomRole:
        return n.isCustom;
    case ExpandedRole:
        return r.child < 0 && m_expanded.value(r.group);
    case DepthRole:
        return r.child < 0 ? 0 : 1;
    default:
        return {};
    }
}

// A linear search over the shown rows; a pattern under a folded group has no row and gives -1.
int PatternRowModel::rowOf(int group, int child) const
{
    for (int i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].group == group && m_rows[i].child == child)
            return i;
    return -1;
}

// With group 0 expanded over two patterns and group 1 folded, the rows become (0,-1), (0,0),
// (0,1), (1,-1). A group without a flag counts as folded. The model reset makes a view drop its
// current index, so a caller that wants to keep it must restore it, for example through rowOf().
void PatternRowModel::reload()
{
    beginResetModel();
    m_rows.clear();
    const QList<FilterTreeNode> &roots = m_tree.roots();
    for (int g = 0; g < roots.size(); ++g) {
        m_rows.append(Row{g, -1});
        if (m_expanded.value(g))
            for (int c = 0; c < roots[g].children.size(); ++c)
                m_rows.append(Row{g, c});
    }
    endResetModel();
}

void PatternRowModel::marksChanged()
{
    // An empty list has no first and last index to report. Naming just the check role keeps the
    // rows and the view's current index, which a reset would lose.
    if (!m_rows.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(m_rows.size()) - 1), {Qt::CheckStateRole});
}

PatternRowDelegate::PatternRowDelegate(QObject *parent) : QStyledItemDelegate(parent)
{
    // The theme's colours are baked into the pixmaps here, so a delegate made before a change of
    // theme keeps the old ones.
    const QColor iconColour = currentTheme().onDialogBox;
    m_filter = tintedPixmap(QIcon(QStringLiteral(":/icons/jobs/filter.svg")), kIcon, QColor(0x21, 0x96, 0xF3));
    m_folded = tintedPixmap(QIcon(QStringLiteral(":/icons/jobs/chevron_right.svg")), 16, iconColour);
    m_unfolded = tintedPixmap(QIcon(QStringLiteral(":/icons/jobs/chevron_down.svg")), 16, iconColour);
    m_remove = tintedPixmap(QIcon(QStringLiteral(":/icons/jobs/remove_circle.svg")), 16, currentTheme().error);
}

QFont PatternRowDelegate::titleFont() const
{
    QFont f = currentTheme().font();
    f.setPixelSize(13);
    return f;
}

QRect PatternRowDelegate::titleRoom(const QRect &rowRect, const QModelIndex &index) const
{
    const int left = rowRect.left() + kMargin + (index.data(PatternRowModel::DepthRole).toInt() ? kIndent : 0)
                     + kButton + kGap + kBox + kGap + kIcon + kGap;
    // QRect::right() is left + width - 1, hence the + 1. In a row 300 wide at x = 0, a group's
    // title gets 299 - 4 + 1 - 74 = 222 pixels; a user's own pattern gets 200 less 26 for the
    // remove button, 174.
    const int room = rowRect.right() - kMargin + 1 - left
                     - (index.data(PatternRowModel::CustomRole).toBool() ? kGap + kButton : 0);
    return QRect(left, rowRect.top(), std::max(0, room), rowRect.height());
}

QRect PatternRowDelegate::titleRect(const QRect &rowRect, const QModelIndex &index) const
{
    QRect r = titleRoom(rowRect, index);
    r.setWidth(std::min(r.width(), QFontMetrics(titleFont()).horizontalAdvance(index.data().toString())));
    return r;
}

QRect PatternRowDelegate::partRect(const QRect &rowRect, const QModelIndex &index, Part part) const
{
    const int left = rowRect.left() + kMargin + (index.data(PatternRowModel::DepthRole).toInt() ? kIndent : 0);
    const int middle = rowRect.center().y();
    switch (part) {
    case Part::expander:
        if (index.data(PatternRowModel::DepthRole).toInt())
            return {};
        return QRect(left, middle - kButton / 2, kButton, kButton);
    case Part::box:
        return QRect(left + kButton + kGap, middle - kBox / 2, kBox, kBox);
    case Part::remove:
        if (!index.data(PatternRowModel::CustomRole).toBool())
            return {};
        // The button follows the end of the title, not the row's edge. A pattern title 50 wide
        // starts at 96, so its button starts at 150; a title filling its 174 pixels puts the
        // button at 274, ending right at the margin.
        return QRect(titleRect(rowRect, index).right() + 1 + kGap, middle - kButton / 2, kButton, kButton);
    case Part::none:
        break;
    }
    return {};
}

PatternRowDelegate::Part PatternRowDelegate::partAt(const QRect &rowRect, const QModelIndex &index, const QPoint &pos) const
{
    // A part the row lacks has an empty rectangle, which contains no point, so it can't be hit.
    // Clicks on the icon or title give Part::none.
    for (Part part : {Part::expander, Part::box, Part::remove})
        if (partRect(rowRect, index, part).contains(pos))
            return part;
    return Part::none;
}

QSize PatternRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    return QSize(option.rect.width(), kRowHeight);
}

void PatternRowDelegate::paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QRect row = option.rect;
    const QWidget *view = option.widget;
    p->save();
    // The keyboard's row, while the list has the focus.
    if (option.state & QStyle::State_HasFocus) {
        QColor c = option.palette.color(QPalette::Highlight);
        c.setAlpha(40);
        p->fillRect(row, c);
    }
    if (const QRect r = partRect(row, index, Part::expander); !r.isEmpty()) {
        const QPixmap &chevron = index.data(PatternRowModel::ExpandedRole).toBool() ? m_unfolded : m_folded;
        // The + 1 makes up for center() rounding down: in a 22-pixel button a pixmap of width 16
        // starts at 10 - 8 + 1 = 3, leaving 3 pixels on both sides.
        p->drawPixmap(r.center().x() - chevron.width() / 2 + 1, r.center().y() - chevron.height() / 2 + 1, chevron);
    }
    QStyleOptionButton box;
    box.rect = partRect(row, index, Part::box);
    box.state = QStyle::State_Enabled;
    switch (Qt::CheckState(index.data(Qt::CheckStateRole).toInt())) {
    case Qt::Checked:
        box.state |= QStyle::State_On;
        break;
    case Qt::PartiallyChecked:
        box.state |= QStyle::State_NoChange;
        break;
    case Qt::Unchecked:
        box.state |= QStyle::State_Off;
        break;
    }
    QStyle *style = view ? view->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, p, view);
    p->drawPixmap(box.rect.right() + 1 + kGap, row.center().y() - kIcon / 2, m_filter);
    // Cut only where the row runs out: the rounded advance may fall short of the drawn text.
    const QRect title = titleRoom(row, index);
    p->setFont(titleFont());
    p->setPen(view ? view->palette().color(QPalette::WindowText) : option.palette.color(QPalette::WindowText));
    p->drawText(title, Qt::AlignVCenter | Qt::AlignLeft,
                QFontMetrics(titleFont()).elidedText(index.data().toString(), Qt::ElideRight, title.width()));
    if (const QRect r = partRect(row, index, Part::remove); !r.isEmpty())
        p->drawPixmap(r.center().x() - m_remove.width() / 2 + 1, r.center().y() - m_remove.height() / 2 + 1, m_remove);
    p->restore();
}

// Replaces the base class's handling, which would itself write a toggled check state to the model.
bool PatternRowDelegate::editorEvent(QEvent *event, QAbstractItemModel *, const QStyleOptionViewItem &option,
                                     const QModelIndex &index)
{
    const QMouseEvent *mouse = leftPressOrRelease(event);
    if (!mouse)
        return false;
    const Part part = partAt(option.rect, index, mouse->position().toPoint());
    if (part == Part::none)
        return false;
    // The press is consumed without a signal and the release sends it, so one click reports once.
    if (event->type() == QEvent::MouseButtonRelease)
        Q_EMIT pressed(index, part);
    return true;
}

} // namespace vantrel
