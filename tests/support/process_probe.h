#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <utility>

namespace vantrel::test {

// A blocking JSON POST; the HTTP status, 0 when nothing answered (within `timeoutMs`
// when it is above 0; a hung daemon fails the call instead of the whole test). An empty
// `authorization` sends none.
constexpr int kPostTimeoutMs = 5000;
int postJson(const QString &url, const QByteArray &authorization, const QByteArray &body,
             QByteArray *answer = nullptr, int timeoutMs = kPostTimeoutMs);

// core/version straight to a loopback port with an account (none when `user` is null);
// the HTTP status, 0 when nothing answers there within 5 seconds.
int versionStatus(int port, const QString &user, const QString &password, QByteArray *answer = nullptr);

// The first of `count` (at most 16) consecutive loopback ports that are free now, for
// code that scans upward from a base port; a daemon a test starts itself binds port 0
// instead. The block lies outside the kernel's range for outgoing connections' ports, and
// no other test process gets it while this one holds it (a process holds its last four).
// A block that cannot be found ends the test program with the reason.
int freePortBlock(int count);

// The processes of `program` (its canonical path) whose parent is `parent`, zombies too.
QList<qint64> childrenOf(qint64 parent, const QString &program);

// Whether the process runs (a zombie, or one being reaped, does not).
bool pidRunning(qint64 pid);

// The running processes of `program` (its canonical path) started with HOME `home`,
// whoever their parent is now.
QList<qint64> processesOfHome(const QString &program, const QString &home);

// The process's command line, its arguments separated by blanks.
QByteArray commandLine(qint64 pid);

// Stops a process (SIGSTOP) for its lifetime and resumes it (SIGCONT) when it goes. The
// constructor waits until every thread of the process has stopped: the signal reaches
// them one by one, and under load a thread still answers a request meanwhile.
class StoppedProcess {
public:
    explicit StoppedProcess(qint64 pid);
    ~StoppedProcess();
    StoppedProcess(const StoppedProcess &) = delete;
    StoppedProcess &operator=(const StoppedProcess &) = delete;
    bool stopped() const { return m_stopped; } // every thread within 5 seconds

private:
    qint64 m_pid;
    bool m_stopped = false;
};

// The processes a DaemonGuard ends, each noted with its start time as it is added: a pid
// that has ended since may belong to another process of the machine by then (another
// test's), and that one is left alone.
class GuardedPids {
public:
    GuardedPids &operator<<(qint64 pid);
    GuardedPids &operator<<(const QList<qint64> &pids);
    void endThoseStillRunning() const;

private:
    QList<std::pair<qint64, QByteArray>> m_started; // pid, start time
};

// Ends, when it goes, the daemons a failed test left running.
struct DaemonGuard {
    GuardedPids pids;
    ~DaemonGuard();
};

} // namespace vantrel::test
