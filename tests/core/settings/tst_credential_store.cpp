/*
 * Runs one fixed script of reads, writes, a move and deletes against a CredentialStore, once
 * backed by the keychain and once by memory, and expects the same list of outcomes from both. The
 * script is a coroutine that turns each result into text, and QCoro::waitFor drives it to its end
 * from a plain test slot. A second test switches the memory store off and on again to see how
 * operations fail and what they leave behind.
 */
#include "core/common/app_log.h"
#include "core/settings/keychain_credential_store.h"
#include "core/settings/memory_credential_store.h"
#include "support/test_env.h"

#include <QCoroTask>

using namespace vantrel;

namespace {
// Stores, reads, moves and deletes entries; returns the outcomes in order as text.
QCoro::Task<QStringList> lifecycle(CredentialStore *store, QString a, QString b)
{
    // The key a must not be empty: its size divided by itself gives the 1 at the end of the first
    // secret.
    QStringList out;
    // ok is looked at before found, so a failed operation does not pass for a missing entry.
    auto describe = [](const CredentialResult &r) {
        if (!r.ok)
            return QStringLiteral("error: ") + r.error;
        return r.found ? QStringLiteral("found:") + r.secret : QStringLiteral("none");
    };
    auto written = [](const CredentialResult &r) { return r.ok ? QStringLiteral("written") : QStringLiteral("error"); };
    // Secrets made at run time, as the application's are (a literal's text is never
    // freed): the caller's copies must outlive the writes intact.
    const QString first = QStringLiteral("pässwörd:") + QString::number(a.size() / a.size());
    const QString second = QStringLiteral("sec") + QStringLiteral("ond");
    CredentialResult r = co_await store->read(a);
    out << describe(r);
    r = co_await store->write(a, first);
    out << written(r);
    r = co_await store->read(a);
    out << describe(r);
    r = co_await store->write(a, second);
    out << written(r);
    // Lists the caller's own strings after both writes, so a store that altered a shared buffer
    // would show up here.
    out << first + QLatin1Char(',') + second;
    r = co_await store->read(a);
    out << describe(r);
    // A successful move reports no secret, hence "none"; the two reads after it show that the
    // entry changed keys.
    r = co_await store->move(a, b);
    out << describe(r);
    r = co_await store->read(a);
    out << describe(r);
    r = co_await store->read(b);
    out << describe(r);
    r = co_await store->remove(b);
    out << describe(r);
    r = co_await store->read(b);
    out << describe(r);
    r = co_await store->remove(b); // deleting a missing entry succeeds
    out << describe(r);
    co_return out;
}
} // namespace

class TestCredentialStore : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void lifecycle_data()
    {
        QTest::addColumn<bool>("real");
        QTest::newRow("secret service") << true;
        QTest::newRow("memory") << false;
    }
    void lifecycle()
    {
        QFETCH(bool, real);
        if (real && qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            QSKIP("no session bus: run through scripts/test");
        // A service name of its own: tests share the keyring.
        const QString service = QStringLiteral("vantrel-test-") + Global::makeRandomKey(10);
        std::unique_ptr<CredentialStore> store;
        if (real)
            store = std::make_unique<KeychainCredentialStore>(service);
        else
            store = std::make_unique<MemoryCredentialStore>();
        // The leading :: is needed because the slot of the same name hides the free coroutine.
        const QStringList outcomes =
            QCoro::waitFor(::lifecycle(store.get(), QStringLiteral("connection/Home NAS"), QStringLiteral("connection/NAS")));
        // One entry for each "out <<" of the script, in order: a step added there needs its
        // outcome here.
        const QStringList expected{QStringLiteral("none"),          QStringLiteral("written"),
                                   QStringLiteral("found:pässwörd:1"), QStringLiteral("written"),
                                   QStringLiteral("pässwörd:1,second"),
                                   QStringLiteral("found:second"),  QStringLiteral("none"),
                                   QStringLiteral("none"),          QStringLiteral("found:second"),
                                   QStringLiteral("none"),          QStringLiteral("none"),
                                   QStringLiteral("none")};
        QCOMPARE(outcomes, expected);
    }

    // A store that does not answer fails every operation, and a failed write of the
    // target leaves the moved entry where it was.
    void unavailableStoreFails()
    {
        MemoryCredentialStore store;
        QCoro::waitFor(store.write(QStringLiteral("a"), QStringLiteral("s")));
        store.setAvailable(false);
        QVERIFY(!QCoro::waitFor(store.read(QStringLiteral("a"))).ok);
        const CredentialResult moved = QCoro::waitFor(store.move(QStringLiteral("a"), QStringLiteral("b")));
        QVERIFY(!moved.ok);
        QVERIFY(!moved.error.isEmpty());
        // Available again, the store shows what the failed move left: "a" still holds "s" and "b"
        // was not created.
        store.setAvailable(true);
        QCOMPARE(QCoro::waitFor(store.read(QStringLiteral("a"))).secret, QStringLiteral("s"));
        QVERIFY(!QCoro::waitFor(store.read(QStringLiteral("b"))).found);
    }
};

VANTREL_TEST_CORE_MAIN(TestCredentialStore)
#include "tst_credential_store.moc"
