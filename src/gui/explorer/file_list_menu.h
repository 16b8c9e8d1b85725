#pragma once

#include "gui/explorer/explorer_pane_ops.h"

#include <functional>

class QMenu;
class QWidget;

namespace vantrel {

// What a file list's context menu is built from: the entry right-clicked (null for the
// background), the list's selection, what the entries act on, the listed folder and the
// pane's operations.
struct FileListMenuRequest {
    FileItemPtr row;
    FileItemList selection;
    FileItemList targets;       // what download, cut, copy and delete take
    FileItemPtr listed;
    bool localRoot = false;     // the listed folder lies on a local root
    QWidget *view = nullptr;    // the menu's parent; dialogs open over its window
    ExplorerPaneOps ops;
    std::function<void()> reload;         // when the pane hands no reload
    std::function<void()> afterPaste;     // the list clears its selection
};

// The menu for the request's situation, each entry tagged with its MenuAction's text;
// deleted when closed, not shown.
QMenu *buildFileListMenu(const FileListMenuRequest &request);

} // namespace vantrel
