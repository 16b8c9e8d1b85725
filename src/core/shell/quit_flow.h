#pragma once

#include "core/shell/comm_server.h"
#include "core/usage/usage_data_collector.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>

namespace vantrel {

class CommServer;
class UsageDataCollector;

// What the quit needs of the main window, supplied by the view layer.
class QuitFlowHost {
public:
    virtual ~QuitFlowHost() = default;
    // The setting that ends the embedded rclone with the application (absent: true).
    virtual bool killRcloneWithApp() const = 0;
    // Whether rclone jobs run in this window.
    virtual bool jobsRunningHere() const = 0;
    // The confirmation for a quit that cancels or leaves running jobs; true on Proceed.
    virtual QCoro::Task<bool> confirmQuit(bool killRcloneWithApp) = 0;
    // Ends the embedded rclone when asked, destroys the window and ends the process.
    virtual QCoro::Task<> closeAppAndKillRclone(bool killRclone) = 0;
};

// The full quit of the main window, started from the tray's exit entry: finds out
// whether any window runs an rclone job, asks the user when one does, ends the client
// windows, uploads the usage data and ends the application.
class QuitFlow : public QObject {
    Q_OBJECT
public:
    enum class Outcome {
        closed,         // the host was told to end the application
        cancelled,      // the user kept the application running
        alreadyRunning, // a quit was already under way: this request did nothing
    };

    // A client window that stays connected but silent counts as having no job after this.
    static constexpr std::chrono::milliseconds kDefaultAnswerBound{5000};
    // How long the client windows get to read "terminate" and leave.
    static constexpr std::chrono::milliseconds kDefaultTerminateBound{3000};

    QuitFlow(QuitFlowHost *host, CommServer *server, UsageDataCollector *usage, QObject *parent = nullptr);

    void setAnswerBound(std::chrono::milliseconds bound) { m_answerBound = bound; }
    void setTerminateBound(std::chrono::milliseconds bound) { m_terminateBound = bound; }
    bool isRunning() const { return m_running; }

    // `mayAsk` false: the system asks the application to end and no window can show the
    // question: jobs running do not hold the quit up.
    QCoro::Task<Outcome> processMainAppQuit(bool mayAsk = true);

    // Whether any client window answers "yes" to "has_jobs_running", asked one after
    // the other; a failed question is logged and the next window is asked.
    QCoro::Task<bool> anyClientHasJobs();

private:
    QuitFlowHost *m_host;
    QPointer<CommServer> m_server;
    QPointer<UsageDataCollector> m_usage;
    std::chrono::milliseconds m_answerBound = kDefaultAnswerBound;
    std::chrono::milliseconds m_terminateBound = kDefaultTerminateBound;
    bool m_running = false;
};

} // namespace vantrel
