#pragma once

#include "core/common/notifier.h"

#include <QString>

namespace vantrel {

// The global alert: any code may raise a text (ANSI colour codes allowed); the main page
// shows it in the rich-text notice and clears it.
struct AlertState {
    QString message;
    bool show = false;
};

class AlertNotifier : public ValueNotifier<AlertState> {
    Q_OBJECT
public:
    using ValueNotifier<AlertState>::ValueNotifier;
    // An alert raised while another waits to be shown is shown with it.
    void showAlert(const QString &message)
    {
        const AlertState &now = value();
        setValue(AlertState{now.show && !now.message.isEmpty() ? now.message + QStringLiteral("\n\n") + message : message,
                            true});
    }
    void clearAlert() { setValue(AlertState{}); }
};

// The window process's alert (a Services member).
AlertNotifier &globalAlertProvider();

} // namespace vantrel
