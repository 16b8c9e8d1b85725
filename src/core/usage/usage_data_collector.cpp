#include "usage/usage_data_collector.h"

#include "common/service_slot.h"

#include <QJsonValue>
#include <QSet>
#include <QUuid>

#include <memory>

namespace vantrel {

QByteArray UsageEvent::toJson() const
{
    OrderedJson record;
    record.add(QStringLiteral("uniqueId"), uniqueId)
        .add(QStringLiteral("sessionId"), sessionId)
        .add(QStringLiteral("timestamp"), UsageDataCollector::timestampText(timestamp))
        .add(QStringLiteral("event"), event);
    if (parameters)
        record.add(QStringLiteral("parameters"), *parameters);
    return record.toJson();
}

UsageDataCollector::UsageDataCollector(QString installationId, QObject *parent)
    : QObject(parent), m_installationId(std::move(installationId)), m_sessionId(makeIdentifier())
{
    if (m_installationId.isEmpty())
        m_installationId = makeIdentifier();
}

UsageDataCollector::~UsageDataCollector() = default;

UsageDataCollector &UsageDataCollector::instance()
{
    if (auto *registered = ServiceSlot<UsageDataCollector>::tryGet())
        return *registered;
    // Code running without Services (a unit test of a lower layer) still records.
    static std::unique_ptr<UsageDataCollector> fallback;
    if (!fallback)
        fallback = std::make_unique<UsageDataCollector>(QString());
    return *fallback;
}

QCoro::Task<> UsageDataCollector::logEvent(QString event, std::optional<OrderedJson> parameters)
{
    UsageEvent record;
    record.uniqueId = m_installationId;
    record.sessionId = m_sessionId;
    record.timestamp = QDateTime::currentDateTimeUtc();
    record.event = std::move(event);
    record.parameters = std::move(parameters);

    auto guard = co_await m_lock.lock();
    record.sequence = m_nextSequence++;
    m_events.append(std::move(record));
}

QByteArray UsageDataCollector::encode(const QList<UsageEvent> &events)
{
    QByteArray out("[");
    for (int i = 0; i < events.size(); ++i) {
        if (i)
            out += ',';
        out += events[i].toJson();
    }
    out += ']';
    return out;
}

void UsageDataCollector::removeRecords(const QList<UsageEvent> &sent)
{
    QSet<quint64> done;
    for (const auto &e : sent)
        done.insert(e.sequence);
    m_events.removeIf([&](const UsageEvent &e) { return done.contains(e.sequence); });
}

QString UsageDataCollector::timestampText(const QDateTime &time)
{
    return time.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + QLatin1Char('Z');
}

QString UsageDataCollector::makeIdentifier()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).left(8);
}

} // namespace vantrel
