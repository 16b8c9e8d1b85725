/*
 * Checks an address strictly before the desktop sees it: an empty, malformed or scheme-less one,
 * such as "folder/page", is refused and logged.
 */
#include "gui/style/launch_url.h"

#include "core/common/app_log.h"

#include <QDesktopServices>
#include <QUrl>

namespace vantrel {

bool launchURL(const QString &address)
{
    const QUrl url(address, QUrl::StrictMode);
    if (address.isEmpty() || !url.isValid() || url.scheme().isEmpty() || !QDesktopServices::openUrl(url)) {
        appLogError(QStringLiteral("Could not launch ") + address);
        return false;
    }
    return true;
}

} // namespace vantrel
