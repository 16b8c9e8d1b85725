/*
 * Asks the rclone daemon in use for its remotes and keeps them as a list that can be searched by
 * name. A reload reads the names, then the configuration of one remote after another, and puts the
 * finished list in place in one go, so watchers never see a half-built one. The connection key,
 * the reload tag and two flags record which daemon the list came from and whether it still counts.
 * After a change to a remote the order is fixed: drop the daemon's cache, reload, then signal.
 * Storage usage is asked for separately and leaves the list alone.
 */
#include "core/engine/fetch_remote_list.h"

#include "core/common/alert_notifier.h"
#include "core/common/app_log.h"
#include "core/engine/api.h"
#include "core/engine/json_read.h"
#include "core/engine/remote_icons.h"
#include "core/l10n/app_localizations.h"

#include <QHashFunctions>
#include <QJsonArray>
#include <QPointer>


namespace vantrel {

RemoteItem::RemoteItem(QString name, QString t, Extra extra)
    : remoteName(std::move(name)), type(std::move(t)), isLocal(extra.isLocal), path(std::move(extra.path)),
      provider(std::move(extra.provider)), options(std::move(extra.options))
{
    // Reads the members, not the parameters: those were moved from in the initialiser list.
    iconResource = remoteIconResource(remoteName, type, isLocal, provider);
}

std::optional<QJsonValue> RemoteItem::getOption(const QString &name) const
{
    // Asking contains() first keeps a missing option (none) apart from one that is present with
    // the value null.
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
    // Hashes just the two fields that operator== compares, so equal items land in the same bucket
    // whatever their path, provider or options.
    return qHashMulti(seed, item.remoteName, item.type);
}

std::optional<RemoteAbout> RemoteAbout::fromJson(const QJsonObject &json, QString *error)
{
    jsonread::Reader r(json, "RemoteAbout");
    RemoteAbout a;
    // A missing figure becomes -1, because 0 is a real amount: {"free": 10} gives free 10, other
    // -1, used -1.
    a.free = r.optWhole("free").value_or(-1);
    a.other = r.optWhole("other").value_or(-1);
    a.used = r.optWhole("used").value_or(-1);
    return r.result(a, error);
}

bool FetchRemoteList::listsCurrentConnection() const
{
    // The key alone proves nothing: a failed reload after a change of connection empties the list
    // and still gives it the new key. m_listed covers the time before the first successful reload,
    // when no failure has been recorded either.
    return !m_lastRefreshFailed && m_listed && m_itemsConnection == API::connectionKey();
}

QCoro::Task<void> FetchRemoteList::init()
{
    return m_loads.run(API::connectionKey(), [this] { return fetchAllRemoteDetails(); });
}

QCoro::Task<bool> FetchRemoteList::remoteConfigurationChanged(QString remoteName)
{
    // The object may be destroyed while a request is under way, so self is tested after each
    // co_await before a member is used or a signal sent. The name is taken by value to outlive the
    // caller's text.
    QPointer<FetchRemoteList> self(this);
    const bool cleared = co_await API::clearRemoteCache();
    if (!self)
        co_return cleared;
    if (!cleared) {
        appLogError(QStringLiteral("rclone could not drop its remotes after \"%1\" changed: it may go on "
                                   "using the remote's old settings")
                        .arg(remoteName));
        globalAlertProvider().showAlert(AppLocalizations::of().remoteChangeNotApplied(remoteName));
    }
    co_await fetchAllRemoteDetails();
    if (!self)
        co_return cleared;
    // Sent after the reload so that receivers find the new list, and sent even when the cache was
    // not dropped or the reload gave up.
    Q_EMIT remoteChanged(remoteName);
    co_return cleared;
}

QCoro::Task<std::optional<QStringList>> FetchRemoteList::fetchRemoteItems()
{
    const RcRequest req{
        .path = QStringLiteral("config/listremotes"),
        .name = QStringLiteral("fetchRemoteItems"),
        .statusError = QStringLiteral("fetchRemoteItems - Failed to fetch remote items."),
        .logLevel = QStringLiteral("debug"),
        .rawBody = QByteArray(), // the account only: no body, no content type
    };
    const RcReply r = co_await API::request(req);
    if (!r.ok())
        co_return std::nullopt;
    const QJsonValue remotes = r.json.value(QStringLiteral("remotes"));
    // No list is a failure, while an empty list is a valid answer: the first keeps the remotes
    // known so far, the second leaves none.
    if (!remotes.isArray()) {
        appLogDebug(QStringLiteral("fetchRemoteItems - Error: the answer holds no \"remotes\" list"));
        co_return std::nullopt;
    }
    QStringList names;
    for (const QJsonValue &v : remotes.toArray()) {
        // One bad entry rejects the whole answer, since a shortened list would make existing
        // remotes look deleted.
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
    // Whoever waits for the reload bounds all of its requests, not only the first.
    const QPointer<QObject> waiter = RcWaiterScope::current();
    // Noted now because a null waiter later has two meanings: nobody ever waited, or the one who
    // did is gone. Just the second ends the reload.
    const bool waited = waiter;
    // Taken before the first request: the current connection may change during the waits, and the
    // list must carry the key it was started for.
    const QString connection = API::connectionKey();
    const std::optional<QStringList> names = co_await fetchRemoteItems();
    // If reload 1 is waiting when reload 2 starts, m_reloads is 2; reload 1 resumes with tag 1 and
    // leaves without touching the list.
    if (!self || tag != m_reloads)
        co_return;
    if (!names) {
        // A failed request says nothing about the remotes: the list of this daemon stays as
        // it was (one of another daemon would be wrong here) and the failure is told.
        m_lastRefreshFailed = true;
        appLogError(QStringLiteral("The remote list could not be refreshed: config/listremotes failed")
                    + (m_itemsConnection == connection && !m_items.isEmpty()
                           ? QStringLiteral("; the remotes shown are those of the last refresh")
                           : QString()));
        // Taking the new key along with the emptying means that a second failure on this
        // connection does not notify again.
        if (m_itemsConnection != connection && !m_items.isEmpty()) {
            m_items.clear();
            m_itemsConnection = connection;
            notify();
        }
        co_return;
    }
    QList<RemoteItem> items;
    for (const QString &name : *names) {
        if (waited && !waiter)
            co_return; // given up: the list stays as it was
        // The task runs up to its first suspension inside the lambda, so the request is made with
        // the waiter in force. The scope closes before the co_await; held across it, it would also
        // cover other code that runs in the meantime.
        QCoro::Task<QJsonObject> details = [&] {
            RcWaiterScope scope(waiter);
            return fetchRemoteDetails(name);
        }();
        const QJsonObject config = co_await std::move(details);
        if (!self || tag != m_reloads)
            co_return;
        // Empty can only mean failure, as fetchRemoteDetails adds "remoteName" to each answer it
        // could read.
        if (config.isEmpty()) {
            // Its configuration could not be read: keep the remote under its name.
            items.append(RemoteItem(name, QString()));
            continue;
        }
        const QJsonValue type = config.value(QStringLiteral("type"));
        const QJsonValue provider = config.value(QStringLiteral("provider"));
        // A missing key passes and is read as an empty text, but a JSON null is refused like any
        // other wrong type.
        if ((!type.isUndefined() && !type.isString()) || (!provider.isUndefined() && !provider.isString())) {
            appLogDebug(QStringLiteral("Error fetching all remote details: the configuration of ") + name
                        + QStringLiteral(" has a type or provider that is not a text"));
            co_return;
        }
        items.append(RemoteItem(name, type.toString(),
                                RemoteItem::Extra{.options = config, .provider = provider.toString()}));
    }
    // Nothing suspends from here on, so list, key and flags change together; notify() comes last
    // because watchers read them.
    m_items = std::move(items);
    m_itemsConnection = connection;
    m_lastRefreshFailed = false;
    m_listed = true;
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
    // The first match is returned as a copy. An unknown name gives an item with an empty
    // remoteName, which callers can test for.
    for (const RemoteItem &item : m_items)
        if (item.remoteName == remoteName)
            return item;
    return RemoteItem(QString(), QString());
}

QCoro::Task<RemoteAboutResult> FetchRemoteList::fetchRemoteAbout(QString remoteName)
{
    // rclone addresses the root of a remote by its name and a colon: "photos" is sent as
    // "photos:".
    const RcRequest req{
        .path = QStringLiteral("operations/about"),
        .params = {{QStringLiteral("fs"), remoteName + QLatin1Char(':')}},
        .statusError = QStringLiteral("Failed to fetch details for ") + remoteName + QLatin1Char('.'),
        .timeout = m_aboutTimeout,
    };
    const RcReply r = co_await API::request(req);
    RemoteAboutResult result;
    // Tested before the other failures because a time-out is the one that gives the caller a text;
    // the others return figures of -1.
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
    // An answer that arrived in order may still carry an "error" key, and then has no figures to
    // read.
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
