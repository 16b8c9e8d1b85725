/*
 * Drives the connection registry the way an application would and checks the traces it leaves: the
 * list in memory, the preference file, the credential store, the API client's address and the
 * calls to its hooks. A typical test seeds a temporary preference file, builds Registry over it,
 * awaits init() and then selects, adds, edits or removes connections. Canned servers play the
 * daemon behind /core/version, and their delays let a test change something while an answer is
 * still due. HookLog goes in after init(), so its list holds just what the tested step caused.
 * Restarts are played by running init() again or by building the services anew over the same path.
 */
#include "core/common/alert_notifier.h"
#include "core/common/app_log.h"
#include "core/engine/api.h"
#include "core/engine/connection_controller.h"
#include "core/common/service_slot.h"
#include "core/jobs/job.h"
#include "core/l10n/app_localizations.h"
#include "core/services/services.h"
#include "core/settings/memory_credential_store.h"
#include "core/settings/preference_store.h"
#include "support/canned_server.h"
#include "support/temp_prefs.h"
#include "support/test_env.h"
#include "support/waits.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>

#include <sys/stat.h>

using namespace vantrel;
using namespace vantrel::test;

namespace {

// The registry over a private preference file and an in-memory credential store.
struct Registry {
    // Takes just the path from the TempPrefs, so the tests declare that one first; locals are
    // destroyed in reverse order, and the store goes before the TempPrefs does.
    explicit Registry(const TempPrefs &tp) : prefs(tp.path()) {}
    PreferenceStore prefs;
    MemoryCredentialStore credentials;
    // Member order matters: the controller is given the address of the store above it, and the two
    // slots below point at members already built. Destruction runs backwards, so the registrations
    // end while their targets still exist.
    ConnectionController controller{&credentials};
    ServiceRegistration<ConnectionController> slot{&controller};
    ServiceRegistration<PreferenceStore> prefsSlot{&prefs};
};

// The cast is unchecked. It holds only while the registered controller was built over a
// MemoryCredentialStore, as Registry does, so call it only with a Registry alive.
MemoryCredentialStore &fakeStore()
{
    return *static_cast<MemoryCredentialStore *>(ConnectionController::instance().credentialStore());
}

// Builds a record as it is stored in the preferences. The values go in as they are, without JSON
// escaping, so a quote or backslash in one would break the text. A non-empty extra must start with
// a comma, since it lands right before the closing brace. The record carries no os.
QByteArray record(const QString &name, const QString &address, const QString &password = QString(),
                  const QString &extra = QString())
{
    return QStringLiteral("{\"isInternal\":false,\"displayName\":\"%1\",\"remoteAddress\":\"%2\",\"userName\":\"u\","
                          "\"password\":\"%3\"%4}")
        .arg(name, address, password, extra)
        .toUtf8();
}

// The os is filled in, so a selection has no reason to ask the daemon, and addresses where nothing
// listens will do. A test that wants the daemon asked clears it with setOs(QString()).
ConnectionInfo external(const QString &name, const QString &address, const QString &password = QStringLiteral("pw"))
{
    return ConnectionInfo({.displayName = name, .remoteAddress = address, .userName = QStringLiteral("u"),
                           .password = password, .os = QStringLiteral("linux")});
}

// Reads the raw bytes rather than single keys, so a search finds a password wherever it was
// written. A file that can't be opened reads as empty, so "does not contain" also holds when
// nothing was ever written.
QByteArray iniText(const TempPrefs &tp)
{
    QFile f(tp.path());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Records what the registry tells the subsystems above it, in order.
struct HookLog {
    // One list for all hooks and for the changed signal, so the order between them can be compared
    // too.
    QStringList calls;
    // The answer of both job hooks: empty means success, anything else is the error the registry
    // gets. It applies until it is cleared.
    QString jobStoreError;
    // The lambdas keep a pointer to this log, so no hook may run once the log is gone.
    void install(ConnectionController &c)
    {
        auto &h = c.hooks();
        h.reloadRemoteList = [this] { calls << QStringLiteral("remotes"); };
        h.reloadBackendCatalogue = [this] { calls << QStringLiteral("catalogue"); };
        h.reloadMountOptions = [this] { calls << QStringLiteral("mounts"); };
        // A QCoro task starts running when it is called, so the entry is logged at the moment of
        // the call, not when the task is awaited.
        h.rescheduleTasks = [this] { return reschedule(); };
        h.renameConnectionJobs = [this](QString a, QString b) { return jobs(QStringLiteral("rename ") + a + "->" + b); };
        h.deleteConnectionJobs = [this](QString a) { return jobs(QStringLiteral("delete ") + a); };
        QObject::connect(&c, &Notifier::changed, &c, [this] { calls << QStringLiteral("changed"); });
    }
    QCoro::Task<> reschedule()
    {
        calls << QStringLiteral("reschedule");
        co_return;
    }
    // Takes its text by value, because a coroutine's frame must own what it uses after a
    // suspension. The call is logged before the answer is given, so refused attempts appear in the
    // list as well.
    QCoro::Task<QString> jobs(QString what)
    {
        calls << what;
        // Thanks to the copy the error outlasts the first answer: in addEditRemove the rename to
        // "Lab" and the removal after it both get "database is locked".
        co_return QString(jobStoreError); // a plain lvalue would be moved from (QCoro 0.8)
    }
};

} // namespace

class TestConnectionController : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs this before each test function and each data row. The logger is global, so
    // messages left by an earlier test would otherwise add to the counts taken below.
    void init() { Global::logger().clear(); }

    // Stored texts as an earlier version wrote them: one with a clear-text password, one
    // named "Embedded Rclone", one with missing keys, and two that cannot be read.
    void initReadsStoredTexts()
    {
        CannedServer mac;
        QVERIFY(mac.listen());
        // The daemon says "darwin"; the registry is expected to turn that into "macos".
        mac.setReply(QStringLiteral("/core/version"), {200, "{\"os\":\"darwin\",\"version\":\"v1.66.0\"}"});
        TempPrefs tp;
        {
            // The block ends the handle's use before the registry opens the same path.
            const auto ini = tp.open();
            // Three of the five can be read and become entries 0, 1 and 2: "NAS", "Embedded
            // Rclone" and "Bare". "[1,2]" is JSON but no object, and "yes" is a string where a
            // boolean belongs.
            const QStringList texts{QString::fromUtf8(record("NAS", mac.url(), "legacy-secret")),
                                    QString::fromUtf8(record("Embedded Rclone", "http://127.0.0.1:5582")),
                                    QStringLiteral("{\"displayName\":\"Bare\"}"),
                                    QStringLiteral("[1,2]"),
                                    QStringLiteral("{\"displayName\":\"Typed\",\"useAccount\":\"yes\"}")};
            ini->setValue(Prefs::connections.key, texts);
            // The current connection is stored as a whole record of its own, so the clear-text
            // password sits in two places and has to leave both.
            ini->setValue(Prefs::selectedConnection.key, QString::fromUtf8(record("NAS", mac.url(), "legacy-secret")));
        }
        Registry services(tp);
        auto &c = ConnectionController::instance();
        // waitFor() runs an event loop until the task ends, so network answers and timers are
        // still handled meanwhile.
        QCoro::waitFor(c.init(&PreferenceStore::instance()));

        QCOMPARE(c.connections().size(), 3);
        const ConnectionInfo &nas = c.connections().at(0);
        QCOMPARE(nas.password(), QStringLiteral("legacy-secret"));
        // The stored text says isInternal is false; the name alone makes the record internal.
        QVERIFY(c.connections().at(1).isInternal());
        const ConnectionInfo &bare = c.connections().at(2);
        // Missing keys get defaults: an account is used and the address is the local one on port
        // 5572.
        QVERIFY(bare.useAccount());
        QCOMPARE(bare.remoteAddress(), QStringLiteral("http://127.0.0.1:5572"));
        // One message for "[1,2]" and one for "Typed".
        QCOMPARE(Global::logger().messages().filter(QStringLiteral("Skipping a stored connection")).size(), 2);

        // The legacy password moved into the credential store and left the texts at once.
        QCOMPARE(fakeStore().entries().value(QStringLiteral("connection/NAS")), QStringLiteral("legacy-secret"));
        // Searching the whole file covers the list and the current record together.
        QVERIFY(!iniText(tp).contains("legacy-secret"));
        QVERIFY(!Global::logger().messages().join(QLatin1Char('\n')).contains(QStringLiteral("legacy-secret")));

        // The current connection was tested: macOS.
        QCOMPARE(c.selectedConnection()->os(), QStringLiteral("macos"));
        QVERIFY(c.isMacOS() && !c.isWindows() && !c.isLinux());
        QCOMPARE(API::serverURL(), mac.url());

        // A second start reads the password back from the credential store.
        c.setSelectedConnection(std::nullopt);
        QCoro::waitFor(c.init(&PreferenceStore::instance()));
        QCOMPARE(c.connections().at(0).password(), QStringLiteral("legacy-secret"));
        QCOMPARE(c.selectedConnection()->password(), QStringLiteral("legacy-secret"));
    }

    void noConnectionAnswersNoToEveryOs()
    {
        ConnectionController c;
        // With no connection selected there is no os to compare, and each of these questions must
        // cope with that instead of reading an absent record.
        QVERIFY(!c.isWindows() && !c.isMacOS() && !c.isLinux() && !c.isIOS() && !c.isAndroid());
    }

    void selectionRefreshesDependentsInOrder()
    {
        CannedServer server;
        QVERIFY(server.listen());
        TempPrefs tp;
        Registry services(tp);
        auto &c = ConnectionController::instance();
        QCoro::waitFor(c.init(&PreferenceStore::instance()));
        HookLog log;
        log.install(c);
        ConnectionInfo target = external(QStringLiteral("Office"), server.url());
        // "N/A" is not the same as an empty os: it counts as already tested, though without a
        // known system.
        target.setOs(QStringLiteral("N/A"));
        ConnectionInfo fresh;
        // copy() has to carry the address and the os over, as both checks below depend on them: a
        // lost os would cause a request, a lost address would show in serverURL().
        fresh.copy(target);
        QCoro::waitFor(c.selectConnection(fresh));
        // Compared as a whole list, so a repeated or additional call fails the test just as a
        // wrong order does.
        const QStringList expected{"remotes", "catalogue", "mounts", "changed", "reschedule"};
        QCOMPARE(log.calls, expected);
        QCOMPARE(server.requestsFor(QStringLiteral("/core/version")).size(), 0); // "N/A" is not tested again
        QCOMPARE(API::serverURL(), server.url());
        // external() gave the record the password "pw", so the empty field shows that it was taken
        // out on the way to the file.
        const QString stored = tp.open()->value(Prefs::selectedConnection.key).toString();
        QVERIFY(stored.contains(QStringLiteral("\"password\":\"\"")));
    }

    void internalBecomesCurrentUnlessExternalIs()
    {
        TempPrefs tp;
        Registry services(tp);
        auto &c = ConnectionController::instance();
        QCoro::waitFor(c.init(&PreferenceStore::instance()));
        ConnectionInfo internal({.isInternal = true, .displayName = ConnectionInfo::kEmbeddedName,
                                 .remoteAddress = QStringLiteral("http://127.0.0.1:1"), .os = QStringLiteral("linux")});
        QCoro::waitFor(c.setInternalConnection(internal));
        // The internal connection may become current only after the awaited call has returned, so
        // this polls instead of checking once.
        QTRY_VERIFY(c.selectedConnection() && c.selectedConnection()->isInternal());

        QCoro::waitFor(c.selectConnection(external(QStringLiteral("Office"), QStringLiteral("http://127.0.0.1:2"))));
        // The same call as before, now with an external connection current: it may update the
        // internal record but must not take over the selection.
        QCoro::waitFor(c.setInternalConnection(internal));
        QVERIFY(test::settle()); // a change of the current one would be in
        QCOMPARE(c.selectedConnection()->displayName(), QStringLiteral("Office"));
    }

    // A reload waits up to 10 s on a stored connection that does not answer; what the
    // user changes meanwhile (a connection made current, one added) stays.
    void reloadKeepsChangesMadeWhileItTests()
    {
        CannedServer slow;
        QVERIFY(slow.listen());
        // The 800 ms keep the reload waiting long enough for the addition and the selection below
        // to happen in between.
        slow.setReply(QStringLiteral("/core/version"), {200, "{\"os\":\"linux\",\"version\":\"v1\"}", "application/json", false, 800});
        TempPrefs tp;
        {
            const auto ini = tp.open();
            ini->setValue(Prefs::connections.key, QStringList{QString::fromUtf8(record("Stale", slow.url()))});
            ini->setValue(Prefs::selectedConnection.key, QString::fromUtf8(record("Stale", slow.url())));
        }
        Registry services(tp);
        auto &c = ConnectionController::instance();
        // Not awaited here: the task runs up to its first suspension, and the handle is kept so
        // that its end can be awaited later.
        auto reload = c.init(&PreferenceStore::instance());
        QTRY_VERIFY(!slow.requestsFor(QStringLiteral("/core/version")).isEmpty()); // the reload is testing
        QCOMPARE(QCoro::waitFor(c.addConnection(external("Office", "http://127.0.0.1:2"))), QString());
        QCoro::waitFor(c.selectConnection(c.connections().constLast()));
        // A QCoro task can be moved but not copied, hence the std::move.
        QCoro::waitFor(std::move(reload));
        QCOMPARE(c.selectedConnection()->displayName(), QStringLiteral("Office"));
        // "Stale" from the file plus "Office" added during the reload: the reload must neither
        // drop the new one nor replace the list with what it read at its start.
        QCOMPARE(c.connections().size(), 2);
        QCOMPARE(tp.open()->value(Prefs::selectedConnection.key).toString().contains(QStringLiteral("Office")), true);
    }

    // Two selections in a row: the first one's test answers after the second finished,
    // and then sets nothing (not the connection, the stored record, the client or reloads).
    void newestSelectionWins()
    {
        CannedServer slow, fast;
        QVERIFY(slow.listen() && fast.listen());
        // The slow daemon answers after 600 ms, the fast one without delay, so the first
        // selection's answer is the last to arrive.
        slow.setReply(QStringLiteral("/core/version"), {.body = "{\"os\":\"windows\",\"version\":\"v1\"}", .delayMs = 600});
        fast.setReply(QStringLiteral("/core/version"), {200, "{\"os\":\"linux\",\"version\":\"v2\"}"});
        TempPrefs tp;
        Registry services(tp);
        auto &c = ConnectionController::instance();
        QCoro::waitFor(c.init(&PreferenceStore::instance()));
        HookLog log;
        log.install(c);
        ConnectionInfo first = external(QStringLiteral("Slow"), slow.url());
        ConnectionInfo second = external(QStringLiteral("Fast"), fast.url());
        first.setOs(QString()); // untested: the selection asks the daemon
        second.setOs(QString());

        auto slowSelection = c.selectConnection(first);
        // Waits until the first selection is really on its way; otherwise the second could
        // overtake it before there was anything to discard.
        QTRY_VERIFY(!slow.requestsFor(QStringLiteral("/core/version")).isEmpty());
        QCoro::waitFor(c.selectConnection(second));
        QCoro::waitFor(std::move(slowSelection));

        QCOMPARE(c.selectedConnection()->displayName(), QStringLiteral("Fast"));
        QCOMPARE(c.selectedConnection()->os(), QStringLiteral("linux"));
        QCOMPARE(API::serverURL(), fast.url());
        QVERIFY(tp.open()->value(Prefs::selectedConnection.key).toString().contains(QStringLiteral("Fast")));
        // The log went in after init(), so the one call comes from "Fast"; the outdated selection
        // must not add a second.
        QCOMPARE(log.calls.count(QStringLiteral("remotes")), 1);
        QCOMPARE(log.calls.count(QStringLiteral("reschedule")), 1);
    }

    // The internal record's refresh (after a self-update) answers late: a connection
    // chosen meanwhile stays current, and an internal record moved meanwhile stays.
    void internalRefreshYieldsToNewerRecords()
    {
        CannedServer slow;
        QVERIFY(slow.listen());
        slow.setReply(QStringLiteral("/core/version"), {.body = "{\"os\":\"linux\",\"version\":\"v9\"}", .delayMs = 300});
        TempPrefs tp;
        Registry services(tp);
        auto &c = ConnectionController::instance();
        QCoro::waitFor(c.init(&PreferenceStore::instance()));
        // With the os given, selecting this record sends no request, so the one counted below
        // belongs to the refresh.
        const ConnectionInfo internal({.isInternal = true, .displayName = ConnectionInfo::kEmbeddedName,
                                       .remoteAddress = slow.url(), .os = QStringLiteral("linux")});
        QCoro::waitFor(c.setInternalConnection(internal));
        QTRY_VERIFY(c.selectedConnection() && c.selectedConnection()->isInternal());

        auto refresh = c.updateInternalConnectionInfo();
        QTRY_COMPARE(slow.requestsFor(QStringLiteral("/core/version")).size(), 1);
        QCoro::waitFor(c.selectConnection(external(QStringLiteral("Office"), QStringLiteral("http://127.0.0.1:2"))));
        QCoro::waitFor(std::move(refresh));
        QCOMPARE(c.selectedConnection()->displayName(), QStringLiteral("Office"));
        QCOMPARE(API::serverURL(), QStringLiteral("http://127.0.0.1:2"));
        // The selection changed but the internal record did not, so the late answer still applies
        // to the record: its version is filled in without making it current.
        QCOMPARE(c.internalConnection()->rcloneVersion(), QStringLiteral("v9")); // nothing newer came

        auto again = c.updateInternalConnectionInfo();
        // The server's count runs on from the first refresh, so the second request makes it 2.
        QTRY_COMPARE(slow.requestsFor(QStringLiteral("/core/version")).size(), 2);
        ConnectionInfo moved;
        moved.copy(internal);
        // A copy that differs in the address alone. The late answer belongs to the old address and
        // must not bring it back.
        moved.setRemoteAddress(QStringLiteral("http://127.0.0.1:3"));
        c.saveRcloneVersionInternalConnection(moved);
        QCoro::waitFor(std::move(again));
        QCOMPARE(c.internalConnection()->remoteAddress(), QStringLiteral("http://127.0.0.1:3"));
    }

    // Stored records of the wrong JSON types are skipped, leave the file and are kept once
    // beside it, where the user is pointed to: a second start (the file differs, the
    // daemon's port moved) neither keeps them again nor tells again.
    void unreadableRecordsAreKeptAndToldOnce()
    {
        TempPrefs tp;
        // The user name becomes the number 7: the text stays valid JSON, but a field has the wrong
        // type, and that makes the record unreadable.
        const QString broken = QString::fromUtf8(record("Office", "http://127.0.0.1:2").replace("\"userName\":\"u\"", "\"userName\":7"));
        const QString good = QString::fromUtf8(record("Home", "http://127.0.0.1:3"));
        {
            const auto ini = tp.open();
            ini->setValue(Prefs::connections.key, QStringList{broken, good});
            // The same broken text stands under both keys, which is why two lines are expected in
            // the side file.
            ini->setValue(Prefs::selectedConnection.key, broken);
        }
        const QString keptIn = tp.path() + QStringLiteral(".unreadable-records");
        // Counts lines that end in a newline: "a\nb\n" splits into three parts, the last one
        // empty, so 3 - 1 = 2. A file that can't be opened counts as 0.
        const auto keptLines = [&] {
            QFile f(keptIn);
            return f.open(QIODevice::ReadOnly) ? f.readAll().split('\n').size() - 1 : 0;
        };
        // Each pass builds the services anew over the same files and so plays one start of the
        // application.
        for (int start = 1; start <= 2; ++start) {
            // Declared before the Registry, so it is there when init() reports and is destroyed
            // after the controller.
            AlertNotifier alerts;
            ServiceRegistration<AlertNotifier> alertSlot(&alerts);
            Registry services(tp);
            auto &c = ConnectionController::instance();
            QCoro::waitFor(c.init(&PreferenceStore::instance()));
            QCOMPARE(c.connections().size(), 1);
            QCOMPARE(c.connections().first().displayName(), QStringLiteral("Home"));
            QVERIFY(!c.selectedConnection() || c.selectedConnection()->displayName() != QLatin1String("Office"));
            const QList<AlertState> told = alerts.takePending();
            QCOMPARE(told.size(), start == 1 ? 1 : 0);
            if (start == 1)
                QVERIFY2(told.first().message.contains(keptIn), qPrintable(told.first().message));
            QCOMPARE(keptLines(), 2); // the list's record and the current one, each once
            // The list no longer holds it; the port of the embedded daemon moves.
            QVERIFY(!tp.open()->value(Prefs::connections.key).toStringList().join(' ').contains("Office"));
            // The port is the pass number, 1 and then 2, so the record differs at each start and
            // the preferences do change between them.
            const ConnectionInfo internal({.isInternal = true, .displayName = ConnectionInfo::kEmbeddedName,
                                           .remoteAddress = QStringLiteral("http://127.0.0.1:%1").arg(start),
                                           .os = QStringLiteral("linux")});
            QCoro::waitFor(c.setInternalConnection(internal));
            // Writes out what is pending before the pass ends, so the next start reads the
            // finished file.
            PreferenceStore::instance().flush();
            QVERIFY(PreferenceStore::instance().unreadableCopy().isEmpty());
        }
        QFile kept(keptIn);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        // A line of the side file is a JSON object with the preference key and the record's text.
        // This record's password was already empty, so the text must match the stored one exactly.
        const QJsonObject first = QJsonDocument::fromJson(kept.readLine()).object();
        QCOMPARE(first.value("key").toString(), Prefs::connections.key);
        QCOMPARE(first.value("value").toString(), broken);
        // Another name than ".unreadable-records": single broken records must not lead to this
        // file.
        QVERIFY(!QFile::exists(tp.path() + QStringLiteral(".unreadable")));
    }

    // What is kept aside holds no password, and only its owner may read it: a saved
    // connection's password goes to the credential store (where one stored for that name
    // since stays), any other is blanked, a text that is no JSON included.
    void unreadableRecordsKeepNoSecret()
    {
        const mode_t umaskBefore = ::umask(0); // the file's own mode, not the process's mask
        // A failing QVERIFY returns from the function at once; the guard puts the mask back on
        // that path too, so later tests aren't affected.
        const auto restoreUmask = qScopeGuard([umaskBefore] { ::umask(umaskBefore); });
        TempPrefs tp;
        // Takes the bytes by value because replace() changes them in place.
        const auto wrongType = [](QByteArray r) { return QString::fromUtf8(r.replace("\"userName\":\"u\"", "\"userName\":7")); };
        // Four cases: a password with no stored counterpart, one whose name has a newer password
        // in the store, a text without its closing brace, and a record whose name is a number, so
        // there is no name to store its password under.
        const QStringList texts{wrongType(record("Office", "http://127.0.0.1:2", "office-secret")),
                                wrongType(record("Home", "http://127.0.0.1:3", "old-home-secret")),
                                QStringLiteral("{\"displayName\":\"Cut\",\"password\":\"cut-secret\""),
                                QStringLiteral("{\"displayName\":4,\"password\":\"nameless-secret\"}")};
        tp.open()->setValue(Prefs::connections.key, texts);
        AlertNotifier alerts;
        ServiceRegistration<AlertNotifier> alertSlot(&alerts);
        Registry services(tp);
        // Written before init(), so the store already knows a password for "Home" when the older
        // one turns up in the broken record.
        QVERIFY(QCoro::waitFor(fakeStore().write(QStringLiteral("connection/Home"), QStringLiteral("home-secret"))).ok);
        QCoro::waitFor(ConnectionController::instance().init(&PreferenceStore::instance()));

        QFile kept(tp.path() + QStringLiteral(".unreadable-records"));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        // On Unix, Qt reports the current user's rights beside the owner's. With those masked out,
        // exactly read and write for the owner must remain, so a right for group or others fails
        // here.
        QCOMPARE(kept.permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        const QByteArray keptText = kept.readAll();
        QCOMPARE(keptText.count('\n'), 4);
        for (const char *secret : {"office-secret", "old-home-secret", "cut-secret", "nameless-secret"}) {
            QVERIFY2(!keptText.contains(secret), secret);
            QVERIFY2(!iniText(tp).contains(secret), secret);
        }
        // The backslashes are meant literally: the record is a string inside the line's JSON, so
        // its quotes are escaped. The password is blanked even though this text can't be parsed.
        QVERIFY(keptText.contains(R"(\"displayName\":\"Cut\",\"password\":\"\")"));
        QCOMPARE(fakeStore().entries().value(QStringLiteral("connection/Office")), QStringLiteral("office-secret"));
        QCOMPARE(fakeStore().entries().value(QStringLiteral("connection/Home")), QStringLiteral("home-secret"));
        // Four records set aside, but one message for the user.
        QCOMPARE(alerts.takePending().size(), 1);
    }

    // Where the record can be kept neither aside nor without its password, it stays in the
    // file as written (also when the file is rewritten for another record) and the user
    // is told so, at each start while it stays.
    void unreadableRecordThatCannotBeKeptStays_data()
    {
        // Each row blocks one of the two things that setting a record aside needs: a place to
        // write it, or a store to take its password.
        QTest::addColumn<bool>("sideFileWritable");
        QTest::addColumn<bool>("storeAnswers");
        QTest::newRow("side file cannot be written") << false << true;
        QTest::newRow("credential store unavailable") << true << false;
    }
    void unreadableRecordThatCannotBeKeptStays()
    {
        QFETCH(bool, sideFileWritable);
        QFETCH(bool, storeAnswers);
        TempPrefs tp;
        // Unlike the broken record in unreadableRecordsAreKeptAndToldOnce, this one has a
        // password, so it can't be set aside while the credential store doesn't answer.
        const QString broken = QString::fromUtf8(record("Office", "http://127.0.0.1:2", "office-secret").replace("\"userName\":\"u\"", "\"userName\":7"));
        tp.open()->setValue(Prefs::connections.key,
                            QStringList{broken, QString::fromUtf8(record("NAS", "http://127.0.0.1:3", "nas-secret"))});
        const QString keptIn = tp.path() + QStringLiteral(".unreadable-records");
        if (!sideFileWritable)
            QVERIFY(QDir().mkpath(keptIn)); // a folder where the file would go
        for (int start = 1; start <= 2; ++start) {
            AlertNotifier alerts;
            ServiceRegistration<AlertNotifier> alertSlot(&alerts);
            Registry services(tp);
            // Must come before init(), which is where the records are read and set aside.
            fakeStore().setAvailable(storeAnswers);
            auto &c = ConnectionController::instance();
            QCoro::waitFor(c.init(&PreferenceStore::instance()));
            QCOMPARE(c.connections().size(), 1);
            // Compared with the full original text, password included: as long as no other copy
            // exists, the record must stay unchanged.
            QVERIFY(tp.open()->value(Prefs::connections.key).toStringList().contains(broken));
            const QList<AlertState> told = alerts.takePending();
            // One message in both passes, as the record is still there at the second start.
            QCOMPARE(told.size(), 1);
            QCOMPARE(told.first().message, AppLocalizations::of().connectionRecordsNotSetAside(keptIn));
            // A change of the list keeps it too.
            QCoro::waitFor(c.removeConnection(c.connections().first()));
            PreferenceStore::instance().flush();
            QVERIFY(tp.open()->value(Prefs::connections.key).toStringList().contains(broken));
            // Asks for a file, not for mere existence, because in the first row a folder has this
            // path.
            QVERIFY(!QFileInfo(keptIn).isFile());
            // The removal above took "NAS" out, so the list is set up again for the second pass,
            // which expects one readable connection.
            tp.open()->setValue(Prefs::connections.key,
                                QStringList{broken, QString::fromUtf8(record("NAS", "http://127.0.0.1:3"))});
        }
    }

    void addEditRemove()
    {
        TempPrefs tp;
        Registry services(tp);
        auto &c = ConnectionController::instance();
        QCoro::waitFor(c.init(&PreferenceStore::instance()));
        HookLog log;
        log.install(c);

        // The first one becomes current, the second does not.
        QCOMPARE(QCoro::waitFor(c.addConnection(external("Home", "http://127.0.0.1:3", "home-pw"))), QString());
        // The first connection becomes current on its own, possibly after addConnection() has
        // returned, hence the polling.
        QTRY_VERIFY(c.selectedConnection().has_value());
        QCOMPARE(QCoro::waitFor(c.addConnection(external("Work", "http://127.0.0.1:4", "work-pw"))), QString());
        QCOMPARE(c.selectedConnection()->displayName(), QStringLiteral("Home"));
        QCOMPARE(tp.open()->value(Prefs::connections.key).toStringList().size(), 2);
        QVERIFY(!iniText(tp).contains("home-pw") && !iniText(tp).contains("work-pw"));
        QCOMPARE(fakeStore().entries().value(QStringLiteral("connection/Work")), QStringLiteral("work-pw"));

        // The reserved name is refused, as a new name and as a rename.
        QVERIFY(!QCoro::waitFor(c.addConnection(external(ConnectionInfo::kEmbeddedName, "http://x"))).isEmpty());
        QVERIFY(!QCoro::waitFor(c.editConnection(c.connections().at(1), external(ConnectionInfo::kEmbeddedName, "http://x")))
                     .isEmpty());
        QCOMPARE(c.connections().size(), 2);

        // Renaming a connection that is not current: its jobs and its password follow.
        log.calls.clear();
        // Same address and password, new name: what is keyed by the name, the jobs and the
        // credential entry, has to move from "Work" to "Office".
        QCOMPARE(QCoro::waitFor(c.editConnection(c.connections().at(1), external("Office", "http://127.0.0.1:4", "work-pw"))),
                 QString());
        QVERIFY(log.calls.contains(QStringLiteral("rename Work->Office")));
        QVERIFY(!fakeStore().entries().contains(QStringLiteral("connection/Work")));
        QCOMPARE(fakeStore().entries().value(QStringLiteral("connection/Office")), QStringLiteral("work-pw"));
        QCOMPARE(c.selectedConnection()->displayName(), QStringLiteral("Home"));

        // A job store that fails stops the rename: nothing changes.
        log.jobStoreError = QStringLiteral("database is locked");
        QCOMPARE(QCoro::waitFor(c.editConnection(c.connections().at(1), external("Lab", "http://127.0.0.1:4"))),
                 QStringLiteral("database is locked"));
        QCOMPARE(c.connections().at(1).displayName(), QStringLiteral("Office"));
        QCOMPARE(QCoro::waitFor(c.removeConnection(c.connections().at(1))), QStringLiteral("database is locked"));
        QCOMPARE(c.connections().size(), 2);
        log.jobStoreError.clear();

        // Editing the current one selects the new record.
        QCOMPARE(QCoro::waitFor(c.editConnection(c.connections().at(0), external("Home", "http://127.0.0.1:5", "home-pw"))),
                 QString());
        QCOMPARE(c.selectedConnection()->remoteAddress(), QStringLiteral("http://127.0.0.1:5"));

        // Removing the current one: its jobs and password go, the client and the
        // scheduler leave it.
        log.calls.clear();
        QCOMPARE(QCoro::waitFor(c.removeConnection(c.connections().at(0))), QString());
        QVERIFY(log.calls.contains(QStringLiteral("delete Home")));
        // Rescheduling comes last, after the jobs of the removed connection were deleted.
        QCOMPARE(log.calls.last(), QStringLiteral("reschedule"));
        QVERIFY(!c.selectedConnection());
        QCOMPARE(API::serverURL(), QString());
        // The key itself has to go; an empty value left behind would fail this check.
        QVERIFY(!tp.open()->contains(Prefs::selectedConnection.key));
        QVERIFY(!fakeStore().entries().contains(QStringLiteral("connection/Home")));
        QCOMPARE(c.connections().size(), 1);
    }

    // Through Services: renaming and removing a connection reaches the real job store.
    void jobsFollowTheirConnection()
    {
        TempPrefs tp;
        ServicesConfig config;
        config.preferencesPath = tp.path();
        config.documentsFolder = tp.folder();
        config.useFakeCredentials = true;
        // Services sets up the registry here in place of Registry, and no HookLog replaces its
        // hooks, so renames and removals reach the stored jobs.
        Services services(config);
        auto &c = ConnectionController::instance();
        QCoro::waitFor(c.init(&PreferenceStore::instance()));
        // The jobs are inserted before the connections exist: what ties them together is the name
        // alone.
        for (const char *name : {"Work", "Home"}) {
            Job job;
            job.setTitle(QStringLiteral("sync ") + QLatin1String(name)).setType(Job::kTypeSync);
            job.setConnectionName(QLatin1String(name));
            QVERIFY(QCoro::waitFor(Job::insert(job)).ok());
        }
        QCOMPARE(QCoro::waitFor(c.addConnection(external("Home", "http://127.0.0.1:3"))), QString());
        QCOMPARE(QCoro::waitFor(c.addConnection(external("Work", "http://127.0.0.1:4"))), QString());
        // Connections keep the order in which they were added, so index 1 is "Work".
        QCOMPARE(QCoro::waitFor(c.editConnection(c.connections().at(1), external("Office", "http://127.0.0.1:4"))),
                 QString());
        // Sorted, so the comparison doesn't depend on the order in which the job store returns its
        // rows.
        auto names = [] {
            QStringList out;
            for (const Job &j : QCoro::waitFor(Job::getAll()).value)
                out << j.connectionName();
            out.sort();
            return out;
        };
        QCOMPARE(names(), (QStringList{"Home", "Office"}));
        // Index 1 is now "Office"; its job goes with it, while the job of "Home" must stay.
        QCOMPARE(QCoro::waitFor(c.removeConnection(c.connections().at(1))), QString());
        QCOMPARE(names(), QStringList{"Home"});
        QTest::qWait(100); // let the rescheduling the changes started finish
    }

    // No credential store answers: the user gets the reason and nothing is written.
    void unavailableCredentialStoreWritesNothing()
    {
        TempPrefs tp;
        Registry services(tp);
        auto &c = ConnectionController::instance();
        QCoro::waitFor(c.init(&PreferenceStore::instance()));
        // Switched off after init(), so the start succeeds and the addition is the step that meets
        // the failure.
        fakeStore().setAvailable(false);
        const QString error = QCoro::waitFor(c.addConnection(external("Home", "http://127.0.0.1:3", "home-pw")));
        QVERIFY(error.contains(QStringLiteral("Credential store unavailable")));
        // The password has to be stored before the connection is: without a store, neither the
        // list, the preference key nor the file may show a trace of it.
        QVERIFY(c.connections().isEmpty());
        QVERIFY(!tp.open()->contains(Prefs::connections.key));
        QVERIFY(!iniText(tp).contains("home-pw"));
    }
};

// The Q_OBJECT class is defined in a source file, so the code moc generates for it has to be
// included below, after the class.
VANTREL_TEST_CORE_MAIN(TestConnectionController)
#include "tst_connection_controller.moc"
