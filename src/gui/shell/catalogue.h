#pragma once

#include "common/notifier.h"

#if __has_include("l10n/app_localizations_notifier.h")
#include "l10n/app_localizations_notifier.h"

namespace vantrel {
// The catalogue in force in this window process.
inline const AppLocalizations &l10n() { return AppLocalizationsNotifier::instance().value(); }
// Notifies when the language (and with it every catalogue text) changes.
inline Notifier &languageNotifier() { return AppLocalizationsNotifier::instance(); }
} // namespace vantrel

#else
#include <QString>

namespace vantrel {
// English texts until the message catalogue is part of the build.
struct ShellFallbackCatalogue {
    QString applicationLog() const { return QStringLiteral("Application Log"); }
    QString close() const { return QStringLiteral("Close"); }
    QString connectedTo() const { return QStringLiteral("Connected to"); }
    QString connectionManager() const { return QStringLiteral("Connection Manager"); }
    QString mainWindow() const { return QStringLiteral("Main Window"); }
    QString noConnection() const { return QStringLiteral("No connection"); }
    QString notice() const { return QStringLiteral("Notice"); }
    QString noValidConnection() const
    {
        return QStringLiteral("No valid connection is selected or the connection is not working. Please check "
                              "your connection settings.");
    }
    QString ok() const { return QStringLiteral("OK"); }
    QString proceed() const { return QStringLiteral("Proceed"); }
    QString warning() const { return QStringLiteral("Warning"); }
};
inline const ShellFallbackCatalogue &l10n()
{
    static const ShellFallbackCatalogue c;
    return c;
}
Notifier &languageNotifier();
} // namespace vantrel
#endif
