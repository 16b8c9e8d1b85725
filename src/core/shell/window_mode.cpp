/*
 * Decides from the command line whether this process is the main window or a client window, and
 * builds the arguments and environment that start a client. The two sides must agree on the order:
 * marker, window id, port, key place.
 */
#include "core/shell/window_mode.h"

namespace vantrel {

WindowMode getWindowIdAndType(const QStringList &arguments, const QProcessEnvironment &environment)
{
    WindowMode mode;
    if (arguments.isEmpty() || arguments.first() != QLatin1String(kClientWindowArgument))
        return mode;
    mode.isClient = true;
    if (arguments.size() < 4) {
        mode.valid = false;
        return mode;
    }
    bool idOk = false;
    bool portOk = false;
    mode.windowId = arguments[1].toInt(&idOk);
    mode.port = arguments[2].toInt(&portOk);
    // toInt gives 0 on failure, so the flags are what tell a bad number from a real 0. Port 0
    // itself is accepted.
    if (!idOk || !portOk || mode.port < 0 || mode.port > 65535) {
        mode.valid = false;
        return mode;
    }
    const QString fromEnv = environment.value(QLatin1String(kWindowKeyEnvironment));
    mode.windowKey = !fromEnv.isEmpty() ? fromEnv : arguments[3];
    // The placeholder means "no key" only on the command line. The key is then empty while the
    // mode stays valid.
    if (fromEnv.isEmpty() && mode.windowKey == QLatin1String(kWindowKeyPlaceholder))
        mode.windowKey.clear();
    return mode;
}

QStringList clientWindowArguments(int windowId, int port)
{
    return {QLatin1String(kClientWindowArgument), QString::number(windowId), QString::number(port),
            QLatin1String(kWindowKeyPlaceholder)};
}

QProcessEnvironment clientWindowEnvironment(const QString &windowKey, QProcessEnvironment base)
{
    base.insert(QLatin1String(kWindowKeyEnvironment), windowKey);
    return base;
}

} // namespace vantrel
