#pragma once

#include "core/common/ordered_json.h"

#include <QByteArray>
#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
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

// Records what the user does as named usage events and uploads them in batches to the
// maker's web service: every hour and once more when the main window quits. One per
// window process; nothing of it is shared with other processes or written to disk.
//
// The service's address is a setting with no default. Without it nothing is buffered,
// nothing is sent and no request is ever made.
class UsageDataCollector : public QObject {
    Q_OBJECT
public:
    static constexpr const char *kEndpointPath = "/analytics";
    // While uploads keep failing the oldest records give way beyond this many.
    static constexpr int kMaxBufferedRecords = 10000;
    static constexpr int kMaxTries = 3;
    static constexpr std::chrono::milliseconds kUploadInterval{3600 * 1000};
    // One upload try that has not finished by then counts as a network failure.
    static constexpr std::chrono::milliseconds kDefaultTryTimeout{10000};
    // After a refusing status the n-th wait lasts n times this.
    static constexpr std::chrono::milliseconds kDefaultRetryDelayUnit{2000};

    // `installationId`: 8 characters, the same for every window and run of this
    // installation (see installationIdFrom).
    explicit UsageDataCollector(QString installationId = {}, QObject *parent = nullptr);
    ~UsageDataCollector() override;

    // The collector of this process: the one Services registered, or else one made at
    // the first use.
    static UsageDataCollector &instance();

    // Records one event; completes once the record stands in the buffer. Never fails.
    // Parameters are texts or booleans, written in the order given.
    QCoro::Task<> logEvent(QString event, std::optional<OrderedJson> parameters = std::nullopt);

    // The web service ("https://host", without a path); empty switches usage data off and
    // drops what was buffered. A set address starts the hourly upload.
    void setServiceUrl(const QString &serviceUrl);
    // The upload endpoint (the service with "/analytics"); empty while off.
    QString serverUrl() const { return m_serverUrl; }
    bool isSending() const { return !m_serverUrl.isEmpty(); }
    bool isTimerActive() const { return m_timer.isActive(); }

    // Uploads what the buffer holds now; completes however the upload ended. Records are
    // removed only after the service accepted them.
    QCoro::Task<> sendData();
    // Stops the hourly upload for the rest of the process, then uploads.
    QCoro::Task<> sendDataOnClose();

    // The X-Security-Hash of a body: an unkeyed digest (32 hexadecimal characters) by
    // which the service checks that the body arrived whole. No key is built in.
    static QString requestHash(const QByteArray &body);

    void setTryTimeout(std::chrono::milliseconds timeout) { m_tryTimeout = timeout; }
    void setRetryDelayUnit(std::chrono::milliseconds unit) { m_retryDelayUnit = unit; }

    QString sessionId() const { return m_sessionId; }
    QString installationId() const { return m_installationId; }

    // The records not sent yet. Every change of it happens between two suspensions.
    QList<UsageEvent> &buffer() { return m_events; }
    const QList<UsageEvent> &buffer() const { return m_events; }

    // A JSON array of the records in the given order, without spaces.
    static QByteArray encode(const QList<UsageEvent> &events);
    // Drops exactly the given records (by sequence).
    void removeRecords(const QList<UsageEvent> &sent);

    // "2024-03-01T12:00:00.123Z"
    static QString timestampText(const QDateTime &time);
    // A new random identifier of 8 lowercase hexadecimal characters.
    static QString makeIdentifier();

private:
    // Up to kMaxTries tries of one compressed body; the answer of a 200, or nothing.
    QCoro::Task<std::optional<QByteArray>> sendWithRetries(QByteArray body);

    QString m_installationId;
    QString m_sessionId;
    QList<UsageEvent> m_events;
    quint64 m_nextSequence = 1;
    QString m_serverUrl;
    QTimer m_timer;
    bool m_closing = false; // sendDataOnClose ran: the timer stays off
    std::chrono::milliseconds m_tryTimeout = kDefaultTryTimeout;
    std::chrono::milliseconds m_retryDelayUnit = kDefaultRetryDelayUnit;
};

} // namespace vantrel
