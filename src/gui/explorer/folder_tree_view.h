#pragma once

#include "gui/explorer/explorer_pane_ops.h"

#include <QWidget>

namespace vantrel {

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

private:
    FileItemList m_roots;
    FileItemPtr m_selected;
    int m_panelIndex;
    ExplorerPaneOps m_ops;
};

} // namespace vantrel
