// An operations/about answer read as DiskUsage (a local root) and as RemoteAbout (a
// remote's card).
#include "fuzz/fuzz_support.h"

#include "core/engine/disk_usage.h"
#include "core/engine/fetch_remote_list.h"

using namespace vantrel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const auto o = fuzz::object(data, size);
    if (!o)
        return 0;
    if (const auto usage = fuzz::readExplained(DiskUsage::fromJson, *o, "a refused usage answer names why"))
        (void)qHash(*usage);
    (void)fuzz::readExplained(RemoteAbout::fromJson, *o, "a refused about answer names why");
    return 0;
}
