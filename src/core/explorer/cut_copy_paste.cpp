/*
 * Keeps the file items picked for copying or cutting, with one flag telling which. copyItem and
 * cutItem go through setItems, which replaces list and flag together.
 */
#include "core/explorer/cut_copy_paste.h"

#include "core/common/app_log.h"
#include "core/common/service_slot.h"

namespace vantrel {

CutCopyPaste &CutCopyPaste::current() { return ServiceSlot<CutCopyPaste>::current(); }

const FileItemList &CutCopyPaste::items() { return current().m_items; }
bool CutCopyPaste::isCut() { return current().m_cut; }

void CutCopyPaste::copyItem(const FileItemPtr &item) { setItems({item}, false); }
void CutCopyPaste::cutItem(const FileItemPtr &item) { setItems({item}, true); }

void CutCopyPaste::setItems(const FileItemList &list, bool cut)
{
    // Null entries are left out, so toStringItems can dereference without a check. Building aside
    // also lets a caller pass items() itself.
    FileItemList kept;
    kept.reserve(list.size());
    for (const FileItemPtr &item : list)
        if (item)
            kept.append(item);
    current().m_items = std::move(kept);
    current().m_cut = cut;
}

void CutCopyPaste::clearItems() { current().m_items.clear(); }
bool CutCopyPaste::hasItems() { return !items().isEmpty(); }

void CutCopyPaste::toStringItems()
{
    for (const FileItemPtr &item : items())
        appLogDebug(item->Path);
}

} // namespace vantrel
