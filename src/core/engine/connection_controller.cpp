/*
 * Loads, tests, changes and stores the connection records, and moves the rc client to the one
 * chosen. init reads the texts through readRecord, which joins each record with its password or
 * hands an unreadable one to setAside, then tests the stored internal and current connections. The
 * add, edit and remove operations change the password store, the jobs and the list in an order
 * that lets an early failure stop the rest. Nearly all of this runs in coroutines that can be
 * overtaken while they wait, so they check afterwards that the controller still exists and compare
 * change counters before putting older results in place.
 */
#include "core/engine/connection_controller.h"

#include "core/common/alert_notifier.h"
#include "core/common/app_log.h"
#include "core/engine/api.h"
#include "core/l10n/app_localizations.h"
#include "core/settings/credential_store.h"
#include "core/settings/preference_store.h"
#include "core/usage/usage_data_collector.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QRegularExpression>

namespace vantrel {

namespace {

QString jsonText(const ConnectionInfo &connection) { return QString::fromUtf8(connection.toJson().toJson()); }

// A record with its editable texts made afresh from its fields.
ConnectionInfo withPassword(const ConnectionInfo &connection, const QString &password)
{
    ConnectionInfo f = connection;
    f.setPassword(password);
    ConnectionInfo out;
    out.copy(f);
    return out;
}

// An empty optional answers false without a request, which is how init leaves a test out. The
// record is tested in place through the pointer, so the caller's optional must live until this
// task has finished.
QCoro::Task<bool> testConnection(std::optional<ConnectionInfo> *connection)
{
    if (!*connection)
        co_return false;
    const bool answered = co_await API::getVersion(**connection);
    co_return answered;
}

const QString kReservedName = QStringLiteral("The name \"%1\" is reserved for the embedded rclone.");
const QString kNotFound = QStringLiteral("The connection \"%1\" is not in the list.");

} // namespace

ConnectionController::ConnectionController(CredentialStore *credentials, QObject *parent)
    : Notifier(parent), m_credentials(credentials)
{
}

// The name is part of the key: "nas" gives "connection/nas", so a rename has to write a new entry
// and delete the old one. The prefix also keeps a saved connection from ever reaching the embedded
// daemon's entry.
QString ConnectionController::credentialKey(const ConnectionInfo &connection)
{
    if (connection.isInternal())
        return embeddedCredentialKey();
    return QStringLiteral("connection/") + connection.displayName();
}

void ConnectionController::setSelectedConnection(std::optional<ConnectionInfo> connection)
{
    m_selected = std::move(connection);
    // Counted so that an init still waiting on its tests does not put the stored record back over
    // this one.
    ++m_selectedChanges;
    API::updateConnectionInfo(); // requests go to the connection now current
    notify();
}

QCoro::Task<std::optional<ConnectionInfo>> ConnectionController::readRecord(QString text, QString key, bool *rewrite,
                                                                            QStringList *staying)
{
    // The controller can be deleted while a co_await waits. The guard is null then, and the
    // coroutine must return without touching a member; the other coroutines here follow the same
    // pattern.
    QPointer<ConnectionController> self(this);
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    QString error = QStringLiteral("not a JSON object");
    // fromJson runs only for an object, so for broken JSON or an array the default error text
    // above is the one logged.
    std::optional<ConnectionInfo> record = doc.isObject() ? ConnectionInfo::fromJson(doc.object(), &error) : std::nullopt;
    // A record that cannot be read is skipped, and kept aside where the user can find it.
    if (!record) {
        appLogError(QStringLiteral("Skipping a stored connection under \"%1\": %2").arg(key, error));
        const bool setAway = co_await setAside(key, text);
        if (!self)
            co_return std::nullopt;
        // A rewrite of the list drops this text, since saveConnections writes only readable
        // records and those in m_unreadableInList. A text that could not be set aside therefore
        // goes into staying, which init hands to that list.
        if (setAway)
            *rewrite = true;
        else if (staying)
            staying->append(text);
        co_return std::nullopt;
    }
    if (!record->password().isEmpty()) {
        // Written before passwords moved to the credential store: move it there now.
        const QString stored = co_await storePassword(*record);
        // storePassword answers the empty text on success, and only then is a rewrite asked for,
        // to take the password out of the file. Either way the record is returned with its
        // password, so it can be used in this run.
        if (!self)
            co_return std::nullopt;
        if (stored.isEmpty())
            *rewrite = true;
        else
            appLogError(QStringLiteral("Could not move the password of \"%1\" to the credential store: %2")
                            .arg(record->displayName(), stored));
        co_return record;
    }
    // Neither a failed read nor a missing entry drops the record: it is returned without a
    // password, and only the failure is logged.
    if (m_credentials) {
        const CredentialResult r = co_await m_credentials->read(credentialKey(*record));
        if (!self)
            co_return std::nullopt;
        if (!r.ok)
            appLogError(QStringLiteral("Could not read the password of \"%1\": %2").arg(record->displayName(), r.error));
        else if (r.found)
            record = withPassword(*record, r.secret);
    }
    co_return record;
}

// A record that cannot be read leaves the file, to be kept aside once where the user can
// find it, with no password in it: a saved connection's goes to the credential store as
// any record's does (unless one is stored for that name already), any other is blanked.
// When neither the password can be moved nor the record kept, it stays in the file. The
// user hears of it once a reading is over: of a record kept aside only when first kept.
QCoro::Task<bool> ConnectionController::setAside(QString key, QString text)
{
    QPointer<ConnectionController> self(this);
    const UnreadableRecord aside = withoutPassword(text);
    // The password moves before the blanked copy is kept. If the move fails, nothing is kept aside
    // and the text stays in the file with its password.
    if (!aside.passwordOf.isEmpty()) {
        const QString moved = co_await keepPasswordOf(aside.passwordOf, aside.password);
        if (!self)
            co_return false;
        if (!moved.isEmpty()) {
            appLogError(QStringLiteral("A stored connection under \"%1\" cannot be read, and its password could not be "
                                       "moved to the credential store: %2").arg(key, moved));
            m_notSetAside = true;
            co_return false;
        }
    }
    if (!m_prefs)
        co_return true;
    switch (m_prefs->keepUnreadableValue(key, aside.text)) {
    case PreferenceStore::Kept::now:
        m_setAsideIn = m_prefs->unreadableValuesPath();
        break;
    case PreferenceStore::Kept::before:
        break;
    case PreferenceStore::Kept::failed:
        m_notSetAside = true;
        co_return false;
    }
    co_return true;
}

// Returns the text to keep aside, and fills passwordOf and password only when the password belongs
// to a named, saved connection. An empty passwordOf tells setAside that there is nothing to move.
ConnectionController::UnreadableRecord ConnectionController::withoutPassword(const QString &text)
{
    const QLatin1String passwordKey("password");
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    if (!doc.isObject()) {
        // Not JSON: whatever follows the key up to the end of its value.
        const QRegularExpression member(
            QStringLiteral(R"re(("password"\s*:\s*)(?:"(?:[^"\\]|\\.)*"?|[^,}\]\s]*))re"));
        // For example {"password": "x1", "os" becomes {"password": "", "os": the first group puts
        // the key and colon back, and two quotes replace the value. The closing quote is optional,
        // so a string cut off by the end of the text is blanked too; an unquoted value ends at a
        // comma, closing bracket or space.
        QString blanked = text;
        blanked.replace(member, QStringLiteral("\\1\"\""));
        return {blanked, {}, {}};
    }
    QJsonObject o = doc.object();
    const QJsonValue password = o.value(passwordKey);
    // With no password, or an empty one, the text is handed back exactly as it was, not serialized
    // again, and no credential is touched.
    if (password.isUndefined() || password == QJsonValue(QString()))
        return {text, {}, {}};
    o.insert(passwordKey, QString());
    UnreadableRecord out{QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)), {}, {}};
    const QJsonValue name = o.value(QLatin1String("displayName"));
    // The embedded daemon's password is its own, made afresh at each start.
    if (password.isString() && name.isString() && !name.toString().isEmpty()
        && name.toString() != ConnectionInfo::kEmbeddedName && o.value(QLatin1String("isInternal")) != QJsonValue(true)) {
        // A password that is not a string, such as a number, never gets here: it is blanked above
        // but not moved. A record without isInternal counts as a saved connection.
        out.passwordOf = name.toString();
        out.password = password.toString();
    }
    return out;
}

QCoro::Task<QString> ConnectionController::keepPasswordOf(QString name, QString password)
{
    if (!m_credentials)
        co_return QStringLiteral("No credential store is available.");
    // A record holding just the name is enough for credentialKey, so the entry is the one a
    // readable record of that name would use.
    ConnectionInfo named({.displayName = name});
    const QString key = credentialKey(named);
    const CredentialResult stored = co_await m_credentials->read(key);
    // When the read fails it is unknown whether an entry exists, and writing anyway could replace
    // a newer password.
    if (!stored.ok)
        co_return stored.error;
    if (stored.found)
        co_return QString(); // the connection's own, stored since, stays
    const CredentialResult written = co_await m_credentials->write(key, password);
    co_return written.ok ? QString() : written.error;
}

// Shows at most one alert for a whole reading, however many records were affected; if some were
// kept aside and others were not, the failure is the one told. Both fields are cleared so that the
// next reading starts afresh.
void ConnectionController::tellSetAside()
{
    if (m_notSetAside)
        globalAlertProvider().showAlert(
            AppLocalizations::of().connectionRecordsNotSetAside(m_prefs ? m_prefs->unreadableValuesPath() : QString()));
    else if (!m_setAsideIn.isEmpty())
        globalAlertProvider().showAlert(AppLocalizations::of().connectionRecordsSetAside(m_setAsideIn));
    m_setAsideIn.clear();
    m_notSetAside = false;
}

bool ConnectionController::takeAnswered(const ConnectionInfo &connection)
{
    const bool same = m_answered && *m_answered == connection;
    m_answered.reset();
    return same;
}

QCoro::Task<> ConnectionController::init(PreferenceStore *prefs, bool testInternal)
{
    QPointer<ConnectionController> self(this);
    m_prefs = prefs;
    if (!prefs)
        co_return;
    // Taken before the first co_await. If m_listChanges was 3 here and an addConnection made it 4
    // during the reading, the list just read is dropped and the one in memory stays; the internal
    // and current records are guarded alike, each by its own counter.
    const quint64 listChanges = m_listChanges, internalChanges = m_internalChanges,
                  selectedChanges = m_selectedChanges;

    if (Prefs::connections.isStored(*prefs)) {
        const QStringList texts = Prefs::connections.get(*prefs);
        QList<ConnectionInfo> read;
        QStringList staying;
        bool rewrite = false;
        for (const QString &text : texts) {
            auto record = co_await readRecord(text, Prefs::connections.key, &rewrite, &staying);
            if (!self)
                co_return;
            if (record)
                read.append(*record);
        }
        if (m_listChanges == listChanges)
            m_connections = read;
        // Must be set before saveConnections below, which writes these texts back after the
        // readable records.
        m_unreadableInList = staying;
        QStringList logged;
        for (const auto &c : std::as_const(m_connections))
            logged << jsonText(c);
        appLogDebug(QStringLiteral("connectionsStrList = ") + debugText(logged));
        if (rewrite)
            saveConnections();
    }

    std::optional<ConnectionInfo> internal;
    std::optional<ConnectionInfo> selected;
    if (Prefs::internalConnection.isStored(*prefs)) {
        bool rewrite = false;
        internal = co_await readRecord(Prefs::internalConnection.get(*prefs), Prefs::internalConnection.key, &rewrite);
        if (!self)
            co_return;
        if (internal) {
            appLogDebug(QStringLiteral("internalConnectionStr = ") + jsonText(*internal));
            if (rewrite)
                writeRecord(Prefs::internalConnection, *internal);
        }
    }
    if (Prefs::selectedConnection.isStored(*prefs)) {
        bool rewrite = false;
        selected = co_await readRecord(Prefs::selectedConnection.get(*prefs), Prefs::selectedConnection.key, &rewrite);
        if (!self)
            co_return;
        if (selected && rewrite)
            writeRecord(Prefs::selectedConnection, *selected);
    }

    // A secret moved out of an old record, and a record kept aside, leave the file at once.
    prefs->flush();
    tellSetAside();

    // Both tests run at once: two daemons that do not answer cost 10 seconds, not 20.
    // The current connection is most often the embedded one: then it is asked once.
    const bool sameRecord = internal && selected && *internal == *selected;
    // Stands in for a record that is not to be asked. With testInternal false and both records the
    // same, both tests get it and no request is made.
    std::optional<ConnectionInfo> none;
    // A QCoro task starts running when it is created, so both requests are under way before the
    // first co_await. Both work on locals of this coroutine, which is why both are awaited before
    // any return.
    auto internalTest = testConnection(testInternal ? &internal : &none);
    auto selectedTest = testConnection(sameRecord ? &none : &selected);
    const bool internalAnswered = co_await internalTest;
    const bool selectedAnswered = co_await selectedTest;
    if (!self)
        co_return;
    // The single test ran on internal, so the current record takes over whatever that test left in
    // it.
    if (sameRecord)
        selected = internal;
    // Only an answer from the current connection is noted. An embedded daemon that answered while
    // another connection is current is not.
    if (selectedAnswered)
        noteAnswered(*selected);
    else if (internalAnswered && sameRecord)
        noteAnswered(*internal);
    if (m_internalChanges == internalChanges)
        m_internal = internal;
    if (m_selectedChanges == selectedChanges)
        m_selected = selected;
    API::updateConnectionInfo();
    notify();
}

// settled is emitted only when the flag goes from true to false; setting the value it already has
// does nothing.
void ConnectionController::setSettling(bool settling)
{
    if (m_settling == settling)
        return;
    m_settling = settling;
    if (!settling)
        Q_EMIT settled();
}

QCoro::Task<> ConnectionController::setInternalConnection(ConnectionInfo connection)
{
    UsageDataCollector::instance().logEvent(QStringLiteral("internal_connection_set"));
    m_internal = connection;
    ++m_internalChanges;
    const QString text = jsonText(connection);
    if (m_prefs)
        Prefs::internalConnection.set(*m_prefs, text);
    appLogDebug(QStringLiteral("setInternalConnection : conInfoStr  = ") + text);
    // The embedded daemon becomes current when nothing usable is selected or when it was current
    // already, so the selection follows its new record. A selected saved connection stays. The
    // selection is not awaited, so this task ends without waiting for the version test.
    if (!m_selected || m_selected->displayName().isEmpty() || m_selected->isInternal())
        selectConnection(connection);
    co_return;
}

QCoro::Task<> ConnectionController::selectConnection(ConnectionInfo connection)
{
    QPointer<ConnectionController> self(this);
    const OrderedJson params{{QStringLiteral("is_internal"), connection.isInternal()}};
    UsageDataCollector::instance().logEvent(QStringLiteral("connection_selected"), params);
    // The choice is visible at once through selectedConnection, while the stored record, the rc
    // client and the watchers follow only after the waits below.
    m_selected = connection;
    ++m_selectedChanges;
    // The newest selection wins: one that finishes its test after a newer selection (or
    // a removal of the current connection) began sets nothing more.
    const quint64 selection = ++m_selections;
    if (connection.os().isEmpty()) {
        co_await API::getVersion(connection);
        // If A began as selection 1 and B as selection 2 while A was being tested, A finds 1 != 2
        // here and stops before it writes or announces anything.
        if (!self || selection != m_selections)
            co_return;
        m_selected = connection;
    }
    // Connections in the list had their password stored when they were added or edited. One
    // selected from outside the list gets it stored here, because the record written below holds
    // none. A failure is logged and the selection goes on.
    if (!connection.isInternal() && !connection.password().isEmpty() && !m_connections.contains(connection)) {
        const QString error = co_await storePassword(connection);
        if (!self)
            co_return;
        if (!error.isEmpty())
            appLogError(QStringLiteral("Could not store the password of \"%1\": %2").arg(connection.displayName(), error));
        if (selection != m_selections)
            co_return;
    }
    writeRecord(Prefs::selectedConnection, connection);
    // Comes before the hooks and the watchers, whose requests would otherwise still go to the
    // previous connection.
    API::updateConnectionInfo();
    startDependents();
    notify();
    if (m_hooks.rescheduleTasks)
        co_await m_hooks.rescheduleTasks();
}

// An empty password deletes the entry, so clearing it in an edit leaves no old secret behind.
// Without a credential store an empty password counts as success and any other as an error.
QCoro::Task<QString> ConnectionController::storePassword(ConnectionInfo connection)
{
    const QString key = credentialKey(connection);
    if (!m_credentials)
        co_return connection.password().isEmpty() ? QString() : QStringLiteral("No credential store is available.");
    QCoro::Task<CredentialResult> storing = connection.password().isEmpty()
                                                ? m_credentials->remove(key)
                                                : m_credentials->write(key, connection.password());
    const CredentialResult r = co_await std::move(storing);
    co_return r.ok ? QString() : r.error;
}

QCoro::Task<QString> ConnectionController::addConnection(ConnectionInfo connection)
{
    QPointer<ConnectionController> self(this);
    // Has to run before the name is read, as the reserved-name check and the credential key both
    // depend on it.
    connection.applyEditorTexts();
    if (connection.displayName() == ConnectionInfo::kEmbeddedName)
        co_return kReservedName.arg(ConnectionInfo::kEmbeddedName);
    UsageDataCollector::instance().logEvent(QStringLiteral("connection_added"));
    // The password goes first: if it cannot be stored, the list and its saved copy are left as
    // they were.
    const QString error = co_await storePassword(connection);
    if (!self || !error.isEmpty())
        co_return error;
    m_connections.append(connection);
    ++m_listChanges;
    saveConnections();
    if (!m_selected)
        selectConnection(connection);
    co_return QString();
}

QCoro::Task<QString> ConnectionController::editConnection(ConnectionInfo oldConnection, ConnectionInfo newConnection)
{
    QPointer<ConnectionController> self(this);
    newConnection.applyEditorTexts();
    UsageDataCollector::instance().logEvent(QStringLiteral("connection_edited"));
    if (!m_connections.contains(oldConnection))
        co_return kNotFound.arg(oldConnection.displayName());
    const QString oldName = oldConnection.displayName();
    const QString newName = newConnection.displayName();
    // Refused only when the edit changes the name to the reserved one; a record that already bears
    // it can still be edited.
    if (newName == ConnectionInfo::kEmbeddedName && oldName != newName)
        co_return kReservedName.arg(ConnectionInfo::kEmbeddedName);

    // In a rename from "nas" to "nas2" this writes "connection/nas2" and leaves "connection/nas"
    // in place, so the old record still has its password if renaming the jobs fails.
    QString error = co_await storePassword(newConnection);
    if (!self || !error.isEmpty())
        co_return error;
    if (oldName != newName && m_hooks.renameConnectionJobs) {
        auto renaming = m_hooks.renameConnectionJobs(oldName, newName);
        error = co_await renaming;
        if (!self || !error.isEmpty())
            co_return error;
    }
    // Looked up again because the list may have changed during the waits above, and the record may
    // have moved or gone.
    const qsizetype index = m_connections.indexOf(oldConnection);
    if (index < 0)
        co_return kNotFound.arg(oldName);
    m_connections[index] = newConnection;
    ++m_listChanges;
    saveConnections();
    // Only after a rename, and only once the list is saved: with an unchanged name both records
    // share one key, and this would delete the password just stored.
    if (oldName != newName && m_credentials && !oldConnection.isInternal()) {
        const CredentialResult removed = co_await m_credentials->remove(credentialKey(oldConnection));
        if (!self)
            co_return QString();
        if (!removed.ok)
            appLogError(QStringLiteral("Could not delete the password of \"%1\": %2").arg(oldName, removed.error));
    }
    // Matched by name, so a current record that differs from the listed one in other fields is
    // replaced too.
    if (m_selected && m_selected->displayName() == oldName)
        co_await selectConnection(newConnection);
    co_return QString();
}

QCoro::Task<QString> ConnectionController::removeConnection(ConnectionInfo connection)
{
    QPointer<ConnectionController> self(this);
    UsageDataCollector::instance().logEvent(QStringLiteral("connection_removed"));
    if (!m_connections.contains(connection))
        co_return kNotFound.arg(connection.displayName());
    const QString name = connection.displayName();
    QString error;
    // The jobs go first, and if they cannot be deleted the connection stays in the list.
    if (m_hooks.deleteConnectionJobs) {
        auto deleting = m_hooks.deleteConnectionJobs(name);
        error = co_await deleting;
        if (!self || !error.isEmpty())
            co_return error;
    }
    m_connections.removeOne(connection);
    ++m_listChanges;
    saveConnections();
    if (m_credentials && !connection.isInternal()) {
        const CredentialResult removed = co_await m_credentials->remove(credentialKey(connection));
        if (!self)
            co_return QString();
        // The connection has already left the list, so a failed deletion is only logged and the
        // removal still counts as done.
        if (!removed.ok)
            appLogError(QStringLiteral("Could not delete the password of \"%1\": %2").arg(name, removed.error));
    }
    if (m_selected && m_selected->displayName() == name) {
        // The client and the scheduler leave the removed connection at once.
        m_selected.reset();
        ++m_selectedChanges;
        // Makes a selectConnection that is still waiting stop, so it cannot store the removed
        // connection as current again.
        ++m_selections;
        if (m_prefs)
            Prefs::selectedConnection.remove(*m_prefs);
        API::updateConnectionInfo();
        notify();
        if (m_hooks.rescheduleTasks)
            co_await m_hooks.rescheduleTasks();
    }
    co_return QString();
}

// Two readable records and one unreadable text give three entries, the unreadable one last
// whatever its place was before. Does nothing until init has supplied a preference store.
void ConnectionController::saveConnections()
{
    if (!m_prefs)
        return;
    QStringList texts;
    for (const auto &c : std::as_const(m_connections))
        texts << jsonText(c);
    appLogDebug(QStringLiteral("saveConnections : connectionsStrList = ") + debugText(texts));
    Prefs::connections.set(*m_prefs, texts + m_unreadableInList);
}

QCoro::Task<> ConnectionController::updateInternalConnectionInfo()
{
    QPointer<ConnectionController> self(this);
    if (!m_internal)
        co_return;
    // The test works on a copy, so m_internal keeps its old values until the result is known to be
    // still wanted.
    ConnectionInfo copy;
    copy.copy(*m_internal);
    // Must be compared before the wait and before m_internal is replaced, as the two records may
    // no longer be equal afterwards.
    const bool wasCurrent = m_selected && *m_selected == *m_internal;
    const quint64 internalChanges = m_internalChanges, selectedChanges = m_selectedChanges;
    co_await API::getVersion(copy);
    // A record or a choice newer than the one tested stays.
    if (!self || internalChanges != m_internalChanges)
        co_return;
    saveRcloneVersionInternalConnection(copy);
    if (wasCurrent && selectedChanges == m_selectedChanges) {
        m_selected = copy;
        ++m_selectedChanges;
        API::updateConnectionInfo();
        notify();
    }
}

// Counts as a change of the internal record, so an init or an updateInternalConnectionInfo still
// waiting on a test drops its older one.
void ConnectionController::saveRcloneVersionInternalConnection(ConnectionInfo connection)
{
    m_internal = connection;
    ++m_internalChanges;
    writeRecord(Prefs::internalConnection, connection);
}

void ConnectionController::writeRecord(const Setting<QString> &record, ConnectionInfo connection)
{
    if (m_prefs)
        record.set(*m_prefs, jsonText(connection));
}

// Run by selectConnection once the rc client points at the new connection; init and
// setSelectedConnection do not call it. Each hook is optional, and nothing here waits for the
// reloads to finish.
void ConnectionController::startDependents()
{
    if (m_hooks.reloadRemoteList)
        m_hooks.reloadRemoteList();
    if (m_hooks.reloadBackendCatalogue)
        m_hooks.reloadBackendCatalogue();
    if (m_hooks.reloadMountOptions)
        m_hooks.reloadMountOptions();
}

} // namespace vantrel
