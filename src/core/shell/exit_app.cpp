/*
 * Ends the process through the event loop where one can run, and carries an early exit over to it.
 * Before the loop runs, exitApp() stores the code, and runMainLoop() queues an exit that exec()
 * handles first thing.
 */
#include "core/shell/exit_app.h"

#include "core/common/app_log.h"
#include "core/usage/usage_data_collector.h"

#include <QCoreApplication>
#include <QThread>

#include <cstdlib>
#include <optional>

namespace vantrel {

namespace {

// Written and read on the GUI thread only.
bool g_mainLoopRuns = false;
std::optional<int> g_endBeforeTheLoop;

} // namespace

void exitApp(int code)
{
    Global::removeTempFolder();
    auto *app = QCoreApplication::instance();
    const bool guiThread = app && QThread::currentThread() == app->thread();
    if (guiThread) // the recorder lives on the GUI thread
        UsageDataCollector::instance().logEvent(QStringLiteral("exit_app"));
    if (guiThread && QCoreApplication::eventDispatcher()) {
        // The first early code wins: exitApp(2) and then exitApp(0) during start-up still end with
        // 2.
        if (!g_mainLoopRuns && !g_endBeforeTheLoop)
            g_endBeforeTheLoop = code;
        QCoreApplication::exit(code);
        return;
    }
    // Reached from another thread, or when there is no application or event dispatcher.
    std::exit(code);
}

int runMainLoop()
{
    if (const std::optional<int> code = std::exchange(g_endBeforeTheLoop, std::nullopt))
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [c = *code] { QCoreApplication::exit(c); }, Qt::QueuedConnection);
    g_mainLoopRuns = true;
    const int code = QCoreApplication::exec();
    g_mainLoopRuns = false;
    return code;
}

} // namespace vantrel
