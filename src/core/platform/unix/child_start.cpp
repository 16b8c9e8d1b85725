#include "core/platform/unix/child_start.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

namespace vantrel {

namespace {

// posix_spawn makes the child without copying this process, which a GUI process with
// many threads and a large heap pays tens of milliseconds for at each fork. The child
// gets its own session and /dev/null for its standard streams, and keeps running when
// this process ends. Answers 0 or the error number.
constexpr int kErrorFileFlags = O_WRONLY | O_CREAT | O_TRUNC | O_APPEND;
constexpr mode_t kErrorFileMode = 0600;

int spawn(char *const argv[], char *const envp[], const char *folder, pid_t *pid, const char *errorFile)
{
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
    if (errorFile)
        posix_spawn_file_actions_addopen(&files, 2, errorFile, kErrorFileFlags, kErrorFileMode);
    else
        posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
    if (folder)
        posix_spawn_file_actions_addchdir_np(&files, folder);
    posix_spawn_file_actions_addclosefrom_np(&files, 3);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    const int failed = ::posix_spawn(pid, argv[0], &files, &attributes, argv, envp);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&files);
    return failed;
}

} // namespace

int startChild(char *const argv[], char *const envp[], const char *folder, pid_t *pid, const char *errorFile)
{
    return spawn(argv, envp, folder, pid, errorFile);
}

} // namespace vantrel
