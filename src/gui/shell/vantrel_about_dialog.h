#pragma once

#include "core/shell/web_addresses.h"

#include <QPointer>
#include <QString>

class QWidget;

namespace vantrel {

class DialogOverlay;

// The about dialog: the application's version, with the notices of rclone and of Qt
// opened from it. A new one is made for each opening; the texts are fixed English.
class VantrelAboutDialog {
public:
    explicit VantrelAboutDialog(WebAddresses addresses = {});

    // Records "show_about_dialog" and opens the main dialog over `context`.
    DialogOverlay *showAboutDialog(QWidget *context);

    static QString rcloneLicenseNotice(); // rclone's own licence file, as text
    static QString toolkitName();          // "Qt"

private:
    // Static: the dialogs outlive this object, so they keep their own copy of the addresses.
    static QWidget *buildMainAboutDialog(QWidget *context, const WebAddresses &addresses);
    static QWidget *buildAboutRcloneDialog(const WebAddresses &addresses);
    static QWidget *buildAboutToolkitDialog(const WebAddresses &addresses);

    WebAddresses m_addresses;
};

} // namespace vantrel
