#pragma once

// The tie that ends a process when this one ends, however this one ends (killed or
// crashed too), and that can be loosened and made again while both run. Plain system
// calls and no Qt: the platform's process control uses it, and so does the starter,
// whose daemon stays tied until the application takes it over.
//
// A small watcher process holds the read end of a pipe whose write end only this process
// holds, and a handle of the tied process. When the pipe closes (this process is gone, or
// let go of the tie's descriptor) while the tie holds, it sends the tied process SIGTERM.
// The watcher ends once it has acted, or when the tied process ends. Linux only.

#include <sys/types.h>

namespace vantrel {

// Starts the watcher of `pid`, the tie holding or not. Answers the write end of its pipe
// (close-on-exec), or -1 when no watcher could be started (and elsewhere than Linux).
// Closing the descriptor is what this process's end does: the tied process then ends if
// the tie holds. Only async-signal-safe calls run between its fork and the watch.
int startEndTie(pid_t pid, bool holds);

// Makes the tie hold or loosens it. False when the watcher is no longer there (the tied
// process ended, or its watcher acted).
bool setEndTie(int fd, bool holds);

} // namespace vantrel
