// The signals that ask this process to end, carried to the event loop through a pipe:
// the handler only writes the signal's number, which is safe at any moment.
#include "core/platform/end_requests.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace vantrel {

namespace {

int g_pipe[2] = {-1, -1};
bool g_notifierMade = false;

void onSignal(int sig)
{
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(sig);
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &byte, 1);
    errno = saved;
}

void setHandler(int sig, void (*handler)(int))
{
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(sig, &action, nullptr);
}

} // namespace

QList<int> EndRequests::watchedSignals() { return {SIGTERM, SIGINT, SIGHUP}; }

void EndRequests::catchFromNow()
{
    if (g_pipe[0] >= 0)
        return;
    sigset_t held;
    sigemptyset(&held);
    for (int sig : watchedSignals())
        sigaddset(&held, sig);
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) == 0)
        for (int sig : watchedSignals())
            setHandler(sig, onSignal);
    // The starter holds these back while it launches the daemon (an exec keeps them held,
    // and pending): from here they reach the handler (or, without a pipe, end the process
    // as they would have), what came meanwhile at once.
    ::pthread_sigmask(SIG_UNBLOCK, &held, nullptr);
}

EndRequests::EndRequests(QObject *parent) : QObject(parent)
{
    if (g_notifierMade)
        return; // one watcher per process
    catchFromNow();
    if (g_pipe[0] < 0)
        return;
    g_notifierMade = true;
    // What came before is still in the pipe, and told at once.
    m_notifier = std::make_unique<QSocketNotifier>(g_pipe[0], QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &EndRequests::readPending);
}

EndRequests::~EndRequests()
{
    if (!m_notifier)
        return;
    for (int sig : watchedSignals())
        setHandler(sig, SIG_DFL);
    m_notifier.reset();
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
    g_notifierMade = false;
}

void EndRequests::readPending()
{
    unsigned char bytes[16];
    ssize_t got = 0;
    while ((got = ::read(g_pipe[0], bytes, sizeof bytes)) > 0)
        for (ssize_t i = 0; i < got; ++i)
            Q_EMIT endRequested(bytes[i]);
}

} // namespace vantrel
