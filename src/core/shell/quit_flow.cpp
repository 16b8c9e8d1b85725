/*
 * Carries out a quit as one coroutine in a fixed order: look for running jobs, ask the user, send
 * the client windows away, upload usage data, then let the host end the application. The flow can
 * be destroyed during a wait, so a QPointer to it is tested before members are used again.
 */
#include "core/shell/quit_flow.h"

#include "core/common/app_log.h"
#include "core/shell/comm_server.h"
#include "core/usage/usage_data_collector.h"

namespace vantrel {

QuitFlow::QuitFlow(QuitFlowHost *host, CommServer *server, UsageDataCollector *usage, QObject *parent)
    : QObject(parent), m_host(host), m_server(server), m_usage(usage)
{
}

QCoro::Task<bool> QuitFlow::anyClientHasJobs()
{
    if (!m_server)
        co_return false;
    QPointer<QuitFlow> self(this);
    const QList<int> clients = m_server->getClients();
    for (int id : clients) {
        if (!self || !m_server)
            co_return false;
        // Questions run in sequence, so silent windows add up: three at 5000 ms each take about 15
        // seconds. Their "unknown" is not "yes" and does not count as a job.
        const CommResponse r = co_await m_server->sendMessageAndReceiveResponse(id, m_answerBound);
        if (!self)
            co_return false;
        if (!r.ok) {
            appLogError(r.error);
            continue;
        }
        if (r.answer == QLatin1String("yes"))
            co_return true;
    }
    co_return false;
}

QCoro::Task<QuitFlow::Outcome> QuitFlow::processMainAppQuit(bool mayAsk)
{
    if (m_running) {
        appLogDebug(QStringLiteral("A quit is already under way"));
        co_return Outcome::alreadyRunning;
    }
    m_running = true;
    QPointer<QuitFlow> self(this);
    // Clears m_running at every co_return, so a cancelled quit can be started again; the QPointer
    // covers a flow destroyed meanwhile.
    struct Reset {
        QPointer<QuitFlow> flow;
        ~Reset()
        {
            if (flow)
                flow->m_running = false;
        }
    } reset{self};

    if (m_usage)
        co_await m_usage->logEvent(QStringLiteral("process_main_app_quit"));
    if (!self)
        co_return Outcome::cancelled;

    // Read once, so the question put to the user and the final step use the same value.
    const bool kill = m_host->killRcloneWithApp();
    bool jobsRunning = m_host->jobsRunningHere();
    appLogDebug(QStringLiteral("jobsRunning = %1").arg(jobsRunning ? QStringLiteral("true") : QStringLiteral("false")));
    if (!jobsRunning && mayAsk) // nobody is asked: the client windows' answers change nothing
        jobsRunning = co_await anyClientHasJobs();
    if (!self)
        co_return Outcome::cancelled;

    // The user is asked before anything is uploaded: an upload that retries must not
    // keep the question waiting.
    if (jobsRunning && !mayAsk)
        appLogInfo(QStringLiteral("Ending on the system's request while jobs run"));
    if (jobsRunning && mayAsk) {
        const bool proceed = co_await m_host->confirmQuit(kill);
        // Cancelling here leaves the client windows untouched, as "terminate" has not been sent
        // yet.
        if (!self || !proceed)
            co_return Outcome::cancelled;
    }

    // "terminate" must leave the buffers before this process ends, or the client
    // windows never hear it.
    if (m_server) {
        m_server->broadcastMessage(QStringLiteral("terminate"));
        const bool allLeft = co_await m_server->flushAndWaitForClientsToLeave(m_terminateBound);
        if (!self)
            co_return Outcome::cancelled;
        if (!allLeft)
            appLogWarning(QStringLiteral("Not every client window left before the quit"));
    }

    if (m_usage)
        co_await m_usage->sendDataOnClose();
    if (!self)
        co_return Outcome::cancelled;

    co_await m_host->closeAppAndKillRclone(kill);
    co_return Outcome::closed;
}

} // namespace vantrel
