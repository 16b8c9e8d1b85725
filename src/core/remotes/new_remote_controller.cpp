#include "core/remotes/new_remote_controller.h"

#include "core/common/app_log.h"
#include "core/common/ordered_json.h"
#include "core/engine/api.h"
#include "core/engine/fetch_remote_list.h"

#include <QCoroNetworkReply>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QStringDecoder>

namespace vantrel {

namespace {

struct Answer {
    int status = 0;     // 0: no answer
    QString error;
    QByteArray body;
    QByteArray contentType;
};

// config/* requests carry the account; a body goes with the JSON content type.
QCoro::Task<Answer> post(QString path, std::optional<QByteArray> body)
{
    QNetworkRequest nr(QUrl(API::serverURL() + QLatin1Char('/') + path));
    nr.setRawHeader("Authorization", (QStringLiteral("Basic ") + API::getCredentials()).toUtf8());
    if (body)
        nr.setRawHeader("Content-Type", "application/json");
    nr.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QPointer<QNetworkReply> reply = API::network().post(nr, body.value_or(QByteArray()));
    co_await qCoro(reply.data()).waitForFinished();
    Answer a;
    if (!reply) {
        a.error = QStringLiteral("Request aborted");
        co_return a;
    }
    reply->deleteLater();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) {
        a.error = reply->errorString();
        co_return a;
    }
    a.status = status.toInt();
    a.body = reply->readAll();
    a.contentType = reply->rawHeader("Content-Type");
    co_return a;
}

// The body in the character set the answer names; Latin-1 when it names none we know.
QString decodeBody(const QByteArray &body, const QByteArray &contentType)
{
    for (const QByteArray &part : contentType.split(';')) {
        const QByteArray p = part.trimmed();
        if (!p.toLower().startsWith("charset="))
            continue;
        QStringDecoder decoder(QString::fromLatin1(p.mid(8)).remove(QLatin1Char('"')).toUtf8().constData());
        if (decoder.isValid())
            return decoder.decode(body);
    }
    return QString::fromLatin1(body);
}

} // namespace

QCoro::Task<void> NewRemoteController::init() { co_await fetchProviders(); }

QCoro::Task<void> NewRemoteController::fetchProviders()
{
    QPointer<NewRemoteController> self(this);
    const Answer a = co_await post(QStringLiteral("config/providers"), std::nullopt);
    if (!self)
        co_return;
    if (a.status == 0) {
        appLogDebug(QStringLiteral("fetchProviders - Error: ") + a.error);
        co_return;
    }
    if (a.status != 200) {
        appLogDebug(QStringLiteral("Failed to fetch providers. Status Code: ") + QString::number(a.status));
        co_return;
    }
    QJsonParseError perr;
    const QJsonDocument doc = QJsonDocument::fromJson(decodeBody(a.body, a.contentType).toUtf8(), &perr);
    const QJsonValue list = doc.object().value(QStringLiteral("providers"));
    if (perr.error != QJsonParseError::NoError || !list.isArray()) {
        appLogDebug(QStringLiteral("fetchProviders - Error: the answer holds no \"providers\" list"));
        co_return;
    }
    QList<ProviderItem> providers;
    for (const QJsonValue &v : list.toArray()) {
        QString error = QStringLiteral("a backend entry is not an object");
        auto p = v.isObject() ? ProviderItem::fromJson(v.toObject(), &error) : std::nullopt;
        if (!p) {
            appLogDebug(QStringLiteral("fetchProviders - Error: ") + error);
            co_return;
        }
        providers.append(std::move(*p));
    }
    m_providers = std::move(providers);
    Q_EMIT providersChanged();
}

QJsonObject NewRemoteController::createParameters(const ProviderItem &provider)
{
    const QString value = provider.providerValue();
    QJsonObject params;
    for (const Option &o : provider.options) {
        if (!ProviderItem::passesProviderFilter(o, value))
            continue;
        const bool negated = o.provider && o.provider->startsWith(QLatin1Char('!'));
        if (negated || !o.text.isEmpty())
            params.insert(o.name, o.text);
    }
    return params;
}

QJsonObject NewRemoteController::updateParameters(const ProviderItem &provider)
{
    const QString value = provider.providerValue();
    QJsonObject params;
    for (const Option &o : provider.options)
        if (ProviderItem::passesProviderFilter(o, value))
            params.insert(o.name, o.text);
    return params;
}

// After a change the remote list is reloaded before the caller learns of the success.
static QCoro::Task<void> reloadRemoteList()
{
    if (auto *list = ServiceSlot<FetchRemoteList>::tryGet())
        co_await list->fetchAllRemoteDetails();
}

QCoro::Task<bool> NewRemoteController::createRemote(QString name, ProviderItem provider)
{
    OrderedJson body{{QStringLiteral("name"), name},
                     {QStringLiteral("type"), provider.name},
                     {QStringLiteral("parameters"), createParameters(provider)}};
    const Answer a = co_await post(QStringLiteral("config/create"), body.toJson());
    if (a.status == 0) {
        appLogDebug(QStringLiteral("Error during remote creation: ") + a.error);
        co_return false;
    }
    if (a.status != 200) {
        appLogDebug(QStringLiteral("Failed to create new remote. Status Code: ") + QString::number(a.status));
        co_return false;
    }
    co_await reloadRemoteList();
    co_return true;
}

QCoro::Task<bool> NewRemoteController::updateRemote(QString name, ProviderItem provider)
{
    const QJsonObject params = updateParameters(provider);
    OrderedJson body{{QStringLiteral("name"), name}, {QStringLiteral("parameters"), params}};
    // rclone does not mark every secret as a password (access keys, tokens, client
    // secrets): the log gets the option names only, never a value.
    appLogDebug(QStringLiteral("updateRemote body = name: ") + name + QStringLiteral(", parameters: ")
                + params.keys().join(QStringLiteral(", ")));
    const Answer a = co_await post(QStringLiteral("config/update"), body.toJson());
    if (a.status == 0) {
        appLogDebug(QStringLiteral("Error during remote edit: ") + a.error);
        co_return false;
    }
    if (a.status != 200) {
        appLogDebug(QStringLiteral("Failed to edit remote. Status Code: ") + QString::number(a.status));
        co_return false;
    }
    appLogDebug(QStringLiteral("Remote edited successfully"));
    co_await reloadRemoteList();
    co_return true;
}

QCoro::Task<bool> NewRemoteController::deleteRemote(QString name)
{
    OrderedJson body{{QStringLiteral("name"), name}};
    const Answer a = co_await post(QStringLiteral("config/delete"), body.toJson());
    if (a.status == 0) {
        appLogDebug(QStringLiteral("Error during remote delete: ") + a.error);
        co_return false;
    }
    if (a.status != 200) {
        appLogDebug(QStringLiteral("Failed to delete remote. Status Code: ") + QString::number(a.status));
        co_return false;
    }
    appLogDebug(QStringLiteral("Remote delete successfully"));
    co_await reloadRemoteList();
    co_return true;
}

} // namespace vantrel
