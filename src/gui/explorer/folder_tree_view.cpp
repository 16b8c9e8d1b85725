#include "gui/explorer/folder_tree_view.h"

namespace vantrel {

FolderTreeView::FolderTreeView(const FileItemList &rootFolders, const FileItemPtr &selectedFolder, int panelIndex,
                               ExplorerPaneOps ops, QWidget *parent)
    : QWidget(parent), m_roots(rootFolders), m_selected(selectedFolder), m_panelIndex(panelIndex),
      m_ops(std::move(ops))
{
}

FolderTreeView::~FolderTreeView() = default;

void FolderTreeView::folderSelected(const FileItemPtr &folder) { m_selected = folder; }

void FolderTreeView::reloadRequired(const QString &, const QString &) {}

} // namespace vantrel
