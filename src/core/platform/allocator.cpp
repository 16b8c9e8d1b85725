#include "core/platform/allocator.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace vantrel {

void tuneAllocatorForLargeAnswers()
{
#if defined(__GLIBC__)
    // Blocks up to 32 MB come from the heap (and are reused) rather than from mmap, and
    // up to 128 MB of free heap is kept before it is trimmed. The pad keeps the heaps of
    // other threads' arenas (answers are received and read on worker threads) from being
    // given back piece by piece: freeing a listing's items on the GUI thread would
    // otherwise end in madvise calls that hold it for tens of milliseconds.
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 128 * 1024 * 1024);
    mallopt(M_TOP_PAD, 64 * 1024 * 1024);
#endif
}

} // namespace vantrel
