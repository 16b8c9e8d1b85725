#include "core/explorer/cut_copy_paste.h"

namespace vantrel {

bool CutCopyPaste::isCut = false;

QList<FileItem> &CutCopyPaste::items()
{
    static QList<FileItem> list;
    return list;
}

void CutCopyPaste::copyItem(const FileItem &item) { setItems({item}, false); }
void CutCopyPaste::cutItem(const FileItem &item) { setItems({item}, true); }

void CutCopyPaste::setItems(const QList<FileItem> &list, bool cut)
{
    items() = list;
    isCut = cut;
}

void CutCopyPaste::clearItems() { items().clear(); }
bool CutCopyPaste::hasItems() { return !items().isEmpty(); }

} // namespace vantrel
