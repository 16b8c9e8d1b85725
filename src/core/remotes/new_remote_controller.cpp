/*
 * Loads rclone's backend catalogue and sends configuration changes for remotes. The catalogue goes
 * from a raw reply through a worker thread, which decodes and parses it, back to the controller,
 * which swaps its list and signals. Creating, updating and deleting share changeConfig and stop
 * when it answers false. After success, create and update first mark the mounts that still run on
 * old settings, and all three then have the remote list or the daemon's cache refreshed.
 */
#include "core/remotes/new_remote_controller.h"

#include "core/common/app_log.h"
#include "core/common/ordered_json.h"
#include "core/engine/api.h"
#include "core/engine/fetch_remote_list.h"
#include "core/remotes/mount_marks.h"

#include <QCoroFuture>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QStringDecoder>
#include <QtConcurrent>

namespace vantrel {

namespace {

// The body in the character set the answer names; Latin-1 when it names none we know.
QString decodeBody(const QByteArray &body, const QByteArray &contentType)
{
    // The header is split into parts, so "application/json; charset=utf-8" gives "charset=utf-8"
    // after trimming. The key is matched in any letter case, and mid(8) skips the eight characters
    // of "charset=". A name that Qt has no decoder for is passed over, and the loop goes on to the
    // next part.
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

// The result of the worker, handed back by value. The providers are usable only when error is
// empty, because a failure part way leaves the entries read so far in the list.
struct Catalogue {
    QList<ProviderItem> providers;
    QString error; // set when the answer could not be read
};

// About 400 KB of JSON: read in a worker thread, not on the caller's event loop.
Catalogue readCatalogue(const QByteArray &body, const QByteArray &contentType)
{
    Catalogue out;
    QJsonParseError perr;
    // QJsonDocument reads UTF-8 only, so the decoded text is encoded again before parsing. After a
    // parse error the document is empty and list is undefined, which the next check catches as
    // well.
    const QJsonDocument doc = QJsonDocument::fromJson(decodeBody(body, contentType).toUtf8(), &perr);
    const QJsonValue list = doc.object().value(QStringLiteral("providers"));
    if (perr.error != QJsonParseError::NoError || !list.isArray()) {
        out.error = QStringLiteral("the answer holds no \"providers\" list");
        return out;
    }
    for (const QJsonValue &v : list.toArray()) {
        // This message stands for an entry that is not an object; for an object, fromJson gets the
        // same string to put its own reason in.
        QString error = QStringLiteral("a backend entry is not an object");
        auto p = v.isObject() ? ProviderItem::fromJson(v.toObject(), &error) : std::nullopt;
        // One unreadable backend fails the whole catalogue, so the controller keeps its earlier
        // list instead of showing an incomplete one.
        if (!p) {
            out.error = error;
            return out;
        }
        out.providers.append(std::move(*p));
    }
    return out;
}

// A change of the configuration: status 200, else the caller's error line.
QCoro::Task<bool> changeConfig(QString path, OrderedJson body, QString exceptionLine, QString statusLine)
{
    const RcRequest req{
        .path = std::move(path),
        .params = std::move(body),
        .statusError = std::move(statusLine),
        .logLevel = QStringLiteral("debug"),
        .decodeJson = false,
    };
    // A status error has its line passed along in the request, so only the exception outcome is
    // logged here. The caller sees false in both cases and cannot tell them apart.
    const RcReply r = co_await API::request(req);
    if (r.outcome == RcReply::Outcome::exception)
        appLogDebug(exceptionLine + QStringLiteral(": ") + r.error);
    co_return r.ok();
}

} // namespace

QCoro::Task<void> NewRemoteController::init()
{
    // The connection key ties the shared load to one connection: a call made after switching to
    // another daemon is not served by the load of the previous one.
    return m_loads.run(API::connectionKey(), [this] { return fetchProviders(); });
}

QCoro::Task<void> NewRemoteController::fetchProviders()
{
    QPointer<NewRemoteController> self(this);
    const RcRequest req{
        .path = QStringLiteral("config/providers"),
        .name = QStringLiteral("fetchProviders"),
        .statusError = QStringLiteral("Failed to fetch providers."),
        .logLevel = QStringLiteral("debug"),
        .rawBody = QByteArray(), // the account only: no body, no content type
        .decodeJson = false,     // read below, off this thread, in the charset it names
    };
    // The reply is not const, so that its large body can be moved into the worker below instead of
    // being copied.
    RcReply r = co_await API::request(req);
    if (!self || !r.ok())
        co_return;
    // readCatalogue is a free function working on its own arguments, so it touches no member from
    // the other thread and can finish even if the controller is gone.
    const Catalogue catalogue = co_await QtConcurrent::run(readCatalogue, std::move(r.body), r.contentType);
    // The second wait gives the controller another chance to be destroyed, so the check made
    // before it no longer holds.
    if (!self)
        co_return;
    if (!catalogue.error.isEmpty()) {
        appLogDebug(QStringLiteral("fetchProviders - Error: ") + catalogue.error);
        co_return;
    }
    m_providers = catalogue.providers;
    Q_EMIT providersChanged();
}

// Empty options are left out on create, so rclone applies its own defaults. The exception is an
// option whose provider filter starts with "!": one with the filter "!AWS" that passes for the
// chosen provider is sent even as an empty text.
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

// Empty texts are sent here, unlike on create: a field the user cleared has to reach rclone, since
// leaving it out would not tell rclone that it was emptied.
QJsonObject NewRemoteController::updateParameters(const ProviderItem &provider)
{
    const QString value = provider.providerValue();
    QJsonObject params;
    for (const Option &o : provider.options)
        if (ProviderItem::passesProviderFilter(o, value))
            params.insert(o.name, o.text);
    return params;
}

OrderedJson NewRemoteController::createBody(const QString &name, const ProviderItem &provider)
{
    return OrderedJson{{QStringLiteral("name"), name},
                       {QStringLiteral("type"), provider.name},
                       {QStringLiteral("parameters"), createParameters(provider)}};
}

OrderedJson NewRemoteController::updateBody(const QString &name, const ProviderItem &provider)
{
    // No "type" is sent: an update addresses an existing remote by name and changes its parameters
    // only.
    return OrderedJson{{QStringLiteral("name"), name}, {QStringLiteral("parameters"), updateParameters(provider)}};
}

// After a change the daemon forgets the remote's old settings and the remote list is
// reloaded before the caller learns of the success.
static QCoro::Task<void> reloadRemoteList(QString name)
{
    // tryGet gives null when no list service exists in this process; then only the daemon's cached
    // remote is cleared, as there is no list to reload.
    if (auto *list = ServiceSlot<FetchRemoteList>::tryGet()) {
        co_await list->remoteConfigurationChanged(std::move(name));
        co_return;
    }
    co_await API::clearRemoteCache();
}

// Works on its by-value arguments and on no member, so it needs no QPointer check after its waits,
// unlike fetchProviders. The same holds for updateRemote and deleteRemote.
QCoro::Task<bool> NewRemoteController::createRemote(QString name, ProviderItem provider)
{
    QCoro::Task<bool> creating = changeConfig(QStringLiteral("config/create"), createBody(name, provider),
                                              QStringLiteral("Error during remote creation"),
                                              QStringLiteral("Failed to create new remote."));
    const bool created = co_await std::move(creating);
    if (!created)
        co_return false;
    // Runs only after rclone accepted the change, as a refused one leaves existing mounts up to
    // date. It also comes before the reload, so the marks are already set when the list changes.
    co_await markMountsMadeBefore(name); // made over a deleted one's name
    co_await reloadRemoteList(name);
    co_return true;
}

QCoro::Task<bool> NewRemoteController::updateRemote(QString name, ProviderItem provider)
{
    // rclone does not mark every secret as a password (access keys, tokens, client
    // secrets): the log gets the option names only, never a value.
    appLogDebug(QStringLiteral("updateRemote body = name: ") + name + QStringLiteral(", parameters: ")
                + updateParameters(provider).keys().join(QStringLiteral(", ")));
    QCoro::Task<bool> updating = changeConfig(QStringLiteral("config/update"), updateBody(name, provider),
                                              QStringLiteral("Error during remote edit"),
                                              QStringLiteral("Failed to edit remote."));
    const bool updated = co_await std::move(updating);
    if (!updated)
        co_return false;
    appLogDebug(QStringLiteral("Remote edited successfully"));
    // Mounts open at this moment still use the previous settings; marking them lets oldSettingsOf
    // name this remote for them until they are mounted again.
    co_await markMountsMadeBefore(name);
    co_await reloadRemoteList(name);
    co_return true;
}

QCoro::Task<bool> NewRemoteController::deleteRemote(QString name)
{
    OrderedJson body{{QStringLiteral("name"), name}};
    const bool deleted = co_await changeConfig(QStringLiteral("config/delete"), std::move(body),
                                               QStringLiteral("Error during remote delete"),
                                               QStringLiteral("Failed to delete remote."));
    if (!deleted)
        co_return false;
    appLogDebug(QStringLiteral("Remote delete successfully"));
    // Deleting marks no mounts. If the name is used again later, createRemote marks those still
    // standing on it.
    co_await reloadRemoteList(name);
    co_return true;
}

} // namespace vantrel
