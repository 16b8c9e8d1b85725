#pragma once

#include "shell/web_addresses.h"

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
    QWidget *buildMainAboutDialog(QWidget *context);
    QWidget *buildAboutRcloneDialog(QWidget *context);
    QWidget *buildAboutToolkitDialog(QWidget *context);

    WebAddresses m_addresses;
};

} // namespace vantrel
