#include "core/platform/unix/child_start.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/close_range.h>
#include <sys/prctl.h>
#endif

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

// As spawn, and the kernel sends the child SIGTERM when the thread that forked it ends
// (on Linux; elsewhere it is spawned as any other). posix_spawn cannot ask for that, so
// this forks: the child runs only async-signal-safe calls up to its exec, and tells an
// exec that failed through a pipe that the exec closes.
int forkTiedToUs(char *const argv[], char *const envp[], const char *folder, pid_t *pid, const char *errorFile)
{
#ifdef __linux__
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        return errno;
    const pid_t parent = ::getpid();
    sigset_t all;
    sigfillset(&all);
    sigset_t previous;
    pthread_sigmask(SIG_SETMASK, &all, &previous); // no handler of ours runs in the child
    const pid_t child = ::fork();
    if (child == 0) {
        struct sigaction standard {};
        standard.sa_handler = SIG_DFL;
        for (int sig = 1; sig < NSIG; ++sig)
            ::sigaction(sig, &standard, nullptr);
        ::setsid();
        int error = 0;
        if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0)
            error = errno;
        else if (::getppid() != parent)
            _exit(0); // we ended before the tie was made: nothing to start for
        if (!error && folder && ::chdir(folder) != 0)
            error = errno;
        if (!error) {
            const int null = ::open("/dev/null", O_RDWR);
            if (null < 0)
                error = errno;
            for (int fd = 0; !error && fd < 3; ++fd)
                if (::dup2(null, fd) < 0)
                    error = errno;
        }
        if (!error && errorFile) {
            const int errors = ::open(errorFile, kErrorFileFlags, kErrorFileMode);
            if (errors < 0 || ::dup2(errors, 2) < 0)
                error = errno;
        }
        if (!error) {
            ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC); // the report pipe stays open until the exec
            sigset_t none;
            sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            ::execve(argv[0], argv, envp);
            error = errno;
        }
        [[maybe_unused]] const ssize_t told = ::write(report[1], &error, sizeof error);
        _exit(127);
    }
    const int forkError = child < 0 ? errno : 0;
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    ::close(report[1]);
    if (forkError) {
        ::close(report[0]);
        return forkError;
    }
    int error = 0;
    ssize_t got = -1;
    while ((got = ::read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
    }
    ::close(report[0]);
    if (got == ssize_t(sizeof error) && error != 0) {
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        return error;
    }
    *pid = child;
    return 0;
#else
    return spawn(argv, envp, folder, pid, errorFile);
#endif
}

} // namespace

int startChild(char *const argv[], char *const envp[], const char *folder, bool tied, pid_t *pid,
               const char *errorFile)
{
    return tied ? forkTiedToUs(argv, envp, folder, pid, errorFile) : spawn(argv, envp, folder, pid, errorFile);
}

} // namespace vantrel
