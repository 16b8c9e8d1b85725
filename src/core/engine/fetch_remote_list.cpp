#include "core/engine/fetch_remote_list.h"

#include "core/common/app_log.h"
#include "core/engine/api.h"
#include "core/engine/json_read.h"
#include "core/engine/remote_icons.h"

#include <QCoroNetworkReply>
#include <QHashFunctions>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>

#include <cmath>

namespace vantrel {

RemoteItem::RemoteItem(QString name, QString t, Extra extra)
    : remoteName(std::move(name)), type(std::move(t)), isLocal(extra.isLocal), path(std::move(extra.path)),
      provider(std::move(extra.provider)), options(std::move(extra.options))
{
    iconResource = remoteIconResource(remoteName, type, isLocal, provider);
}

std::optional<QJsonValue> RemoteItem::getOption(const QString &name) const
{
    if (!options || !options->contains(name))
        return std::nullopt;
    return options->value(name);
}

QString RemoteItem::toString() const
{
    return QStringLiteral("RemoteItem: ") + remoteName + QStringLiteral(" (") + type + QLatin1Char(')');
}

size_t qHash(const RemoteItem &item, size_t seed)
{
    return qHashMulti(seed, item.remoteName, item.type);
}

std::optional<RemoteAbout> RemoteAbout::fromJson(const QJsonObject &json, QString *error)
{
    RemoteAbout a;
    const std::pair<const char *, qint64 *> fields[] = {{"free", &a.free}, {"other", &a.other}, {"used", &a.used}};
    for (const auto &[key, out] : fields) {
        const QJsonValue v = json.value(QLatin1String(key));
        if (v.isUndefined())
            continue;
        if (!v.isDouble() || std::trunc(v.toDouble()) != v.toDouble()) {
            if (error)
                *error = QStringLiteral("\"%1\" is not an integer").arg(QLatin1String(key));
            return std::nullopt;
        }
        *out = jsonread::truncatedInteger(v); // saturates beyond the range of qint64
    }
    return a;
}

QCoro::Task<void> FetchRemoteList::init() { co_await fetchAllRemoteDetails(); }

QCoro::Task<std::optional<QStringList>> FetchRemoteList::fetchRemoteItems()
{
    // Posted with the account only: no body and no content type.
    QNetworkRequest nr(QUrl(API::serverURL() + QStringLiteral("/config/listremotes")));
    nr.setRawHeader("Authorization", (QStringLiteral("Basic ") + API::getCredentials()).toUtf8());
    nr.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QPointer<QNetworkReply> reply = API::network().post(nr, QByteArray());
    co_await qCoro(reply.data()).waitForFinished();
    if (!reply)
        co_return std::nullopt;
    reply->deleteLater();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) {
        appLogDebug(QStringLiteral("fetchRemoteItems - Error: ") + reply->errorString());
        co_return std::nullopt;
    }
    if (status.toInt() != 200) {
        appLogDebug(QStringLiteral("fetchRemoteItems - Failed to fetch remote items. Status Code: ")
                    + QString::number(status.toInt()));
        co_return std::nullopt;
    }
    QJsonParseError perr;
    const QJsonDocument doc = QJsonDocument::fromJson(reply->readAll(), &perr);
    const QJsonValue remotes = doc.object().value(QStringLiteral("remotes"));
    if (perr.error != QJsonParseError::NoError || !doc.isObject() || !remotes.isArray()) {
        appLogDebug(QStringLiteral("fetchRemoteItems - Error: the answer holds no \"remotes\" list"));
        co_return std::nullopt;
    }
    QStringList names;
    for (const QJsonValue &v : remotes.toArray()) {
        if (!v.isString()) {
            appLogDebug(QStringLiteral("fetchRemoteItems - Error: a remote name is not a text"));
            co_return std::nullopt;
        }
        names.append(v.toString());
    }
    co_return names;
}

QCoro::Task<void> FetchRemoteList::fetchAllRemoteDetails()
{
    QPointer<FetchRemoteList> self(this);
    // Reloads may overlap (a change of connection while one is under way): only the
    // newest one may replace the list, whichever finishes last.
    const quint64 tag = ++m_reloads;
    const std::optional<QStringList> names = co_await fetchRemoteItems();
    if (!self || tag != m_reloads)
        co_return;
    QList<RemoteItem> items;
    for (const QString &name : names.value_or(QStringList())) {
        const QJsonObject config = co_await fetchRemoteDetails(name);
        if (!self || tag != m_reloads)
            co_return;
        if (config.isEmpty()) {
            // Its configuration could not be read: keep the remote under its name.
            items.append(RemoteItem(name, QString()));
            continue;
        }
        const QJsonValue type = config.value(QStringLiteral("type"));
        const QJsonValue provider = config.value(QStringLiteral("provider"));
        if ((!type.isUndefined() && !type.isString()) || (!provider.isUndefined() && !provider.isString())) {
            appLogDebug(QStringLiteral("Error fetching all remote details: the configuration of ") + name
                        + QStringLiteral(" has a type or provider that is not a text"));
            co_return;
        }
        items.append(RemoteItem(name, type.toString(),
                                RemoteItem::Extra{.options = config, .provider = provider.toString()}));
    }
    m_items = std::move(items);
    notify();
}

QCoro::Task<QJsonObject> FetchRemoteList::fetchRemoteDetails(QString remoteName)
{
    const RcRequest req{
        .path = QStringLiteral("config/get"),
        .params = {{QStringLiteral("name"), remoteName}},
        .name = QStringLiteral("fetchRemoteDetails"),
        .statusError = QStringLiteral("Failed to fetch details for ") + remoteName + QLatin1Char('.'),
    };
    const RcReply r = co_await API::request(req);
    if (!r.ok())
        co_return QJsonObject{};
    QJsonObject config = r.json;
    config.insert(QStringLiteral("remoteName"), remoteName);
    co_return config;
}

RemoteItem FetchRemoteList::getRemoteItem(const QString &remoteName) const
{
    for (const RemoteItem &item : m_items)
        if (item.remoteName == remoteName)
            return item;
    return RemoteItem(QString(), QString());
}

QCoro::Task<RemoteAboutResult> FetchRemoteList::fetchRemoteAbout(QString remoteName)
{
    const RcRequest req{
        .path = QStringLiteral("operations/about"),
        .params = {{QStringLiteral("fs"), remoteName + QLatin1Char(':')}},
        .statusError = QStringLiteral("Failed to fetch details for ") + remoteName + QLatin1Char('.'),
        .timeout = m_aboutTimeout,
    };
    const RcReply r = co_await API::request(req);
    RemoteAboutResult result;
    if (r.timedOut) {
        appLogDebug(QStringLiteral("Timeout exception occurred: ") + r.error);
        result.timeoutError = QStringLiteral("Failed to fetch data for ") + remoteName
                              + QStringLiteral(" within the given time");
        co_return result;
    }
    if (r.outcome == RcReply::Outcome::exception) {
        appLogDebug(QStringLiteral("fetchRemoteAbout - Error: ") + r.error);
        co_return result;
    }
    if (!r.ok())
        co_return result;
    if (r.json.contains(QStringLiteral("error"))) {
        appLogDebug(remoteName + QStringLiteral(" doesn't support about"));
        co_return result;
    }
    QString error;
    if (auto about = RemoteAbout::fromJson(r.json, &error))
        result.about = *about;
    else
        appLogDebug(QStringLiteral("fetchRemoteAbout - Error: ") + error);
    co_return result;
}

} // namespace vantrel
