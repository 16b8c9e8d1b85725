// An operations/list entry read by FileItem::fromJson: any object gives an item or an
// error, and an item written back by toJson reads as the same item.
#include "fuzz/fuzz_support.h"

#include "core/engine/file_item.h"

using namespace vantrel;

namespace {

bool sameFields(const FileItem &a, const FileItem &b)
{
    return a.ID == b.ID && a.IsDir == b.IsDir && a.MimeType == b.MimeType && a.ModTime == b.ModTime
        && a.Name == b.Name && a.Path == b.Path && a.Size == b.Size && a.Remote == b.Remote && a.Dirty == b.Dirty
        && a.DisplayName == b.DisplayName && bool(a.Parent) == bool(b.Parent);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const auto o = fuzz::object(data, size);
    if (!o)
        return 0;
    const FileItemPtr item = fuzz::readExplained(FileItem::fromJson, *o, "a refused entry names why");
    if (!item)
        return 0;
    (void)item->toString();
    const auto again = fuzz::object(item->toJson().toJson());
    fuzz::check(bool(again), "toJson writes an object");
    QString againError;
    const FileItemPtr reread = FileItem::fromJson(*again, &againError);
    fuzz::check(reread && sameFields(*item, *reread), "an item written back reads the same", againError);
    return 0;
}
