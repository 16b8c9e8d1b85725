#include "platform/allocator.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace vantrel {

void tuneAllocatorForLargeAnswers()
{
#if defined(__GLIBC__)
    // Blocks up to 32 MB come from the heap (and are reused) rather than from mmap, and
    // up to 128 MB of free heap is kept before it is trimmed.
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 128 * 1024 * 1024);
#endif
}

} // namespace vantrel
