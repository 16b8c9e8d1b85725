/*
 * Starts drags from the file list and takes drops onto it, telling two kinds apart by their data.
 * Items dragged inside the app come first and may land on a folder row or on the listed folder, as
 * targetAt decides; local files from the desktop go to the listed folder. dragOver shows the frame
 * and answers the drag, and drop decides afresh before it hands the items to onDrop.
 */
#include "gui/explorer/file_list_drops.h"

#include "core/explorer/drag_target.h"
#include "core/explorer/file_list_rows.h"
#include "core/jobs/file_operation.h"
#include "core/shell/key_state.h"
#include "gui/explorer/drag_feedback.h"
#include "gui/explorer/explorer_file_actions.h"
#include "gui/explorer/file_item_mime.h"
#include "gui/explorer/file_list_model.h"
#include "gui/explorer/file_list_table.h"

#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

namespace vantrel {

namespace {

// Local file paths of a drop from the desktop; empty when it carries anything else.
QStringList desktopPaths(const QMimeData *mime)
{
    QStringList out;
    if (!mime || !mime->hasUrls())
        return out;
    // A mixed drop keeps its local files and skips the other URLs.
    for (const QUrl &u : mime->urls())
        if (u.isLocalFile())
            out << u.toLocalFile();
    return out;
}

} // namespace

void FileListDrops::startDrag(int row)
{
    const FileItemPtr item = m.rows->rowAt(row);
    if (!item || isParentRow(item))
        return;
    // With a selection, the drag carries the whole of it; otherwise it carries just this row.
    const FileItemList dragged = m.rows->selection().isEmpty() ? FileItemList{item} : m.rows->selection();
    runExplorerDrag(m.table->viewport(), dragged, item, m.rows->folder());
}

// Null means that neither place accepts the items. Over a column other than the name, the listed
// folder is the one asked.
FileItemPtr FileListDrops::targetAt(const QPoint &pos, const FileItemList &dragged) const
{
    // The row's folder under the name takes the drop first, then the listed folder.
    const QModelIndex idx = m.table->indexAt(pos);
    if (idx.isValid() && idx.column() == FileListModel::name) {
        const FileItemPtr row = m.rows->rowAt(idx.row());
        if (row && !isParentRow(row) && checkDropAcceptance(dragged, row))
            return row;
    }
    const FileItemPtr listed = m.rows->folder();
    return checkDropAcceptance(dragged, listed) ? listed : nullptr;
}

// Without an isTabSelected callback, the tab counts as selected.
bool FileListDrops::takesDesktopFiles() const
{
    return FileOperation::localTransfersAvailable() && (!m.isTabSelected || m.isTabSelected());
}

void FileListDrops::dragOver(QDropEvent *e, bool entering)
{
    const FileItemList dragged = fileItemsFromMime(e->mimeData());
    if (!dragged.isEmpty()) {
        const FileItemPtr target = targetAt(e->position().toPoint(), dragged);
        const bool accepts = bool(target);
        // Repeated on each move, as acceptance can change from row to row. A desktop drag has one
        // target, so its frame is set on entry alone.
        m.frame(true, accepts);
        dragTargetProvider().setTarget(target);
        if (accepts)
            e->acceptProposedAction();
        else
            e->ignore();
        return;
    }
    if (desktopPaths(e->mimeData()).isEmpty() || !takesDesktopFiles()) {
        e->ignore();
        return;
    }
    if (entering)
        m.frame(true, true);
    e->setDropAction(Qt::CopyAction);
    e->accept();
}

void FileListDrops::drop(QDropEvent *e)
{
    const FileItemList dragged = fileItemsFromMime(e->mimeData());
    if (!dragged.isEmpty()) {
        const FileItemPtr target = targetAt(e->position().toPoint(), dragged);
        // Cleared before the target is checked, so a refused drop leaves no highlight behind.
        m.frame(false, false);
        dragTargetProvider().clear();
        if (!target) {
            e->ignore();
            return;
        }
        e->acceptProposedAction();
        if (m.ops->onDrop)
            m.ops->onDrop(dragged, target, isCtrlKeyDown(), false, false);
        return;
    }
    m.frame(false, false);
    const QStringList paths = desktopPaths(e->mimeData());
    if (paths.isEmpty() || !takesDesktopFiles()) {
        e->ignore();
        return;
    }
    // The source is told of a copy even when Ctrl asks for a move, so that it does not remove the
    // originals itself.
    e->setDropAction(Qt::CopyAction);
    e->accept();
    const FileItemList items = desktopDropItems(paths);
    if (items.isEmpty() || !m.ops->onDrop)
        return;
    // A drop from outside the app copies; Ctrl asks for a move. Handed on as a paste so
    // that the same-remote rule of in-app drops does not turn it into a move.
    const bool move = isCtrlKeyDown() || (e->modifiers() & Qt::ControlModifier);
    // The target is the listed folder, even when the pointer is over a folder row.
    m.ops->onDrop(items, m.rows->folder(), false, move, true);
}

} // namespace vantrel
