#include "core/platform/unix/end_tie.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <initializer_list>
#include <pthread.h>
#include <unistd.h>
#ifdef __linux__
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#endif

namespace vantrel {

namespace {

#ifdef __linux__

// Every descriptor from `from` up to `to` (inclusive) closed.
void closeRange(int from, int to)
{
    if (from > to)
        return;
    if (::syscall(SYS_close_range, unsigned(from), unsigned(to), 0u) == 0)
        return;
    const long limit = ::sysconf(_SC_OPEN_MAX);
    for (int fd = from; fd <= to && fd < (limit > 0 ? limit : 65536); ++fd)
        ::close(fd);
}

void endTied(int handle, pid_t pid)
{
    if (handle >= 0)
        ::syscall(SYS_pidfd_send_signal, handle, SIGTERM, nullptr, 0u);
    else
        ::kill(pid, SIGTERM);
}

// The watcher's whole life, in the forked copy of the process that made the tie: it keeps
// only the pipe, the handle and /dev/null for its standard streams. Without a handle (a
// kernel before 5.3) the tied process is asked about once a second.
[[noreturn]] void watch(int pipe, int handle, pid_t pid)
{
    ::setsid(); // a terminal's Ctrl+C or hang-up is for the application, not for its tie
    struct sigaction ignored {};
    ignored.sa_handler = SIG_IGN;
    for (const int sig : {SIGINT, SIGHUP, SIGPIPE})
        ::sigaction(sig, &ignored, nullptr);
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    for (const int sig : {SIGTERM, SIGCHLD, SIGALRM, SIGUSR1, SIGUSR2})
        ::sigaction(sig, &standard, nullptr);
    const int null = ::open("/dev/null", O_RDWR);
    for (int fd = 0; null >= 0 && fd < 3; ++fd)
        if (fd != null)
            ::dup2(null, fd);
    const int low = handle >= 0 && handle < pipe ? handle : pipe;
    const int high = handle > pipe ? handle : pipe;
    closeRange(3, low - 1);
    if (low != high)
        closeRange(low + 1, high - 1);
    closeRange(high + 1, ~0U >> 1);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    bool holds = true;
    char told[64];
    for (;;) {
        pollfd fds[2] = {{pipe, POLLIN, 0}, {handle, POLLIN, 0}};
        const int ready = ::poll(fds, handle >= 0 ? 2 : 1, handle >= 0 ? -1 : 1000);
        if (ready < 0 && errno != EINTR)
            _exit(1);
        if (handle >= 0 ? fds[1].revents != 0 : ::kill(pid, 0) != 0 && errno == ESRCH)
            _exit(0); // the tied process ended
        if (ready <= 0 || fds[0].revents == 0)
            continue;
        const ssize_t got = ::read(pipe, told, sizeof told);
        if (got > 0) {
            holds = told[got - 1] == '1';
        } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
            if (holds)
                endTied(handle, pid);
            _exit(0);
        }
    }
}

#endif

} // namespace

int startEndTie(pid_t pid, bool holds)
{
#ifdef __linux__
    if (pid <= 0)
        return -1;
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return -1;
    const char state = holds ? '1' : '0';
    if (::write(ends[1], &state, 1) != 1) {
        ::close(ends[0]);
        ::close(ends[1]);
        return -1;
    }
    const int handle = int(::syscall(SYS_pidfd_open, pid, 0u)); // -1 on an older kernel
    sigset_t all;
    sigfillset(&all);
    sigset_t previous;
    pthread_sigmask(SIG_SETMASK, &all, &previous); // no handler of ours runs in the watcher
    // Forked twice: the watcher is nobody's child to wait for, and outlives this process.
    const pid_t middle = ::fork();
    if (middle == 0) {
        ::close(ends[1]);
        // _Fork: a copy of a process with threads runs no fork handlers (their locks may
        // be held by threads that are not here).
        if (::_Fork() == 0)
            watch(ends[0], handle, pid);
        _exit(0);
    }
    const int forkError = middle < 0 ? errno : 0;
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    ::close(ends[0]);
    if (handle >= 0)
        ::close(handle);
    if (forkError) {
        ::close(ends[1]);
        return -1;
    }
    int status = 0;
    while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    return ends[1];
#else
    (void)pid;
    (void)holds;
    return -1;
#endif
}

bool setEndTie(int fd, bool holds)
{
    if (fd < 0)
        return false;
    const char state = holds ? '1' : '0';
    ssize_t written = -1;
    // The watcher gone, a write would raise SIGPIPE: MSG_NOSIGNAL is for sockets only.
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    while ((written = ::write(fd, &state, 1)) < 0 && errno == EINTR) {
    }
    const int error = errno;
    if (written < 0 && error == EPIPE) {
        // The signal raised by the write is this thread's, pending: taken now, not later.
        const timespec now{0, 0};
        ::sigtimedwait(&pipeSignal, nullptr, &now);
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return written == 1;
}

} // namespace vantrel
