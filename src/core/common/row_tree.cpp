/*
 * Keeps a tree of owned rows and announces each structural change with a signal before and after
 * it, so that a listening view can stay in step. Inserts and removals also renumber the siblings
 * behind them, which keeps a row's stored number equal to its position in its parent.
 */
#include "core/common/row_tree.h"

namespace vantrel {

RowTree::RowTree(QObject *parent) : QObject(parent), m_root(std::make_unique<RowNode>())
{
    // The root counts as expanded and fetched from the start; setExpanded() refuses to change it,
    // and canFetchMore() answers false for it.
    m_root->m_expanded = true;
    m_root->m_fetched = true;
}

RowTree::~RowTree() = default;

bool RowTree::canFetchMore(const RowNode *node) const { return node && !node->isFetched(); }

// The base loads nothing: a row stays fetchable until a subclass inserts children or calls
// markFetched().
void RowTree::fetchMore(RowNode *) {}

bool RowTree::mayHaveChildren(const RowNode *node) const
{
    return node->childCount() > 0 || !node->isFetched();
}

void RowTree::setExpanded(RowNode *node, bool expanded)
{
    if (!node || node == m_root.get() || node->m_expanded == expanded)
        return;
    node->m_expanded = expanded;
    Q_EMIT expandedChanged(node, expanded);
    Q_EMIT rowChanged(node);
}

void RowTree::appendChildren(RowNode *parent, std::vector<std::unique_ptr<RowNode>> children)
{
    insertChildren(parent, parent->childCount(), std::move(children));
}

void RowTree::insertChildren(RowNode *parent, int row, std::vector<std::unique_ptr<RowNode>> children)
{
    // Set even for an empty list, so a row found to have no children is not fetched again. The
    // return below then avoids announcing a range that ends before it starts.
    parent->m_fetched = true;
    if (children.empty())
        return;
    row = qBound(0, row, parent->childCount());
    const int count = int(children.size());
    Q_EMIT rowsAboutToBeInserted(parent, row, row + count - 1);
    for (auto &child : children)
        child->m_parent = parent;
    parent->m_children.insert(parent->m_children.begin() + row, std::make_move_iterator(children.begin()),
                              std::make_move_iterator(children.end()));
    // Earlier rows keep their numbers. Inserting two rows at 1 among three announces 1 to 2 and
    // moves the old row 1 to 3.
    for (int i = row; i < parent->childCount(); ++i)
        parent->m_children[size_t(i)]->m_row = i;
    Q_EMIT rowsInserted();
}

void RowTree::removeChildren(RowNode *parent, int first, int last)
{
    first = qMax(0, first);
    // The range is clamped to the existing rows, and one that lies wholly outside them is ignored
    // without a signal.
    last = qMin(last, parent->childCount() - 1);
    if (first > last)
        return;
    Q_EMIT rowsAboutToBeRemoved(parent, first, last);
    parent->m_children.erase(parent->m_children.begin() + first, parent->m_children.begin() + last + 1);
    for (int i = first; i < parent->childCount(); ++i)
        parent->m_children[size_t(i)]->m_row = i;
    Q_EMIT rowsRemoved();
}

void RowTree::resetRows(std::vector<std::unique_ptr<RowNode>> rows)
{
    Q_EMIT aboutToReset();
    // Destroys the old rows with everything below them, so pointers to them must not be used after
    // this.
    m_root->m_children.clear();
    int row = 0;
    for (auto &r : rows) {
        r->m_parent = m_root.get();
        r->m_row = row++;
        m_root->m_children.push_back(std::move(r));
    }
    Q_EMIT resetDone();
}

} // namespace vantrel
