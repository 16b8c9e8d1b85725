#include "core/platform/platform.h"
#include "support/process_probe.h"
#include "support/test_env.h"

#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
#include <QTemporaryDir>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using namespace vantrel;
using namespace vantrel::test;

class TestPlatform : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A detached process lives on, is seen alive, and one that ignores the polite ask is
    // ended after its grace period.
    void detachedProcessEndsWithGrace()
    {
        QTemporaryDir dir;
        const QString mark = dir.filePath(QStringLiteral("term"));
        ProcessControl &p = *Platform::system().processes;
        const DetachedStart started = p.startDetached(
            {.program = QStringLiteral("/bin/sh"),
             .arguments = {QStringLiteral("-c"),
                           QStringLiteral("trap 'touch %1' TERM; touch %1.ready; while :; do sleep 0.02; done").arg(mark)},
             .environment = QProcessEnvironment::systemEnvironment(),
             .workingFolder = dir.path()});
        QVERIFY2(started.ok(), qPrintable(started.error));
        DaemonGuard guard;
        guard.pids << started.pid;
        QVERIFY(p.alive(started.pid));
        QVERIFY(!p.alive(0));
        // Asked before its trap is set, a loaded machine's shell would simply die of it.
        QTRY_VERIFY(QFile::exists(mark + QStringLiteral(".ready")));

        QElapsedTimer clock;
        clock.start();
        QVERIFY(QCoro::waitFor(p.endWithGrace(started.pid, 300, 2000)));
        QVERIFY(clock.elapsed() >= 300);
        QVERIFY(!p.alive(started.pid));
        QTRY_VERIFY(QFile::exists(mark)); // it was asked before it was ended

        const DetachedStart missing = Platform::system().processes->startDetached(
            {.program = dir.filePath(QStringLiteral("nothing-here")), .arguments = {}, .environment = {}, .workingFolder = {}});
        QVERIFY(!missing.ok());
        QVERIFY(!missing.error.isEmpty());
    }

    // A child that has ended but is not reaped yet is not alive.
    void zombieIsNotAlive()
    {
        const pid_t child = ::fork();
        if (child == 0)
            ::_exit(0);
        QVERIFY(child > 0);
        QTRY_VERIFY(!Platform::system().processes->alive(child));
        QVERIFY(::kill(child, 0) == 0); // still in the table
        ::waitpid(child, nullptr, 0);
    }

    void portListeners()
    {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        const int port = server.serverPort();
        PortTable &ports = *Platform::system().ports;
        const auto users = ports.listenerUsers(port);
        QVERIFY(users);
        QCOMPARE(*users, QList<quint32>{quint32(::getuid())});
        QCOMPARE(ports.processListensOn(::getpid(), port), std::optional<bool>(true));
        QCOMPARE(ports.processListensOn(::getppid(), port), std::optional<bool>(false));
        server.close();
        QCOMPARE(ports.listenerUsers(port), std::optional<QList<quint32>>(QList<quint32>{}));
        QCOMPARE(ports.processListensOn(::getpid(), port), std::optional<bool>(false));
    }

    void user()
    {
        const UserAccount &u = *Platform::system().user;
        QCOMPARE(u.id(), quint32(::getuid()));
        QVERIFY(!u.name().isEmpty());
        QCOMPARE(u.home(), QDir::homePath());
        QVERIFY(!u.documentsFolder().isEmpty());
    }
};

VANTREL_TEST_CORE_MAIN(TestPlatform)
#include "tst_platform.moc"
