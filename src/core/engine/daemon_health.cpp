/*
 * Probes the current daemon from a repeating timer or on request and tells listeners when it falls
 * silent or answers again. onTick() decides whether a probe is due, check() sends it and
 * setState() stores the outcome. Both callers of check() test m_checking first, so one probe runs
 * at a time.
 */
#include "core/engine/daemon_health.h"

#include "core/common/app_log.h"
#include "core/engine/api.h"

#include <QPointer>

namespace vantrel {

DaemonHealthWatch::DaemonHealthWatch(QObject *parent) : Notifier(parent)
{
    m_timer.setInterval(kDefaultInterval);
    connect(&m_timer, &QTimer::timeout, this, &DaemonHealthWatch::onTick);
    m_timer.start();
}

void DaemonHealthWatch::setTiming(std::chrono::milliseconds waitBeforeCheck, std::chrono::milliseconds checkLimit,
                                  std::chrono::milliseconds interval)
{
    m_waitBeforeCheck = waitBeforeCheck;
    m_checkLimit = checkLimit;
    m_timer.setInterval(interval);
}

void DaemonHealthWatch::onTick()
{
    const QString address = API::serverURL();
    if (address != m_address)
        setState(address, false); // another daemon: nothing is known of it yet
    if (address.isEmpty() || m_checking)
        return;
    // A daemon seen silent is asked until it answers; otherwise only while someone waits.
    const auto waited = API::longestWaitUnderWay(address);
    // With the default timing, a request that has waited 1200 ms at one tick is left alone and
    // leads to a probe at the next, at about 2200 ms.
    if (!m_notAnswering && (!waited || *waited < m_waitBeforeCheck))
        return;
    check(address);
}

void DaemonHealthWatch::checkNow()
{
    const QString address = API::serverURL();
    if (!address.isEmpty() && !m_checking)
        check(address);
}

QCoro::Task<> DaemonHealthWatch::check(QString address)
{
    // The watch may be destroyed while the reply is awaited, so no member may be touched before
    // this pointer is tested.
    QPointer<DaemonHealthWatch> self(this);
    m_checking = true;
    const RcRequest req{
        .path = QStringLiteral("rc/noop"),
        .timeout = m_checkLimit,
        .channel = RcChannel::probe,
        .baseUrl = address,
    };
    const RcReply r = co_await API::request(req);
    if (!self)
        co_return;
    // Cleared before the address test: returning with the flag still set would block every later
    // probe.
    m_checking = false;
    if (API::serverURL() != address)
        co_return; // the connection changed meanwhile
    // Any answer, a refusal too, is the daemon answering; only silence is not.
    const bool silent = r.outcome == RcReply::Outcome::exception;
    // m_notAnswering still holds the previous state here, so each change is logged once;
    // setState() must come after.
    if (silent && !m_notAnswering)
        appLogError(QStringLiteral("rclone at %1 does not answer: ").arg(address) + r.error);
    else if (!silent && m_notAnswering)
        appLogInfo(QStringLiteral("rclone at %1 answers again").arg(address));
    setState(address, silent);
}

void DaemonHealthWatch::setState(const QString &address, bool notAnswering)
{
    // Compared before the overwrite. A new address with the same flag is stored without a
    // notification.
    const bool changed = notAnswering != m_notAnswering;
    m_address = address;
    m_notAnswering = notAnswering;
    if (changed)
        notify();
}

} // namespace vantrel
