#include "core/common/app_log.h"
#include "core/common/service_slot.h"
#include "core/engine/connection_controller.h"
#include "core/engine/early_launch.h"
#include "core/engine/embedded_rclone_manager.h"
#include "core/platform/platform.h"
#include "core/settings/keychain_credential_store.h"
#include "core/settings/memory_credential_store.h"
#include "core/settings/preference_store.h"
#include "core/settings/settings_controller.h"
#include "core/settings/preferences.h"
#include "core/settings/settings_state.h"
#include "gui/style/catalogue.h"
#include "core/shell/comm_client.h"
#include "core/shell/comm_message.h"
#include "core/shell/comm_port.h"
#include "core/shell/comm_server.h"
#include "core/shell/daemon_relay.h"
#include "gui/widgets/dialog_helpers.h"
#include "gui/shell/window_lifecycle.h"
#include "core/shell/window_mode.h"
#include "gui/widgets/dialog_overlay.h"
#include "support/process_probe.h"
#include "support/rclone_daemon.h"
#include "support/temp_prefs.h"
#include "support/test_env.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMap>
#include <QProcess>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QThread>
#include <QToolButton>

#include <algorithm>
#include <csignal>
#include <memory>
#include <optional>
#include <vector>
#include <climits>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace vantrel;
using namespace vantrel::test;

// Client windows as the main window starts them: real `vantrel` processes, detached.
// The test process is their subreaper, so it can read their exit codes and end them.

namespace {

const QString kKey = QStringLiteral("pr0c3ssw1nd0wk3y");
constexpr int kStartBound = 60000; // an ASan build on a loaded machine starts slowly
constexpr int kEndBound = 30000;

QList<qint64> childrenRunning(const QString &program) { return childrenOf(::getpid(), program); }


// The rclone processes started with HOME `home` (alive, whoever their parent is now).
QList<qint64> rcloneOfHome(const QString &rclone, const QString &home) { return processesOfHome(rclone, home); }

// Whether process `pid` has a handler of its own for `signal` (a signal sent before that
// ends it at once).
bool catches(qint64 pid, int signal)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("SigCgt:"))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (signal - 1)) & 1;
    return false;
}

// A child of this process: its exit status once it has ended.
struct Child {
    qint64 pid = 0;
    std::optional<int> status;
    bool ended()
    {
        if (!status) {
            // Started detached, it is reaped by the platform layer, which keeps how it ended.
            status = Platform::system().processes->endStatus(pid);
            int st = 0;
            if (!status && ::waitpid(pid_t(pid), &st, WNOHANG) == pid_t(pid))
                status = st;
        }
        return status.has_value();
    }
    void end()
    {
        if (pid <= 0 || ended())
            return;
        ::kill(pid_t(pid), SIGKILL);
        // A poll without the event loop: the window objects of the test must not act on the
        // ending while they are torn down.
        QElapsedTimer wait;
        wait.start();
        while (!ended() && wait.elapsed() < 5000)
            QThread::msleep(5);
    }
};

// A home of its own for a real application process (settings, runtime folder, documents),
// with "Stop rclone with app" as given. The processes it started are killed with it.
struct AppHome {
    QTemporaryDir dir;
    std::vector<std::unique_ptr<QProcess>> started;
    QString pathFirst; // a folder searched before the system's (its rclone is found first)

    // Without a setting: a first start's home, with no settings file yet.
    explicit AppHome(std::optional<bool> killRclone)
    {
        for (const char *sub : {"run", ".config/Vantrel/Vantrel", "Documents", "tmp"})
            QDir(dir.path()).mkpath(QLatin1String(sub));
        QFile::setPermissions(path() + QStringLiteral("/run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        if (!killRclone)
            return;
        PreferenceStore prefs(preferencesPath());
        Prefs::killRcloneWithApp.set(prefs, *killRclone);
        Prefs::trayAlreadyWarned.set(prefs, true);
    }
    ~AppHome()
    {
        for (const auto &app : started)
            if (app->state() != QProcess::NotRunning) {
                app->kill();
                app->waitForFinished(kEndBound);
            }
    }
    bool ok() const { return dir.isValid() && QFileInfo(path() + QStringLiteral("/run")).isDir(); }
    QString path() const { return dir.path(); }
    QString preferencesPath() const { return path() + QStringLiteral("/.config/Vantrel/Vantrel/vantrel.ini"); }
    QString planPath() const { return path() + QStringLiteral("/.config/Vantrel/Vantrel/") + QLatin1String(early::kPlanFileName); }

    // A process of the application in this home, started; it lives as long as the home.
    QProcess &start(const QString &program)
    {
        QProcess &app = *started.emplace_back(std::make_unique<QProcess>());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), path() + QStringLiteral("/.config"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), path() + QStringLiteral("/run"));
        env.insert(QStringLiteral("TMPDIR"), path() + QStringLiteral("/tmp")); // the app's and its daemon's
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.remove(QLatin1String(kWindowKeyEnvironment));
        if (!pathFirst.isEmpty())
            env.insert(QStringLiteral("PATH"), pathFirst + QLatin1Char(':') + env.value(QStringLiteral("PATH")));
        app.setProcessEnvironment(env);
        app.start(program, {});
        return app;
    }
};

// The port of a daemon's "--rc-addr" argument.
int daemonPort(qint64 pid)
{
    for (const QByteArray &arg : commandLine(pid).split(' '))
        if (arg.startsWith("--rc-addr="))
            return arg.mid(arg.lastIndexOf(':') + 1).toInt();
    return 0;
}

// The variables of a process's environment.
QMap<QByteArray, QByteArray> environmentOf(qint64 pid)
{
    QMap<QByteArray, QByteArray> out;
    QFile environ(QStringLiteral("/proc/%1/environ").arg(pid));
    if (!environ.open(QIODevice::ReadOnly))
        return out;
    for (const QByteArray &entry : environ.readAll().split('\0'))
        if (const qsizetype eq = entry.indexOf('='); eq > 0)
            out.insert(entry.left(eq), entry.mid(eq + 1));
    return out;
}

// Whether a daemon answers on the port of its "--rc-addr" argument with the account in its
// environment. Only that process holds the account: another one that took the port
// meanwhile (another test's daemon, or one of another start) does not pass for it.
bool answersOnItsPort(qint64 pid)
{
    const int port = daemonPort(pid);
    const QMap<QByteArray, QByteArray> env = environmentOf(pid);
    return port > 0 && !env.value("RCLONE_RC_PASS").isEmpty()
        && versionStatus(port, QString::fromLocal8Bit(env.value("RCLONE_RC_USER")),
                         QString::fromLocal8Bit(env.value("RCLONE_RC_PASS")))
               == 200;
}

// The rclone child of `app` that answers on its port (a first start may try two, one of
// which ends at once), or 0.
qint64 answeringChild(const QProcess &app, const QString &rclone)
{
    for (qint64 pid : childrenOf(app.processId(), rclone))
        if (answersOnItsPort(pid))
            return pid;
    return 0;
}

// Whether a process of `programs` other than the application `app` holds a handle of
// process `pid` (a tie to its end: the watcher that ends it when the application ends).
// The application holds one itself only while it makes the tie: killed then, it leaves
// no watcher. One look may miss a watcher being made (the process that starts it gone
// before the look reaches it, the watcher after the look began): wait until it answers
// what is expected, and ask no second time.
bool tiedBy(qint64 pid, qint64 app, const QStringList &programs)
{
    const QByteArray line = "Pid:\t" + QByteArray::number(pid);
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool isPid = false;
        const qint64 holder = entry.toLongLong(&isPid);
        if (!isPid || holder == pid || holder == app
            || !programs.contains(QFileInfo(QStringLiteral("/proc/%1/exe").arg(holder)).canonicalFilePath()))
            continue;
        const QString fdinfo = QStringLiteral("/proc/%1/fdinfo").arg(holder);
        for (const QString &fd : QDir(fdinfo).entryList(QDir::Files)) {
            QFile info(fdinfo + QLatin1Char('/') + fd);
            if (info.open(QIODevice::ReadOnly) && info.readAll().split('\n').contains(line))
                return true;
        }
    }
    return false;
}

// An rc call to the daemon `pid` with the account in its environment; the HTTP status.
int callDaemon(qint64 pid, const QString &path, const QByteArray &body, QByteArray *answer = nullptr)
{
    const QMap<QByteArray, QByteArray> env = environmentOf(pid);
    const QByteArray auth = "Basic " + (env.value("RCLONE_RC_USER") + ':' + env.value("RCLONE_RC_PASS")).toBase64();
    return postJson(QStringLiteral("http://127.0.0.1:%1/%2").arg(daemonPort(pid)).arg(path), auth, body, answer);
}

// Whether the daemon's job `id` is still under way.
bool jobRuns(qint64 pid, qint64 id)
{
    QByteArray answer;
    return callDaemon(pid, QStringLiteral("job/status"), "{\"jobid\":" + QByteArray::number(id) + "}", &answer) == 200
           && answer.contains("\"finished\": false");
}

// What a start that brought no answering daemon left to see: the application's state and
// output, and the processes it started.
QString startReport(QProcess &app, const QString &rclone, const QString &home)
{
    QStringList lines;
    lines << QStringLiteral("application %1, exit %2, pid %3")
                 .arg(app.state() == QProcess::NotRunning ? QStringLiteral("ended") : QStringLiteral("running"))
                 .arg(app.exitCode())
                 .arg(app.processId());
    const auto describe = [](qint64 pid) {
        return QStringLiteral("  %1 %2 (%3)").arg(pid).arg(QString::fromLocal8Bit(commandLine(pid)),
                                                       pidRunning(pid) ? QStringLiteral("running") : QStringLiteral("ended"));
    };
    lines << QStringLiteral("its rclone children:");
    for (qint64 pid : childrenOf(app.processId(), rclone))
        lines << describe(pid);
    lines << QStringLiteral("rclone of its home:");
    for (qint64 pid : rcloneOfHome(rclone, home))
        lines << describe(pid);
    lines << QStringLiteral("its output:") << QString::fromLocal8Bit(app.readAllStandardOutput())
          << QString::fromLocal8Bit(app.readAllStandardError());
    return lines.join(QLatin1Char('\n'));
}

// One window's share of the services the embedded rclone needs.
struct EmbeddedServices {
    TempPrefs file;
    PreferenceStore prefs{file.path()};
    MemoryCredentialStore credentials;
    SettingsController settings{&prefs, QStringLiteral("/docs")};
    ConnectionController connections{&credentials};
    EmbeddedRcloneManager manager{&credentials};
    ServiceRegistration<PreferenceStore> prefsSlot{&prefs};
    ServiceRegistration<SettingsController> settingsSlot{&settings};
    ServiceRegistration<ConnectionController> connectionsSlot{&connections};
    ServiceRegistration<EmbeddedRcloneManager> managerSlot{&manager};
};

QString labelsOf(QWidget *w)
{
    QStringList texts;
    for (auto *l : w->findChildren<QLabel *>())
        texts << l->text();
    return texts.join(QLatin1Char('\n'));
}

} // namespace

class TestAppProcesses : public QObject {
    Q_OBJECT

    QString m_app;       // what users start
    QString m_windowApp; // what a window starts for a new window: the application itself
    QString m_pathWithoutRclone;
    TempPrefs m_prefsFile;
    std::unique_ptr<PreferenceStore> m_prefs;
    std::unique_ptr<CommServer> m_server;
    std::unique_ptr<QWidget> m_window;
    std::unique_ptr<WindowLifecycle> m_life;
    QList<int> m_ends; // the codes the main window's process was told to end with
    QList<Child> m_children;
    QList<qint64> m_daemons;

    // Daemons the cleanup ends, each once (a pid ended twice may be another process's by then).
    void keepForCleanup(const QList<qint64> &pids)
    {
        for (qint64 pid : pids)
            if (!m_daemons.contains(pid))
                m_daemons << pid;
    }

    // Opens a client window through the lifecycle and waits until it has authenticated.
    // Its PATH has no rclone, so it starts no daemon of its own.
    void openClientWindow()
    {
        QSignalSpy authed(m_server.get(), &CommServer::clientAuthenticated);
        const QList<qint64> before = childrenRunning(m_windowApp);
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", m_pathWithoutRclone.toUtf8());
        const int id = m_life->nextWindowId();
        m_life->createClientWindow();
        qputenv("PATH", path);

        QList<qint64> started = childrenRunning(m_windowApp);
        for (qint64 p : before)
            started.removeAll(p);
        QCOMPARE(started.size(), 1);
        m_children << Child{started.first(), std::nullopt};

        // A loaded machine may show the child before its start has given it its arguments.
        const auto argsOf = [pid = started.first()] {
            QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
            return cmdline.open(QIODevice::ReadOnly) ? cmdline.readAll() : QByteArray();
        };
        QTRY_VERIFY_WITH_TIMEOUT(argsOf().contains("--client-window-standalone"), kStartBound);
        const QByteArray args = argsOf();
        QVERIFY2(!args.contains(kKey.toLatin1()), "the window key is on the command line");

        QTRY_COMPARE_WITH_TIMEOUT(authed.count(), 1, kStartBound);
        QCOMPARE(authed.at(0).at(1).toInt(), id);
    }

    std::unique_ptr<CommClient> connectInTestClient(bool jobs)
    {
        QSignalSpy authed(m_server.get(), &CommServer::clientAuthenticated);
        auto client = std::make_unique<CommClient>(m_server->port());
        client->setJobsRunningQuery([jobs] { return jobs; });
        client->connect(kKey);
        if (!QTest::qWaitFor([&] { return authed.count() == 1; }, 10000))
            return nullptr;
        return client;
    }

    // The embedded daemon of `services`, started as the application starts it: its pid, or
    // 0 when the start failed.
    qint64 startEmbedded(EmbeddedServices &services)
    {
        services.manager.setBasePort(vantrel::test::freePortBlock(10));
        Prefs::rcloneGlobalFlags.set(services.prefs, QString());
        const bool started = QCoro::waitFor(initEmbeddedRclone(&services.prefs, QStringLiteral("/docs")));
        m_daemons << services.manager.processId();
        return started ? services.manager.processId() : 0;
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_app = QFileInfo(qEnvironmentVariable("VANTREL_APP")).canonicalFilePath();
        QVERIFY2(!m_app.isEmpty(), "VANTREL_APP names no program");
        // Beside the starter (which becomes it) where there is one.
        const QFileInfo beside(QFileInfo(m_app).dir().filePath(QStringLiteral("vantrel-app")));
        m_windowApp = beside.isExecutable() ? beside.canonicalFilePath() : m_app;
        QVERIFY(::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0);
        QStringList dirs;
        for (const QString &dir : qEnvironmentVariable("PATH").split(QLatin1Char(':'), Qt::SkipEmptyParts))
            if (!QFileInfo(dir + QStringLiteral("/rclone")).isExecutable())
                dirs << dir;
        m_pathWithoutRclone = dirs.isEmpty() ? QStringLiteral("/nonexistent") : dirs.join(QLatin1Char(':'));
        const QString symbolizer = QStandardPaths::findExecutable(QStringLiteral("llvm-symbolizer"));
        if (!symbolizer.isEmpty() && qEnvironmentVariableIsEmpty("ASAN_SYMBOLIZER_PATH"))
            qputenv("ASAN_SYMBOLIZER_PATH", symbolizer.toUtf8());
        Global::setCommClientAuthKey(kKey);
    }

    void init()
    {
        Global::logger().clear();
        m_prefs = std::make_unique<PreferenceStore>(m_prefsFile.path());
        m_prefs->clear();
        Prefs::trayAlreadyWarned.set(*m_prefs, true);
        setCommPort(0);
        m_server = std::make_unique<CommServer>();
        m_server->setAuthKey(kKey);
        QVERIFY(m_server->start());
        m_window = std::make_unique<QWidget>();
        m_window->resize(800, 600);
        m_server->setMainWindowVisibleQuery([w = m_window.get()] { return w->isVisible(); });
        ScaffoldKey::attach(m_window.get());
        m_life = std::make_unique<WindowLifecycle>(m_window.get(), m_prefs.get(), m_server.get(), nullptr);
        m_life->setProgram(m_windowApp);
        m_life->setJobsRunningQuery([] { return false; });
        // The process's end takes its message server along, and with it what the
        // server has not sent yet.
        m_life->setProcessEnd([this](int code) {
            m_ends << code;
            m_server.reset();
        });
    }

    void cleanup()
    {
        if (QTest::currentTestFailed())
            qWarning().noquote() << Global::logger().messages().join(QLatin1Char('\n'));
        for (Child &c : m_children)
            c.end();
        m_children.clear();
        for (qint64 pid : std::as_const(m_daemons)) {
            if (pidRunning(pid))
                ::kill(pid_t(pid), SIGTERM);
            Child{pid, std::nullopt}.end(); // reaped here: the daemon was reparented to us
        }
        m_daemons.clear();
        m_ends.clear();
        m_life.reset();
        m_window.reset();
        m_server.reset();
        m_prefs.reset();
    }

    // "New Window" starts a real client window that proves its key (given through its
    // environment), answers for its jobs and is counted among the visible windows.
    void newWindowIsARealClientProcess()
    {
        openClientWindow();
        if (QTest::currentTestFailed())
            return;
        const int id = m_server->getClients().first();
        const CommResponse r = QCoro::waitFor(m_server->sendMessageAndReceiveResponse(id, std::chrono::seconds(30)));
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(r.answer, QStringLiteral("no"));

        auto asking = connectInTestClient(false);
        QVERIFY(asking);
        const CommResponse count = QCoro::waitFor(asking->sendMessageAndReceiveResponse(std::chrono::seconds(30)));
        QVERIFY2(count.ok, qPrintable(count.error));
        QCOMPARE(count.answer, QStringLiteral("2")); // the real window and this one; the main window is hidden
        QVERIFY(!m_children.first().ended());
    }

    // The quit from the tray while a client window runs a job: the user is asked; on
    // Proceed every client window is told to end and the real one exits with code 0, and
    // the embedded rclone is ended only when the setting says so. Refusing changes nothing.
    void quitWithAJobInAClientWindow_data()
    {
        QTest::addColumn<bool>("kill");
        QTest::addColumn<bool>("proceed");
        QTest::newRow("proceed, end rclone") << true << true;
        QTest::newRow("proceed, keep rclone") << false << true;
        QTest::newRow("refuse") << true << false;
    }
    void quitWithAJobInAClientWindow()
    {
        QFETCH(bool, kill);
        QFETCH(bool, proceed);
        Prefs::killRcloneWithApp.set(*m_prefs, kill);

        EmbeddedServices services;
        const qint64 daemon = startEmbedded(services);
        QVERIFY2(daemon > 0, qPrintable(Global::logger().messages().join(QLatin1Char('\n'))));

        openClientWindow(); // connects first, so it is asked first, and answers "no"
        if (QTest::currentTestFailed())
            return;
        auto busy = connectInTestClient(true);
        QVERIFY(busy);
        QSignalSpy busyTerminated(busy.get(), &CommClient::terminateRequested);
        QCOMPARE(m_server->getClients().size(), 2);

        m_window->show();
        m_life->quitFlow()->setAnswerBound(std::chrono::seconds(30));
        m_life->quitFlow()->setTerminateBound(std::chrono::seconds(30));
        auto quit = m_life->quitFlow()->processMainAppQuit();

        QTRY_VERIFY_WITH_TIMEOUT(!DialogOverlay::openDialogs(m_window.get()).isEmpty(), kStartBound);
        DialogOverlay *dialog = DialogOverlay::openDialogs(m_window.get()).last();
        const QString expected = kill ? l10n().confirmQuitAppAndCancelAllActiveTransfers()
                                      : l10n().confirmCloseAppWhenJobsRunning();
        QVERIFY2(labelsOf(dialog).contains(expected), qPrintable(labelsOf(dialog)));
        QWidget *button = proceed ? static_cast<QWidget *>(dialog->findChild<QPushButton *>(QStringLiteral("confirmProceed")))
                                  : dialog->findChild<QToolButton *>(QStringLiteral("confirmClose"));
        QVERIFY(button);
        QTRY_VERIFY(button->isVisible());
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());

        const QuitFlow::Outcome outcome = QCoro::waitFor(std::move(quit));
        Child &window = m_children.first();
        if (!proceed) {
            QCOMPARE(outcome, QuitFlow::Outcome::cancelled);
            QVERIFY(m_ends.isEmpty());
            QCOMPARE(busyTerminated.count(), 0);
            QCOMPARE(m_server->getClients().size(), 2);
            QTest::qWait(200); // nothing to wait for: a stray "terminate" would be on its way by now
            QVERIFY(!window.ended());
            QVERIFY(pidRunning(daemon));
            QVERIFY(services.manager.port() > 0);
            return;
        }

        QCOMPARE(outcome, QuitFlow::Outcome::closed);
        QCOMPARE(m_ends, QList<int>{0});
        QCOMPARE(busyTerminated.count(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(window.ended(), kEndBound);
        QVERIFY(WIFEXITED(*window.status));
        QCOMPARE(WEXITSTATUS(*window.status), 0);
        QCOMPARE(pidRunning(daemon), !kill);
    }

    // A client window's first looks at start (its connection test, the remote list) use the
    // account the main window tells, not the credential store's, where another home of the
    // user left its own password: the daemon refuses none of them. Told only after the
    // client's start stopped waiting for it, the window asks nothing until then.
    void clientWindowLooksWithTheMainWindowsAccount_data()
    {
        QTest::addColumn<bool>("toldLate");
        QTest::newRow("told at once") << false;
        QTest::newRow("told after the start") << true;
    }
    void clientWindowLooksWithTheMainWindowsAccount()
    {
        QFETCH(bool, toldLate);
        EmbeddedServices services;
        const QTemporaryDir logs;
        Prefs::rcloneLogEnabled.set(services.prefs, true);
        Prefs::rcloneLogFolder.set(services.prefs, logs.path());
        Prefs::rcloneLogLevel.set(services.prefs, RcloneLogLevel::debug); // every call, and each refused one
        const qint64 daemon = startEmbedded(services);
        QVERIFY2(daemon > 0, qPrintable(Global::logger().messages().join(QLatin1Char('\n'))));
        if (!toldLate)
            relayDaemonToClients(services.manager, *m_server, services.prefs, logs.path());

        // What the client window reads at its start: the main window's record of its daemon,
        // current, in the settings file, and another home's password in the credential store.
        const QString record = Prefs::internalConnection.get(services.prefs);
        QVERIFY(!record.isEmpty());
        const QString clientSettings = privateHome() + QStringLiteral("/.config/Vantrel/Vantrel/vantrel.ini");
        QVERIFY(QDir().mkpath(QFileInfo(clientSettings).path()));
        const auto forget = qScopeGuard([&] { QFile::remove(clientSettings); });
        {
            QSettings file(clientSettings, QSettings::IniFormat);
            file.setValue(Prefs::internalConnection.key, record);
            file.setValue(Prefs::selectedConnection.key, record);
            file.setValue(Prefs::trayAlreadyWarned.key, true);
        }
        KeychainCredentialStore store(QStringLiteral("Vantrel"));
        QVERIFY(QCoro::waitFor(store.write(ConnectionController::embeddedCredentialKey(),
                                           QStringLiteral("another-homes-password"))).ok);

        openClientWindow();
        if (QTest::currentTestFailed())
            return;
        if (toldLate) {
            QTest::qWait(6000); // nothing to wait for: the start waits five seconds at most
            m_server->broadcastMessage(daemonAccountMessage({services.manager.accountUser(), services.manager.accountPassword()}));
            m_server->broadcastMessage(QStringLiteral("rclone_moved"));
        }
        const QString logPath = logs.path() + QLatin1Char('/') + kDefaultRcloneLogFileName;
        const auto logged = [&logPath] {
            QFile log(logPath);
            return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
        };
        QString seen;
        QVERIFY2(QTest::qWaitFor([&] { return (seen = logged()).contains(QStringLiteral("\"config/listremotes\"")); },
                                 kStartBound),
                 qPrintable(seen));
        QVERIFY2(!seen.contains(QStringLiteral("Unauthorized")), qPrintable(seen));
    }

    // The real application as the main window, with its own embedded rclone, ended by the
    // system: a signal to end goes through the quit (exit code 0), a kill does not; the
    // daemon ends with it when "Stop rclone with app" is on, and outlives it when off.
    void endedApplicationTakesItsDaemon_data()
    {
        QTest::addColumn<int>("signal");
        QTest::addColumn<bool>("kill");
        QTest::addColumn<bool>("duringStart"); // sent once the daemon is launched, before it answers
        QTest::newRow("SIGTERM") << int(SIGTERM) << true << false;
        QTest::newRow("SIGINT") << int(SIGINT) << true << false;
        QTest::newRow("SIGHUP") << int(SIGHUP) << true << false;
        QTest::newRow("SIGTERM, setting off") << int(SIGTERM) << false << false;
        QTest::newRow("SIGTERM during start") << int(SIGTERM) << true << true;
        QTest::newRow("SIGTERM during start, setting off") << int(SIGTERM) << false << true;
        QTest::newRow("SIGKILL") << int(SIGKILL) << true << false;
        QTest::newRow("SIGKILL, setting off") << int(SIGKILL) << false << false;
    }
    void endedApplicationTakesItsDaemon()
    {
        QFETCH(int, signal);
        QFETCH(bool, kill);
        QFETCH(bool, duringStart);
        AppHome home(kill);
        QVERIFY(home.ok());
        QProcess &app = home.start(m_app);
        QVERIFY(app.waitForStarted());

        const QString rclone = QFileInfo(RcloneDaemon::rcloneExecutable()).canonicalFilePath();
        // The daemon that answers (a first start may try two, one of which ends at once): the
        // application is then about past its start (a signal before that waits for it anyway).
        const auto answering = [&] { return answeringChild(app, rclone); };
        // During the start: every daemon launched so far (the one that is kept among them).
        QList<qint64> daemons;
        if (duringStart) {
            const bool launched = QTest::qWaitFor(
                [&] {
                    return !(daemons = childrenOf(app.processId(), rclone)).isEmpty() || app.state() == QProcess::NotRunning;
                },
                kStartBound);
            QVERIFY2(launched && !daemons.isEmpty(), qPrintable(startReport(app, rclone, home.path())));
        } else {
            qint64 daemon = 0;
            const bool found = QTest::qWaitFor(
                [&] { return (daemon = answering()) > 0 || app.state() == QProcess::NotRunning; }, kStartBound);
            QVERIFY2(found && daemon > 0, qPrintable(startReport(app, rclone, home.path())));
            daemons << daemon;
            // Taken over (a daemon launched early answers before that, and ends with the
            // application until then): the start is over once the plan is written.
            QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(home.planPath()), kStartBound);
        }
        m_daemons << daemons;

        QCOMPARE(::kill(pid_t(app.processId()), signal), 0);
        QVERIFY(app.waitForFinished(kEndBound));
        if (signal == SIGKILL) {
            QCOMPARE(app.exitStatus(), QProcess::CrashExit);
        } else {
            QCOMPARE(app.exitStatus(), QProcess::NormalExit);
            QCOMPARE(app.exitCode(), 0);
        }
        // Every daemon of this home, also one launched after the look above (the spare
        // starts a moment after the first).
        const auto ofHome = [&] {
            const QList<qint64> all = rcloneOfHome(rclone, home.path());
            keepForCleanup(all);
            return all;
        };
        if (kill) {
            QTRY_VERIFY_WITH_TIMEOUT(ofHome().isEmpty(), kEndBound);
        } else {
            QTest::qWait(300); // nothing to wait for: an end sent with the application's would have landed
            const QList<qint64> kept = ofHome();
            QVERIFY(std::any_of(kept.begin(), kept.end(), [](qint64 pid) { return answersOnItsPort(pid); }));
        }
    }

    // The system's request to end while a job runs and the window is shown: no question,
    // the quit goes through, and the daemon ends or stays as the setting says.
    void endRequestAsksNothing_data()
    {
        QTest::addColumn<bool>("kill");
        QTest::newRow("end rclone") << true;
        QTest::newRow("keep rclone") << false;
    }
    void endRequestAsksNothing()
    {
        QFETCH(bool, kill);
        Prefs::killRcloneWithApp.set(*m_prefs, kill);
        EmbeddedServices services;
        const qint64 daemon = startEmbedded(services);
        QVERIFY2(daemon > 0, qPrintable(Global::logger().messages().join(QLatin1Char('\n'))));
        m_life->setJobsRunningQuery([] { return true; });
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));

        m_life->endOnRequest(SIGTERM);
        QTRY_COMPARE_WITH_TIMEOUT(m_ends, QList<int>{0}, kEndBound);
        QVERIFY(DialogOverlay::openDialogs(m_window.get()).isEmpty());
        QCOMPARE(pidRunning(daemon), !kill);
    }

    // The real application ended while its daemon copies a file: by a signal to end (no
    // question, exit code 0) or killed. "Stop rclone with app" as it stands at the end
    // decides, also when it was changed (in the settings file, as another window's settings
    // write it) since the start: the daemon ends, cutting the copy short, or it goes on
    // with the copy.
    void daemonFollowsTheSettingAtTheEnd_data()
    {
        QTest::addColumn<bool>("atStart");
        QTest::addColumn<bool>("atEnd");
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM, on") << true << true << int(SIGTERM);
        QTest::newRow("SIGTERM, off") << false << false << int(SIGTERM);
        QTest::newRow("SIGTERM, turned off") << true << false << int(SIGTERM);
        QTest::newRow("SIGKILL, turned off") << true << false << int(SIGKILL);
        QTest::newRow("SIGKILL, turned on") << false << true << int(SIGKILL);
        QTest::newRow("SIGKILL, turned off and on again") << true << true << int(SIGKILL);
    }
    void daemonFollowsTheSettingAtTheEnd()
    {
        QFETCH(bool, atStart);
        QFETCH(bool, atEnd);
        QFETCH(int, signal);
        AppHome home(atStart);
        QVERIFY(home.ok());
        const QString rclone = QFileInfo(RcloneDaemon::rcloneExecutable()).canonicalFilePath();
        const QStringList ours{m_app, m_windowApp};
        QDir(home.path()).mkpath(QStringLiteral("from"));
        QDir(home.path()).mkpath(QStringLiteral("to"));
        QFile big(home.path() + QStringLiteral("/from/big"));
        QVERIFY(big.open(QIODevice::WriteOnly));
        QVERIFY(big.resize(64 << 20));
        big.close();

        QProcess &app = home.start(m_app);
        QVERIFY(app.waitForStarted());
        qint64 daemon = 0;
        const bool found = QTest::qWaitFor(
            [&] { return (daemon = answeringChild(app, rclone)) > 0 || app.state() == QProcess::NotRunning; }, kStartBound);
        QVERIFY2(found && daemon > 0, qPrintable(startReport(app, rclone, home.path())));
        m_daemons << daemon;
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(home.planPath()), kStartBound); // taken over, the start over
        // The daemon kept: a first start may have ended the one that answered first.
        QTRY_VERIFY_WITH_TIMEOUT(childrenOf(app.processId(), rclone).size() == 1
                                     && (daemon = answeringChild(app, rclone)) > 0,
                                 kStartBound);
        keepForCleanup({daemon});
        const qint64 appPid = app.processId();
        QVERIFY(QTest::qWaitFor([&] { return tiedBy(daemon, appPid, ours) == atStart; }, kStartBound));

        // A copy that lasts: 64 MiB at 256 KiB/s.
        QCOMPARE(callDaemon(daemon, QStringLiteral("core/bwlimit"), R"({"rate":"256k"})"), 200);
        const QByteArray copy = QJsonDocument(QJsonObject{{QStringLiteral("srcFs"), home.path() + QStringLiteral("/from")},
                                                          {QStringLiteral("srcRemote"), QStringLiteral("big")},
                                                          {QStringLiteral("dstFs"), home.path() + QStringLiteral("/to")},
                                                          {QStringLiteral("dstRemote"), QStringLiteral("big")},
                                                          {QStringLiteral("_async"), true}})
                                    .toJson(QJsonDocument::Compact);
        QByteArray answer;
        QCOMPARE(callDaemon(daemon, QStringLiteral("operations/copyfile"), copy, &answer), 200);
        const qint64 job = QJsonDocument::fromJson(answer).object().value(QStringLiteral("jobid")).toInteger();
        QVERIFY(jobRuns(daemon, job));

        // Changed as the settings dialog of another window does it: in the file.
        const QString tag = QString::fromLatin1(QTest::currentDataTag());
        QList<bool> changes;
        if (tag.contains(QStringLiteral("again")))
            changes << false;
        if (atEnd != atStart || !changes.isEmpty())
            changes << atEnd;
        for (const bool value : changes) {
            QSettings file(home.preferencesPath(), QSettings::IniFormat);
            file.setValue(Prefs::killRcloneWithApp.key, value);
            file.sync();
            QCOMPARE(file.status(), QSettings::NoError);
            QVERIFY2(QTest::qWaitFor([&] { return tiedBy(daemon, appPid, ours) == value; }, kEndBound),
                     value ? "not tied" : "still tied");
        }

        QCOMPARE(::kill(pid_t(app.processId()), signal), 0);
        QVERIFY(app.waitForFinished(kEndBound));
        if (signal != SIGKILL) {
            QCOMPARE(app.exitStatus(), QProcess::NormalExit);
            QCOMPARE(app.exitCode(), 0);
        }
        if (atEnd) {
            QTRY_VERIFY_WITH_TIMEOUT(!pidRunning(daemon), kEndBound);
        } else {
            QTest::qWait(500); // nothing to wait for: an end sent with the application's would have landed
            QVERIFY(pidRunning(daemon));
            QVERIFY(jobRuns(daemon, job));
        }
    }

    // A setting the launch depends on changed between two starts (in the file, the
    // application not running): the starter still launches after the plan the first
    // start left, and the application does not take that daemon over but launches its
    // own with what the user set now.
    void launchFollowsSettingsChangedBetweenStarts_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QByteArray>("variable");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("a secret flag added")
            << Prefs::rcloneGlobalFlags.key << QStringLiteral("--s3-access-key-id=AKIAEXAMPLE")
            << QByteArray("RCLONE_S3_ACCESS_KEY_ID") << QByteArray("AKIAEXAMPLE");
        QTest::newRow("another configuration file")
            << Prefs::localRcloneConfigLocation.key << QStringLiteral("{home}/other.conf")
            << QByteArray("RCLONE_CONFIG") << QByteArray("{home}/other.conf");
    }
    void launchFollowsSettingsChangedBetweenStarts()
    {
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QByteArray, variable);
        QFETCH(QByteArray, expected);
        AppHome home(std::nullopt);
        QVERIFY(home.ok());
        value.replace(QStringLiteral("{home}"), home.path());
        expected.replace("{home}", QFile::encodeName(home.path()));
        const QString rclone = QFileInfo(RcloneDaemon::rcloneExecutable()).canonicalFilePath();
        const QString planPath = home.path() + QStringLiteral("/.config/Vantrel/Vantrel/") + QLatin1String(early::kPlanFileName);
        // The rclone the starter and the application find: it notes each launch (its pid,
        // the same once it is rclone, and the variable) as it starts, however soon it ends.
        const QString launches = home.path() + QStringLiteral("/launches");
        QVERIFY(QDir(home.path()).mkpath(QStringLiteral("bin")));
        QFile script(home.path() + QStringLiteral("/bin/rclone"));
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\necho \"$$ $" + variable + "\" >> '" + QFile::encodeName(launches) + "'\nexec '"
                     + QFile::encodeName(rclone) + "' \"$@\"\n");
        script.close();
        QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        home.pathFirst = home.path() + QStringLiteral("/bin");
        // Each launch noted so far: its pid and the value of the variable it got.
        const auto launched = [&launches] {
            QList<std::pair<qint64, QByteArray>> out;
            QFile f(launches);
            if (f.open(QIODevice::ReadOnly))
                for (const QByteArray &line : f.readAll().split('\n'))
                    if (const qsizetype blank = line.indexOf(' '); blank > 0)
                        out.append({line.left(blank).toLongLong(), line.mid(blank + 1)});
            return out;
        };
        {
            QProcess &first = home.start(m_app);
            QVERIFY(first.waitForStarted());
            QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(planPath), kStartBound);
            QCOMPARE(::kill(pid_t(first.processId()), SIGTERM), 0);
            QVERIFY(first.waitForFinished(kEndBound));
            QTRY_VERIFY_WITH_TIMEOUT(rcloneOfHome(rclone, home.path()).isEmpty(), kEndBound);
        }
        QSettings(home.preferencesPath(), QSettings::IniFormat).setValue(key, value);
        const qsizetype before = launched().size();
        // The starter launches what the plan says (one process, or two), before the
        // application runs: the first launches of this start, as pids grow.
        std::optional<early::Plan> plan;
        {
            QFile f(planPath);
            QVERIFY(f.open(QIODevice::ReadOnly));
            plan = early::readPlan(f.readAll().toStdString());
        }
        QVERIFY(plan);
        const qsizetype starters = qsizetype(plan->launches.size());

        // The launches of this start until the application has launched too and one of
        // them alone is left, answering.
        QProcess &second = home.start(m_app);
        QVERIFY(second.waitForStarted());
        QList<std::pair<qint64, QByteArray>> ours;
        qint64 kept = 0;
        const bool settled = QTest::qWaitFor(
            [&] {
                ours = launched().mid(before);
                std::sort(ours.begin(), ours.end());
                QList<qint64> running;
                for (const auto &[pid, got] : std::as_const(ours))
                    if (pidRunning(pid))
                        running << pid;
                kept = running.size() == 1 && answersOnItsPort(running.first()) ? running.first() : 0;
                return kept > 0 && ours.size() > starters;
            },
            kStartBound);
        for (const auto &[pid, got] : std::as_const(ours))
            keepForCleanup({pid});
        QString noted = QStringLiteral("launches of this start (the plan names %1):\n").arg(starters);
        for (const auto &[pid, got] : std::as_const(ours))
            noted += QStringLiteral("  %1 %2 (%3, %4)\n").arg(pid).arg(QString::fromLocal8Bit(got),
                pidRunning(pid) ? QStringLiteral("running") : QStringLiteral("ended"),
                answersOnItsPort(pid) ? QStringLiteral("answers") : QStringLiteral("no answer"));
        QVERIFY2(settled, qPrintable(noted + startReport(second, rclone, home.path())));
        for (const auto &[pid, got] : ours.mid(0, starters)) {
            QVERIFY2(pid != kept, "the starter's daemon was taken over");
            QCOMPARE(got, QByteArray()); // launched after the plan, and ended
        }
        QCOMPARE(environmentOf(kept).value(variable), expected);
        QCOMPARE(::kill(pid_t(second.processId()), SIGTERM), 0);
        QVERIFY(second.waitForFinished(kEndBound));
        QTRY_VERIFY_WITH_TIMEOUT(!pidRunning(kept), kEndBound);
    }

    // With "Stop rclone with app" off the daemon outlives the application, and the next
    // start uses it: it launches none of its own (before its window, or after), and the
    // internal connection still names that daemon's port.
    void nextStartReusesTheKeptDaemon()
    {
        AppHome home(false);
        QVERIFY(home.ok());
        const QString rclone = QFileInfo(RcloneDaemon::rcloneExecutable()).canonicalFilePath();

        QProcess &first = home.start(m_app);
        QVERIFY(first.waitForStarted());
        qint64 daemon = 0;
        const auto answering = [&] { return answeringChild(first, rclone); };
        QTRY_VERIFY_WITH_TIMEOUT((daemon = answering()) > 0, kStartBound);
        m_daemons << daemon;
        QCOMPARE(::kill(pid_t(first.processId()), SIGTERM), 0);
        QVERIFY(first.waitForFinished(kEndBound));
        QCOMPARE(first.exitCode(), 0);
        QVERIFY(answersOnItsPort(daemon));

        // A signal to end waits for the start to be over once the process catches it.
        QProcess &second = home.start(m_app);
        QVERIFY(second.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(catches(second.processId(), SIGTERM), kStartBound);
        QCOMPARE(::kill(pid_t(second.processId()), SIGTERM), 0);
        QVERIFY(second.waitForFinished(kEndBound));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        const QList<qint64> left = rcloneOfHome(rclone, home.path());
        keepForCleanup(left);
        QCOMPARE(left, QList<qint64>{daemon});
        QVERIFY(answersOnItsPort(daemon));
        const QString stored = QSettings(home.preferencesPath(), QSettings::IniFormat).value(QStringLiteral("internalConnection")).toString();
        QVERIFY2(stored.contains(QStringLiteral("127.0.0.1:%1").arg(daemonPort(daemon))), qPrintable(stored));
    }

    // The daemon the starter launches before the application is taken over, on a first
    // start (no settings) and after the plan the last start left. A launch the application
    // would not make itself (a plan from other settings) is ended, and its own launched.
    void startersLaunchIsTakenOver_data()
    {
        QTest::addColumn<bool>("stale");
        QTest::newRow("first start, then the plan left") << false;
        QTest::newRow("a plan from other settings") << true;
    }
    void startersLaunchIsTakenOver()
    {
        QFETCH(bool, stale);
        AppHome home(std::nullopt);
        QVERIFY(home.ok());
        const QString rclone = QFileInfo(RcloneDaemon::rcloneExecutable()).canonicalFilePath();
        const QString planPath = home.path() + QStringLiteral("/.config/Vantrel/Vantrel/") + QLatin1String(early::kPlanFileName);
        // The stale plan's rclone is a script of this home's that hands over to the real
        // one: the kernel notes each start of it, however soon the application ends it.
        const QString staleRclone = home.path() + QStringLiteral("/stale-rclone");
        const int starts = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        QVERIFY(starts >= 0);
        const auto closeStarts = qScopeGuard([starts] { ::close(starts); });
        if (stale) {
            QFile script(staleRclone);
            QVERIFY(script.open(QIODevice::WriteOnly));
            script.write("#!/bin/sh\nexec '" + QFile::encodeName(rclone) + "' \"$@\"\n");
            script.close();
            QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
            QVERIFY(inotify_add_watch(starts, QFile::encodeName(staleRclone).constData(), IN_OPEN) >= 0);
            early::Plan plan = early::firstStartPlan(staleRclone.toStdString());
            plan.launches = {{"rcd", "--rc-addr=127.0.0.1:{port}", "--timeout=77s"}};
            QFile f(planPath);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray::fromStdString(early::writePlan(plan)));
        }
        // The plan a start leaves once it is over (a file made anew each time).
        const auto planFile = [&] {
            struct stat st {};
            return ::stat(QFile::encodeName(planPath).constData(), &st) == 0 ? st.st_ino : ino_t(0);
        };
        const auto readPlan = [&] {
            QFile f(planPath);
            return f.open(QIODevice::ReadOnly) ? early::readPlan(f.readAll().toStdString()) : std::nullopt;
        };
        for (int round = 0; round < (stale ? 1 : 2); ++round) {
            const ino_t before = planFile();
            QProcess &app = home.start(m_app);
            QVERIFY(app.waitForStarted());
            // Every rclone of this home (the first launched ones among them) until the start
            // is over. They end with the application (and the home's end ends the
            // application), so none is left to the cleanup.
            QList<qint64> seen;
            std::optional<early::Plan> left;
            // Asked once per look: a plan written again meanwhile may be missing for a moment.
            const bool over = QTest::qWaitFor(
                [&] {
                    for (qint64 pid : rcloneOfHome(rclone, home.path()))
                        if (!seen.contains(pid))
                            seen << pid;
                    const ino_t plan = planFile();
                    return plan != before && plan != 0 && (left = readPlan());
                },
                kStartBound);
            QVERIFY2(over, qPrintable(QStringLiteral("round %1\n").arg(round) + startReport(app, rclone, home.path())));
            // The starter launches what the plan says, even a plan from other settings.
            char event[sizeof(inotify_event) + NAME_MAX + 1];
            QCOMPARE(::read(starts, event, sizeof event) > 0, stale);
            // The daemon kept is on the port the plan names, launched as the plan says; the
            // rest end.
            const auto onPort = std::find_if(seen.begin(), seen.end(), [&](qint64 pid) {
                return pidRunning(pid) && daemonPort(pid) == left->storedPort;
            });
            QVERIFY(onPort != seen.end());
            const qint64 kept = *onPort;
            QVERIFY(answersOnItsPort(kept));
            std::vector<std::string> args;
            for (const QByteArray &a : commandLine(kept).trimmed().split(' ').mid(1))
                args.push_back(a.toStdString());
            QCOMPARE(left->launches.size(), size_t(1));
            QCOMPARE(early::argumentsForPort(left->launches[0], daemonPort(kept)), args);
            QTRY_VERIFY_WITH_TIMEOUT(std::none_of(seen.begin(), seen.end(), [&](qint64 pid) { return pid != kept && pidRunning(pid); }),
                                     kStartBound);
            QCOMPARE(::kill(pid_t(app.processId()), SIGTERM), 0);
            QVERIFY(app.waitForFinished(kEndBound));
            QTRY_VERIFY_WITH_TIMEOUT(!pidRunning(kept), kEndBound); // "Stop rclone with app" by default
        }
    }
};

VANTREL_TEST_GUI_MAIN(TestAppProcesses)
#include "tst_app_processes.moc"
