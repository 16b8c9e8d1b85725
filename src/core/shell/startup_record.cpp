/*
 * Builds a small JSON record about one program start and posts it a single time to a web service.
 * sendStartupEvent gathers the values, fields puts them in order, and telemetry turns them into
 * bytes through record, posts them and waits for the reply. The class keeps no state of its own,
 * so the outcome is just the returned bool.
 */
#include "core/shell/startup_record.h"

#include "core/platform/platform.h"
#include "core/shell/app_version.h"
#include "core/usage/usage_data_collector.h"

#include <QCoroNetworkReply>
#include <QCryptographicHash>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <QUrl>

namespace vantrel {

QString StartupRecord::machineOs() { return Platform::systemName(); }

OrderedJson StartupRecord::fields(const QString &uniqueId, const QString &version, const QString &os,
                                  const QStringList &remoteTypes)
{
    OrderedJson f;
    f.add(QStringLiteral("uniqueId"), uniqueId)
        .add(QStringLiteral("version"), version)
        .add(QStringLiteral("os"), os)
        .add(QStringLiteral("remotes"), remoteTypes.join(QLatin1Char(',')));
    return f;
}

QString StartupRecord::hashOf(const QByteArray &recordWithoutHash)
{
    return QString::fromLatin1(QCryptographicHash::hash(recordWithoutHash, QCryptographicHash::Md5).toHex());
}

QByteArray StartupRecord::record(const OrderedJson &fields)
{
    // The digest is taken over the serialised record before its own key is added. A key added
    // after hashing would no longer be covered by it.
    OrderedJson full;
    full.add(QStringLiteral("event"), QStringLiteral("startup"));
    for (const auto &[key, value] : fields.fields())
        full.add(key, value);
    const QString hash = hashOf(full.toJson());
    full.add(QStringLiteral("security_request_hash"), hash);
    return full.toJson();
}

QCoro::Task<bool> StartupRecord::sendStartupEvent(QString serviceUrl, QStringList remoteTypes)
{
    const QString uniqueId = UsageDataCollector::instance().installationId();
    // The values are passed by value because the coroutine outlives the statement that starts it;
    // references to temporaries could dangle after the first suspension.
    co_return co_await telemetry(std::move(serviceUrl),
                                 fields(uniqueId, appVersion(), machineOs(), remoteTypes));
}

QCoro::Task<bool> StartupRecord::telemetry(QString serviceUrl, OrderedJson fields, std::chrono::milliseconds timeout)
{
    QString base = serviceUrl.trimmed();
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    if (base.isEmpty())
        co_return false; // no service: nothing leaves the machine

    QNetworkRequest request(QUrl(base + QLatin1String(kPath)));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    // A redirect is not followed: a 302 finishes the reply with a status other than 200 and gives
    // false.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);

    auto *network = new QNetworkAccessManager;
    QPointer<QNetworkReply> reply = network->post(request, record(fields));
    QTimer deadline;
    deadline.setTimerType(Qt::PreciseTimer);
    deadline.setSingleShot(true);
    // Aborting emits finished, which resumes this coroutine and may destroy the timer. Queuing the
    // abort lets the timer's own signal return first.
    QObject::connect(&deadline, &QTimer::timeout, reply, [reply] {
        QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
    });
    deadline.start(timeout);
    co_await qCoro(reply.data()).waitForFinished();
    deadline.stop();
    const bool ok = reply && reply->error() == QNetworkReply::NoError
                    && reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200;
    // The coroutine can resume inside a signal of the reply, so deletion has to wait for the event
    // loop.
    network->deleteLater(); // takes the reply with it
    co_return ok;
}

} // namespace vantrel
