#pragma once

// Starting a detached child process with plain system calls and no Qt: the platform's
// process control uses it, and so does the starter that launches the embedded daemon
// before the application's libraries are loaded.

#include <sys/types.h>

namespace vantrel {

// Starts argv[0] (a path) with `envp` in its own session, /dev/null for its standard
// streams and no descriptor of ours but the three; it keeps running when this process
// ends (end_tie.h ties it to our end). `folder` may be null. With `errorFile` its standard error goes
// to that file, made anew, readable by the user alone. Answers 0 and the child's pid, or
// the error number (an exec that failed included).
int startChild(char *const argv[], char *const envp[], const char *folder, pid_t *pid,
               const char *errorFile = nullptr);

} // namespace vantrel
