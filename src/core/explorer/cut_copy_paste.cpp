#include "core/explorer/cut_copy_paste.h"

#include "core/common/service_slot.h"

namespace vantrel {

CutCopyPaste &CutCopyPaste::current() { return ServiceSlot<CutCopyPaste>::current(); }

QList<FileItem> &CutCopyPaste::items() { return current().m_items; }
bool CutCopyPaste::isCut() { return current().m_cut; }

void CutCopyPaste::copyItem(const FileItem &item) { setItems({item}, false); }
void CutCopyPaste::cutItem(const FileItem &item) { setItems({item}, true); }

void CutCopyPaste::setItems(const QList<FileItem> &list, bool cut)
{
    current().m_items = list;
    current().m_cut = cut;
}

void CutCopyPaste::clearItems() { items().clear(); }
bool CutCopyPaste::hasItems() { return !items().isEmpty(); }

} // namespace vantrel
