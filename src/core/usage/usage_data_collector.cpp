/*
 * Buffers usage events in memory and uploads them as one gzip-compressed JSON array. logEvent
 * appends; sendData copies the buffer, sends the copy through sendWithRetries and removes exactly
 * those records once a 200 arrives. Setting an address starts the timer that repeats this, and
 * sendDataOnClose stops it for good before one last upload. Other calls can change the buffer
 * while an upload is suspended, so records are matched by sequence number, not by position.
 */
#include "core/usage/usage_data_collector.h"

#include "core/common/gzip.h"
#include "core/common/precise_sleep.h"
#include "core/common/service_slot.h"

#include <QCoroNetworkReply>
#include <QCoroSignal>
#include <QCoroTimer>
#include <QCryptographicHash>
#include <QJsonValue>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSet>
#include <QUrl>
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
    // An identifier made here is random and lasts only as long as this object; a caller that wants
    // a stable one must pass it in.
    if (m_installationId.isEmpty())
        m_installationId = makeIdentifier();
    m_timer.setInterval(kUploadInterval);
    // A slow upload does not shift the period: every tick starts its own upload.
    connect(&m_timer, &QTimer::timeout, this, [this] { sendData(); });
}

UsageDataCollector::~UsageDataCollector() = default;

UsageDataCollector &UsageDataCollector::instance()
{
    // Code running without Services (a unit test of a lower layer) still records, into
    // the slot's own collector.
    return ServiceSlot<UsageDataCollector>::current();
}

QCoro::Task<> UsageDataCollector::logEvent(QString event, std::optional<OrderedJson> parameters)
{
    UsageEvent record;
    record.uniqueId = m_installationId;
    record.sessionId = m_sessionId;
    record.timestamp = QDateTime::currentDateTimeUtc();
    record.event = std::move(event);
    record.parameters = std::move(parameters);

    if (!isSending())
        co_return; // nothing is kept for a service that is not there

    // Numbers are never reused, not even after the buffer is cleared, so an upload still in flight
    // cannot remove a newer record by mistake.
    record.sequence = m_nextSequence++;
    m_events.append(std::move(record));
    // The excess is cut from the front, where the oldest records are.
    if (m_events.size() > kMaxBufferedRecords)
        m_events.remove(0, m_events.size() - kMaxBufferedRecords);
}

void UsageDataCollector::setServiceUrl(const QString &serviceUrl)
{
    QString base = serviceUrl.trimmed();
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    m_serverUrl = base.isEmpty() ? QString() : base + QLatin1String(kEndpointPath);
    if (m_serverUrl.isEmpty()) {
        m_timer.stop();
        // An upload in flight keeps its own copy and removing its records afterwards
        // finds nothing.
        m_events.clear();
    } else if (!m_closing && !m_timer.isActive()) {
        // Setting an address again while the timer runs does not restart the hour, and after
        // sendDataOnClose the timer stays off.
        m_timer.start();
    }
}

QCoro::Task<> UsageDataCollector::sendDataOnClose()
{
    // Set before the upload suspends, so a setServiceUrl call made meanwhile cannot start the
    // timer again.
    m_closing = true;
    m_timer.stop();
    co_await sendData();
}

QCoro::Task<> UsageDataCollector::sendData()
{
    if (!isSending() || m_events.isEmpty())
        co_return;
    // The collector may be destroyed during the upload; this pointer must be tested before any
    // member is used after the co_await.
    QPointer<UsageDataCollector> self(this);
    const QList<UsageEvent> copy = m_events;
    const QByteArray body = gzipCompress(encode(copy));
    const std::optional<QByteArray> answer = co_await sendWithRetries(body);
    // Without an answer the records stay in the buffer and go out again with the next upload.
    if (!self || !answer)
        co_return;
    // Records logged meanwhile stay for the next upload.
    removeRecords(copy);
}

QString UsageDataCollector::requestHash(const QByteArray &body)
{
    return QString::fromLatin1(QCryptographicHash::hash(body, QCryptographicHash::Md5).toHex());
}

namespace {
enum class TryOutcome { accepted, refused, networkFailure, otherFailure };

// A failure of the connection itself, which another try may not meet again.
bool isNetworkFailure(QNetworkReply::NetworkError error)
{
    // Errors not listed, such as a failed TLS handshake, end the upload without another try.
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
        return true;
    default:
        return false;
    }
}
} // namespace

QCoro::Task<std::optional<QByteArray>> UsageDataCollector::sendWithRetries(QByteArray body)
{
    // The digest covers the compressed bytes as sent, not the JSON text. The body is the same for
    // every try, so one digest serves them all.
    const QByteArray hash = requestHash(body).toLatin1();
    // The settings are copied before the first suspension, so a change made during the upload
    // applies only to the next one.
    const QUrl url(m_serverUrl);
    const auto tryTimeout = m_tryTimeout;
    const auto delayUnit = m_retryDelayUnit;
    QPointer<UsageDataCollector> self(this);

    int tries = 0;
    while (tries < kMaxTries) {
        QNetworkRequest request(url);
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        request.setRawHeader(QByteArrayLiteral("Content-Encoding"), QByteArrayLiteral("gzip"));
        request.setRawHeader(QByteArrayLiteral("X-Security-Hash"), hash);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);

        // A manager of its own per try: its connection closes when the answer is read.
        // Both go with deleteLater, as the coroutine resumes inside the reply's signal.
        auto *network = new QNetworkAccessManager;
        QPointer<QNetworkReply> reply = network->post(request, body);
        bool timedOut = false;
        QTimer deadline;
        deadline.setTimerType(Qt::PreciseTimer);
        deadline.setSingleShot(true);
        // timedOut lives in the coroutine frame and is declared before the timer, so it outlives
        // the connection that writes to it. The abort is queued because it resumes this coroutine,
        // which would otherwise destroy the timer inside its own signal.
        QObject::connect(&deadline, &QTimer::timeout, reply, [reply, &timedOut] {
            timedOut = true;
            QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
        });
        deadline.start(tryTimeout);
        co_await qCoro(reply.data()).waitForFinished();
        deadline.stop();

        TryOutcome outcome = TryOutcome::otherFailure;
        QByteArray answer;
        // A timeout is a network failure even if a status line had already arrived, as the answer
        // may be incomplete.
        if (!reply || timedOut) {
            outcome = TryOutcome::networkFailure;
        } else {
            // The status is looked at before the error, because Qt also reports an error for a 404
            // or 503. Those count as refusals, as does an unfollowed redirect.
            const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
            if (status.isValid())
                outcome = status.toInt() == 200 ? TryOutcome::accepted : TryOutcome::refused;
            else if (isNetworkFailure(reply->error()))
                outcome = TryOutcome::networkFailure;
            if (outcome == TryOutcome::accepted)
                answer = reply->readAll();
        }
        // Cleanup comes before the check of self, so the manager is released even when the
        // collector is gone.
        network->deleteLater();
        if (!self)
            co_return std::nullopt;

        switch (outcome) {
        case TryOutcome::accepted:
            co_return answer;
        case TryOutcome::refused:
            ++tries;
            // tries counts network failures too: with the default unit, a refusal on the first try
            // waits 2 s, but one that follows a network failure waits 4 s.
            co_await preciseSleep(delayUnit * tries);
            if (!self)
                co_return std::nullopt;
            break;
        case TryOutcome::networkFailure:
            // A network failure is tried again at once, without a wait.
            ++tries;
            break;
        case TryOutcome::otherFailure:
            co_return std::nullopt;
        }
    }
    co_return std::nullopt;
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
    // Records already dropped by the size limit are simply not found: with 5, 6, 7 sent and 6, 7,
    // 8 in the buffer, 8 remains.
    QSet<quint64> done;
    for (const auto &e : sent)
        done.insert(e.sequence);
    m_events.removeIf([&](const UsageEvent &e) { return done.contains(e.sequence); });
}

QString UsageDataCollector::timestampText(const QDateTime &time)
{
    // The Z is appended as plain text, so the conversion to UTC has to come first: 13:00 at +01:00
    // is written as 12:00:00.000Z.
    return time.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + QLatin1Char('Z');
}

QString UsageDataCollector::makeIdentifier()
{
    // The first 8 characters are the UUID's first group, before any hyphen. That is 32 random
    // bits, so a repeat is unlikely but possible.
    return QUuid::createUuid().toString(QUuid::WithoutBraces).left(8);
}

} // namespace vantrel
