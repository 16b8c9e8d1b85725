#pragma once

#include "gui/explorer/explorer_pane_ops.h"

#include <QCoroTask>
#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <QWidget>


class QTreeView;
class QVariantAnimation;

namespace vantrel {

class FolderRowDelegate;
class FolderTreeRows;
class RowNode;
class RowTreeModel;

// A pane's folder tree: its roots, child folders loaded when a node is first expanded,
// the list's folder marked and revealed.
class FolderTreeView : public QWidget {
    Q_OBJECT
public:
    FolderTreeView(const FileItemList &rootFolders, const FileItemPtr &selectedFolder, int panelIndex,
                   ExplorerPaneOps ops, QWidget *parent = nullptr);
    ~FolderTreeView() override;

    // The list went into `folder`: reveal and mark it.
    void folderSelected(const FileItemPtr &folder);
    // A job or a reload changed this folder: its node reloads when next shown.
    void reloadRequired(const QString &remote, const QString &path);
    // The remote's configuration changed: every folder of it lists again when next shown.
    void reloadRemoteRequired(const QString &remote);

    FolderTreeRows *rows() const { return m_rows; }
    QTreeView *view() const { return m_view; }
    FileItemPtr selectedFolder() const { return m_selected; }
    // The node of a folder (by remote and path), or null when the tree does not show it.
    FileItemPtr nodeOf(const QString &remote, const QString &path) const;
    // Where a node's expander and body are painted, in the viewport; empty when the
    // node's row is not laid out.
    QRect leadingRect(const FileItemPtr &node) const;
    QRect bodyRect(const FileItemPtr &node) const;
    // The context menu while it is open, else null.
    QMenu *openMenu() const { return m_menu; }
    // The frame's colour: a drag over a node (accepted or not), or items waiting for a
    // paste while the pointer is inside; transparent otherwise.
    QColor frameColor() const;
    // Whether a reveal is under way (listing the folders on the way or scrolling).
    bool isRevealing() const { return m_revealing > 0; }

Q_SIGNALS:
    // A reveal ended (rows expanded, scroll started).
    void revealed(vantrel::FileItemPtr node);

protected:
    void paintEvent(QPaintEvent *) override;
    void enterEvent(QEnterEvent *) override;
    void leaveEvent(QEvent *) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend class FolderTreeViewport;
    const RowNode *nodeAt(const QPoint &viewportPos, bool bodyOnly) const;
    void selectNode(const FileItemPtr &node);
    void showMenu(const QPoint &globalPos, const FileItemPtr &node);
    void followRequests();
    void actOnRequest();
    void copySelectedItems(bool cut);
    void pasteItems();
    QCoro::Task<void> expandToFolder(FileItemPtr folder);
    void scrollToRow(int rowIndex);
    // The indentation for the view's width, and the selected row's name brought into view.
    void fitToWidth();
    void showSelectedName();
    void setDragState(bool over, bool accepted);
    void recordLocation() const;

    FolderTreeRows *m_rows;
    RowTreeModel *m_model;
    QTreeView *m_view;
    FolderRowDelegate *m_delegate;
    FileItemList m_roots;
    FileItemPtr m_selected;
    int m_panelIndex;
    ExplorerPaneOps m_ops;
    QPointer<QMenu> m_menu;
    QTimer m_spinner;
    int m_angle = 0;
    int m_revealing = 0;
    int m_rowHeight = 0;
    QVariantAnimation *m_scroll;
    bool m_dragOver = false;
    bool m_dropAccepted = false;
    bool m_pointerInside = false;
    QPoint m_pressPos;
    FileItemPtr m_pressNode;
};

} // namespace vantrel
