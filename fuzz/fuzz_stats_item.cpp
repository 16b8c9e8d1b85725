// A core/stats answer read by StatsItem::fromJson (with its "transferring" entries), and
// the same object read as one TransferringItem. What is read and written back by toJson
// reads as the same record.
#include "fuzz/fuzz_support.h"

#include "core/engine/stats_item.h"

using namespace vantrel;

namespace {

template <typename T>
void readAndRoundTrip(const QJsonObject &o, const char *what)
{
    const auto record = fuzz::readExplained(T::fromJson, o, what);
    if (!record)
        return;
    (void)record->toString();
    (void)qHash(*record);
    const QByteArray written = record->toJson().toJson();
    const auto back = fuzz::object(written);
    fuzz::check(bool(back), "toJson writes an object", QString::fromUtf8(written));
    QString againError;
    const auto again = T::fromJson(*back, &againError);
    fuzz::check(again && *again == *record, "a record written back reads the same", QString::fromUtf8(written));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const auto o = fuzz::object(data, size);
    if (!o)
        return 0;
    readAndRoundTrip<StatsItem>(*o, "a refused stats answer names why");
    readAndRoundTrip<TransferringItem>(*o, "a refused transfer names why");
    return 0;
}
