#pragma once

#include "core/common/notifier.h"
#include "core/common/service_slot.h"

#include <QCoroTask>
#include <QString>
#include <QTimer>

#include <chrono>

namespace vantrel {

// Whether the current connection's daemon still answers while someone waits for it. A
// request without a time limit (a listing, a copy) may rightly take long; the daemon
// itself must still answer a trivial call at once. So while a request has waited longer
// than `waitBeforeCheck`, the daemon is asked `rc/noop` on a channel of its own with a
// short limit: no answer in time shows it as not answering (its requests are not cut
// short), and any answer shows it answering again. The embedded daemon's manager hears
// of every unanswered check and, when its own checks fail too, starts it again.
class DaemonHealthWatch : public Notifier {
    Q_OBJECT
public:
    explicit DaemonHealthWatch(QObject *parent = nullptr);
    static DaemonHealthWatch *tryInstance() { return ServiceSlot<DaemonHealthWatch>::tryGet(); }

    static constexpr std::chrono::milliseconds kDefaultWaitBeforeCheck{1500};
    static constexpr std::chrono::milliseconds kDefaultCheckLimit{2500};
    static constexpr std::chrono::milliseconds kDefaultInterval{1000};

    void setTiming(std::chrono::milliseconds waitBeforeCheck, std::chrono::milliseconds checkLimit,
                   std::chrono::milliseconds interval);

    // The daemon at the current connection's address missed its last check.
    bool notAnswering() const { return m_notAnswering; }
    // The address the state is about.
    QString address() const { return m_address; }

    // Asks the daemon now (the list's Retry while it does not answer).
    void checkNow();

private:
    void onTick();
    QCoro::Task<> check(QString address);
    void setState(const QString &address, bool notAnswering);

    QTimer m_timer;
    std::chrono::milliseconds m_waitBeforeCheck = kDefaultWaitBeforeCheck;
    std::chrono::milliseconds m_checkLimit = kDefaultCheckLimit;
    bool m_checking = false;
    bool m_notAnswering = false;
    QString m_address;
};

} // namespace vantrel
