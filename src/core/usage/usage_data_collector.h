#pragma once

#include "common/async_mutex.h"
#include "common/ordered_json.h"

#include <QByteArray>
#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>

namespace vantrel {

// One recorded usage event, kept until it has been uploaded.
struct UsageEvent {
    quint64 sequence = 0;       // identifies the record in the buffer
    QString uniqueId;
    QString sessionId;
    QDateTime timestamp;        // UTC
    QString event;
    std::optional<OrderedJson> parameters; // absent: no "parameters" key

    // {"uniqueId":…,"sessionId":…,"timestamp":…,"event":…[,"parameters":{…}]}
    QByteArray toJson() const;
};

// Records what the user does as named usage events. One per window process; nothing of
// it is shared with other processes or written to disk.
class UsageDataCollector : public QObject {
    Q_OBJECT
public:
    // `installationId`: 8 characters, the same for every window and run of this
    // installation (see installationIdFrom).
    explicit UsageDataCollector(QString installationId, QObject *parent = nullptr);
    ~UsageDataCollector() override;

    // The collector of this process: the one Services registered, or else one made at
    // the first use.
    static UsageDataCollector &instance();

    // Records one event; completes once the record stands in the buffer. Never fails.
    // Parameters are texts or booleans, written in the order given.
    QCoro::Task<> logEvent(QString event, std::optional<OrderedJson> parameters = std::nullopt);

    QString sessionId() const { return m_sessionId; }
    QString installationId() const { return m_installationId; }

    // The buffer and its lock. Every read or change of the buffer happens under the lock.
    AsyncMutex &bufferLock() { return m_lock; }
    QList<UsageEvent> &buffer() { return m_events; }
    const QList<UsageEvent> &buffer() const { return m_events; }

    // A JSON array of the records in the given order, without spaces.
    static QByteArray encode(const QList<UsageEvent> &events);
    // Drops exactly the given records (by sequence); call it under the lock.
    void removeRecords(const QList<UsageEvent> &sent);

    // "2024-03-01T12:00:00.123Z"
    static QString timestampText(const QDateTime &time);
    // A new random identifier of 8 lowercase hexadecimal characters.
    static QString makeIdentifier();

private:
    QString m_installationId;
    QString m_sessionId;
    AsyncMutex m_lock;
    QList<UsageEvent> m_events;
    quint64 m_nextSequence = 1;
};

} // namespace vantrel
