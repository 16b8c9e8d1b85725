/*
 * Calls the start-up helpers directly and compares their results with expected values, mostly from
 * tables that a _data function fills and the test of the same name reads row by row. The command
 * line, sizes, splitter and monthly check take their input as parameters, including the
 * environment and the current time, so the tables stay repeatable. The lock and the updater work
 * on real surroundings instead: temporary folders, a process that has ended, a local server with
 * canned replies and a preference store on a temporary file. Each test builds its own objects, so
 * the order of the tests does not matter.
 */
#include "core/shell/single_instance.h"
#include "core/shell/updater.h"
#include "core/shell/window_geometry.h"
#include "core/shell/window_mode.h"
#include "support/canned_server.h"
#include "core/settings/preferences.h"
#include "support/temp_prefs.h"
#include "support/test_env.h"

#include <QCoroTask>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace vantrel;

// The start-up decisions that need no window: command line, window size, the single-
// instance lock and the update check.
class TestStartup : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void commandLine_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("envKey");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<bool>("isClient");
        QTest::addColumn<int>("windowId");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("key");
        const QString c = QStringLiteral("--client-window-standalone");
        QTest::newRow("no arguments") << QStringList{} << "" << true << false << 0 << 0 << "";
        // An argument that is not the client flag does not make the command line invalid; the
        // process starts as the main window.
        QTest::newRow("unknown argument") << QStringList{"--foo"} << "" << true << false << 0 << 0 << "";
        // The "-" fills the key's position so that the three values are complete, while the key
        // itself comes from the environment.
        QTest::newRow("client, key from environment")
            << QStringList{c, "3", "13542", "-"} << "envkey123" << true << true << 3 << 13542 << "envkey123";
        QTest::newRow("environment wins over the argument")
            << QStringList{c, "3", "13542", "argkey"} << "envkey123" << true << true << 3 << 13542 << "envkey123";
        QTest::newRow("client, key as argument")
            << QStringList{c, "2", "13543", "argkey12"} << "" << true << true << 2 << 13543 << "argkey12";
        QTest::newRow("further arguments ignored")
            << QStringList{c, "2", "13543", "argkey12", "x"} << "" << true << true << 2 << 13543 << "argkey12";
        // For the invalid rows the id, port and key columns are not compared, because the test
        // returns before them. isClient is still true, so a broken client command line is not
        // mistaken for a main window.
        QTest::newRow("only a window id") << QStringList{c, "3"} << "envkey123" << false << true << 3 << 0 << "";
        // A key in the environment does not make up for the missing third value.
        QTest::newRow("two values") << QStringList{c, "3", "13542"} << "envkey123" << false << true << 3 << 0 << "";
        QTest::newRow("id not a number") << QStringList{c, "x", "13542", "-"} << "k" << false << true << 0 << 0 << "";
        QTest::newRow("port not a number") << QStringList{c, "3", "p", "-"} << "k" << false << true << 0 << 0 << "";
    }
    void commandLine()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, envKey);
        QFETCH(bool, valid);
        QFETCH(bool, isClient);
        QProcessEnvironment env;
        // An empty column leaves the variable out altogether instead of setting it to an empty
        // string.
        if (!envKey.isEmpty())
            env.insert(QLatin1String(kWindowKeyEnvironment), envKey);
        const WindowMode m = getWindowIdAndType(args, env);
        QCOMPARE(m.valid, valid);
        QCOMPARE(m.isClient, isClient);
        if (!valid || !isClient)
            return;
        // QTEST compares with the named column of the current row, which is why these three are
        // not fetched above.
        QTEST(m.windowId, "windowId");
        QTEST(m.port, "port");
        QTEST(m.windowKey, "key");
    }

    // A round trip: what the two builder functions produce must be read back by getWindowIdAndType
    // as the same id, port and key, with the key passing through the environment alone.
    void clientCommandLineCarriesNoKey()
    {
        const QString key = QStringLiteral("secretwindowkey1");
        const QStringList args = clientWindowArguments(4, 13544);
        QCOMPARE(args.size(), 4);
        QVERIFY(!args.join(' ').contains(key));
        const WindowMode m = getWindowIdAndType(args, clientWindowEnvironment(key, QProcessEnvironment()));
        QVERIFY(m.valid && m.isClient);
        QCOMPARE(m.windowId, 4);
        QCOMPARE(m.port, 13544);
        QCOMPARE(m.windowKey, key);
    }

    void windowSize_data()
    {
        QTest::addColumn<QSize>("saved"); // invalid: none stored
        QTest::addColumn<QSize>("display");
        QTest::addColumn<QSize>("expected");
        // Both sides are raised to the minimum of 1280 x 1000: 1000 becomes 1280 and 700 becomes
        // 1000.
        QTest::newRow("small saved size") << QSize(1000, 700) << QSize(1920, 1080) << QSize(1280, 1000);
        // The width is cut from 1920 to the display's 1600. The height would be cut to 900, but
        // the minimum of 1000 wins over the display.
        QTest::newRow("larger than the display") << QSize(1920, 1080) << QSize(1600, 900) << QSize(1600, 1000);
        QTest::newRow("nothing saved") << QSize() << QSize(1920, 1080) << QSize(1280, 1000);
        QTest::newRow("fits") << QSize(1500, 1050) << QSize(1920, 1080) << QSize(1500, 1050);
        // Both limits meet here: the display allows 1024 x 768, yet the result is the minimum,
        // 1280 x 1000, larger than the screen.
        QTest::newRow("tiny display") << QSize(1500, 1050) << QSize(1024, 768) << QSize(1280, 1000);
    }
    void windowSize()
    {
        QFETCH(QSize, saved);
        QFETCH(QSize, display);
        QFETCH(QSize, expected);
        std::optional<QSize> s;
        if (saved.isValid())
            s = saved;
        QCOMPARE(initialWindowSize(s, display), expected);
    }

    // Storing applies only the upper limit of 1920 x 1080. A small size is kept as it is, and the
    // minimum comes in when the size is used at the next start.
    void storedSize()
    {
        QCOMPARE(storedWindowSize(QSize(2560, 1440)), QSize(1920, 1080));
        QCOMPARE(storedWindowSize(QSize(1000, 700)), QSize(1000, 700));
    }

    void splitterDrag_data()
    {
        QTest::addColumn<double>("height");
        QTest::addColumn<double>("dy");
        QTest::addColumn<double>("expected"); // -1: the step is ignored
        // A positive dy is a drag downwards and makes the panel lower: 240 - 20 = 220.
        QTest::newRow("shrinks") << 240.0 << 20.0 << 220.0;
        QTest::newRow("stops at 110") << 110.0 << 5.0 << -1.0;
        // 115 is still above the stop at 110, so the step is taken: 115 - 40 = 75, raised to the
        // floor of 100.
        QTest::newRow("never below 100") << 115.0 << 40.0 << 100.0;
        QTest::newRow("grows") << 240.0 << -20.0 << 260.0;
        QTest::newRow("stops at H-400") << 600.0 << -5.0 << -1.0;
        // With H = 1000, growing stops at 600. 590 is below that, so the step is taken: 590 + 300
        // = 890, cut to H - 200 = 800.
        QTest::newRow("one step up to H-200") << 590.0 << -300.0 << 800.0;
        // The stop at 110 blocks shrinking only, so the panel can be dragged back up from there.
        QTest::newRow("small may grow") << 110.0 << -10.0 << 120.0;
    }
    void splitterDrag()
    {
        QFETCH(double, height);
        QFETCH(double, dy);
        QFETCH(double, expected);
        // 1000 is the H of the row names, giving the limits 600 and 800. An empty result means
        // that the drag step is dropped.
        const auto h = jobsPanelHeightAfterDrag(height, dy, 1000);
        QCOMPARE(h.has_value(), expected >= 0);
        if (h)
            QCOMPARE(*h, expected);
    }

    // The count goes round 2, 3, 1 and back to 2; a value outside that cycle, such as 7, also
    // leads to 2.
    void viewCountToggle()
    {
        QCOMPARE(nextViewCount(2), 3);
        QCOMPARE(nextViewCount(3), 1);
        QCOMPARE(nextViewCount(1), 2);
        QCOMPARE(nextViewCount(7), 2);
    }

    void monthlyUpdateCheck_data()
    {
        QTest::addColumn<QString>("last");
        QTest::addColumn<bool>("due");
        QTest::addColumn<bool>("parseError");
        // Must be the same moment as the one passed in monthlyUpdateCheck, or the offsets in the
        // rows lose their meaning.
        const QDateTime now(QDate(2024, 5, 31), QTime(12, 0));
        QTest::newRow("absent") << QString() << true << false;
        QTest::newRow("29 days") << now.addDays(-29).toString(Qt::ISODate) << false << false;
        // 30 x 86400 - 3600 seconds is one hour short of 30 days and not yet due. The next row, at
        // exactly 30 days, is, so the limit itself counts.
        QTest::newRow("29 days 23 h") << now.addSecs(-(30 * 86400 - 3600)).toString(Qt::ISODate) << false << false;
        QTest::newRow("30 days") << now.addDays(-30).toString(Qt::ISODate) << true << false;
        QTest::newRow("with milliseconds") << now.addDays(-31).toString(Qt::ISODateWithMs) << true << false;
        // A stored time ahead of the clock counts as not due and reports no error.
        QTest::newRow("in the future") << now.addDays(40).toString(Qt::ISODate) << false << false;
        // Unlike an absent value, which is due without an error, unreadable text is due and also
        // fills the error string.
        QTest::newRow("unparsable") << QStringLiteral("last tuesday") << true << true;
    }
    void monthlyUpdateCheck()
    {
        QFETCH(QString, last);
        QFETCH(bool, due);
        QFETCH(bool, parseError);
        QString error;
        QCOMPARE(isMonthlyUpdateCheckDue(last, QDateTime(QDate(2024, 5, 31), QTime(12, 0)), &error), due);
        QCOMPARE(!error.isEmpty(), parseError);
    }

    void singleInstance()
    {
        QTemporaryDir runtime;
        SingleInstanceGuard first(runtime.path());
        QVERIFY(first.tryAcquire());
        // The first guard is still alive and holds the lock, so a second one on the same folder
        // fails even within one process.
        SingleInstanceGuard second(runtime.path());
        QVERIFY(!second.tryAcquire());

        // A lock left behind by a process that has ended is taken over.
        QTemporaryDir other;
        QProcess dead;
        dead.start(QStringLiteral("true"));
        QVERIFY(dead.waitForStarted());
        // Read while the process object still has it: after the process finishes, QProcess reports
        // 0.
        const qint64 deadPid = dead.processId();
        QVERIFY(dead.waitForFinished());
        QFile stale(other.path() + QStringLiteral("/vantrel-main-window.lock"));
        QVERIFY(stale.open(QIODevice::WriteOnly));
        // Process id, application name and host name, one per line. The host is this machine's,
        // because a process id can only be checked on the machine where it ran.
        stale.write(QByteArray::number(deadPid) + "\nvantrel\n" + QSysInfo::machineHostName().toUtf8() + "\n");
        // Closing flushes the buffered text, so the guard finds the full content on disk.
        stale.close();
        SingleInstanceGuard revived(other.path());
        QVERIFY(revived.tryAcquire());
    }

    void updateFeed_data()
    {
        QTest::addColumn<QByteArray>("feed");
        QTest::addColumn<QString>("current");
        QTest::addColumn<bool>("available");
        QTest::addColumn<QString>("latest");
        const QByteArray head = "<?xml version=\"1.0\"?><rss xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\"><channel>";
        const QByteArray tail = "</channel></rss>";
        // The version is an attribute of the enclosure in the first item and an element of its own
        // in the second. 1.10.1 is the newer only when parts compare as numbers; as text it would
        // sort before 1.2.0.
        const QByteArray items =
            "<item><title>1.2.0</title><enclosure url=\"https://example.invalid/v1.2.0\" sparkle:version=\"1.2.0\"/></item>"
            "<item><title>1.10.1</title><sparkle:version>1.10.1</sparkle:version><link>https://example.invalid/v1.10.1</link></item>";
        QTest::newRow("newer") << head + items + tail << "1.2.0" << true << "1.10.1";
        QTest::newRow("same") << head + items + tail << "1.10.1" << false << "1.10.1";
        // The latest version is reported even when the running one is newer; only the offer is
        // withheld.
        QTest::newRow("older feed") << head + items + tail << "2.0.0" << false << "1.10.1";
        QTest::newRow("empty channel") << head + tail << "0.1.0" << false << "";
    }
    void updateFeed()
    {
        QFETCH(QByteArray, feed);
        QFETCH(QString, current);
        const UpdateCheckResult r = parseUpdateFeed(feed, current);
        // Holds for the empty channel too: a feed that was read but lists nothing counts as a
        // completed check.
        QVERIFY(r.checked);
        QTEST(r.updateAvailable, "available");
        QTEST(r.latestVersion, "latest");
    }

    void updaterSendsNothingWithoutAFeed()
    {
        // Declared before the store that uses its path, so it is destroyed after it.
        test::TempPrefs prefsFile;
        auto prefs = std::make_unique<PreferenceStore>(prefsFile.path());
        Updater updater;
        updater.configure(*prefs);
        QVERIFY(!updater.isScheduled());
        const UpdateCheckResult r = QCoro::waitFor(updater.checkForUpdates());
        QVERIFY(!r.checked);
    }

    void updaterChecksTheFeed()
    {
        test::CannedServer feed;
        QVERIFY(feed.listen());
        feed.setReply(QStringLiteral("/appcast.xml"),
                      {200, "<rss><channel><item><version>9.0.0</version><link>https://example.invalid/9</link></item></channel></rss>",
                       "application/xml"});
        test::TempPrefs prefsFile;
        auto prefs = std::make_unique<PreferenceStore>(prefsFile.path());
        Prefs::updateFeedUrl.set(*prefs, feed.url() + QStringLiteral("/appcast.xml"));
        Prefs::updateCheckInterval.set(*prefs, 3600);
        Updater updater;
        updater.setCurrentVersion(QStringLiteral("0.1.0"));
        updater.configure(*prefs);
        QVERIFY(updater.isScheduled());
        QCOMPARE(updater.checkInterval(), 3600);
        // Set up before the check, because the signal is counted from the moment the spy exists.
        QSignalSpy offered(&updater, &Updater::updateAvailable);
        const UpdateCheckResult r = QCoro::waitFor(updater.checkForUpdates());
        QVERIFY(r.checked);
        QVERIFY(r.updateAvailable);
        QCOMPARE(offered.count(), 1);
        QCOMPARE(offered.at(0).at(0).toString(), QStringLiteral("9.0.0"));
        // configure has scheduled checks, yet the single request is the one from the explicit call
        // above.
        QCOMPARE(feed.requests().size(), 1);
        QCOMPARE(feed.requests().first().method, QByteArray("GET"));

        // Replaces the reply for the same path. A server error must give an unchecked result,
        // which differs from a check that found no update.
        feed.setReply(QStringLiteral("/appcast.xml"), {500, "oops", "text/plain"});
        QVERIFY(!QCoro::waitFor(updater.checkForUpdates()).checked);
    }
};

VANTREL_TEST_CORE_MAIN(TestStartup)
#include "tst_startup.moc"
