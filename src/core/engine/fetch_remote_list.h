#pragma once

#include "core/common/notifier.h"
#include "core/common/service_slot.h"
#include "core/engine/load_in_flight.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QVariant>

#include <optional>

namespace vantrel {

// One configured remote, or a local root made by the explorer.
class RemoteItem {
public:
    struct Extra {
        bool isLocal = false;
        std::optional<QJsonObject> options;
        QString path;
        std::optional<QString> provider;
    };
    RemoteItem(QString remoteName, QString type) : RemoteItem(std::move(remoteName), std::move(type), Extra{}) {}
    RemoteItem(QString remoteName, QString type, Extra extra);

    QString remoteName;
    QString type;
    bool isLocal = false;
    QString path;
    std::optional<QString> provider;
    std::optional<QJsonObject> options; // config/get's answer with "remoteName" added
    QString iconResource;               // resource path of the icon, empty for none

    // One option of the configuration; none when the item has no configuration or no
    // such option.
    std::optional<QJsonValue> getOption(const QString &name) const;

    // Equal when remote name and type are equal.
    bool operator==(const RemoteItem &o) const { return remoteName == o.remoteName && type == o.type; }
    QString toString() const;
};
size_t qHash(const RemoteItem &item, size_t seed = 0);

// Storage usage of a remote in bytes; -1 where rclone gave no figure or the query failed.
struct RemoteAbout {
    qint64 free = -1;
    qint64 other = -1;
    qint64 used = -1;
    // none (and *error) when a present figure is not a JSON integer.
    static std::optional<RemoteAbout> fromJson(const QJsonObject &json, QString *error = nullptr);
    bool operator==(const RemoteAbout &) const = default;
};

// The usage answer, or the time-out error that the remote card shows in its place.
struct RemoteAboutResult {
    RemoteAbout about;
    QString timeoutError; // "Failed to fetch data for <name> within the given time"
    bool timedOut() const { return !timeoutError.isEmpty(); }
};

// The remotes of the current connection's daemon, in rclone's order, with their
// configuration. Watchers are notified after each reload.
class FetchRemoteList : public Notifier {
    Q_OBJECT
public:
    using Notifier::Notifier;
    static FetchRemoteList &instance() { return ServiceSlot<FetchRemoteList>::get(); }

    const QList<RemoteItem> &remoteItems() const { return m_items; }
    // The last reload could not ask rclone for its remotes: the list is that of the last
    // reload that could (of the same connection), and the failure was told.
    bool lastRefreshFailed() const { return m_lastRefreshFailed; }
    // The list is the current connection's remotes as its last reload found them: a name
    // missing from it is no remote of that daemon.
    bool listsCurrentConnection() const;

    // Loads the list at start-up and on every change of the current connection; a load
    // of the same connection under way serves the call instead of a second one.
    QCoro::Task<void> init();
    // Reloads the list now.
    QCoro::Task<void> fetchAllRemoteDetails();
    // After a remote was created, changed or deleted: the daemon drops the remotes it
    // keeps open (it would go on with the old settings), the list is reloaded, and
    // whatever is held for that remote is told to go (remoteChanged). False when the
    // daemon could not drop them (the failure is told).
    QCoro::Task<bool> remoteConfigurationChanged(QString remoteName);
    QCoro::Task<QJsonObject> fetchRemoteDetails(QString remoteName);
    RemoteItem getRemoteItem(const QString &remoteName) const;
    QCoro::Task<RemoteAboutResult> fetchRemoteAbout(QString remoteName);

Q_SIGNALS:
    // The configuration of that remote changed in the daemon (created, edited, deleted):
    // listings held for it are stale, views open on it list again.
    void remoteChanged(const QString &remoteName);

public:
    // Time limit of fetchRemoteAbout (tests shorten it).
    void setAboutTimeout(std::chrono::milliseconds t) { m_aboutTimeout = t; }

private:
    QCoro::Task<std::optional<QStringList>> fetchRemoteItems();

    QList<RemoteItem> m_items;
    QString m_itemsConnection; // API::connectionKey() of the reload that made m_items
    bool m_lastRefreshFailed = false;
    bool m_listed = false; // a reload read the remotes
    quint64 m_reloads = 0; // tag of the newest reload
    LoadsInFlight m_loads;
    std::chrono::milliseconds m_aboutTimeout{10000};
};

} // namespace vantrel
