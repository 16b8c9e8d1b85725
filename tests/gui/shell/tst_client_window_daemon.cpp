#include "core/common/app_log.h"
#include "core/engine/api.h"
#include "core/engine/connection_controller.h"
#include "core/engine/embedded_rclone_manager.h"
#include "core/platform/platform.h"
#include "core/services/services.h"
#include "core/settings/preference_store.h"
#include "core/settings/preferences.h"
#include "core/shell/comm_client.h"
#include "core/shell/comm_port.h"
#include "core/shell/comm_server.h"
#include "core/shell/daemon_relay.h"
#include "gui/shell/window_lifecycle.h"
#include "support/process_probe.h"
#include "support/rclone_daemon.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <algorithm>
#include <csignal>
#include <memory>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace vantrel;
using namespace vantrel::test;

// The main window is this test process, over the real services of a window process; a
// client window is a real `vantrel` process it starts, in the same home, able to start
// rclone itself (it finds the executable the main window stored).

namespace {

const QString kKey = QStringLiteral("f0ll0wth3m41nw1nd0w");
constexpr int kStartBound = 60000; // an ASan build on a loaded machine starts slowly
constexpr int kEndBound = 30000;

// The rclone processes started with this process's HOME, whoever their parent is now.
QList<qint64> rcloneOfHome(const QString &rclone)
{
    QList<qint64> out;
    const QByteArray mark = "HOME=" + QFile::encodeName(QDir::homePath());
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        if (!isPid || !pidRunning(pid)
            || QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).canonicalFilePath() != rclone)
            continue;
        QFile environ(QStringLiteral("/proc/%1/environ").arg(pid));
        if (environ.open(QIODevice::ReadOnly) && environ.readAll().split('\0').contains(mark))
            out << pid;
    }
    return out;
}

// Whether process `pid` holds an established TCP connection to 127.0.0.1:`port`.
bool connectedTo(qint64 pid, int port)
{
    QSet<QByteArray> sockets;
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QString &fd : fds.entryList(QDir::Files | QDir::System)) {
        const QString target = QFile::symLinkTarget(fds.filePath(fd));
        if (target.contains(QLatin1String("socket:[")))
            sockets << target.section(QLatin1Char('['), 1).chopped(1).toLatin1();
    }
    QFile table(QStringLiteral("/proc/%1/net/tcp").arg(pid));
    if (!table.open(QIODevice::ReadOnly))
        return false;
    // "sl local_address rem_address st ... inode": addresses in hex, state 01 established.
    const QByteArray remote = "0100007F:" + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    for (const QByteArray &line : table.readAll().split('\n').mid(1)) {
        const QList<QByteArray> f = line.simplified().split(' ');
        if (f.size() > 9 && f[2] == remote && f[3] == "01" && sockets.contains(f[9]))
            return true;
    }
    return false;
}

// The kernel's view of a process: its state and what it waits in.
QByteArray procStatus(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    QByteArray out;
    if (status.open(QIODevice::ReadOnly))
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith("State:") || line.startsWith("Threads:"))
                out += line.simplified() + "; ";
    // Each thread by name, and where it waits.
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        QFile wchan(tasks.filePath(task + QStringLiteral("/wchan")));
        if (comm.open(QIODevice::ReadOnly) && wchan.open(QIODevice::ReadOnly))
            out += comm.readAll().trimmed() + " in " + wchan.readAll() + "; ";
    }
    return out;
}

// How a started process ended, once it has (it may have been reaped by the platform layer).
std::optional<int> endStatus(qint64 pid)
{
    if (std::optional<int> status = Platform::system().processes->endStatus(pid))
        return status;
    int st = 0;
    if (::waitpid(pid_t(pid), &st, WNOHANG) == pid_t(pid))
        return st;
    return std::nullopt;
}

} // namespace

class TestClientWindowDaemon : public QObject {
    Q_OBJECT

    QString m_windowApp;
    QString m_rclone;
    QList<qint64> m_daemons; // ended by the cleanup
    qint64 m_client = 0;

    void keep(qint64 pid)
    {
        if (pid > 0 && !m_daemons.contains(pid))
            m_daemons << pid;
    }

private Q_SLOTS:
    void initTestCase()
    {
        const QString app = QFileInfo(qEnvironmentVariable("VANTREL_APP")).canonicalFilePath();
        QVERIFY2(!app.isEmpty(), "VANTREL_APP names no program");
        const QFileInfo beside(QFileInfo(app).dir().filePath(QStringLiteral("vantrel-app")));
        m_windowApp = beside.isExecutable() ? beside.canonicalFilePath() : app;
        m_rclone = QFileInfo(RcloneDaemon::rcloneExecutable()).canonicalFilePath();
        QVERIFY(!m_rclone.isEmpty());
        QVERIFY(::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0); // the daemons and the window are ours to reap
        Global::setCommClientAuthKey(kKey);
    }

    void cleanup()
    {
        if (QTest::currentTestFailed())
            qWarning().noquote() << Global::logger().messages().join(QLatin1Char('\n'));
        if (m_client > 0 && pidRunning(m_client))
            ::kill(pid_t(m_client), SIGKILL);
        for (qint64 pid : std::as_const(m_daemons))
            if (pidRunning(pid))
                ::kill(pid_t(pid), SIGKILL);
        if (!QTest::qWaitFor(
                [&] { return !pidRunning(m_client) && std::none_of(m_daemons.begin(), m_daemons.end(), pidRunning); },
                kEndBound))
            qWarning("a process of the test outlived SIGKILL");
        for (qint64 pid : std::as_const(m_daemons))
            endStatus(pid);
        m_daemons.clear();
        m_client = 0;
    }

    // The daemon killed ten times in a row: each time the main window alone starts the next
    // one, and the client window follows it to its port and account; one daemon runs
    // afterwards, and both windows are connected to it. Closing the client window leaves it.
    void clientWindowFollowsTheMainWindowsDaemon()
    {
        ServicesConfig config = Services::defaultConfig();
        // Where the application's own process keeps them (this one is named otherwise).
        config.preferencesPath = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
            + QStringLiteral("/Vantrel/Vantrel/vantrel.ini");
        QTemporaryDir documents;
        config.documentsFolder = documents.path();
        config.embeddedRcloneBasePort = freePortBlock(10);
        // Every daemon's log, in one file: rclone notes each call with a wrong account.
        QTemporaryDir logs;
        const QString daemonLog = logs.filePath(QStringLiteral("rclone.log"));
        {
            PreferenceStore seed(config.preferencesPath);
            Prefs::rcloneGlobalFlags.set(seed, QString());
            Prefs::trayAlreadyWarned.set(seed, true);
            Prefs::rcloneLogEnabled.set(seed, true);
            Prefs::rcloneLogFolder.set(seed, logs.path());
            Prefs::rcloneLogFileName.set(seed, QStringLiteral("rclone.log"));
            Prefs::rcloneLogLevel.set(seed, RcloneLogLevel::info);
        }
        auto services = std::make_unique<Services>(config);
        PreferenceStore &prefs = PreferenceStore::instance();
        auto &manager = EmbeddedRcloneManager::instance();
        const bool started = QCoro::waitFor(initEmbeddedRclone(&prefs, QStringLiteral("/docs")));
        keep(manager.processId());
        QVERIFY(started);
        QVERIFY(manager.processId() > 0);

        setCommPort(0);
        CommServer server;
        server.setAuthKey(kKey);
        relayDaemonToClients(manager, server, prefs, QStringLiteral("/docs"));
        QVERIFY(server.start());
        QWidget window;
        WindowLifecycle life(&window, &prefs, &server, nullptr);
        life.setProgram(m_windowApp);
        life.setProcessEnd([](int) {});
        QSignalSpy authed(&server, &CommServer::clientAuthenticated);
        const QList<qint64> before = childrenOf(::getpid(), m_windowApp);
        life.createClientWindow();
        QList<qint64> windows = childrenOf(::getpid(), m_windowApp);
        for (qint64 p : before)
            windows.removeAll(p);
        QCOMPARE(windows.size(), 1);
        m_client = windows.first();
        QTRY_COMPARE_WITH_TIMEOUT(authed.count(), 1, kStartBound);

        // The main window's selection and a call through it; the client window's socket.
        const auto mainUses = [&](int port) {
            const auto &current = ConnectionController::instance().selectedConnection();
            return current && current->remoteAddress() == QStringLiteral("http://127.0.0.1:%1").arg(port);
        };
        // The looks for the daemon that rclone refused for a wrong account, in every daemon's
        // log. (A client window's first listings, before it has followed, go with the account
        // the credential store holds.)
        const auto refusedCalls = [&] {
            QFile file(daemonLog);
            QStringList refused;
            if (file.open(QIODevice::ReadOnly))
                for (const QByteArray &line : file.readAll().split('\n'))
                    if (line.contains("Unauthorized request")
                        && (line.contains("/core/version:") || line.contains("/core/pid:")))
                        refused << QString::fromUtf8(line);
            return refused;
        };
        const auto describe = [&] {
            QStringList daemons;
            for (qint64 pid : rcloneOfHome(m_rclone))
                daemons << QStringLiteral("%1 (%2)").arg(pid).arg(QString::fromLocal8Bit(commandLine(pid)));
            const auto &current = ConnectionController::instance().selectedConnection();
            prefs.reload();
            const QStringList refused = refusedCalls();
            return QStringLiteral("main on port %1, pid %2%3, current %4; client %5 connected: %6; daemons of the home: %7; stored: %8; "
                                  "calls refused for their account: %9 (last: %10)")
                .arg(manager.port())
                .arg(manager.processId())
                .arg(manager.isLost() ? QStringLiteral(", lost") : QString())
                .arg(current ? current->remoteAddress() : QStringLiteral("none"))
                .arg(m_client)
                .arg(connectedTo(m_client, manager.port()) ? QStringLiteral("yes") : QStringLiteral("no"))
                .arg(daemons.join(QStringLiteral(", ")), Prefs::internalConnection.get(prefs))
                .arg(refused.size())
                .arg(refused.isEmpty() ? QStringLiteral("none") : refused.last());
        };
        // A socket to the daemon alone would not tell a client that follows from one that
        // keeps calling it with a wrong account: no call may have been refused.
        const auto oneDaemonBothConnected = [&](qint64 daemon) {
            const int port = manager.port();
            return manager.processId() == daemon && !manager.isLost() && port > 0 && mainUses(port)
                && connectedTo(m_client, port) && rcloneOfHome(m_rclone) == QList<qint64>{daemon}
                && refusedCalls().isEmpty();
        };
        qint64 daemon = manager.processId();
        QVERIFY2(QTest::qWaitFor([&] { return oneDaemonBothConnected(daemon); }, kStartBound), qPrintable(describe()));

        for (int round = 1; round <= 10; ++round) {
            QCOMPARE(::kill(pid_t(daemon), SIGKILL), 0);
            const qint64 lost = daemon;
            QVERIFY2(QTest::qWaitFor(
                         [&] {
                             for (qint64 pid : rcloneOfHome(m_rclone))
                                 keep(pid);
                             daemon = manager.processId();
                             return daemon > 0 && daemon != lost && oneDaemonBothConnected(daemon);
                         },
                         kStartBound),
                     qPrintable(QStringLiteral("round %1: %2").arg(round).arg(describe())));
            QVERIFY(pidRunning(m_client));
        }
        // What the client window's process does to follow is over once it holds its socket;
        // a daemon it started would show among the home's ones.
        QCOMPARE(rcloneOfHome(m_rclone), QList<qint64>{daemon});

        // A restart that a client window's settings ask for is the main window's, with the
        // settings the file holds; the client window follows it.
        Prefs::rcloneGlobalFlags.set(prefs, QStringLiteral("--transfers=3"));
        prefs.flush();
        CommClient asking(server.port());
        asking.connect(kKey);
        QTRY_COMPARE_WITH_TIMEOUT(authed.count(), 2, kStartBound);
        const qint64 replaced = daemon;
        asking.sendMessage(QStringLiteral("restart_rclone"));
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         daemon = manager.processId();
                         keep(daemon);
                         return daemon > 0 && daemon != replaced && oneDaemonBothConnected(daemon);
                     },
                     kStartBound),
                 qPrintable(describe()));
        QVERIFY(commandLine(daemon).contains("--transfers=3"));
        asking.disconnect();

        // Closed (a signal to end closes a client window as its close button does): it
        // ends with code 0 and the daemon stays, in use by the main window.
        const int port = manager.port();
        QCOMPARE(::kill(pid_t(m_client), SIGTERM), 0);
        std::optional<int> status;
        QVERIFY2(QTest::qWaitFor([&] { return (status = endStatus(m_client)).has_value(); }, kEndBound),
                 qPrintable(QStringLiteral("client %1 running: %2 (%3)")
                                .arg(m_client)
                                .arg(pidRunning(m_client) ? QStringLiteral("yes") : QStringLiteral("no"),
                                     QString::fromLocal8Bit(procStatus(m_client)))));
        QVERIFY(WIFEXITED(*status));
        QCOMPARE(WEXITSTATUS(*status), 0);
        QTest::qWait(1000); // nothing to wait for: two watch ticks would see a loss
        QVERIFY(pidRunning(daemon));
        QCOMPARE(rcloneOfHome(m_rclone), QList<qint64>{daemon});
        QCOMPARE(manager.processId(), daemon);
        QVERIFY(!manager.isLost());
        QCOMPARE(versionStatus(port, manager.accountUser(), manager.accountPassword()), 200);
    }
};

VANTREL_TEST_GUI_MAIN(TestClientWindowDaemon)
#include "tst_client_window_daemon.moc"
