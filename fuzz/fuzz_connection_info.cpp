// A connection text of the preference file read by ConnectionInfo::fromJson: a record
// or an error, and a record written back reads as the same record without its password.
#include "fuzz/fuzz_support.h"

#include "core/engine/connection_info.h"

using namespace vantrel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const auto o = fuzz::object(data, size);
    if (!o)
        return 0;
    auto info = fuzz::readExplained(ConnectionInfo::fromJson, *o, "a refused connection text names why");
    if (!info)
        return 0;
    (void)qHash(*info);
    const QByteArray written = info->toJson().toJson();
    const auto back = fuzz::object(written);
    fuzz::check(bool(back), "toJson writes an object", QString::fromUtf8(written));
    fuzz::check(back->value(QLatin1String("password")).toString().isEmpty(), "no password is written");
    const auto again = ConnectionInfo::fromJson(*back);
    ConnectionInfo expected = *info;
    expected.setPassword(QString());
    fuzz::check(again && *again == expected, "a connection written back reads the same", QString::fromUtf8(written));
    return 0;
}
