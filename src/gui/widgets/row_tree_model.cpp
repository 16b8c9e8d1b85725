/*
 * Presents a RowTree to Qt's item views as a model with one column. It keeps no rows itself: an
 * index carries a pointer to its node, and questions about rows go back to the tree. The tree's
 * paired signals become the begin and end calls that Qt requires around an insertion, removal or
 * reset, so that views keep step with it.
 */
#include "gui/widgets/row_tree_model.h"

#include <QTreeView>

namespace vantrel {

RowTreeModel::RowTreeModel(RowTree *rows, QObject *parent) : QAbstractItemModel(parent), m_rows(rows)
{
    connect(rows, &RowTree::rowsAboutToBeInserted, this,
            [this](const RowNode *parent, int first, int last) { beginInsertRows(indexOf(parent), first, last); });
    connect(rows, &RowTree::rowsInserted, this, [this] { endInsertRows(); });
    connect(rows, &RowTree::rowsAboutToBeRemoved, this,
            [this](const RowNode *parent, int first, int last) { beginRemoveRows(indexOf(parent), first, last); });
    connect(rows, &RowTree::rowsRemoved, this, [this] { endRemoveRows(); });
    connect(rows, &RowTree::aboutToReset, this, [this] { beginResetModel(); });
    connect(rows, &RowTree::resetDone, this, [this] { endResetModel(); });
    connect(rows, &RowTree::rowChanged, this, [this](const RowNode *node) {
        const QModelIndex i = indexOf(node);
        if (i.isValid())
            Q_EMIT dataChanged(i, i);
    });
}

QModelIndex RowTreeModel::indexOf(const RowNode *node) const
{
    // Qt represents the root by an invalid index, so the root node is turned into one, as is null.
    if (!node || node == m_rows->root())
        return {};
    return createIndex(node->row(), 0, node);
}

void RowTreeModel::attach(QTreeView *view)
{
    view->setModel(this);
    view->setUniformRowHeights(true);
    view->setExpandsOnDoubleClick(false);
    // The view no longer lets the user expand rows directly; it follows the tree's expandedChanged
    // signal instead, so that the two do not disagree.
    view->setItemsExpandable(false);
    auto follow = [this, view](const RowNode *node, bool expanded) { view->setExpanded(indexOf(node), expanded); };
    connect(m_rows, &RowTree::expandedChanged, view, follow);
}

QModelIndex RowTreeModel::index(int row, int column, const QModelIndex &parent) const
{
    if (column != 0)
        return {};
    const RowNode *child = nodeOf(parent)->child(row);
    return child ? createIndex(row, 0, child) : QModelIndex();
}

QModelIndex RowTreeModel::parent(const QModelIndex &child) const
{
    return child.isValid() ? indexOf(rowAt(child)->parent()) : QModelIndex();
}

int RowTreeModel::rowCount(const QModelIndex &parent) const
{
    // By Qt's convention for tree models only column 0 has children, so a parent in another column
    // reports none.
    return parent.column() > 0 ? 0 : nodeOf(parent)->childCount();
}

int RowTreeModel::columnCount(const QModelIndex &) const { return 1; }

bool RowTreeModel::hasChildren(const QModelIndex &parent) const { return m_rows->mayHaveChildren(nodeOf(parent)); }

bool RowTreeModel::canFetchMore(const QModelIndex &parent) const { return m_rows->canFetchMore(nodeOf(parent)); }

void RowTreeModel::fetchMore(const QModelIndex &parent)
{
    if (parent.isValid())
        m_rows->fetchMore(const_cast<RowNode *>(rowAt(parent)));
}

QVariant RowTreeModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
        return m_rows->text(rowAt(index));
    return {};
}

} // namespace vantrel
