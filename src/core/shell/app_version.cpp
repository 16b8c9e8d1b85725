/*
 * Gives the version set on the Qt application, or the built-in VANTREL_VERSION if that is empty.
 */
#include "core/shell/app_version.h"

#include <QCoreApplication>

namespace vantrel {

QString appVersion()
{
    const QString v = QCoreApplication::applicationVersion();
    return v.isEmpty() ? QStringLiteral(VANTREL_VERSION) : v;
}

} // namespace vantrel
