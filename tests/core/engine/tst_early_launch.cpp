// The starter's launch plan and handover: their texts, the plan the settings make, and the
// application's side of a handover (the processes it follows from then on).
#include "core/engine/early_launch.h"
#include "core/engine/embedded_rclone_manager.h"
#include "core/platform/platform.h"
#include "core/platform/unix/child_start.h"
#include "core/settings/preference_store.h"
#include "core/settings/preferences.h"
#include "support/temp_prefs.h"
#include "support/test_env.h"

#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace vantrel;
using namespace vantrel::test;

Q_DECLARE_METATYPE(std::string)

namespace {

early::Plan awkwardPlan()
{
    early::Plan p;
    p.executable = "/opt/r clone/rclone";
    p.user = "u\tser";
    p.storedPort = 5590;
    p.environment = {{"RCLONE_CONFIG", "/home/a\\b/line\nbreak.conf"}, {"EMPTY", ""}};
    p.launches = {{"rcd", "--rc-addr=127.0.0.1:{port}", "--log-file=/tmp/ünïcode\t.log"}, {"rcd", ""}};
    return p;
}

// A child that lives until it is ended; its pid. Started as the platform starts daemons
// (signals at their defaults from the start), not forked: a forked copy of this process
// keeps the test framework's signal handlers until its exec, and a SIGTERM that reached
// it before then ran that handler in the copy, which then held the test's output open
// long after the test had ended.
pid_t sleeper()
{
    static const QByteArray program = QFile::encodeName(QStandardPaths::findExecutable(QStringLiteral("sleep")));
    char seconds[] = "30";
    char *argv[] = {const_cast<char *>(program.constData()), seconds, nullptr};
    pid_t pid = 0;
    return startChild(argv, environ, nullptr, &pid) == 0 ? pid : -1;
}

} // namespace

class TestEarlyLaunch : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void textsComeBackAsWritten()
    {
        const early::Plan plan = awkwardPlan();
        QCOMPARE(early::readPlan(early::writePlan(plan)), std::optional<early::Plan>(plan));
        early::Handover h;
        h.executable = plan.executable;
        h.user = plan.user;
        h.password = "pass\\word\n";
        h.port = 5582;
        h.sparePort = -1;
        h.environment = plan.environment;
        h.processes = {{4242, {"rcd", "--rc-addr=127.0.0.1:5582", ""}, 7}, {4243, {"rcd"}, -1}};
        QCOMPARE(early::readHandover(early::writeHandover(h)), std::optional<early::Handover>(h));
    }

    void damagedTextsAreRefused_data()
    {
        QTest::addColumn<bool>("plan");
        QTest::addColumn<std::string>("text");
        const std::string planHead = "vantrel early launch plan 2\n";
        const std::string plan = planHead + "executable\t/usr/bin/rclone\nuser\tu\nstored-port\t0\n";
        const std::string launch = "launch\trcd\t--rc-addr=127.0.0.1:{port}\n";
        const std::string handHead = "vantrel early launch handover 2\n";
        const std::string hand = handHead + "executable\t/usr/bin/rclone\nuser\tu\npassword\tp\nports\t5582\t-1\n";
        QTest::newRow("the plan as it is") << true << plan + launch; // the base of the rows below
        QTest::newRow("another heading") << true << "vantrel early launch plan 1\n" + plan.substr(planHead.size()) + launch;
        QTest::newRow("cut short") << true << (plan + launch).substr(0, plan.size() + launch.size() - 1);
        QTest::newRow("unknown line") << true << plan + launch + "shell\trm -rf\n";
        QTest::newRow("unknown escape") << true << plan + "launch\trcd\t\\x\n";
        QTest::newRow("port no number") << true << planHead + "executable\t/r\nuser\tu\nstored-port\tx\n" + launch;
        QTest::newRow("port out of range") << true << planHead + "executable\t/r\nuser\tu\nstored-port\t70000\n" + launch;
        QTest::newRow("no launch") << true << plan;
        QTest::newRow("three launches") << true << plan + launch + launch + launch;
        QTest::newRow("no executable") << true << planHead + "user\tu\n" + launch;
        QTest::newRow("variable name with =") << true << plan + launch + "environment\tA=B\tc\n";
        QTest::newRow("the handover as it is") << false << hand + "process\t77\t5\trcd\n";
        QTest::newRow("handover without process") << false << hand;
        QTest::newRow("process 0") << false << hand + "process\t0\t5\trcd\n";
        QTest::newRow("process -5") << false << hand + "process\t-5\t5\trcd\n";
        QTest::newRow("process without its tie") << false << hand + "process\t77\trcd\n";
        QTest::newRow("tie -2") << false << hand + "process\t77\t-2\trcd\n";
        QTest::newRow("no password") << false << handHead + "executable\t/r\nuser\tu\nports\t5582\t-1\nprocess\t77\t5\trcd\n";
        QTest::newRow("port 0") << false << handHead + "executable\t/r\nuser\tu\npassword\tp\nports\t0\t-1\nprocess\t77\t5\trcd\n";
    }
    void damagedTextsAreRefused()
    {
        QFETCH(bool, plan);
        QFETCH(std::string, text);
        const bool asItIs = QByteArray(QTest::currentDataTag()).endsWith("as it is");
        const bool read = plan ? early::readPlan(text).has_value() : early::readHandover(text).has_value();
        QCOMPARE(read, asItIs);
    }

    void portMarkIsFilledIn()
    {
        const std::vector<std::string> launch{"rcd", "--rc-addr=127.0.0.1:{port}", "--x={port}{port}", "port"};
        const std::vector<std::string> want{"rcd", "--rc-addr=127.0.0.1:5599", "--x=55995599", "port"};
        QCOMPARE(early::argumentsForPort(launch, 5599), want);
    }

    // The plan is what the application launches itself after the same settings; the first
    // start's plan (the starter's own, without settings) is that of settings never set.
    void planFollowsTheSettings()
    {
        const QString rclone = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath(); // any file
        TempPrefs file;
        PreferenceStore prefs(file.path());
        const QString logs = QStringLiteral("/logs");
        QCOMPARE(EmbeddedRcloneManager::launchPlanFor(prefs, logs, rclone, 0),
                 std::optional<early::Plan>(early::firstStartPlan(rclone.toStdString())));

        // Settings of every kind, and a rclone known to refuse the directory-markers flag.
        Prefs::localRcloneConfigLocation.set(prefs, QStringLiteral("/cfg/rclone.conf"));
        Prefs::rcloneLogEnabled.set(prefs, true);
        Prefs::rcloneGlobalFlags.set(prefs, QStringLiteral("--s3-directory-markers;--transfers=8"));
        Prefs::embeddedRcloneUser.set(prefs, QStringLiteral("me"));
        Prefs::killRcloneWithApp.set(prefs, false);
        Prefs::rcloneRefusesDirectoryMarkers.set(prefs, {EmbeddedRcloneManager::executableIdentity(rclone)});
        const std::optional<early::Plan> plan = EmbeddedRcloneManager::launchPlanFor(prefs, logs, rclone, 5590);
        QVERIFY(plan);
        QCOMPARE(plan->user, std::string("me"));
        QCOMPARE(plan->storedPort, 5590);
        QCOMPARE(plan->environment,
                 (std::vector<std::pair<std::string, std::string>>{{"RCLONE_CONFIG", "/cfg/rclone.conf"}}));
        QCOMPARE(plan->launches.size(), size_t(1));
        QStringList expected = embeddedRcloneArguments(5600, EmbeddedRcloneSettings::fromPreferences(prefs, logs));
        expected.removeAll(QStringLiteral("--s3-directory-markers"));
        QStringList got;
        for (const std::string &a : early::argumentsForPort(plan->launches[0], 5600))
            got << QString::fromStdString(a);
        QCOMPARE(got, expected);

        // A flag that names a secret goes to the daemon's environment: it stays out of the file.
        Prefs::rcloneGlobalFlags.set(prefs, QStringLiteral("--s3-secret-access-key=hush"));
        QVERIFY(!EmbeddedRcloneManager::launchPlanFor(prefs, logs, rclone, 0));
    }

    // The application takes the handed-over processes as its own: the variable and the
    // descriptor go, each process is followed until it ends.
    void handoverIsTaken()
    {
        const pid_t a = sleeper();
        const pid_t b = sleeper();
        QVERIFY(a > 0 && b > 0);
        // A process that is not this one's child: named in a handover, it is neither
        // taken nor ended.
        int grandchild[2];
        QCOMPARE(::pipe(grandchild), 0);
        if (::fork() == 0) {
            const pid_t g = sleeper();
            [[maybe_unused]] const ssize_t told = ::write(grandchild[1], &g, sizeof g);
            _exit(0);
        }
        pid_t stranger = 0;
        QCOMPARE(::read(grandchild[0], &stranger, sizeof stranger), ssize_t(sizeof stranger));
        ::close(grandchild[0]);
        ::close(grandchild[1]);
        const auto endStranger = qScopeGuard([stranger] { ::kill(stranger, SIGKILL); });
        early::Handover h;
        h.executable = "/usr/bin/rclone";
        h.user = "vantrel";
        h.password = "secret";
        h.port = 5582;
        h.sparePort = 5583;
        h.environment = {{"RCLONE_CONFIG", "/cfg/r.conf"}};
        h.processes = {{a, {"rcd", "--rc-addr=127.0.0.1:5582"}},
                       {stranger, {"rcd"}},
                       {b, {"rcd", "--rc-addr=127.0.0.1:5583", "--ü"}}};
        const std::string text = early::writeHandover(h);
        int fds[2];
        QCOMPARE(::pipe(fds), 0);
        QCOMPARE(::write(fds[1], text.data(), text.size()), ssize_t(text.size()));
        ::close(fds[1]);
        qputenv(early::kHandoverVariable, QByteArray::number(fds[0]));

        const std::optional<EarlyRcloneLaunch> launch = EmbeddedRcloneManager::takeHandedOverLaunch();
        QVERIFY(launch);
        QVERIFY(!qEnvironmentVariableIsSet(early::kHandoverVariable));
        QCOMPARE(::fcntl(fds[0], F_GETFD), -1); // closed
        QCOMPARE(launch->executable, QStringLiteral("/usr/bin/rclone"));
        QCOMPARE(launch->user, QStringLiteral("vantrel"));
        QCOMPARE(launch->password, QStringLiteral("secret"));
        QCOMPARE(launch->port, 5582);
        QCOMPARE(launch->sparePort, 5583);
        QCOMPARE(launch->environment, (QMap<QString, QString>{{QStringLiteral("RCLONE_CONFIG"), QStringLiteral("/cfg/r.conf")}}));
        QCOMPARE(launch->processes.size(), 2);
        QCOMPARE(launch->processes[1].pid, qint64(b));
        QCOMPARE(launch->processes[1].arguments,
                 (QStringList{QStringLiteral("rcd"), QStringLiteral("--rc-addr=127.0.0.1:5583"), QStringLiteral("--ü")}));

        // Followed: an end is seen and recorded (not left as a zombie that looks alive).
        ProcessControl *processes = Platform::system().processes;
        QVERIFY(processes->alive(a));
        EmbeddedRcloneManager::endLaunch(*launch);
        QTRY_VERIFY(!processes->alive(a) && !processes->alive(b));
        QTRY_VERIFY(processes->endStatus(a).has_value());
        QVERIFY(processes->alive(stranger));
        QVERIFY(WIFSIGNALED(*processes->endStatus(a)) && WTERMSIG(*processes->endStatus(a)) == SIGTERM);

        // Nothing to take: no variable, or one that names no handover.
        QVERIFY(!EmbeddedRcloneManager::takeHandedOverLaunch());
        qputenv(early::kHandoverVariable, "not a descriptor");
        QVERIFY(!EmbeddedRcloneManager::takeHandedOverLaunch());
        QVERIFY(!qEnvironmentVariableIsSet(early::kHandoverVariable));
    }
};

VANTREL_TEST_CORE_MAIN(TestEarlyLaunch)
#include "tst_early_launch.moc"
