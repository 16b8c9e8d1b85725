#pragma once

#include "gui/explorer/explorer_pane_ops.h"

#include <functional>

class QDropEvent;
class QPoint;

namespace vantrel {

class FileListRows;
class FileListTable;

// Drags from a file list and drops on it. An in-app drag lands on the folder row under
// the pointer's name, else on the listed folder, where the drop test lets it; files from
// the desktop are taken only on the embedded connection and by the shown tab's list, a
// copy unless Ctrl asks for a move. Whether a drag is over the list, and taken, goes to
// `frame`.
class FileListDrops {
public:
    struct Parts {
        FileListRows *rows = nullptr;
        FileListTable *table = nullptr;
        const ExplorerPaneOps *ops = nullptr;
        std::function<bool()> isTabSelected;
        std::function<void(bool over, bool accepted)> frame;
    };

    explicit FileListDrops(Parts parts) : m(std::move(parts)) {}

    // Drags the selection (or the row alone when nothing is selected) from a row's name.
    void startDrag(int row);
    void dragOver(QDropEvent *e, bool entering);
    void drop(QDropEvent *e);

private:
    FileItemPtr targetAt(const QPoint &viewportPos, const FileItemList &dragged) const;
    bool takesDesktopFiles() const;

    Parts m;
};

} // namespace vantrel
