#pragma once

#include "core/common/notifier.h"
#include "core/common/service_slot.h"
#include "core/engine/api.h"
#include "core/engine/connection_hooks.h"
#include "core/engine/connection_info.h"
#include "core/settings/preferences.h"

#include <QCoroTask>
#include <QList>

#include <optional>

namespace vantrel {

class CredentialStore;
class PreferenceStore;

// The process-wide registry of rclone connections and the current one. Every rc call
// goes to the current connection, and operating-system differences in paths and mounts
// follow the OS its daemon reported, not the machine we run on.
//
// The three records are kept in the preference store as JSON texts that never hold a
// password; passwords live in the credential store, one entry per saved connection and
// one, under a key no display name can take, for the embedded daemon.
class ConnectionController : public Notifier {
    Q_OBJECT
public:
    explicit ConnectionController(CredentialStore *credentials = nullptr, QObject *parent = nullptr);

    static ConnectionController &instance() { return ServiceSlot<ConnectionController>::get(); }
    static ConnectionController *tryInstance() { return ServiceSlot<ConnectionController>::tryGet(); }

    // The credential-store entry that holds a record's password.
    static QString credentialKey(const ConnectionInfo &connection);
    static QString embeddedCredentialKey() { return QStringLiteral("embedded-rclone/password"); }

    void setCredentialStore(CredentialStore *credentials) { m_credentials = credentials; }
    CredentialStore *credentialStore() const { return m_credentials; }
    ConnectionHooks &hooks() { return m_hooks; }

    const QList<ConnectionInfo> &connections() const { return m_connections; }
    const std::optional<ConnectionInfo> &internalConnection() const { return m_internal; }
    const std::optional<ConnectionInfo> &selectedConnection() const { return m_selected; }
    bool embeddedSelected() const { return m_selected && m_selected->isInternal(); }
    // Whether the running controller's selected connection is the embedded daemon (false
    // without a controller).
    static bool onEmbedded()
    {
        const ConnectionController *c = tryInstance();
        return c && c->embeddedSelected();
    }
    PreferenceStore *preferences() const { return m_prefs; }
    // Grows with every change of the current connection: work that tested a connection
    // before it selects it compares it, and a newer choice wins.
    quint64 selectionChanges() const { return m_selectedChanges; }

    // The rc client's address and headers for the current connection; API computes them
    // (API::updateConnectionInfo) and reads them for every request.
    RcEndpoint &rcEndpoint() { return m_endpoint; }

    // Replaces the current connection and notifies watchers, nothing else (no write,
    // no refresh of the rc client).
    void setSelectedConnection(std::optional<ConnectionInfo> connection);

    // Loads the three records from the preference store (and their passwords) and tests
    // the stored internal and current connections. Entries that cannot be read are
    // skipped with an app-log error. At start-up the embedded daemon's manager asks the
    // internal connection's daemon itself: then `testInternal` is false and that record
    // (and the current one when it is the same) is not asked here.
    QCoro::Task<> init(PreferenceStore *prefs, bool testInternal = true);

    // A connection whose daemon just answered core/version with what the record holds:
    // the next test of the same record during start-up takes it instead of asking again
    // (once; any other record forgets it).
    void noteAnswered(const ConnectionInfo &connection) { m_answered = connection; }
    bool takeAnswered(const ConnectionInfo &connection);

    QCoro::Task<> setInternalConnection(ConnectionInfo connection);
    QCoro::Task<> selectConnection(ConnectionInfo connection);

    // While start-up finds this run's embedded daemon, the current connection is still
    // the one stored by the last run. Views built meanwhile take the current connection
    // as theirs once `settled` is emitted, not at each change before it.
    bool isSettling() const { return m_settling; }
    void setSettling(bool settling);

    // The operations of the connection dialogs. Each answers the empty text on success,
    // else the reason (nothing is changed then).
    QCoro::Task<QString> addConnection(ConnectionInfo connection);
    QCoro::Task<QString> editConnection(ConnectionInfo oldConnection, ConnectionInfo newConnection);
    QCoro::Task<QString> removeConnection(ConnectionInfo connection);

    void saveConnections();
    QCoro::Task<> updateInternalConnectionInfo();
    void saveRcloneVersionInternalConnection(ConnectionInfo connection);
    // The internal connection as another window's process stored it: kept, not written.
    void takeInternalConnection(ConnectionInfo connection)
    {
        m_internal = std::move(connection);
        ++m_internalChanges;
    }

    // From the current connection's reported OS; all false when there is none.
    bool isWindows() const { return osIs(QStringLiteral("windows")); }
    bool isMacOS() const { return osIs(QStringLiteral("macos")); }
    bool isLinux() const { return osIs(QStringLiteral("linux")); }
    bool isIOS() const { return osIs(QStringLiteral("ios")); }
    bool isAndroid() const { return osIs(QStringLiteral("android")); }

Q_SIGNALS:
    void settled();

private:
    bool osIs(const QString &os) const { return m_selected && m_selected->os() == os; }
    // `staying` gathers the unreadable records that could not leave the file.
    QCoro::Task<std::optional<ConnectionInfo>> readRecord(QString text, QString key, bool *rewrite,
                                                          QStringList *staying = nullptr);
    // Whether the record may leave the file.
    QCoro::Task<bool> setAside(QString key, QString text);
    struct UnreadableRecord {
        QString text;       // as kept aside: the password blanked
        QString passwordOf; // the saved connection whose password it held, readably
        QString password;
    };
    static UnreadableRecord withoutPassword(const QString &text);
    // The empty text once the credential store holds a password for that connection.
    QCoro::Task<QString> keepPasswordOf(QString name, QString password);
    void tellSetAside();
    QCoro::Task<QString> storePassword(ConnectionInfo connection);
    void writeRecord(const Setting<QString> &record, ConnectionInfo connection);
    void startDependents();

    // Count the changes of each record, so that a reload that waited on tests does not
    // put back what a user action changed in the meantime.
    quint64 m_listChanges = 0;
    quint64 m_internalChanges = 0;
    quint64 m_selectedChanges = 0;
    quint64 m_selections = 0; // selectConnection calls, and removals of the current one

    CredentialStore *m_credentials = nullptr;
    PreferenceStore *m_prefs = nullptr;
    QString m_setAsideIn; // where unreadable records were kept in this reading, not yet told
    bool m_notSetAside = false; // an unreadable record of this reading stays in the file, not yet told
    QStringList m_unreadableInList; // the list's unreadable records that stay in the file, as written
    ConnectionHooks m_hooks;
    QList<ConnectionInfo> m_connections;
    std::optional<ConnectionInfo> m_internal;
    std::optional<ConnectionInfo> m_selected;
    std::optional<ConnectionInfo> m_answered;
    bool m_settling = false;
    RcEndpoint m_endpoint;
};

} // namespace vantrel
