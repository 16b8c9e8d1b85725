#include "core/common/app_log.h"
#include "core/engine/api.h"
#include "core/engine/connection_controller.h"
#include "core/engine/daemon_health.h"
#include "core/engine/early_launch.h"
#include "core/engine/embedded_rclone_manager.h"
#include "core/platform/platform.h"
#include "core/common/service_slot.h"
#include "core/settings/keychain_credential_store.h"
#include "core/settings/memory_credential_store.h"
#include "core/settings/settings_controller.h"
#include "core/settings/credential_store.h"
#include "core/settings/preference_store.h"
#include "core/settings/settings_state.h"
#include "support/canned_server.h"
#include "support/rclone_daemon.h"
#include "support/temp_prefs.h"
#include "support/process_probe.h"
#include "support/test_env.h"
#include "support/waits.h"

#include <QDateTime>
#include <QDir>
#include <QSet>
#include <QSignalSpy>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QStandardPaths>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTemporaryDir>

#include <algorithm>
#include <csignal>
#include <optional>
#include <unistd.h>

using namespace vantrel;
using namespace vantrel::test;

namespace {

// One window process's share of the services: preferences, credentials, settings,
// the registry and the manager.
struct Process {
    Process(const TempPrefs &tp, bool fakeCredentials, const QString &service, int basePort)
        : prefs(tp.path()),
          credentials(fakeCredentials ? std::unique_ptr<CredentialStore>(new MemoryCredentialStore)
                                      : std::unique_ptr<CredentialStore>(new KeychainCredentialStore(service)))
    {
        manager.setBasePort(basePort);
    }
    PreferenceStore prefs;
    std::unique_ptr<CredentialStore> credentials;
    SettingsController settings{&prefs, QStringLiteral("/docs")};
    ConnectionController connections{credentials.get()};
    EmbeddedRcloneManager manager{credentials.get()};
    ServiceRegistration<PreferenceStore> prefsSlot{&prefs};
    ServiceRegistration<SettingsController> settingsSlot{&settings};
    ServiceRegistration<ConnectionController> connectionsSlot{&connections};
    ServiceRegistration<EmbeddedRcloneManager> managerSlot{&manager};
};

void writeScript(const QString &path, const QByteArray &text)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(text);
    f.close();
    QVERIFY(f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

// The live `rcd` processes whose command line holds `argument`.
QList<qint64> rcdProcessesWith(const QByteArray &argument)
{
    QList<qint64> found;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        const qint64 pid = entry.toLongLong();
        if (pid <= 0 || !pidRunning(pid))
            continue;
        const QList<QByteArray> args = commandLine(pid).split(' ');
        if (args.contains("rcd") && args.contains(argument))
            found << pid;
    }
    return found;
}

// A window's services whose daemon is watched closely: checked every 50 ms, three restarts
// after its loss (the first after 50 ms), 300 ms for each call of a health check.
struct CloselyWatched {
    TempPrefs tp;
    Process services{tp, true, QString(), freePortBlock(6)};
    DaemonGuard guard;

    // Starts the daemon; its process id, 0 when it did not start.
    qint64 start()
    {
        auto &m = EmbeddedRcloneManager::instance();
        m.setWatch(50, 3, 50);
        m.setHealthCheckTimeout(std::chrono::milliseconds(300));
        PreferenceStore::instance().setString(SettingsKeys::rcloneGlobalFlags, QString());
        if (!QCoro::waitFor(initEmbeddedRclone(&PreferenceStore::instance(), QStringLiteral("/docs"))))
            return 0;
        guard.pids << m.processId();
        return m.processId();
    }
};

} // namespace

class TestEmbeddedRcloneManager : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { Global::logger().clear(); }

    void argumentList_data()
    {
        QTest::addColumn<QString>("flags");
        QTest::addColumn<QString>("config");
        QTest::addColumn<bool>("logEnabled");
        QTest::addColumn<QString>("logFile");
        QTest::addColumn<QString>("logLevel");
        QTest::addColumn<QStringList>("tail"); // after "rcd" and "--rc-addr=127.0.0.1:5590"

        QTest::newRow("default flags") << "--s3-directory-markers" << "" << false << "" << ""
                                       << QStringList{"--s3-directory-markers"};
        QTest::newRow("several flags in order") << "--fast-list;--transfers=8;-v" << "" << false << "" << ""
                                                << QStringList{"--fast-list", "--transfers=8", "-v"};
        QTest::newRow("blanks and ; separate") << "--a; --b  --bwlimit 100K;;" << "" << false << "" << ""
                                               << QStringList{"--a", "--b", "--bwlimit", "100K"};
        QTest::newRow("quotes hold a word") << "--exclude \"a b/**\" --include='c;d' --x=\"\"" << "" << false << "" << ""
                                            << QStringList{"--exclude", "a b/**", "--include=c;d", "--x="};
        QTest::newRow("backslashes") << "--a\\ b \"q\\\"\\\\n\" 'r\\s' \\;" << "" << false << "" << ""
                                     << QStringList{"--a b", "q\"\\n", "r\\s", ";"};
        QTest::newRow("nothing expanded") << "--config $HOME/x ~ * $(id) `id`" << "" << false << "" << ""
                                          << QStringList{"--config", "$HOME/x", "~", "*", "$(id)", "`id`"};
        QTest::newRow("empty quotes are a word") << "--a ''" << "" << false << "" << "" << QStringList{"--a", ""};
        QTest::newRow("unclosed single quote: no flags") << "--a 'b" << "" << false << "" << "" << QStringList{};
        QTest::newRow("unclosed double quote: no flags") << "--a \"b\\\"" << "" << false << "" << "" << QStringList{};
        QTest::newRow("final backslash: no flags") << "--a \\" << "" << false << "" << "" << QStringList{};
        QTest::newRow("blank flags") << "   " << "" << false << "" << "" << QStringList{};
        QTest::newRow("blank config") << "" << "   " << false << "" << "" << QStringList{};
        QTest::newRow("config untrimmed") << "" << " /x/rclone.conf " << false << "" << ""
                                          << QStringList{"--config= /x/rclone.conf "};
        QTest::newRow("log on, nothing set") << "" << "" << true << "" << "" << QStringList{};
        QTest::newRow("log on, blank file") << "" << "" << true << "  " << "INFO" << QStringList{"--log-level=INFO"};
        QTest::newRow("log off ignores both") << "" << "" << false << "/tmp/r.log" << "DEBUG" << QStringList{};
        QTest::newRow("log level upper-cased") << "" << "/c.conf" << true << "/tmp/r.log" << "notice"
                                               << QStringList{"--config=/c.conf", "--log-level=NOTICE",
                                                              "--log-file=/tmp/r.log"};
        QTest::newRow("unknown level left out") << "-q" << "" << true << "/tmp/r.log" << "loud"
                                                << QStringList{"--log-file=/tmp/r.log", "-q"};
    }
    void argumentList()
    {
        QFETCH(QString, flags);
        QFETCH(QString, config);
        QFETCH(bool, logEnabled);
        QFETCH(QString, logFile);
        QFETCH(QString, logLevel);
        QFETCH(QStringList, tail);
        EmbeddedRcloneSettings s;
        s.globalFlags = flags;
        s.configPath = config;
        s.logEnabled = logEnabled;
        s.logFilePath = logFile;
        s.logLevel = logLevel;
        const QStringList expected = QStringList{"rcd", "--rc-addr=127.0.0.1:5590"} + tail;
        QCOMPARE(EmbeddedRcloneManager::buildArguments(5590, s), expected);
    }

    // Start-up reads the daemon's settings straight from the preference store.
    // core/pid's answer names the process to watch and, for a reused daemon, to end:
    // only a whole positive number the system can name is a process id.
    void pidOfAnswer_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<qint64>("pid");
        QTest::newRow("a process") << QByteArray("{\"pid\": 4242}") << qint64(4242);
        QTest::newRow("a fraction is none, not init") << QByteArray("{\"pid\": 1.5}") << qint64(0);
        QTest::newRow("negative") << QByteArray("{\"pid\": -7}") << qint64(0);
        QTest::newRow("beyond pid_t") << QByteArray("{\"pid\": 4294967297}") << qint64(0);
        QTest::newRow("beyond the integers") << QByteArray("{\"pid\": 1e300}") << qint64(0);
        QTest::newRow("a text") << QByteArray("{\"pid\": \"12\"}") << qint64(0);
        QTest::newRow("missing") << QByteArray("{}") << qint64(0);
    }
    void pidOfAnswer()
    {
        QFETCH(QByteArray, answer);
        QFETCH(qint64, pid);
        QCOMPARE(EmbeddedRcloneManager::pidOfAnswer(QJsonDocument::fromJson(answer).object()), pid);
    }

    void settingsFromPreferences_data()
    {
        QTest::addColumn<QStringList>("ini"); // key=value pairs
        QTest::addColumn<QStringList>("expected"); // flags, config, logFile, logLevel
        QTest::newRow("nothing stored") << QStringList{}
                                        << QStringList{"--s3-directory-markers", "", "", ""};
        QTest::newRow("log on, empty folder, no name, no level")
            << QStringList{"qorin.rcloneLogEnabled=true", "qorin.rcloneLogFolder="}
            << QStringList{"--s3-directory-markers", "", "/docs/rclone.log", ""};
        QTest::newRow("lower-case level goes upper-case")
            << QStringList{"qorin.rcloneLogEnabled=true", "qorin.rcloneLogFolder=/logs", "qorin.rcloneLogFileName=x.log",
                           "qorin.rcloneLogLevel=debug"}
            << QStringList{"--s3-directory-markers", "", "/logs/x.log", "DEBUG"};
        QTest::newRow("log off drops file and level")
            << QStringList{"qorin.rcloneLogFolder=/logs", "qorin.rcloneLogLevel=INFO"}
            << QStringList{"--s3-directory-markers", "", "", ""};
        QTest::newRow("empty flags stay empty")
            << QStringList{"qorin.rcloneGlobalFlags=", "qorin.rcloneConfigLocation=/c/rclone.conf"}
            << QStringList{"", "/c/rclone.conf", "", ""};
    }
    void settingsFromPreferences()
    {
        QFETCH(QStringList, ini);
        QFETCH(QStringList, expected);
        TempPrefs tp;
        PreferenceStore prefs(tp.path());
        for (const QString &kv : ini) {
            const qsizetype eq = kv.indexOf(QLatin1Char('='));
            prefs.setString(kv.left(eq), kv.mid(eq + 1));
        }
        const auto s = EmbeddedRcloneSettings::fromPreferences(prefs, QStringLiteral("/docs"));
        QCOMPARE((QStringList{s.globalFlags, s.configPath, s.logFilePath, s.logLevel}), expected);
    }

    void environmentCarriesTheAccount()
    {
        QProcessEnvironment base;
        base.insert(QStringLiteral("RCLONE_RC_NO_AUTH"), QStringLiteral("true"));
        base.insert(QStringLiteral("HOME"), QStringLiteral("/home/ann"));
        const auto env = EmbeddedRcloneManager::buildEnvironment(base, QStringLiteral("u"), QStringLiteral("p"),
                                                                 QStringLiteral("/c.conf"));
        QVERIFY(!env.contains(QStringLiteral("RCLONE_RC_NO_AUTH")));
        QCOMPARE(env.value(QStringLiteral("RCLONE_RC_USER")), QStringLiteral("u"));
        QCOMPARE(env.value(QStringLiteral("RCLONE_RC_PASS")), QStringLiteral("p"));
        QCOMPARE(env.value(QStringLiteral("RCLONE_CONFIG")), QStringLiteral("/c.conf"));
        QCOMPARE(env.value(QStringLiteral("HOME")), QStringLiteral("/home/ann"));
        QVERIFY(!EmbeddedRcloneManager::buildEnvironment(base, "u", "p", "  ").contains(QStringLiteral("RCLONE_CONFIG")));
    }

    // Secret flags leave the command line for the environment; the log gets names only.
    void secretFlagsGoThroughTheEnvironment_data()
    {
        QTest::addColumn<QString>("flags");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("environment"); // NAME=value
        QTest::addColumn<QStringList>("names");
        QTest::newRow("plain flags stay") << "--transfers=8;-v" << QStringList{"--transfers=8", "-v"} << QStringList{}
                                          << QStringList{"--transfers", "-v"};
        QTest::newRow("value after =") << "--fast-list;--s3-secret-access-key=abc=d"
                                       << QStringList{"--fast-list"}
                                       << QStringList{"RCLONE_S3_SECRET_ACCESS_KEY=abc=d"}
                                       << QStringList{"--fast-list", "--s3-secret-access-key"};
        QTest::newRow("value as next part") << "--drive-token '{\"a\":1}' -q" << QStringList{"-q"}
                                            << QStringList{"RCLONE_DRIVE_TOKEN={\"a\":1}"}
                                            << QStringList{"--drive-token", "-q"};
        QTest::newRow("switch") << "--ask-password;--KEY-file=/k" << QStringList{}
                                << QStringList{"RCLONE_ASK_PASSWORD=true", "RCLONE_KEY_FILE=/k"}
                                << QStringList{"--ask-password", "--KEY-file"};
    }
    void secretFlagsGoThroughTheEnvironment()
    {
        QFETCH(QString, flags);
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, environment);
        QFETCH(QStringList, names);
        EmbeddedRcloneSettings s;
        s.globalFlags = flags;
        QCOMPARE(EmbeddedRcloneManager::buildArguments(5590, s).mid(2), arguments);
        QCOMPARE(embeddedRcloneArgumentsForLog(5590, s).mid(2), names);
        const auto env = embeddedRcloneEnvironment(QProcessEnvironment(), "u", "p", QString(), flags);
        QStringList got;
        for (const QString &kv : env.toStringList())
            if (!kv.startsWith(QLatin1String("RCLONE_RC_")))
                got << kv;
        got.sort();
        QCOMPARE(got, environment);
    }

    void executableSearchOrder()
    {
        QTemporaryDir dir;
        EmbeddedRcloneManager m;
        m.setApplicationFolder(dir.path());
        const QString onPath = QStandardPaths::findExecutable(QStringLiteral("rclone"));
        QVERIFY(!onPath.isEmpty());
        QCOMPARE(m.getRcloneExecutablePath(), onPath);
        QCOMPARE(m.getRcloneExecutablePath(dir.path() + QStringLiteral("/missing")), onPath);
        QFile beside(dir.filePath(QStringLiteral("rclone")));
        QVERIFY(beside.open(QIODevice::WriteOnly));
        beside.close();
        QCOMPARE(m.getRcloneExecutablePath(), beside.fileName());
        QCOMPARE(m.getRcloneExecutablePath(onPath), onPath);
    }

    // A daemon that ends at its start tells why in rclone's own words (its error lines,
    // not the usage text), and a flag's value after a blank reaches rclone as a word.
    void failedStartCarriesWhatRcloneSaid()
    {
        TempPrefs tp;
        Process services(tp, true, QString(), freePortBlock(5));
        DaemonGuard guard;
        auto &m = EmbeddedRcloneManager::instance();
        EmbeddedRcloneSettings s;
        s.globalFlags = QStringLiteral("--bwlimit 100Q");
        QVERIFY(!QCoro::waitFor(m.restart(s)));
        QVERIFY2(m.startError().contains(QStringLiteral("invalid argument \"100Q\" for \"--bwlimit\"")),
                 qPrintable(m.startError()));
        QVERIFY(!m.startError().contains(QStringLiteral("Usage")));
        // The file it wrote to went with the attempt.
        QVERIFY(QFileInfo(tp.path()).dir().entryList({QStringLiteral("*.stderr")}, QDir::Files).isEmpty());
        s.globalFlags = QStringLiteral("--bwlimit 100K");
        const bool restarted = QCoro::waitFor(m.restart(s));
        guard.pids << m.processId();
        QVERIFY2(restarted, qPrintable(Global::logger().messages().join(QLatin1Char('\n'))));
        QVERIFY(m.startError().isEmpty());
        QCoro::waitFor(m.kill());
    }

    // A fresh start: a held port is skipped, the account is random, stored in the
    // credential store and never on the command line; an inherited RCLONE_RC_NO_AUTH
    // does not open the daemon; the default flag unknown to this rclone is dropped
    // as soon as the first attempt has ended.
    void startsOnAFreePort()
    {
        TempPrefs tp;
        const int base = freePortBlock(5);
        Process services(tp, true, QString(), base);
        QTcpServer holder;
        QVERIFY(holder.listen(QHostAddress::LocalHost, quint16(base)));
        qputenv("RCLONE_RC_NO_AUTH", "true");
        DaemonGuard guard;

        auto &m = EmbeddedRcloneManager::instance();
        QElapsedTimer clock;
        clock.start();
        const bool ok = QCoro::waitFor(initEmbeddedRclone(&PreferenceStore::instance(), QStringLiteral("/docs")));
        const qint64 elapsed = clock.elapsed();
        qunsetenv("RCLONE_RC_NO_AUTH");
        guard.pids << m.processId();
        QVERIFY2(ok, qPrintable(Global::logger().messages().join(QLatin1Char('\n'))));
        QVERIFY(m.port() > base && m.port() < base + 5);
        QVERIFY(Global::logger().contains(QStringLiteral("Retrying without --s3-directory-markers")));
        qInfo("start with the retry took %lld ms", elapsed);
        QVERIFY2(elapsed < 4000, "the first attempt's end was waited out");

        QVERIFY(m.accountPassword().size() >= 32);
        QByteArray answer;
        QCOMPARE(versionStatus(m.port(), m.accountUser(), m.accountPassword(), &answer), 200);
        QVERIFY(answer.contains("\"os\": \"linux\""));
        QCOMPARE(versionStatus(m.port(), QString(), QString()), 401);
        QCOMPARE(versionStatus(m.port(), m.accountUser(), QStringLiteral("wrong")), 401);

        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(m.processId()));
        QVERIFY(cmdline.open(QIODevice::ReadOnly));
        const QByteArray args = cmdline.readAll();
        QVERIFY(args.contains("--rc-addr=127.0.0.1:"));
        QVERIFY(!args.contains(m.accountPassword().toUtf8()));
        QVERIFY(!args.contains("--s3-directory-markers"));

        const auto stored = QCoro::waitFor(ConnectionController::instance().credentialStore()->read(
            ConnectionController::embeddedCredentialKey()));
        QCOMPARE(stored.secret, m.accountPassword());
        const auto ini = tp.open();
        QCOMPARE(ini->value(Prefs::embeddedRcloneUser.key).toString(), m.accountUser());
        QCOMPARE(ini->value(SettingsKeys::localRcloneLocation).toString(),
                 QStandardPaths::findExecutable(QStringLiteral("rclone")));
        QFile raw(tp.path());
        QVERIFY(raw.open(QIODevice::ReadOnly));
        QVERIFY(!raw.readAll().contains(m.accountPassword().toUtf8()));

        // The internal connection is current, with this machine's OS.
        const auto &selected = ConnectionController::instance().selectedConnection();
        QVERIFY(selected && selected->isInternal());
        QCOMPARE(selected->os(), QStringLiteral("linux"));
        QCOMPARE(API::serverURL(), QStringLiteral("http://127.0.0.1:%1").arg(m.port()));

        const qint64 pid = m.processId();
        QElapsedTimer killing;
        killing.start();
        QCoro::waitFor(m.kill());
        // kill() answers once the process is gone: it must be gone now. Should it not be,
        // what the platform and the kernel said of it.
        const auto stateOf = [pid, &killing] {
            QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
            const QByteArray text = stat.open(QIODevice::ReadOnly) ? stat.readAll() : QByteArray("unreadable");
            const std::optional<int> ended = Platform::system().processes->endStatus(pid);
            return QStringLiteral("after %1 ms: alive %2, end status %3, stat %4")
                .arg(killing.elapsed())
                .arg(Platform::system().processes->alive(pid))
                .arg(ended ? QString::number(*ended) : QStringLiteral("none"))
                .arg(QString::fromLatin1(text.left(60)));
        };
        QVERIFY2(!pidRunning(pid), qPrintable(stateOf()));
        QCOMPARE(m.port(), -1);
        QCoro::waitFor(m.kill()); // nothing known: nothing happens
    }

    // Settings changed while the daemon runs: the starter's plan follows them at once
    // (removed when a flag names a secret), so the next start launches nothing the user
    // has since changed.
    void planFollowsSettingsChangedWhileRunning()
    {
        CloselyWatched w;
        QVERIFY2(w.start() > 0, qPrintable(Global::logger().messages().join(QLatin1Char('\n'))));
        const QString planPath = w.tp.folder() + QLatin1Char('/') + QLatin1String(early::kPlanFileName);
        const auto plan = [&] {
            QFile f(planPath);
            return f.open(QIODevice::ReadOnly) ? early::readPlan(f.readAll().toStdString()) : std::nullopt;
        };
        QVERIFY(plan());
        const auto hasArgument = [&](const std::string &argument) {
            const std::optional<early::Plan> p = plan();
            return p && std::find(p->launches[0].begin(), p->launches[0].end(), argument) != p->launches[0].end();
        };
        QVERIFY(!hasArgument("--transfers=9"));
        SettingsController::instance().updateRcloneGlobalFlags(QStringLiteral("--transfers=9"));
        QTRY_VERIFY(hasArgument("--transfers=9"));
        SettingsController::instance().updateRcloneGlobalFlags(QStringLiteral("--transfers=9 --s3-secret-access-key=hush"));
        QTRY_VERIFY(!QFileInfo::exists(planPath));
    }

    // The daemon's command runs (two-way runs, dry runs) end with it, whether it is
    // stopped or killed: re-parented, they would go on writing.
    void commandsEndWithTheDaemon_data()
    {
        QTest::addColumn<bool>("killed");
        QTest::newRow("stopped") << false;
        QTest::newRow("killed") << true;
    }
    void commandsEndWithTheDaemon()
    {
        QFETCH(bool, killed);
        TempPrefs tp;
        Process services(tp, true, QString(), freePortBlock(5));
        DaemonGuard guard;
        auto &m = EmbeddedRcloneManager::instance();
        QVERIFY2(QCoro::waitFor(initEmbeddedRclone(&PreferenceStore::instance(), QStringLiteral("/docs"))),
                 qPrintable(Global::logger().messages().join(QLatin1Char('\n'))));
        const qint64 daemon = m.processId();
        guard.pids << daemon;
        QTemporaryDir dir;
        QFile slow(dir.filePath(QStringLiteral("slow.bin")));
        QVERIFY(slow.open(QIODevice::WriteOnly));
        slow.write(QByteArray(1 << 20, 's'));
        slow.close();
        const QStringList args{slow.fileName(), QStringLiteral("--bwlimit=1k")};
        const RcRequest command{.path = QStringLiteral("core/command"),
                                .params = {{QStringLiteral("command"), QStringLiteral("cat")},
                                           {QStringLiteral("arg"), QJsonArray::fromStringList(args)},
                                           {QStringLiteral("_async"), true}},
                                .name = QStringLiteral("test")};
        QVERIFY(QCoro::waitFor(API::request(command)).ok());
        const ProcessControl &processes = *Platform::system().processes;
        QTRY_COMPARE_WITH_TIMEOUT(processes.children(daemon).size(), 1, 10000);
        const qint64 child = processes.children(daemon).first();
        guard.pids << child;
        if (killed)
            QCoro::waitFor(m.kill());
        else
            m.stop();
        QTRY_VERIFY_WITH_TIMEOUT(!pidRunning(child), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!pidRunning(daemon), 10000);
    }

    // The next run finds the daemon through the stored internal connection; restart
    // moves the connection to the new port; kill leaves the user's own rclone alone.
    void reuseRestartAndKill()
    {
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            QSKIP("the real credential store needs a session bus: run through scripts/test");
        TempPrefs tp;
        const int base = freePortBlock(5);
        const QString service = QStringLiteral("vantrel-test-") + Global::makeRandomKey(10);
        DaemonGuard guard;
        RcloneDaemon users;
        QVERIFY2(users.start(), qPrintable(users.errorString()));

        // The user's own configuration file: the daemon reads it, and the start leaves
        // the stored location as it is.
        QTemporaryDir configDir;
        const QString configPath = configDir.filePath(QStringLiteral("mine.conf"));
        {
            QFile conf(configPath);
            QVERIFY(conf.open(QIODevice::WriteOnly));
            conf.write("[mine]\ntype = memory\n");
        }
        int firstPort = -1;
        {
            Process first(tp, false, service, base);
            PreferenceStore::instance().setString(SettingsKeys::rcloneGlobalFlags, QString());
            PreferenceStore::instance().setString(SettingsKeys::localRcloneConfigLocation, configPath);
            QVERIFY(QCoro::waitFor(initEmbeddedRclone(&PreferenceStore::instance(), QStringLiteral("/docs"))));
            firstPort = EmbeddedRcloneManager::instance().port();
            guard.pids << EmbeddedRcloneManager::instance().processId();
            QCOMPARE(PreferenceStore::instance().string(SettingsKeys::localRcloneConfigLocation), configPath);
        }
        {
            Process probe(tp, false, service, base); // reads the account of this installation
            const auto stored = QCoro::waitFor(probe.credentials->read(ConnectionController::embeddedCredentialKey()));
            const QString user = tp.open()->value(Prefs::embeddedRcloneUser.key).toString();
            QByteArray remotes;
            postJson(QStringLiteral("http://127.0.0.1:%1/config/listremotes").arg(firstPort),
                     "Basic " + (user + QLatin1Char(':') + stored.secret).toUtf8().toBase64(), "{}", &remotes);
            QVERIFY(remotes.contains("\"mine\""));
        }
        tp.open()->remove(SettingsKeys::localRcloneLocation);

        Process second(tp, false, service, base);
        auto &m = EmbeddedRcloneManager::instance();
        QVERIFY(QCoro::waitFor(initEmbeddedRclone(&PreferenceStore::instance(), QStringLiteral("/docs"))));
        QCOMPARE(m.port(), firstPort);
        QCOMPARE(m.processId(), 0); // reused: nothing started
        QVERIFY(Global::logger().contains(QStringLiteral("Rclone is already running on port ")));
        QVERIFY(!tp.open()->contains(SettingsKeys::localRcloneLocation));
        QCOMPARE(versionStatus(m.port(), m.accountUser(), m.accountPassword()), 200);

        m.setBasePort(base + 3);
        EmbeddedRcloneSettings settings;
        QVERIFY(QCoro::waitFor(m.restart(settings)));
        guard.pids << m.processId();
        QVERIFY(m.port() >= base + 3);
        QVERIFY(!EmbeddedRcloneManager::_isPortInUse(firstPort)); // the reused one was ended
        const QString address = QStringLiteral("http://127.0.0.1:%1").arg(m.port());
        QCOMPARE(ConnectionController::instance().internalConnection()->remoteAddress(), address);
        QVERIFY(tp.open()->value(Prefs::internalConnection.key).toString().contains(address));
        QTRY_COMPARE(API::serverURL(), address);

        const qint64 pid = m.processId();
        QCoro::waitFor(m.kill());
        QVERIFY(!pidRunning(pid));
        QVERIFY(users.isRunning());
        QCOMPARE(users.post(QStringLiteral("core/version"), "{}"), 200);

        QCoro::waitFor(ConnectionController::instance().credentialStore()->remove(
            ConnectionController::embeddedCredentialKey()));
    }

    // Ending a reused daemon that neither quits nor yields to SIGTERM: its mounts are
    // released while it can still answer, then it is asked to quit, then signalled,
    // each step only after the previous one had its grace period.
    void killEscalatesInOrder()
    {
        QTemporaryDir dir;
        const QString mark = dir.filePath(QStringLiteral("term"));
        QProcess stubborn; // stands in for the daemon's process: marks SIGTERM the moment it comes
        stubborn.start(QStringLiteral("perl"),
                       {QStringLiteral("-e"), QStringLiteral("use Time::HiRes; $SIG{TERM} = sub { open(my $f, '>', $ARGV[0]);"
                                                             " printf $f '%.0f', Time::HiRes::time() * 1000; close($f) };"
                                                             " $| = 1; print qq(ready\\n); sleep 1 while 1;"),
                        mark});
        QVERIFY(stubborn.waitForStarted());
        QTRY_VERIFY(stubborn.canReadLine()); // its handler is in place
        DaemonGuard guard;
        guard.pids << stubborn.processId();

        CannedServer daemon; // answers on the daemon's port
        QVERIFY(daemon.listen());
        daemon.setReply(QStringLiteral("/core/version"), {200, "{\"os\":\"linux\",\"version\":\"v1.60.1\"}"});
        daemon.setReply(QStringLiteral("/core/pid"), {200, QByteArray("{\"pid\":") + QByteArray::number(stubborn.processId()) + "}"});
        daemon.setDefaultReply({200, "{}"});
        qint64 quitAt = 0;
        connect(&daemon, &CannedServer::requestReceived, this, [&quitAt](const CannedServer::Request &r) {
            if (r.path == QStringLiteral("/core/quit"))
                quitAt = QDateTime::currentMSecsSinceEpoch();
        });

        TempPrefs tp;
        Process services(tp, true, QString(), freePortBlock(5));
        QCoro::waitFor(services.connections.init(&services.prefs));
        QCoro::waitFor(services.connections.setInternalConnection(ConnectionInfo(
            {.isInternal = true, .displayName = ConnectionInfo::kEmbeddedName, .remoteAddress = daemon.url(),
             .userName = QStringLiteral("u"), .password = QStringLiteral("p"), .os = QStringLiteral("linux")})));
        auto &m = services.manager;
        QVERIFY(QCoro::waitFor(m.checkCurrentRcloneProcess()));
        QCOMPARE(m.port(), int(daemon.port()));

        m.setKillGrace(400, 400, 200);
        QCoro::waitFor(m.kill());
        const qint64 doneAt = QDateTime::currentMSecsSinceEpoch();
        QStringList calls;
        for (const auto &r : daemon.requests())
            if (r.path == "/core/pid" || r.path == "/mount/unmountall" || r.path == "/core/quit")
                calls << r.path;
        const QStringList expected{"/core/pid", "/mount/unmountall", "/core/quit"};
        QCOMPARE(calls, expected);
        QCOMPARE(m.port(), -1);

        QTRY_COMPARE_WITH_TIMEOUT(stubborn.state(), QProcess::NotRunning, 1000);
        QCOMPARE(stubborn.exitStatus(), QProcess::CrashExit);
        QCOMPARE(stubborn.exitCode(), int(SIGKILL));
        // The mark holds when the stub took the signal, which a loaded machine may delay:
        // each bound holds however late that was. The stub reads the same clock as this
        // test (a file's own time comes from the kernel's coarse clock, which can lag a
        // tick and more), to the millisecond: one is allowed for the rounding.
        QVERIFY2(QFile::exists(mark), "no SIGTERM before SIGKILL");
        QFile markFile(mark);
        QVERIFY(markFile.open(QIODevice::ReadOnly));
        const qint64 termAt = markFile.readAll().toLongLong();
        QVERIFY2(termAt - quitAt >= 400 - 1, qPrintable(QStringLiteral("SIGTERM %1 ms after the quit").arg(termAt - quitAt)));
        QVERIFY2(doneAt - quitAt >= 400 + 400, "SIGKILL before the daemon had its time to end");
    }

    // Three installations starting at the same moment from the same first port: each
    // start whose process loses the port to another takes the next one, and each ends
    // with a daemon of its own answering its own account.
    void simultaneousStartsEachGetADaemon()
    {
        struct Home {
            TempPrefs tp;
            PreferenceStore prefs{tp.path()};
            MemoryCredentialStore credentials;
            EmbeddedRcloneManager manager{&credentials};
            QTemporaryDir config;
        };
        std::vector<std::unique_ptr<Home>> homes;
        DaemonGuard guard;
        std::vector<QCoro::Task<bool>> starts;
        const int base = freePortBlock(12); // all three race for the same first port
        for (int i = 0; i < 3; ++i) {
            homes.push_back(std::make_unique<Home>());
            homes.back()->manager.setBasePort(base);
        }
        for (auto &h : homes) {
            EmbeddedRcloneSettings s = EmbeddedRcloneSettings::fromPreferences(h->prefs, h->config.path());
            s.configPath = h->config.filePath(QStringLiteral("rclone.conf"));
            starts.push_back(h->manager.start(s, &h->prefs));
        }
        QSet<int> ports;
        for (size_t i = 0; i < homes.size(); ++i) {
            const bool ok = QCoro::waitFor(std::move(starts[i]));
            guard.pids << homes[i]->manager.processId();
            QVERIFY2(ok, qPrintable(Global::logger().messages().join(QLatin1Char('\n'))));
            ports.insert(homes[i]->manager.port());
        }
        QCOMPARE(ports.size(), 3);
        for (size_t i = 0; i < homes.size(); ++i) {
            const auto &m = homes[i]->manager;
            QCOMPARE(versionStatus(m.port(), m.accountUser(), m.accountPassword()), 200);
            const auto &other = homes[(i + 1) % homes.size()]->manager;
            QCOMPARE(versionStatus(m.port(), other.accountUser(), other.accountPassword()), 401);
        }
        for (auto &h : homes)
            QCoro::waitFor(h->manager.kill());
    }

    // Whether an rclone takes the directory-markers flag is learned once per executable:
    // the first start runs one process with the flag and a spare without it at once and
    // keeps the one that answers (the flag's when both do); later starts run one process.
    void directoryMarkersLearnedPerExecutable_data()
    {
        QTest::addColumn<bool>("accepts");
        QTest::newRow("rclone refuses it") << false;
        QTest::newRow("rclone takes it") << true;
    }
    void directoryMarkersLearnedPerExecutable()
    {
        QFETCH(bool, accepts);
        const QString rclone = QStandardPaths::findExecutable(QStringLiteral("rclone"));
        QTemporaryDir dir;
        QString executable = rclone;
        if (accepts) {
            // A newer rclone, as far as the flag goes: it is taken and ignored.
            executable = dir.filePath(QStringLiteral("rclone"));
            writeScript(executable, "#!/bin/bash\nargs=()\nfor a in \"$@\"; do\n"
                                    "  [[ $a == --s3-directory-markers ]] || args+=(\"$a\")\ndone\n"
                                    "exec " + rclone.toUtf8() + " \"${args[@]}\"\n");
        }
        TempPrefs tp;
        PreferenceStore prefs(tp.path());
        MemoryCredentialStore credentials;
        EmbeddedRcloneManager m(&credentials);
        const int base = freePortBlock(5);
        m.setBasePort(base);
        DaemonGuard guard;
        auto settings = EmbeddedRcloneSettings::fromPreferences(prefs, QStringLiteral("/docs"));
        QVERIFY(settings.globalFlags.contains(EmbeddedRcloneManager::kDirectoryMarkersFlag));
        settings.savedRcloneLocation = executable;
        const auto launches = [] {
            int n = 0;
            for (const QString &line : Global::logger().messages())
                n += line.contains(QStringLiteral("args: ")) ? 1 : 0;
            return n;
        };

        QVERIFY2(QCoro::waitFor(m.start(settings, &prefs)), qPrintable(Global::logger().messages().join('\n')));
        guard.pids << m.processId();
        QCOMPARE(launches(), 2);
        QCOMPARE(m.port(), accepts ? base : base + 1);
        QCOMPARE(Global::logger().contains(QStringLiteral("Retrying without --s3-directory-markers")), !accepts);
        const QStringList id{EmbeddedRcloneManager::executableIdentity(executable)};
        QCOMPARE(Prefs::rcloneRefusesDirectoryMarkers.get(prefs), accepts ? QStringList() : id);
        QCOMPARE(Prefs::rcloneAcceptsDirectoryMarkers.get(prefs), accepts ? id : QStringList());
        // The other one is gone.
        const QByteArray other = "--rc-addr=127.0.0.1:" + QByteArray::number(accepts ? base + 1 : base);
        QTRY_VERIFY(rcdProcessesWith(other).isEmpty());
        QCoro::waitFor(m.kill());

        Global::logger().clear();
        QVERIFY(QCoro::waitFor(m.start(settings, &prefs)));
        guard.pids << m.processId();
        QCOMPARE(launches(), 1);
        QVERIFY(!Global::logger().contains(QStringLiteral("Retrying without")));
        QCOMPARE(Global::logger().contains(QStringLiteral("refuses --s3-directory-markers")), !accepts);
        QCOMPARE(m.lastSettings().globalFlags, settings.globalFlags);
        QCoro::waitFor(m.kill());
    }

    // While the started process lives its port is never bound by the start's probes: a
    // daemon that binds a moment later would find it taken and end.
    void startLeavesTheDaemonItsPort()
    {
        const QString rclone = QStandardPaths::findExecutable(QStringLiteral("rclone"));
        QTemporaryDir dir;
        // Binds the port over and over for half a second, ending at once when another
        // socket holds it, then runs rclone.
        const QString executable = dir.filePath(QStringLiteral("rclone"));
        writeScript(executable, "#!/usr/bin/perl\nuse Socket;\nuse Time::HiRes qw(time);\n"
                                "my ($port) = map { /^--rc-addr=127\\.0\\.0\\.1:(\\d+)$/ ? ($1) : () } @ARGV;\n"
                                "my $addr = sockaddr_in($port, inet_aton('127.0.0.1'));\n"
                                "my $end = time + 0.5;\nwhile (time < $end) {\n"
                                "  socket(my $s, PF_INET, SOCK_STREAM, 0) or exit 4;\n"
                                "  bind($s, $addr) or exit 3;\n  close($s);\n}\n"
                                "exec '" + rclone.toUtf8() + "', @ARGV;\n");
        TempPrefs tp;
        PreferenceStore prefs(tp.path());
        MemoryCredentialStore credentials;
        EmbeddedRcloneManager m(&credentials);
        m.setBasePort(freePortBlock(5));
        DaemonGuard guard;
        auto settings = EmbeddedRcloneSettings::fromPreferences(prefs, QStringLiteral("/docs"));
        settings.globalFlags.clear();
        settings.savedRcloneLocation = executable;
        const bool ok = QCoro::waitFor(m.start(settings, &prefs));
        guard.pids << m.processId();
        QVERIFY2(ok, qPrintable(Global::logger().messages().join('\n')));
        QCOMPARE(versionStatus(m.port(), m.accountUser(), m.accountPassword()), 200);
        QCoro::waitFor(m.kill());
    }

    // A daemon killed from outside: the loss is signalled at once, a new daemon is
    // started with the same settings and the internal connection moves to it; an end
    // we asked for is no loss.
    void lostDaemonIsStartedAgain()
    {
        TempPrefs tp;
        Process services(tp, true, QString(), freePortBlock(5));
        DaemonGuard guard;
        auto &m = EmbeddedRcloneManager::instance();
        m.setWatch(50, 3, 50);
        PreferenceStore::instance().setString(SettingsKeys::rcloneGlobalFlags, QStringLiteral("--transfers=3"));
        QVERIFY(QCoro::waitFor(initEmbeddedRclone(&PreferenceStore::instance(), QStringLiteral("/docs"))));
        const qint64 first = m.processId();
        guard.pids << first;
        bool handled = false;
        m.setLossHandler([&handled]() -> QCoro::Task<> {
            handled = true;
            co_return;
        });
        QSignalSpy lost(&m, &EmbeddedRcloneManager::daemonLost);
        QSignalSpy restored(&m, &EmbeddedRcloneManager::daemonRestored);

        QCOMPARE(::kill(pid_t(first), SIGKILL), 0);
        QTRY_COMPARE_WITH_TIMEOUT(lost.size(), 1, 1000);
        QVERIFY(m.isLost());
        QTRY_COMPARE_WITH_TIMEOUT(restored.size(), 1, 5000);
        guard.pids << m.processId();
        QVERIFY(handled);
        QVERIFY(!m.isLost());
        QVERIFY(m.processId() != first);
        QVERIFY(Global::logger().contains(QStringLiteral("Starting the embedded rclone again")));
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(m.processId()));
        QVERIFY(cmdline.open(QIODevice::ReadOnly));
        QVERIFY(cmdline.readAll().contains("--transfers=3"));
        const QString address = QStringLiteral("http://127.0.0.1:%1").arg(m.port());
        QCOMPARE(ConnectionController::instance().internalConnection()->remoteAddress(), address);
        QTRY_COMPARE(API::serverURL(), address);
        QCOMPARE(versionStatus(m.port(), m.accountUser(), m.accountPassword()), 200);

        const qint64 second = m.processId();
        QCoro::waitFor(m.kill());
        QVERIFY(!pidRunning(second));
        QTest::qWait(200); // nothing to wait for: several watch periods, no second loss
        QCOMPARE(lost.size(), 1);
    }

    // Starts take turns: a Restart pressed while the restart after a loss is starting
    // its daemon waits for it and then replaces it, so one daemon remains. A restart
    // after a recovery that gave up is watched again: a second loss is seen.
    void restartDuringRecoveryAndALossAfterAFailedOne()
    {
        const QByteArray rclone = QStandardPaths::findExecutable(QStringLiteral("rclone")).toUtf8();
        QTemporaryDir dir;
        const QString slow = dir.filePath(QStringLiteral("slow"));
        const QString refuse = dir.filePath(QStringLiteral("refuse"));
        const QString executable = dir.filePath(QStringLiteral("rclone"));
        writeScript(executable, "#!/bin/sh\n[ -e " + refuse.toUtf8() + " ] && exit 1\n[ -e " + slow.toUtf8()
                                    + " ] && sleep 0.4\nexec " + rclone + " \"$@\"\n");
        const auto touch = [](const QString &path) { QFile(path).open(QIODevice::WriteOnly); };
        const QByteArray mark = "--user-agent=vantrel-" + Global::makeRandomKey(10).toUtf8();

        TempPrefs tp;
        Process services(tp, true, QString(), freePortBlock(8));
        DaemonGuard guard;
        auto &m = EmbeddedRcloneManager::instance();
        m.setWatch(50, 2, 50);
        PreferenceStore::instance().setString(SettingsKeys::rcloneGlobalFlags, QString::fromUtf8(mark));
        PreferenceStore::instance().setString(SettingsKeys::localRcloneLocation, executable);
        QVERIFY(QCoro::waitFor(initEmbeddedRclone(&PreferenceStore::instance(), QStringLiteral("/docs"))));
        guard.pids << m.processId();
        QSignalSpy lost(&m, &EmbeddedRcloneManager::daemonLost);
        QSignalSpy failed(&m, &EmbeddedRcloneManager::daemonRestartFailed);

        touch(slow);
        std::optional<QCoro::Task<bool>> restart;
        connect(&m, &EmbeddedRcloneManager::processStarted, this,
                [&] { restart.emplace(m.restart(m.lastSettings())); }, Qt::SingleShotConnection);
        QCOMPARE(::kill(pid_t(m.processId()), SIGKILL), 0);
        QTRY_VERIFY_WITH_TIMEOUT(restart.has_value(), 3000);
        const bool restarted = QCoro::waitFor(std::move(*restart));
        guard.pids << rcdProcessesWith(mark);
        QVERIFY(restarted);
        QCOMPARE(rcdProcessesWith(mark), QList<qint64>{m.processId()});
        QCOMPARE(versionStatus(m.port(), m.accountUser(), m.accountPassword()), 200);
        QCOMPARE(ConnectionController::instance().internalConnection()->remoteAddress(),
                 QStringLiteral("http://127.0.0.1:%1").arg(m.port()));
        QVERIFY(!m.isLost());

        QFile::remove(slow);
        touch(refuse);
        QCOMPARE(::kill(pid_t(m.processId()), SIGKILL), 0);
        QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, 10000);
        QVERIFY(m.isLost());
        QFile::remove(refuse);
        QVERIFY(QCoro::waitFor(m.restart(m.lastSettings())));
        guard.pids << m.processId();
        QVERIFY(!m.isLost());
        const int losses = int(lost.size());
        QSignalSpy restored(&m, &EmbeddedRcloneManager::daemonRestored);
        QCOMPARE(::kill(pid_t(m.processId()), SIGKILL), 0);
        QTRY_COMPARE_WITH_TIMEOUT(lost.size(), losses + 1, 2000);
        QTRY_COMPARE_WITH_TIMEOUT(restored.size(), 1, 5000);
        guard.pids << m.processId();
        QCOMPARE(versionStatus(m.port(), m.accountUser(), m.accountPassword()), 200);
        QCoro::waitFor(m.kill());
    }

    // A restart selects the current connection again once it has tested it: a
    // connection the user chose during that test stays current.
    void reselectionYieldsToANewerChoice()
    {
        CannedServer office, home;
        QVERIFY(office.listen() && home.listen());
        office.setReply(QStringLiteral("/core/version"), {.body = "{\"os\":\"linux\",\"version\":\"v1\"}", .delayMs = 300});
        TempPrefs tp;
        Process services(tp, true, QString(), freePortBlock(5));
        DaemonGuard guard;
        auto &m = EmbeddedRcloneManager::instance();
        auto &c = ConnectionController::instance();
        PreferenceStore::instance().setString(SettingsKeys::rcloneGlobalFlags, QString());
        QVERIFY(QCoro::waitFor(initEmbeddedRclone(&PreferenceStore::instance(), QStringLiteral("/docs"))));
        guard.pids << m.processId();
        const auto external = [](const QString &name, const QString &address) {
            return ConnectionInfo({.displayName = name, .remoteAddress = address, .os = QStringLiteral("linux")});
        };
        QCoro::waitFor(c.selectConnection(external(QStringLiteral("Office"), office.url())));
        connect(&office, &CannedServer::requestReceived, this,
                [&] { c.selectConnection(external(QStringLiteral("Home"), home.url())); }, Qt::SingleShotConnection);
        QVERIFY(QCoro::waitFor(m.restart(m.lastSettings())));
        guard.pids << m.processId();
        QCOMPARE(office.requestsFor(QStringLiteral("/core/version")).size(), 1);
        QCOMPARE(c.selectedConnection()->displayName(), QStringLiteral("Home"));
        QCOMPARE(API::serverURL(), home.url());
        QCoro::waitFor(m.kill());
    }

    // A daemon that stops answering while its process lives on (SIGSTOP): the process
    // watch sees nothing, but the next call that gets no answer starts a health check;
    // the daemon is then lost, its stopped process is ended and a new one starts.
    void failedCallsStartAHealthCheck()
    {
        CloselyWatched watched;
        const qint64 first = watched.start();
        QVERIFY(first > 0);
        auto &m = EmbeddedRcloneManager::instance();
        const int firstPort = m.port();
        QSignalSpy lost(&m, &EmbeddedRcloneManager::daemonLost);
        QSignalSpy restored(&m, &EmbeddedRcloneManager::daemonRestored);

        QCOMPARE(::kill(pid_t(first), SIGSTOP), 0);
        QTest::qWait(300); // nothing to wait for: several watch periods, and the process is still there
        QCOMPARE(lost.size(), 0);
        const RcRequest call{.path = QStringLiteral("rc/noop"), .timeout = std::chrono::milliseconds(300)};
        QVERIFY(!QCoro::waitFor(API::request(call)).ok());
        QTRY_COMPARE_WITH_TIMEOUT(lost.size(), 1, 3000);
        QTRY_COMPARE_WITH_TIMEOUT(restored.size(), 1, 10000);
        watched.guard.pids << m.processId();
        QTRY_VERIFY_WITH_TIMEOUT(!pidRunning(first), 3000);
        QVERIFY(m.processId() != first);
        QVERIFY(Global::logger().contains(QStringLiteral("does not answer: ending it")));
        QCOMPARE(versionStatus(m.port(), m.accountUser(), m.accountPassword()), 200);
        QTRY_COMPARE(API::serverURL(), QStringLiteral("http://127.0.0.1:%1").arg(m.port()));

        // Failures elsewhere start nothing: another address, a daemon that answers.
        Global::logger().clear();
        const RcRequest elsewhere{.path = QStringLiteral("rc/noop"), .timeout = std::chrono::milliseconds(300),
                                  .baseUrl = QStringLiteral("http://127.0.0.1:%1").arg(firstPort)};
        QCoro::waitFor(API::request(elsewhere));
        QVERIFY(test::settle()); // a check would have started
        QVERIFY(!Global::logger().contains(QStringLiteral("checking that it answers")));
        QCOMPARE(lost.size(), 1);
        QCoro::waitFor(m.kill());
    }

    // SIGSTOP while a listing waits (no call fails: the listing has no time limit): the
    // health watch's unanswered check hands the daemon to the manager, which ends it and
    // starts another; the listing then fails and is not left waiting for ever.
    void stoppedDaemonWhileAListingWaits()
    {
        CloselyWatched watched;
        const qint64 first = watched.start();
        QVERIFY(first > 0);
        auto &m = EmbeddedRcloneManager::instance();
        QTRY_COMPARE(API::serverURL(), QStringLiteral("http://127.0.0.1:%1").arg(m.port()));
        DaemonHealthWatch health;
        health.setTiming(std::chrono::milliseconds(200), std::chrono::milliseconds(300), std::chrono::milliseconds(50));
        QSignalSpy lost(&m, &EmbeddedRcloneManager::daemonLost);
        QSignalSpy restored(&m, &EmbeddedRcloneManager::daemonRestored);

        const StoppedProcess paused(first); // resumed when it goes, if it still runs then
        QVERIFY(paused.stopped());
        const RcRequest listing{.path = QStringLiteral("operations/list"),
                                .params = {{QStringLiteral("fs"), QStringLiteral("/")},
                                           {QStringLiteral("remote"), QStringLiteral("tmp")}}};
        QCoro::Task<RcReply> waiting = API::request(listing);
        QTRY_VERIFY_WITH_TIMEOUT(health.notAnswering(), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(lost.size(), 1, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(restored.size(), 1, 10000);
        watched.guard.pids << m.processId();
        QVERIFY(m.processId() != first);
        QTRY_VERIFY_WITH_TIMEOUT(!pidRunning(first), 3000);
        QVERIFY(!QCoro::waitFor(std::move(waiting)).ok()); // its daemon went: it ends
        QTRY_VERIFY_WITH_TIMEOUT(!health.notAnswering(), 5000); // the new daemon is another address, or answers
        QCoro::waitFor(m.kill());
    }

    // The self-update is bounded: a stand-in that never finishes is ended at the time
    // limit, or when it is cancelled; either way the daemon starts again.
    void selfUpdateIsBoundedAndCancellable_data()
    {
        QTest::addColumn<bool>("cancel");
        QTest::newRow("time limit") << false;
        QTest::newRow("cancelled") << true;
    }
    void selfUpdateIsBoundedAndCancellable()
    {
        QFETCH(bool, cancel);
        QTemporaryDir appDir;
        const QString script = appDir.filePath(QStringLiteral("rclone"));
        QFile f(script);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("#!/bin/sh\nif [ \"$1\" = selfupdate ]; then exec sleep 30; fi\nexec %1 \"$@\"\n")
                    .arg(RcloneDaemon::rcloneExecutable())
                    .toUtf8());
        f.close();
        f.setPermissions(f.permissions() | QFile::ExeOwner);

        TempPrefs tp;
        Process services(tp, true, QString(), freePortBlock(5));
        DaemonGuard guard;
        auto &m = EmbeddedRcloneManager::instance();
        m.setApplicationFolder(appDir.path());
        m.setSelfUpdateLimit(cancel ? std::chrono::milliseconds(std::chrono::minutes(10)) : std::chrono::milliseconds(400));
        PreferenceStore::instance().setString(SettingsKeys::rcloneGlobalFlags, QString());
        QElapsedTimer clock;
        clock.start();
        auto updating = m.selfUpdate();
        QTRY_VERIFY_WITH_TIMEOUT(m.isSelfUpdating(), 5000);
        if (cancel)
            m.cancelSelfUpdate();
        const int result = QCoro::waitFor(std::move(updating));
        guard.pids << m.processId();
        QCOMPARE(result, -2);
        QVERIFY2(clock.elapsed() < 10000, "the update was waited out");
        QVERIFY(!m.isSelfUpdating());
        QVERIFY(Global::logger().contains(cancel ? QStringLiteral("selfupdate cancelled")
                                                 : QStringLiteral("did not finish in time")));
        QCOMPARE(versionStatus(m.port(), m.accountUser(), m.accountPassword()), 200);
        QCoro::waitFor(m.kill());
    }

    // rclone's self-update through a stand-in that exits with a chosen code.
    void selfUpdateReadsTheExitCode_data()
    {
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<int>("result");
        QTest::newRow("updated") << 0 << 0;
        QTest::newRow("failed") << 3 << -2;
    }
    void selfUpdateReadsTheExitCode()
    {
        QFETCH(int, exitCode);
        QFETCH(int, result);
        QTemporaryDir appDir;
        const QString script = appDir.filePath(QStringLiteral("rclone"));
        QFile f(script);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("#!/bin/sh\nif [ \"$1\" = selfupdate ]; then echo ran >> \"%1/ran\"; exit %2; fi\n"
                               "exec %3 \"$@\"\n")
                    .arg(appDir.path())
                    .arg(exitCode)
                    .arg(RcloneDaemon::rcloneExecutable())
                    .toUtf8());
        f.close();
        f.setPermissions(f.permissions() | QFile::ExeOwner);

        TempPrefs tp;
        Process services(tp, true, QString(), freePortBlock(5));
        DaemonGuard guard;
        auto &m = EmbeddedRcloneManager::instance();
        m.setApplicationFolder(appDir.path());
        PreferenceStore::instance().setString(SettingsKeys::rcloneGlobalFlags, QString());
        QVERIFY(QCoro::waitFor(initEmbeddedRclone(&PreferenceStore::instance(), QStringLiteral("/docs"))));
        guard.pids << m.processId();
        QCOMPARE(QCoro::waitFor(m.selfUpdate()), result);
        guard.pids << m.processId();
        QVERIFY(QFile::exists(appDir.filePath(QStringLiteral("ran"))));
        QVERIFY(m.port() > 0);
        QCOMPARE(versionStatus(m.port(), m.accountUser(), m.accountPassword()), 200);
        QCOMPARE(ConnectionController::instance().internalConnection()->remoteAddress(),
                 QStringLiteral("http://127.0.0.1:%1").arg(m.port()));
        QCoro::waitFor(m.kill());
    }
    // A client window's manager follows the daemon the stored internal connection names
    // (written by another process) with the account that process told: it launches none at its start, after a loss or when
    // its restart is asked for (the main window is asked instead), ends none and updates
    // none; it waits for the next daemon the file names and takes it once it answers.
    void followerOwnsNoDaemon()
    {
        TempPrefs tp;
        const int base = freePortBlock(5);
        Process services(tp, true, QString(), base);
        auto &m = EmbeddedRcloneManager::instance();
        m.setFollower(true);
        m.setWatch(50, 3, 50);
        m.setFollowBound(std::chrono::seconds(1));
        PreferenceStore::instance().setString(SettingsKeys::rcloneGlobalFlags, QString());
        // What the main window's process does: it writes the record in the file and tells the
        // account over the window channel. The credential store holds another home's password.
        QVERIFY(QCoro::waitFor(services.credentials->write(ConnectionController::embeddedCredentialKey(),
                                                           QStringLiteral("another-homes-password")))
                    .ok);
        const auto storeAsMain = [&](const RcloneDaemon &d) {
            const ConnectionInfo info({.isInternal = true, .displayName = ConnectionInfo::kEmbeddedName,
                                       .remoteAddress = d.url(), .userName = d.user(), .useAccount = true});
            tp.open()->setValue(Prefs::internalConnection.key, QString::fromUtf8(info.toJson().toJson()));
            m.takeOwnersAccount(d.user(), d.password());
        };
        // An rcd this manager launched would listen on its block of ports.
        const auto launchedHere = [base] {
            for (int port = base; port < base + 5; ++port)
                if (!rcdProcessesWith("--rc-addr=127.0.0.1:" + QByteArray::number(port)).isEmpty())
                    return true;
            return false;
        };
        const auto follows = [&m](const RcloneDaemon &d) {
            return !m.isLost() && QStringLiteral("http://127.0.0.1:%1").arg(m.port()) == d.url()
                && ConnectionController::instance().internalConnection()
                && ConnectionController::instance().internalConnection()->remoteAddress() == d.url()
                && API::serverURL() == d.url();
        };

        RcloneDaemon first;
        QVERIFY2(first.start(), qPrintable(first.errorString()));
        storeAsMain(first);
        QVERIFY(QCoro::waitFor(initEmbeddedRclone(&PreferenceStore::instance(), QStringLiteral("/docs"))));
        QTRY_VERIFY(follows(first));
        QCOMPARE(m.processId(), 0);
        QCOMPARE(m.accountPassword(), first.password());

        // Its restart asks the main window and follows the daemon that comes of it.
        RcloneDaemon second;
        QVERIFY2(second.start(), qPrintable(second.errorString()));
        int asked = 0;
        m.setRestartRequester([&asked] { ++asked; });
        QCoro::Task<bool> restarting = m.restart(EmbeddedRcloneSettings{});
        QTRY_COMPARE(asked, 1);
        QVERIFY(first.isRunning());
        storeAsMain(second);
        first.stop();
        QVERIFY(QCoro::waitFor(std::move(restarting)));
        QTRY_VERIFY(follows(second));

        // A loss with nothing to follow: it waits, and says so, without a daemon of its own.
        QSignalSpy failed(&m, &EmbeddedRcloneManager::daemonRestartFailed);
        QSignalSpy restored(&m, &EmbeddedRcloneManager::daemonRestored);
        second.stop();
        QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, 5000);
        QVERIFY(m.isLost());
        QVERIFY(!launchedHere());
        RcloneDaemon third;
        QVERIFY2(third.start(), qPrintable(third.errorString()));
        storeAsMain(third);
        QTRY_COMPARE_WITH_TIMEOUT(restored.size(), 1, 10000);
        QTRY_VERIFY(follows(third));
        QVERIFY(!launchedHere());

        // Neither an update nor an end reaches the main window's daemon.
        QCOMPARE(QCoro::waitFor(m.selfUpdate()), -2);
        QCoro::waitFor(m.kill());
        QVERIFY(third.isRunning());
        QCOMPARE(third.post(QStringLiteral("core/version"), "{}"), 200);
        QVERIFY(!launchedHere());
        QVERIFY(settle());
    }
};

VANTREL_TEST_CORE_MAIN(TestEmbeddedRcloneManager)
#include "tst_embedded_rclone_manager.moc"
