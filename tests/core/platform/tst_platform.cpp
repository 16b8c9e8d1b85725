#include "core/platform/platform.h"
#include "core/platform/unix/end_tie.h"
#include "support/fake_platform.h"
#include "support/process_probe.h"
#include "support/test_env.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTemporaryDir>

#include <csignal>
#include <cstring>
#include <thread>
#include <vector>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace vantrel;
using namespace vantrel::test;

namespace {

// Whether `pid` is still a child of ours, running or ended and not reaped yet (WNOWAIT
// leaves a zombie as it is). Once reaped, the pid is free for any process of the machine,
// so /proc/<pid> says nothing: with 32768 pids a busy machine soon takes it again.
bool childOfOurs(qint64 pid)
{
    siginfo_t info{};
    return ::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0;
}

} // namespace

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

    // A detached process runs in a session of its own with only its three standard streams
    // (an inherited socket of ours would keep its port taken), is found on the PATH, and
    // never stays behind as a zombie once it ends; whether or not it is tied to our end.
    void detachedProcessIsCleanAndReaped_data()
    {
        QTest::addColumn<bool>("tied");
        QTest::newRow("outlives us") << false;
        QTest::newRow("ends with us") << true;
    }
    void detachedProcessIsCleanAndReaped()
    {
        QFETCH(bool, tied);
        const int inheritable = ::open("/dev/null", O_RDONLY); // no close-on-exec
        QVERIFY(inheritable > 2);
        const auto closeIt = qScopeGuard([inheritable] { ::close(inheritable); });
        ProcessControl &p = *Platform::system().processes;
        const DetachedStart started = p.startDetached({.program = QStringLiteral("sleep"),
                                                       .arguments = {QStringLiteral("30")},
                                                       .environment = QProcessEnvironment::systemEnvironment(),
                                                       .workingFolder = {},
                                                       .endsWithUs = tied});
        QVERIFY2(started.ok(), qPrintable(started.error));
        DaemonGuard guard;
        guard.pids << started.pid;
        const DetachedStart missing = p.startDetached({.program = QStringLiteral("/nonexistent/program"),
                                                       .arguments = {},
                                                       .environment = {},
                                                       .workingFolder = {},
                                                       .endsWithUs = tied});
        QVERIFY(!missing.ok());
        QVERIFY2(missing.error.contains(QString::fromLocal8Bit(std::strerror(ENOENT))), qPrintable(missing.error));
        const QString proc = QStringLiteral("/proc/%1").arg(started.pid);
        QTRY_VERIFY(QFile::symLinkTarget(proc + QStringLiteral("/exe")).endsWith(QStringLiteral("sleep")));
        // Eventually: while sleep starts up, its C library holds the locale file open a moment.
        // Each open descriptor with what it points at, so that a failure names the stray one.
        const auto openFiles = [&proc] {
            QStringList out;
            for (const QString &fd : QDir(proc + QStringLiteral("/fd")).entryList(QDir::System | QDir::NoDotAndDotDot))
                out << fd + QStringLiteral("=") + QFile::symLinkTarget(proc + QStringLiteral("/fd/") + fd);
            return out;
        };
        const bool clean = QTest::qWaitFor([&] { return openFiles().size() == 3; }, 5000);
        QVERIFY2(clean, qPrintable(openFiles().join(QStringLiteral(", "))));
        QFile stat(proc + QStringLiteral("/stat"));
        QVERIFY(stat.open(QIODevice::ReadOnly));
        const QList<QByteArray> fields = stat.readAll().split(')').value(1).trimmed().split(' ');
        QCOMPARE(fields.value(3).toLongLong(), started.pid); // its session
        stat.close();
        p.endNow(started.pid);
        QTRY_VERIFY(!childOfOurs(started.pid)); // reaped, not a zombie
    }

    // A process tied to another's end gets SIGTERM when that one ends, however it ends
    // (here: SIGKILL); the tie can be loosened and made again while both run, and the
    // state at the end is what counts.
    void tieHoldsAsLastSet_data()
    {
        QTest::addColumn<QList<bool>>("states"); // the first one at the start, then each change
        QTest::newRow("tied") << QList<bool>{true};
        QTest::newRow("not tied") << QList<bool>{false};
        QTest::newRow("tied, then loosened") << QList<bool>{true, false};
        QTest::newRow("not tied, then tied") << QList<bool>{false, true};
        QTest::newRow("loosened and tied again") << QList<bool>{true, false, true};
    }
    void tieHoldsAsLastSet()
    {
        QFETCH(QList<bool>, states);
        ProcessControl &p = *Platform::system().processes;
        const DetachedStart started = p.startDetached({.program = QStringLiteral("sleep"),
                                                       .arguments = {QStringLiteral("30")},
                                                       .environment = QProcessEnvironment::systemEnvironment(),
                                                       .workingFolder = {},
                                                       .endsWithUs = false});
        QVERIFY2(started.ok(), qPrintable(started.error));
        DaemonGuard guard;
        guard.pids << started.pid;
        // The process whose end counts: a copy of this one that makes the tie and sets it
        // with plain system calls only, then waits to be killed.
        int ready[2];
        QCOMPARE(::pipe(ready), 0);
        const std::vector<bool> sequence(states.begin(), states.end());
        const pid_t holder = ::fork();
        if (holder == 0) {
            const int tie = startEndTie(pid_t(started.pid), sequence.front());
            bool ok = tie >= 0;
            for (size_t i = 1; ok && i < sequence.size(); ++i)
                ok = setEndTie(tie, sequence[i]);
            const char told = ok ? 'y' : 'n';
            [[maybe_unused]] const ssize_t written = ::write(ready[1], &told, 1);
            for (;;)
                ::pause();
        }
        QVERIFY(holder > 0);
        ::close(ready[1]);
        char told = 0;
        QCOMPARE(::read(ready[0], &told, 1), ssize_t(1));
        ::close(ready[0]);
        QCOMPARE(told, 'y');
        QVERIFY(p.alive(started.pid));
        QCOMPARE(::kill(holder, SIGKILL), 0);
        QCOMPARE(::waitpid(holder, nullptr, 0), holder);
        if (states.last()) {
            QTRY_VERIFY(p.endStatus(started.pid).has_value());
            QVERIFY(WIFSIGNALED(*p.endStatus(started.pid)));
            QCOMPARE(WTERMSIG(*p.endStatus(started.pid)), SIGTERM);
        } else {
            QTest::qWait(300); // nothing to wait for: a tie would have ended it by now
            QVERIFY(p.alive(started.pid));
            p.endNow(started.pid);
        }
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

    // A child's pid is free once it is reaped, and the machine gives it to another process
    // sooner or later: that process is alive, and the ended child's status no longer
    // answers for it (the kill of a daemon found on a port took it for gone).
    void pidTakenByAnotherProcess()
    {
        QFile lastPid(QStringLiteral("/proc/sys/kernel/ns_last_pid"));
        if (!lastPid.open(QIODevice::ReadWrite | QIODevice::Unbuffered))
            QSKIP("the next pid cannot be chosen here");
        // The counter is the whole machine's: left turned back, every process started
        // after this one would take pids freed a moment ago, and a test beside this one
        // that asks about a child it has just seen end would be asked about a stranger.
        const auto setLastPid = [&lastPid](qint64 pid) {
            lastPid.seek(0);
            lastPid.write(QByteArray::number(pid));
            lastPid.flush();
        };
        const auto readLastPid = [&lastPid] {
            lastPid.seek(0);
            return lastPid.readAll().trimmed().toLongLong();
        };
        ProcessControl &p = *Platform::system().processes;
        // It is ended once its mark is read and it has lived 50 ms: the kernel tells start
        // times in ticks of 10 ms, and a process that takes the pid of one started in the
        // same tick cannot be told from it (a pid comes round that fast only when chosen,
        // as here). One that ended by itself could be gone before its mark was read.
        const DetachedStart ended = p.startDetached({.program = QStringLiteral("sleep"),
                                                     .arguments = {QStringLiteral("30")},
                                                     .environment = QProcessEnvironment::systemEnvironment()});
        QVERIFY2(ended.ok(), qPrintable(ended.error));
        QElapsedTimer lived;
        lived.start();
        DaemonGuard guard;
        guard.pids << ended.pid;
        const QString endedMark = p.startMark(ended.pid);
        QVERIFY(!endedMark.isEmpty());
        QTest::qWait(int(qMax<qint64>(0, 50 - lived.elapsed())));
        p.endNow(ended.pid);
        QTRY_VERIFY(!childOfOurs(ended.pid));
        pid_t other = -1;
        // Other processes of the machine may take the pid first: try a few times.
        for (int attempt = 0; attempt < 20 && other != ended.pid; ++attempt) {
            if (other > 0) {
                ::kill(other, SIGKILL);
                ::waitpid(other, nullptr, 0);
            }
            const qint64 highest = readLastPid();
            setLastPid(ended.pid - 1);
            other = ::fork();
            if (other == 0) {
                ::pause();
                ::_exit(0);
            }
            if (readLastPid() < highest)
                setLastPid(highest);
        }
        const auto reap = qScopeGuard([other] {
            ::kill(other, SIGKILL);
            ::waitpid(other, nullptr, 0);
        });
        if (other != ended.pid)
            QSKIP("the machine kept taking the pid first");
        QVERIFY(p.alive(other));
        QCOMPARE(p.endStatus(other), std::nullopt);
        // A note of the ended process does not stand for the one that has its pid now.
        QVERIFY(p.aliveAs(other, p.startMark(other)));
        QVERIFY(!p.aliveAs(other, endedMark));
    }

    // A process's mark stays the same while it lives, differs from any other's and goes
    // with it; a process is the one of a note only with the note's mark.
    void startMarkTellsProcessesApart()
    {
        ProcessControl &p = *Platform::system().processes;
        const qint64 self = QCoreApplication::applicationPid();
        const QString mark = p.startMark(self);
        QVERIFY(!mark.isEmpty());
        QCOMPARE(p.startMark(self), mark);
        const DetachedStart child = p.startDetached({.program = QStringLiteral("sleep"),
                                                     .arguments = {QStringLiteral("30")},
                                                     .environment = QProcessEnvironment::systemEnvironment()});
        QVERIFY2(child.ok(), qPrintable(child.error));
        const QString childMark = p.startMark(child.pid);
        QVERIFY(!childMark.isEmpty() && childMark != mark);
        QCOMPARE(childMark.section(QLatin1Char(':'), 0, 0), mark.section(QLatin1Char(':'), 0, 0)); // one boot
        QVERIFY(p.aliveAs(child.pid, childMark));
        QVERIFY(!p.aliveAs(child.pid, mark));
        p.endNow(child.pid);
        QTRY_VERIFY(!p.alive(child.pid));
        QVERIFY(!p.aliveAs(child.pid, childMark));
        QVERIFY(!p.aliveAs(child.pid, QString()));
    }

    void aliveAsJudgesByMark_data()
    {
        QTest::addColumn<bool>("running");
        QTest::addColumn<QString>("now");   // the mark the system gives
        QTest::addColumn<QString>("noted"); // the mark of the note
        QTest::addColumn<bool>("alive");
        QTest::newRow("same process") << true << "b:1" << "b:1" << true;
        QTest::newRow("pid taken by another") << true << "b:2" << "b:1" << false;
        QTest::newRow("another boot") << true << "c:1" << "b:1" << false;
        QTest::newRow("note without a mark") << true << "b:2" << "" << true;
        QTest::newRow("system gives no mark") << true << "" << "b:1" << true;
        QTest::newRow("gone") << false << "" << "b:1" << false;
    }
    void aliveAsJudgesByMark()
    {
        QFETCH(bool, running);
        QFETCH(QString, now);
        QFETCH(QString, noted);
        QFETCH(bool, alive);
        FakePlatform fake;
        if (running)
            fake.running.insert(7);
        fake.marks.insert(7, now);
        QCOMPARE(fake.aliveAs(7, noted), alive);
    }

    void portListeners_data()
    {
        QTest::addColumn<QHostAddress>("address");
        QTest::newRow("IPv4") << QHostAddress(QHostAddress::LocalHost);
        QTest::newRow("IPv6") << QHostAddress(QHostAddress::LocalHostIPv6);
    }
    void portListeners()
    {
        QFETCH(QHostAddress, address);
        QTcpServer server;
        if (!server.listen(address, 0))
            QSKIP("no loopback for this address family");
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
