#pragma once

#include "core/common/notifier.h"

#include <QString>

namespace vantrel {

// The global alert: any code may raise a text (ANSI colour codes allowed); the main page
// shows it in the rich-text notice and clears it.
// An alert with a key is one notice of its subject (a job): while a notice of that key is
// open, the same key opens no other.
struct AlertState {
    QString message;
    bool show = false;
    QString key;
};

class AlertNotifier : public ValueNotifier<AlertState> {
    Q_OBJECT
public:
    using ValueNotifier<AlertState>::ValueNotifier;
    // Alerts raised before the view took them wait in order: none is lost to a later one.
    void showAlert(const QString &message, const QString &key = {})
    {
        m_pending.append(AlertState{message, true, key});
        setValue(m_pending.last());
    }
    QList<AlertState> takePending()
    {
        QList<AlertState> out;
        out.swap(m_pending);
        return out;
    }
    void clearAlert()
    {
        m_pending.clear();
        setValue(AlertState{});
    }

private:
    QList<AlertState> m_pending;
};

// The window process's alert (a Services member).
AlertNotifier &globalAlertProvider();

} // namespace vantrel
