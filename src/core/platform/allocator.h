#pragma once

namespace vantrel {

// Keeps freed memory of large answers for reuse instead of handing it back to the system
// at once: a 100,000-entry listing is a 20 MB answer and about 50 MB of items, and
// faulting that much fresh memory in again costs more than reading it. No effect where
// the C library has no such settings.
void tuneAllocatorForLargeAnswers();

} // namespace vantrel
