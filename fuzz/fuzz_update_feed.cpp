// An update feed (RSS with version attributes or elements) read by parseUpdateFeed.
#include "fuzz/fuzz_support.h"

#include "core/shell/updater.h"

using namespace vantrel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const UpdateCheckResult r = parseUpdateFeed(fuzz::bytes(data, size), QStringLiteral("1.2.3"));
    fuzz::check(r.checked != !r.error.isEmpty(), "a feed is read or names why not", r.error);
    fuzz::check(!r.updateAvailable || !r.latestVersion.isEmpty(), "an update names its version");
    return 0;
}
