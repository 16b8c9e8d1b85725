#pragma once

#include "core/explorer/folder_tree_rows.h"

#include <QModelIndex>
#include <QTimer>
#include <QWidget>

class QKeyEvent;
class QTreeView;

namespace vantrel {

class FolderRowDelegate;
class RowTreeModel;

// The folder tree of the pickers: FolderTreeRows shown by a tree view with uniform rows
// painted by a FolderRowDelegate. No widget per row: a folder of thousands of
// subfolders costs its rows' data, and only the visible rows are painted.
class FolderPickerTree : public QWidget {
    Q_OBJECT
public:
    struct Style {
        int indent = 25;
        int nameWidth = 350;
        int rowHeight = 0; // 0: as the row needs
        bool logPaths = false;
    };

    FolderPickerTree(const QString &remoteName, Style style, QWidget *parent = nullptr);
    ~FolderPickerTree() override;

    FolderTreeRows *rows() const { return m_rows; }
    QTreeView *view() const { return m_view; }
    RowTreeModel *model() const { return m_model; }

    const QString &remoteName() const { return m_rows->remoteName(); }
    FileItemPtr rootItem() const { return m_rows->rootItem(); }
    FileItemPtr selectedFolder() const { return m_rows->selectedFolder(); }
    QCoro::Task<void> loadPath(QString path) { return m_rows->loadPath(std::move(path)); }
    QCoro::Task<void> loadChildren(FileItemPtr folder) { return m_rows->loadChildren(std::move(folder)); }
    void onFolderSelected(const FileItemPtr &folder) { m_rows->onFolderSelected(folder); }
    FileItemList childrenProvider(const FileItemPtr &folder) const { return m_rows->childrenProvider(folder); }
    bool isCached(const QString &path) const { return m_rows->isCached(path); }
    bool isLoading(const QString &path) const { return m_rows->isLoading(path); }
    bool isExpanded(const FileItemPtr &folder) const { return m_rows->isExpanded(folder); }
    int calculateOffsetForExpandedNodes(const FileItemPtr &node, const FileItemPtr &target) const
    {
        return m_rows->calculateOffsetForExpandedNodes(node, target);
    }
    void resetRemote(const QString &remoteName) { m_rows->resetRemote(remoteName); }

    // The row of a folder in the tree, or null.
    const FolderRow *rowOf(const QString &path) const { return m_rows->rowOf(path); }
    QModelIndex indexOf(const QString &path) const;
    // What the row offers in front of its icon (none for a folder not in the tree).
    FolderTreeRows::Leading leadingOf(const QString &path) const;
    // Whether the row shows as the selected one.
    bool showsSelected(const QString &path) const;
    // Where a row's expander and name are painted, in the view's viewport; empty when
    // the row is not laid out (inside a folded folder).
    QRect leadingRect(const QString &path) const;
    QRect nameRect(const QString &path) const;

Q_SIGNALS:
    void changed();
    // Enter on the tree: the selected folder is the one chosen.
    void chosen();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void followLoading();
    void followRemoteChange(const QString &changed);
    // The keys of a folder tree: Up, Down, Page Up, Page Down, Home and End select
    // another row, Right opens a folder (or goes to its first subfolder), Left closes it
    // (or goes to its parent), Enter chooses. The selected row stays in view.
    bool onKey(QKeyEvent *e);
    void selectIndex(const QModelIndex &index);

    Style m_style;
    FolderTreeRows *m_rows;
    RowTreeModel *m_model;
    QTreeView *m_view;
    FolderRowDelegate *m_delegate;
    QTimer m_spinner;
    int m_angle = 0;
};

} // namespace vantrel
