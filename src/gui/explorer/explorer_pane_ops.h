#pragma once

#include "core/engine/file_item.h"

#include <functional>

class QWidget;

namespace vantrel {

// What a pane hands its file list and folder tree: going into a folder, reloading one,
// and the file actions. `ctx` is the calling view (dialogs open over its window).
struct ExplorerPaneOps {
    std::function<void(const FileItemPtr &folder)> onFolderSelected;
    std::function<void(QWidget *ctx, const FileItemPtr &folder)> onReload;
    std::function<void(const FileItemList &items, const FileItemPtr &target, bool ctrlHeld, bool isCut,
                       bool isKeyPaste)>
        onDrop;
    std::function<void(QWidget *ctx, const FileItemPtr &target)> onPaste;
    std::function<void(QWidget *ctx, const FileItemPtr &parent)> onCreateDirectory;
    std::function<void(QWidget *ctx, const FileItemPtr &item)> onRename;
    std::function<void(QWidget *ctx, const FileItemList &items)> onDelete;
    // Downloads entries into a local folder, uploads files the user picks into a folder,
    // shows an entry of a local root in the desktop's file manager.
    std::function<void(QWidget *ctx, const FileItemList &items)> onDownload;
    std::function<void(QWidget *ctx, const FileItemPtr &folder)> onUpload;
    std::function<void(const FileItemPtr &item)> onOpenInFileManager;
    // Files dropped from the desktop's file manager (desktopItemsFromMime): a copy unless
    // Ctrl asks for a move, whatever the target's remote.
    std::function<void(const FileItemList &items, const FileItemPtr &target, bool ctrlHeld)> onDesktopDrop;
};

} // namespace vantrel
