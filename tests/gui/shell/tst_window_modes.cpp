/*
 * Starts the built application as child processes in a temporary home and judges them by exit code
 * and by what reaches a CommServer or a lock held in the test process. The children get their
 * settings, runtime folder and search path from childEnvironment(), on top of which a test adds a
 * window key or a different PATH. Server and children talk over loopback, and the server lives in
 * the test's own thread, so waits that involve it must run the event loop instead of blocking on
 * the process. The folders made in initTestCase() have to exist before a child starts.
 */
#include "core/shell/comm_port.h"
#include "core/shell/comm_server.h"
#include "core/shell/single_instance.h"
#include "core/shell/window_mode.h"
#include "core/settings/preferences.h"
#include "support/test_env.h"

#include <QCoroTask>
#include <QDir>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace vantrel;

// The application itself, started as further processes over loopback.
class TestWindowModes : public QObject {
    Q_OBJECT

private:
    // Shared by the tests of this class and removed with it: a file one test writes here is seen
    // by the children of the tests after it.
    QTemporaryDir m_home;

    QProcessEnvironment childEnvironment() const
    {
        // The XDG variables are set as well as HOME because inherited values would take precedence
        // over it and lead the child to the real user's settings and runtime folder.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), m_home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.path() + QStringLiteral("/.config"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_home.path() + QStringLiteral("/run"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // A key left in the environment of the test run would otherwise reach children meant to
        // start without one; the client tests put theirs in through clientWindowEnvironment().
        env.remove(QLatin1String(kWindowKeyEnvironment));
        // No rclone to be found: these windows start without an embedded daemon, so none
        // is left running after them.
        env.insert(QStringLiteral("PATH"), m_home.path() + QStringLiteral("/no-bin"));
        return env;
    }
    // Empty when the variable is unset; the check in initTestCase() then fails, and Qt Test skips
    // the test functions.
    static QString app() { return qEnvironmentVariable("VANTREL_APP"); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(QFile::exists(app()));
        QDir(m_home.path()).mkpath(QStringLiteral("run"));
        // The XDG specification wants the runtime folder open to its owner alone (mode 0700),
        // while mkpath leaves the mode to the umask.
        QFile::setPermissions(m_home.path() + QStringLiteral("/run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QDir(m_home.path()).mkpath(QStringLiteral(".config/Vantrel/Vantrel"));
        QDir(m_home.path()).mkpath(QStringLiteral("Documents"));
    }

    // The first two rows have too few values after the switch; the last has the full number, but
    // its id is "x".
    void faultyClientCommandLine_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("only a window id") << QStringList{"--client-window-standalone", "3"};
        QTest::newRow("two values") << QStringList{"--client-window-standalone", "3", "13542"};
        QTest::newRow("id not a number") << QStringList{"--client-window-standalone", "x", "13542", "-"};
    }
    void faultyClientCommandLine()
    {
        QFETCH(QStringList, args);
        QProcess p;
        p.setProcessEnvironment(childEnvironment());
        p.start(app(), args);
        // Blocking is fine here, as no server in this process has to answer the child. The exit
        // status comes before the code, which means nothing after a crash.
        QVERIFY(p.waitForFinished(20000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 1);
    }

    void clientWindowAuthenticatesAnswersAndTerminates()
    {
        // Port 0 lets the system choose a free one, so runs side by side do not collide; the real
        // number is known from server.port() after start().
        setCommPort(0);
        CommServer server;
        const QString key = QStringLiteral("windowkeyfortest1");
        server.setAuthKey(key);
        QVERIFY(server.start());
        // Connected before the client starts, so the authentication cannot be missed.
        QSignalSpy authed(&server, &CommServer::clientAuthenticated);

        QProcess client;
        client.setProcessEnvironment(clientWindowEnvironment(key, childEnvironment()));
        client.start(app(), clientWindowArguments(3, server.port()));
        QVERIFY(client.waitForStarted());
        QVERIFY(!client.arguments().join(' ').contains(key)); // the key is not on the command line
        QTRY_COMPARE_WITH_TIMEOUT(authed.count(), 1, 20000);
        // The signal's second argument is the window id from the command line, the 3 passed above.
        QCOMPARE(authed.at(0).at(1).toInt(), 3);

        // Messages are addressed by the id the server lists for the client, so it is read from
        // there and not assumed to be the window id.
        const int id = server.getClients().first();
        const CommResponse r = QCoro::waitFor(server.sendMessageAndReceiveResponse(id));
        QVERIFY(r.ok);
        QVERIFY(r.answer == QLatin1String("no") || r.answer == QLatin1String("unknown"));

        server.broadcastMessage(QStringLiteral("terminate"));
        QTRY_COMPARE_WITH_TIMEOUT(client.state(), QProcess::NotRunning, 20000); // the server needs the loop
        QCOMPARE(client.exitCode(), 0);
    }

    void wrongKeyEndsTheClientWithCode1()
    {
        setCommPort(0);
        CommServer server;
        server.setAuthKey(QStringLiteral("therightkey12345"));
        QVERIFY(server.start());
        QProcess client;
        client.setProcessEnvironment(clientWindowEnvironment(QStringLiteral("notthekey"), childEnvironment()));
        client.start(app(), clientWindowArguments(2, server.port()));
        QTRY_COMPARE_WITH_TIMEOUT(client.state(), QProcess::NotRunning, 20000); // the server needs the loop
        QCOMPARE(client.exitCode(), 1);
        // A refused client must not stay in the server's list.
        QVERIFY(server.getClients().isEmpty());
    }

    void secondStartActivatesTheFirst()
    {
        setCommPort(0);
        CommServer server; // stands for the running main window
        QVERIFY(server.start());
        // The guard holds the lock in the folder the child gets as XDG_RUNTIME_DIR, so the second
        // start finds it taken.
        SingleInstanceGuard first(m_home.path() + QStringLiteral("/run"));
        QVERIFY(first.tryAcquire());
        {
            // The scope ends before the child starts because QSettings writes its values to disk
            // at the latest when destroyed. The file is how the child learns the port, which the
            // system picked.
            QSettings prefs(m_home.path() + QStringLiteral("/.config/Vantrel/Vantrel/vantrel.ini"), QSettings::IniFormat);
            prefs.setValue(Prefs::serverPort.key, server.port());
        }
        // An rclone that only notes that it was started: the second start launches none.
        const QString bin = m_home.path() + QStringLiteral("/noting-bin");
        const QString noted = m_home.path() + QStringLiteral("/rclone-started");
        QVERIFY(QDir().mkpath(bin));
        QFile fake(bin + QStringLiteral("/rclone"));
        QVERIFY(fake.open(QIODevice::WriteOnly));
        // Even a start without arguments leaves a trace, as echo then appends an empty line; the
        // file's existence is therefore enough for the check at the end.
        fake.write("#!/bin/sh\necho \"$@\" >> '" + QFile::encodeName(noted) + "'\n");
        // Closing flushes the script, and Linux refuses to execute a file that is still open for
        // writing.
        fake.close();
        QVERIFY(fake.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QProcessEnvironment env = childEnvironment();
        // The noting folder comes first, so its rclone is found before one installed in the system
        // folders.
        env.insert(QStringLiteral("PATH"), bin + QStringLiteral(":/usr/bin:/bin"));

        QSignalSpy activated(&server, &CommServer::activateRequested);
        QProcess second;
        second.setProcessEnvironment(env);
        second.start(app(), {});
        QTRY_COMPARE_WITH_TIMEOUT(second.state(), QProcess::NotRunning, 20000);
        QCOMPARE(second.exitCode(), 0);
        QTRY_COMPARE(activated.count(), 1);
        QVERIFY2(!QFile::exists(noted), "the second start launched rclone");
    }
};

VANTREL_TEST_GUI_MAIN(TestWindowModes)
#include "tst_window_modes.moc"
