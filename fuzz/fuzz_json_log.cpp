// rclone's JSON log (objects with other lines between them) split by extractJsonStrings
// and read by extractJsonObjects; the dry run's result and its lines from the same text.
#include "fuzz/fuzz_support.h"

#include "core/common/json_strings.h"

using namespace vantrel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString log = fuzz::text(data, size);
    const QStringList texts = extractJsonStrings(log);
    qsizetype total = 0;
    qsizetype nonBlank = 0;
    for (const QString &t : texts) {
        fuzz::check(t.startsWith(QLatin1Char('{')) && t.endsWith(QLatin1Char('}')), "an object text is braced", t);
        fuzz::check(log.contains(t), "an object text is part of the log");
        total += t.size();
        if (!t.trimmed().isEmpty())
            ++nonBlank;
    }
    fuzz::check(total <= log.size(), "the object texts do not overlap");
    const auto objects = extractJsonObjects(log);
    fuzz::check(objects.size() == nonBlank, "one entry per object text");
    return 0;
}
