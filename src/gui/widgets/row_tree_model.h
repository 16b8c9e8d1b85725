#pragma once

#include "core/common/row_tree.h"

#include <QAbstractItemModel>

class QTreeView;

namespace vantrel {

// The item model a view needs over a RowTree: one column, indexes that point at their
// row, fetching and inserts forwarded as they come. It holds no rows of its own; what a
// row looks like is for the view's delegate, which reads the row through rowAt().
class RowTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    explicit RowTreeModel(RowTree *rows, QObject *parent = nullptr);

    RowTree *rows() const { return m_rows; }
    static const RowNode *rowAt(const QModelIndex &index) { return static_cast<const RowNode *>(index.constInternalPointer()); }
    QModelIndex indexOf(const RowNode *node) const;

    // Sets the model on `view` with uniform row heights, and makes the view's expanded
    // rows follow the tree's (the view never folds on its own).
    void attach(QTreeView *view);

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    bool hasChildren(const QModelIndex &parent = {}) const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    const RowNode *nodeOf(const QModelIndex &index) const { return index.isValid() ? rowAt(index) : m_rows->root(); }

    RowTree *m_rows;
};

} // namespace vantrel
