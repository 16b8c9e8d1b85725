// options/get read by MountOptions::fromJson, and the texts the mount dialog makes from
// durations and sizes.
#include "fuzz/fuzz_support.h"

#include "core/remotes/mount_options.h"

using namespace vantrel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Text such as 90s goes to the two text readers; empty input falls through and ends as no
    // object.
    if (size > 0 && data[0] != '{') {
        const QString t = fuzz::text(data, size);
        (void)minutesFromNanosecondsText(t);
        (void)sizeFromBytesText(t);
        return 0;
    }
    const auto o = fuzz::object(data, size);
    if (!o)
        return 0;
    const auto options = MountOptions::fromJson(*o);
    if (options) {
        const MountOptions copy = options->copy();
        // An empty cacheMode passes only if vfs.CacheMode was itself a string; a missing or
        // numeric one must give a name.
        fuzz::check(!copy.vfs.cacheMode.isEmpty() || o->value(QLatin1String("vfs"))[QLatin1String("CacheMode")].isString(),
                    "a cache mode that is no name reads as one");
        (void)minutesFromNanosecondsText(copy.vfs.dirCacheTimeText);
        (void)sizeFromBytesText(copy.vfs.cacheMaxSizeText);
    }
    // Also runs when fromJson gave no options, so cacheModeName can meet numbers, arrays and null.
    for (const QJsonValue &v : *o)
        (void)cacheModeName(v);
    return 0;
}
