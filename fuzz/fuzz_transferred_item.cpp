// A core/transferred entry read by TransferredItem::fromJson, its transfer time, and the
// RFC 3339 reader on its time texts.
#include "fuzz/fuzz_support.h"

#include "core/engine/transferred_item.h"

using namespace vantrel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Plain text: the time reader alone.
    if (size > 0 && data[0] != '{') {
        (void)parseRfc3339Micros(fuzz::text(data, size));
        return 0;
    }
    const auto o = fuzz::object(data, size);
    if (!o)
        return 0;
    const auto item = fuzz::readExplained(TransferredItem::fromJson, *o, "a refused entry names why");
    if (!item)
        return 0;
    (void)item->toString();
    (void)qHash(*item);
    const QString time = item->getTransferTime();
    fuzz::check(time.isEmpty() || time.count(QLatin1Char(':')) == 2, "a transfer time is HH:MM:SS", time);
    const QByteArray written = item->toJson().toJson();
    const auto back = fuzz::object(written);
    fuzz::check(back && TransferredItem::fromJson(*back) == item, "an entry written back reads the same",
                QString::fromUtf8(written));
    return 0;
}
