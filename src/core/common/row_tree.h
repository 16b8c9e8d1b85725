#pragma once

#include <QObject>
#include <QString>

#include <memory>
#include <vector>

namespace vantrel {

// One row of a RowTree. Rows own their children; a subclass adds what the row shows.
class RowNode {
public:
    virtual ~RowNode() = default;

    RowNode *parent() const { return m_parent; }
    int row() const { return m_row; }
    int childCount() const { return int(m_children.size()); }
    RowNode *child(int row) const
    {
        return row >= 0 && row < childCount() ? m_children[size_t(row)].get() : nullptr;
    }
    bool isExpanded() const { return m_expanded; }
    // Whether the children were fetched (a row without children may still be fetched).
    bool isFetched() const { return m_fetched; }

private:
    friend class RowTree;
    RowNode *m_parent = nullptr;
    int m_row = 0;
    bool m_expanded = false;
    bool m_fetched = false;
    std::vector<std::unique_ptr<RowNode>> m_children;
};

// The rows of a list or tree view and their loading, kept apart from any widget so that
// they can be driven and checked headless. A view reaches them through a thin item-model
// adapter (gui/widgets/row_tree_model.h) that forwards the signals below one to one.
//
// The root row is invisible; its children are the top-level rows. Children are fetched
// on demand: canFetchMore() tells a view a row has children still to fetch, fetchMore()
// starts it, and the subclass appends them with appendChildren() when they arrive.
// Whether a row is expanded lives here too, so that everything that depends on it
// (offsets, which rows show) is computed without a view.
class RowTree : public QObject {
    Q_OBJECT
public:
    explicit RowTree(QObject *parent = nullptr);
    ~RowTree() override;

    const RowNode *root() const { return m_root.get(); }
    RowNode *root() { return m_root.get(); }

    virtual bool canFetchMore(const RowNode *node) const;
    virtual void fetchMore(RowNode *node);
    // Rows that may have children before they were fetched show an expander.
    virtual bool mayHaveChildren(const RowNode *node) const;
    virtual QString text(const RowNode *node) const = 0;

    void setExpanded(RowNode *node, bool expanded);

Q_SIGNALS:
    void rowsAboutToBeInserted(const vantrel::RowNode *parent, int first, int last);
    void rowsInserted();
    void rowsAboutToBeRemoved(const vantrel::RowNode *parent, int first, int last);
    void rowsRemoved();
    void aboutToReset();
    void resetDone();
    // What a row shows changed (its state, its selection).
    void rowChanged(const vantrel::RowNode *node);
    void expandedChanged(const vantrel::RowNode *node, bool expanded);

protected:
    // Appends children to `parent` and marks it fetched.
    void appendChildren(RowNode *parent, std::vector<std::unique_ptr<RowNode>> children);
    // Inserts children at `row` (0..childCount) and marks `parent` fetched.
    void insertChildren(RowNode *parent, int row, std::vector<std::unique_ptr<RowNode>> children);
    // Removes (and destroys) the children first..last of `parent`.
    void removeChildren(RowNode *parent, int first, int last);
    void markFetched(RowNode *node) { node->m_fetched = true; }
    // Replaces every row below the root; the new top-level rows come from `rows`.
    void resetRows(std::vector<std::unique_ptr<RowNode>> rows);

private:
    std::unique_ptr<RowNode> m_root;
};

} // namespace vantrel
