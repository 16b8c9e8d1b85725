// rclone's self-update of the executable beside the application.
#include "core/engine/embedded_rclone_manager.h"

#include "core/common/app_log.h"
#include "core/engine/connection_controller.h"

#include <QCoroProcess>
#include <QCoroTimer>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>

#include <chrono>
#include <memory>

using namespace std::chrono_literals;

namespace vantrel {

// Only kills the process. The waiting runSelfUpdate then sees an abnormal exit and returns -2, and
// selfUpdate still goes on to start the daemon again.
void EmbeddedRcloneManager::cancelSelfUpdate()
{
    if (m_updateProcess && m_updateProcess->state() != QProcess::NotRunning) {
        appLogInfo(QStringLiteral("rclone selfupdate cancelled"));
        m_updateProcess->kill();
    }
}

// Returns 0 on success and -2 for a failed start, a timeout, a kill or a non-zero exit code.
QCoro::Task<int> EmbeddedRcloneManager::runSelfUpdate(QString executable)
{
    QPointer<EmbeddedRcloneManager> self(this);
    // rclone replaces its own file: run it directly when we may write there, else
    // through the system's elevation helper.
    const QFileInfo info(executable);
    QString program = executable;
    QStringList args{QStringLiteral("selfupdate")};
    // Both the file and its folder must be writable, as replacing a file also changes the folder.
    // Otherwise the command becomes "pkexec <executable> selfupdate".
    if (!(info.isWritable() && QFileInfo(info.absolutePath()).isWritable())) {
        args.prepend(executable);
        program = QStringLiteral("pkexec");
    }
    auto process = std::make_unique<QProcess>();
    process->setStandardInputFile(QProcess::nullDevice());
    // Lets cancelSelfUpdate reach the process, which this coroutine owns and destroys when it
    // returns.
    m_updateProcess = process.get();
    co_await qCoro(process.get()).start(program, args);
    if (process->state() == QProcess::NotRunning && process->error() == QProcess::FailedToStart) {
        appLogError(QStringLiteral("Failed to run rclone selfupdate: ") + process->errorString());
        co_return -2;
    }
    // Bounded: an elevation prompt left open would hold the update for ever.
    const bool finished = co_await qCoro(process.get()).waitForFinished(m_selfUpdateLimit);
    if (!finished && process->state() != QProcess::NotRunning) {
        appLogError(QStringLiteral("rclone selfupdate did not finish in time: ended"));
        // The short wait lets the killed process end without blocking, since destroying a running
        // QProcess waits for it.
        process->kill();
        co_await qCoro(process.get()).waitForFinished(5s);
        co_return -2;
    }
    if (!self)
        co_return -2;
    if (process->exitStatus() != QProcess::NormalExit || process->exitCode() != 0) {
        appLogError(QStringLiteral("rclone selfupdate failed, exit code %1: %2")
                        .arg(process->exitCode())
                        .arg(QString::fromUtf8(process->readAllStandardError()).trimmed()));
        co_return -2;
    }
    co_return 0;
}

// Ends the daemon, updates the executable and starts the daemon again. Returns runSelfUpdate's
// code, -1 without an executable path, -2 in a follower, and -3 if the manager is gone or the
// restart fails.
QCoro::Task<int> EmbeddedRcloneManager::selfUpdate()
{
    QPointer<EmbeddedRcloneManager> self(this);
    if (m_follower) {
        // The daemon in use is the main window's: only its process may end it.
        appLogError(QStringLiteral("rclone is updated from the main window"));
        co_return -2;
    }
    unwatch();
    // Held from the kill to the restart, so no other holder of this lock can start a daemon while
    // the file is being replaced. The manager may be destroyed during any wait, hence the check of
    // self before members are used again.
    AsyncMutex::Guard turn = co_await m_startLock.lock();
    if (!self)
        co_return -3;
    if (m_port != -1) {
        co_await killNow();
        co_await QCoro::sleepFor(1s);
        if (!self)
            co_return -3;
    }
    const QString executable = getRcloneExecutablePath();
    if (executable.isEmpty()) {
        appLogError(QStringLiteral("Rclone executable path is empty"));
        co_return -1;
    }
    // A failed update does not return here: the daemon was ended and must come back, and the code
    // is reported at the end.
    const int code = co_await runSelfUpdate(executable);
    if (!self)
        co_return -3;
    // Read before the start, so that it tells the state the daemon was in until now.
    const bool wasLost = m_lost;
    const bool started = co_await startNow();
    if (!self)
        co_return -3;
    if (!started) {
        appLogError(QStringLiteral("Failed to start rclone after self update"));
        co_return -3;
    }
    co_await bringInternalConnectionToDaemon();
    // Released before the signal and the connection update, so that what they run need not wait
    // for this turn.
    turn.unlock();
    if (wasLost)
        Q_EMIT daemonRestored();
    if (auto *connections = ConnectionController::tryInstance())
        co_await connections->updateInternalConnectionInfo();
    co_return code;
}

} // namespace vantrel
