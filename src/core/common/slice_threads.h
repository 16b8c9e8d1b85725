#pragma once

class QThreadPool;

namespace vantrel {

// The threads that run the slices of one large piece of work (reading a listing's
// entries, sorting a file list). The work that cuts itself into slices often runs on the
// global pool itself and waits there for its slices: were they queued on that pool too,
// two such waits could hold every one of its threads (two cores are enough) and neither
// would ever end. Slices never wait for anything, so this pool always drains.
QThreadPool &sliceThreads();

} // namespace vantrel
