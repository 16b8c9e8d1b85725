// The starter users run: what it launches before it becomes the application, and what it
// hands over. It runs here from a folder of its own, beside a stand-in application (a
// script that writes down what it got and then waits) and rclone.
#include "core/engine/early_launch.h"
#include "support/process_probe.h"
#include "support/rclone_daemon.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <optional>
#include <unistd.h>

using namespace vantrel;
using namespace vantrel::test;

namespace {

constexpr int kBound = 60000; // a sanitizer build on a loaded machine starts slowly

// What the stand-in application got from the starter.
struct Got {
    QString arguments;
    quint64 heldSignals = 0;
    std::optional<early::Handover> handover;
};

struct Installation {
    QTemporaryDir root;
    QProcess app;

    QString path(const QString &sub) const { return root.path() + QLatin1Char('/') + sub; }
    QString settings() const { return path(QStringLiteral("home/.config/Vantrel/Vantrel")); }
    QString rclone() const { return path(QStringLiteral("bin/rclone")); }
    // The rclone processes the application has (the starter launched them).
    QList<qint64> daemons() const
    {
        return childrenOf(app.processId(), QFileInfo(RcloneDaemon::rcloneExecutable()).canonicalFilePath());
    }

    bool make()
    {
        for (const char *sub : {"bin", "home/.config/Vantrel/Vantrel", "run"})
            QDir(root.path()).mkpath(QLatin1String(sub));
        QFile::setPermissions(path(QStringLiteral("run")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // rclone, noting the environment of each launch (by its pid, the same once it is
        // rclone) before it becomes rclone.
        QFile rcloneScript(rclone());
        if (!rcloneScript.open(QIODevice::WriteOnly))
            return false;
        rcloneScript.write("#!/bin/sh\ncat /proc/$$/environ > '" + QFile::encodeName(path(QStringLiteral("launched-"))) + "'$$\nexec '"
                           + QFile::encodeName(QFileInfo(RcloneDaemon::rcloneExecutable()).canonicalFilePath()) + "' \"$@\"\n");
        rcloneScript.close();
        QFile script(path(QStringLiteral("bin/vantrel-app")));
        if (!rcloneScript.setPermissions(rcloneScript.permissions() | QFile::ExeOwner)
            || !QFile::copy(qEnvironmentVariable("VANTREL_APP"), path(QStringLiteral("bin/vantrel")))
            || !script.open(QIODevice::WriteOnly))
            return false;
        script.write("#!/bin/sh\n"
                     "{ echo \"$*\"; grep '^SigBlk' /proc/$$/status | cut -f2\n"
                     "  [ -z \"$VANTREL_EARLY_LAUNCH_FD\" ] || cat /proc/$$/fd/$VANTREL_EARLY_LAUNCH_FD; } > \"$OUT.part\"\n"
                     "mv \"$OUT.part\" \"$OUT\"\n"
                     "exec sleep 120\n");
        script.close();
        return script.setPermissions(script.permissions() | QFile::ExeOwner);
    }

    void writePlan(const early::Plan &plan)
    {
        QFile f(settings() + QLatin1Char('/') + QLatin1String(early::kPlanFileName));
        QVERIFY(f.open(QIODevice::WriteOnly));
        const std::string text = early::writePlan(plan);
        f.write(text.data(), qint64(text.size()));
    }

    std::optional<Got> start(const QStringList &arguments)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), path(QStringLiteral("home")));
        env.remove(QStringLiteral("XDG_CONFIG_HOME"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), path(QStringLiteral("run")));
        env.insert(QStringLiteral("OUT"), path(QStringLiteral("out")));
        env.insert(QStringLiteral("RCLONE_RC_NO_AUTH"), QStringLiteral("true")); // never the daemon's
        env.insert(QStringLiteral("RCLONE_CONFIG"), path(QStringLiteral("none.conf")));
        app.setProcessEnvironment(env);
        app.start(path(QStringLiteral("bin/vantrel")), arguments);
        if (!QTest::qWaitFor([&] { return QFile::exists(path(QStringLiteral("out"))); }, kBound))
            return std::nullopt;
        QFile out(path(QStringLiteral("out")));
        if (!out.open(QIODevice::ReadOnly))
            return std::nullopt;
        Got got;
        got.arguments = QString::fromUtf8(out.readLine()).trimmed();
        got.heldSignals = out.readLine().trimmed().toULongLong(nullptr, 16);
        const QByteArray rest = out.readAll();
        if (!rest.isEmpty())
            got.handover = early::readHandover(std::string_view(rest.constData(), size_t(rest.size())));
        return got;
    }

    ~Installation()
    {
        if (app.state() != QProcess::NotRunning) {
            app.kill();
            app.waitForFinished(kBound);
        }
    }
};

} // namespace

class TestStarter : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY2(QFileInfo(qEnvironmentVariable("VANTREL_APP")).isExecutable(), "no starter"); }

    // Launched and handed over: on a first start (no settings) the processes of the first
    // start's plan, else the plan's; the daemon kept answers only with the account handed
    // over. The application here never takes it over: it ends with the application, so a
    // start that dies leaves no daemon behind, whatever the setting.
    void launchesThePlan_data()
    {
        QTest::addColumn<bool>("planned");
        QTest::newRow("first start") << false;
        QTest::newRow("plan") << true;
    }
    void launchesThePlan()
    {
        QFETCH(bool, planned);
        Installation inst;
        QVERIFY(inst.make());
        early::Plan plan = early::firstStartPlan(inst.rclone().toStdString());
        const QString config = inst.path(QStringLiteral("planned.conf"));
        if (planned) {
            plan.user = "planned";
            plan.environment = {{"RCLONE_CONFIG", config.toStdString()}};
            plan.launches = {{"rcd", "--rc-addr=127.0.0.1:{port}", "--config=" + config.toStdString()}};
            inst.writePlan(plan);
        }
        const std::optional<Got> got = inst.start({});
        QVERIFY(got && got->handover);
        const early::Handover &h = *got->handover;
        QVERIFY(got->arguments.isEmpty());
        for (const int sig : {SIGTERM, SIGINT, SIGHUP}) // held for the application's handler
            QVERIFY((got->heldSignals >> (sig - 1)) & 1);
        QVERIFY(!qEnvironmentVariableIsSet(early::kHandoverVariable));
        QCOMPARE(h.executable, plan.executable);
        QCOMPARE(h.user, plan.user);
        QCOMPARE(h.password.size(), size_t(32));
        QCOMPARE(h.processes.size(), plan.launches.size());
        QCOMPARE(h.sparePort > 0, plan.launches.size() == 2);
        QCOMPARE(h.environment, plan.environment);
        for (size_t i = 0; i < h.processes.size(); ++i) {
            QCOMPARE(h.processes[i].arguments, early::argumentsForPort(plan.launches[i], i ? h.sparePort : h.port));
            QVERIFY(h.processes[i].endTie >= 0);
        }
        const QList<qint64> pids = inst.daemons();
        for (const early::Handover::Process &p : h.processes)
            QVERIFY2(pids.contains(p.pid) || !pidRunning(p.pid), "a daemon of another parent");

        // rclone 1.60.1 refuses the directory-markers flag: on a first start the spare answers.
        // The ports are the first free ones from the base up, which every start of the
        // application on this machine tries (other tests' too): one taken between the
        // starter's look and rclone's bind is lost, and rclone ends saying so (the
        // application then moves on to the next port). Anything else is a fault.
        const int port = planned ? h.port : h.sparePort;
        const QString user = QString::fromStdString(h.user), password = QString::fromStdString(h.password);
        const qint64 daemon = h.processes[planned ? 0 : 1].pid;
        const QString errors = QString::fromStdString(early::errorFileFor(inst.settings().toStdString(), port));
        const auto lostItsPort = [&] {
            QFile f(errors);
            return !pidRunning(daemon) && f.open(QIODevice::ReadOnly)
                && f.readAll().contains("127.0.0.1:" + QByteArray::number(port) + ": bind: address already in use");
        };
        QVERIFY(QTest::qWaitFor([&] { return versionStatus(port, user, password) == 200 || lostItsPort(); }, kBound));
        if (lostItsPort()) {
            qWarning("Port %d was taken by another process before rclone bound it", port);
        } else {
            QCOMPARE(versionStatus(port, QString(), QString()), 401);
        }
        // What the daemon got from the starter, as its launch noted it.
        QFile launch(inst.path(QStringLiteral("launched-") + QString::number(daemon)));
        QVERIFY(launch.open(QIODevice::ReadOnly));
        const QList<QByteArray> variables = launch.readAll().split('\0');
        QVERIFY(!variables.contains("RCLONE_RC_NO_AUTH=true"));
        QCOMPARE(variables.contains("RCLONE_CONFIG=" + QFile::encodeName(config)), planned);
        QVERIFY(std::none_of(variables.begin(), variables.end(),
                             [](const QByteArray &v) { return v.startsWith(early::kHandoverVariable); }));

        inst.app.kill();
        QVERIFY(inst.app.waitForFinished(kBound));
        QTRY_VERIFY_WITH_TIMEOUT(!pidRunning(daemon), kBound);
    }

    // Nothing is launched where the application has to decide (settings without a plan may
    // name a secret), where a daemon may wait to be reused, where a main window runs, or
    // for a client window; the application gets its arguments all the same.
    void launchesNothing_data()
    {
        QTest::addColumn<QString>("why");
        QTest::newRow("settings without a plan") << QStringLiteral("settings");
        QTest::newRow("damaged plan") << QStringLiteral("damaged");
        QTest::newRow("something listens on the stored port") << QStringLiteral("port");
        QTest::newRow("a main window runs") << QStringLiteral("lock");
        QTest::newRow("client window") << QStringLiteral("client");
    }
    void launchesNothing()
    {
        QFETCH(QString, why);
        Installation inst;
        QVERIFY(inst.make());
        QTcpServer listener;
        QStringList arguments;
        if (why == QLatin1String("settings")) {
            QFile ini(inst.settings() + QStringLiteral("/vantrel.ini"));
            QVERIFY(ini.open(QIODevice::WriteOnly));
        } else if (why == QLatin1String("damaged")) {
            QFile f(inst.settings() + QLatin1Char('/') + QLatin1String(early::kPlanFileName));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray::fromStdString(early::writePlan(early::firstStartPlan(inst.rclone().toStdString()))).chopped(1));
        } else if (why == QLatin1String("port")) {
            QVERIFY(listener.listen(QHostAddress::LocalHost));
            early::Plan plan = early::firstStartPlan(inst.rclone().toStdString());
            plan.storedPort = listener.serverPort();
            inst.writePlan(plan);
        } else if (why == QLatin1String("lock")) {
            QFile lock(inst.path(QStringLiteral("run/vantrel-main-window.lock")));
            QVERIFY(lock.open(QIODevice::WriteOnly));
            lock.write(QByteArray::number(qint64(::getpid())) + "\nvantrel\nhost\n");
        } else {
            arguments = QStringList{QStringLiteral("--client-window-standalone"), QStringLiteral("3"),
                                    QStringLiteral("13542"), QStringLiteral("key")};
        }
        const std::optional<Got> got = inst.start(arguments);
        QVERIFY(got);
        QCOMPARE(got->arguments, arguments.join(QLatin1Char(' ')));
        QVERIFY(!got->handover);
        QCOMPARE(inst.daemons(), QList<qint64>());
    }
};

VANTREL_TEST_GUI_MAIN(TestStarter)
#include "tst_starter.moc"
