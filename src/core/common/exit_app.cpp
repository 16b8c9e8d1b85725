/*
 * Removes the temp folder, then ends the process: through the event loop when called on the
 * application's thread with a dispatcher, otherwise by std::exit.
 */
#include "core/common/exit_app.h"

#include "core/common/app_log.h"

#include <QCoreApplication>
#include <QThread>

#include <cstdlib>

namespace vantrel {

void exitApp(int code)
{
    Global::removeTempFolder();
    auto *app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread() && QCoreApplication::eventDispatcher()) {
        QCoreApplication::exit(code);
        return;
    }
    std::exit(code);
}

} // namespace vantrel
