#pragma once

#include "core/engine/file_item.h"

namespace vantrel {

// The explorer's clipboard, one per window process (a Services member), shared by every
// panel, list and tree. The static functions reach the current one. It holds the items
// themselves (the same objects as the lists and trees show) in a list of its own: a
// later change of a view's selection leaves it as it was.
class CutCopyPaste {
public:
    static CutCopyPaste &current();

    static const FileItemList &items();
    static bool isCut();

    static void copyItem(const FileItemPtr &item);
    static void cutItem(const FileItemPtr &item);
    static void setItems(const FileItemList &items, bool cut);
    // Empties the clipboard; isCut keeps its value.
    static void clearItems();
    static bool hasItems();
    // Writes the path of every item to the app log (debug), one line each.
    static void toStringItems();

private:
    FileItemList m_items;
    bool m_cut = false;
};

} // namespace vantrel
