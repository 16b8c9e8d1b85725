#include "core/settings/preference_store.h"
#include "core/settings/preferences.h"
#include "support/temp_prefs.h"
#include "support/test_env.h"

#include <QCoreApplication>
#include <QFile>
#include <QRandomGenerator>
#include <QTest>

using namespace vantrel;
using namespace vantrel::test;

namespace {
// The file as it is on disk (another QSettings of this process would answer from the
// cache it shares with the store).
QByteArray onDisk(const TempPrefs &prefs)
{
    QFile f(prefs.path());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace

class TestPreferenceStore : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void burstOfChangesIsOneWrite()
    {
        TempPrefs tp;
        PreferenceStore prefs(tp.path(), std::chrono::milliseconds(100));
        for (int i = 1; i <= 50; ++i) {
            Prefs::windowWidth.set(prefs, 800 + i);
            Prefs::viewCount.set(prefs, 1 + i % 3);
        }
        Prefs::themeMode.set(prefs, ThemeMode::dark);
        // Readers see the change at once; the file has not been touched yet.
        QCOMPARE(Prefs::windowWidth.get(prefs), 850.0);
        QCOMPARE(Prefs::themeMode.get(prefs), ThemeMode::dark);
        QVERIFY(prefs.hasPendingWrites());
        QCOMPARE(prefs.fileWrites(), 0);
        QVERIFY(onDisk(tp).isEmpty());

        QTRY_COMPARE(prefs.fileWrites(), 1);
        const QByteArray file = onDisk(tp);
        QVERIFY2(file.contains("window_width=850\n"), file.constData());
        QVERIFY(file.contains("viewCount=3\n"));
        QVERIFY(file.contains("qorin.themeMode=dark\n"));
        QTest::qWait(250); // nothing to wait for: past the write delay, no second write
        QCOMPARE(prefs.fileWrites(), 1);
    }

    // The quit of the application, and the end of the store, write what is pending.
    void quitAndDestructionFlush()
    {
        TempPrefs tp;
        {
            PreferenceStore prefs(tp.path(), std::chrono::hours(1));
            Prefs::trayAlreadyWarned.set(prefs, true);
            QVERIFY(onDisk(tp).isEmpty());
            QVERIFY(QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit"));
            QVERIFY(onDisk(tp).contains("tray_already_warned=true\n"));
            QVERIFY(!prefs.hasPendingWrites());

            Prefs::lastUpdateCheck.set(prefs, QStringLiteral("2026-01-02T03:04:05"));
        }
        QVERIFY(onDisk(tp).contains("lastUpdateCheck=2026-01-02T03:04:05\n"));
    }

    // Other window processes write the same file: a write keeps their keys and a reload
    // sees their values.
    void writesMergeWithOtherProcesses()
    {
        TempPrefs tp;
        PreferenceStore prefs(tp.path(), std::chrono::hours(1));
        Prefs::viewCount.set(prefs, 1);
        prefs.flush();
        {
            QFile f(tp.path());
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("[General]\nviewCount=1\nqorin.killRcloneWithApp=false\n");
        }
        prefs.reload();
        QCOMPARE(Prefs::killRcloneWithApp.get(prefs), false);
        Prefs::isMenuVisible.set(prefs, false);
        prefs.flush();
        const QByteArray file = onDisk(tp);
        QVERIFY2(file.contains("qorin.killRcloneWithApp=false\n"), file.constData());
        QVERIFY(file.contains("isMenuVisible=false\n"));
    }

    // Stored values outside what a preference accepts read as its default.
    // A file that is no settings text (random bytes) is copied beside it before the
    // first write, and the user is told once; the same damage is not copied or told
    // twice, other damage gets a numbered copy and the earlier copy stays.
    void unreadableFileIsCopiedBeforeItIsWritten()
    {
        TempPrefs tp;
        const auto put = [&tp](const QByteArray &bytes) {
            QFile f(tp.path());
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(bytes);
        };
        const auto read = [](const QString &path) {
            QFile f(path);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        };
        QRandomGenerator random(25);
        QByteArray junk(4096, Qt::Uninitialized);
        for (char &c : junk)
            c = char(random.bounded(256));
        const QString first = tp.path() + QStringLiteral(".unreadable");
        put(junk);
        QStringList told;
        {
            PreferenceStore prefs(tp.path());
            prefs.setUnreadableHandler([&told](const QString &copy) { told << copy; });
            QCOMPARE(told, QStringList{first});
            prefs.setString(QStringLiteral("qorin.themeMode"), QStringLiteral("dark"));
            prefs.flush();
        }
        QCOMPARE(read(first), junk);
        QVERIFY(onDisk(tp) != junk); // rewritten, with the copy beside it
        {
            PreferenceStore prefs(tp.path()); // reads as written now
            QVERIFY(prefs.unreadableCopy().isEmpty());
            QCOMPARE(prefs.string(QStringLiteral("qorin.themeMode")), QStringLiteral("dark"));
        }
        put(junk);
        QVERIFY(PreferenceStore(tp.path()).unreadableCopy().isEmpty()); // kept and told before
        QByteArray other = junk;
        other[0] = '\0';
        put(other);
        QCOMPARE(PreferenceStore(tp.path()).unreadableCopy(), first + QStringLiteral("-2"));
        QCOMPARE(read(first + QStringLiteral("-2")), other);
        QCOMPARE(read(first), junk);
    }

    void refusedValuesReadAsTheDefault_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<int>("viewCount");
        QTest::addColumn<int>("interval");
        QTest::newRow("in range") << QByteArray("viewCount=3\nupdateCheckInterval=60") << 3 << 60;
        QTest::newRow("too many panels, no interval") << QByteArray("viewCount=4\nupdateCheckInterval=0") << 2 << 86400;
        QTest::newRow("texts") << QByteArray("viewCount=two\nupdateCheckInterval=daily") << 2 << 86400;
        QTest::newRow("beyond int") << QByteArray("viewCount=4294967297\nupdateCheckInterval=-5") << 2 << 86400;
    }
    void refusedValuesReadAsTheDefault()
    {
        QFETCH(QByteArray, line);
        TempPrefs tp;
        {
            QFile f(tp.path());
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("[General]\n" + line + "\n");
        }
        PreferenceStore prefs(tp.path());
        QTEST(Prefs::viewCount.get(prefs), "viewCount");
        QTEST(Prefs::updateCheckInterval.get(prefs), "interval");
    }
};

VANTREL_TEST_CORE_MAIN(TestPreferenceStore)
#include "tst_preference_store.moc"
