#include "core/common/row_tree.h"

namespace vantrel {

RowTree::RowTree(QObject *parent) : QObject(parent), m_root(std::make_unique<RowNode>())
{
    m_root->m_expanded = true;
    m_root->m_fetched = true;
}

RowTree::~RowTree() = default;

bool RowTree::canFetchMore(const RowNode *node) const { return node && !node->isFetched(); }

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
    parent->m_fetched = true;
    if (children.empty())
        return;
    const int first = parent->childCount();
    Q_EMIT rowsAboutToBeInserted(parent, first, first + int(children.size()) - 1);
    parent->m_children.reserve(parent->m_children.size() + children.size());
    int row = first;
    for (auto &child : children) {
        child->m_parent = parent;
        child->m_row = row++;
        parent->m_children.push_back(std::move(child));
    }
    Q_EMIT rowsInserted();
}

void RowTree::resetRows(std::vector<std::unique_ptr<RowNode>> rows)
{
    Q_EMIT aboutToReset();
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
