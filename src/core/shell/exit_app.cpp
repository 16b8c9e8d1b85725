#include "core/shell/exit_app.h"

#include "core/common/app_log.h"
#include "core/usage/usage_data_collector.h"

#include <QCoreApplication>
#include <QThread>

#include <cstdlib>

namespace vantrel {

void exitApp(int code)
{
    Global::removeTempFolder();
    auto *app = QCoreApplication::instance();
    const bool guiThread = app && QThread::currentThread() == app->thread();
    if (guiThread) // the recorder lives on the GUI thread
        UsageDataCollector::instance().logEvent(QStringLiteral("exit_app"));
    if (guiThread && QCoreApplication::eventDispatcher()) {
        QCoreApplication::exit(code);
        return;
    }
    std::exit(code);
}

} // namespace vantrel
