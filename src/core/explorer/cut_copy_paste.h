#pragma once

#include "core/engine/file_item.h"

#include <QList>

namespace vantrel {

// The explorer's clipboard, one per window process (a Services member), shared by every
// panel, list and tree. The static functions reach the current one.
class CutCopyPaste {
public:
    static CutCopyPaste &current();

    static QList<FileItem> &items();
    static bool isCut();

    static void copyItem(const FileItem &item);
    static void cutItem(const FileItem &item);
    static void setItems(const QList<FileItem> &items, bool cut);
    // Empties the clipboard; isCut keeps its value.
    static void clearItems();
    static bool hasItems();

private:
    QList<FileItem> m_items;
    bool m_cut = false;
};

} // namespace vantrel
