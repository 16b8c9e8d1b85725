#pragma once

#include <QCoroTask>
#include <QList>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <optional>

class QProcess;

namespace vantrel {

// A program started so that it outlives us: no console, no standard streams.
struct DetachedProgram {
    QString program;
    QStringList arguments;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    QString workingFolder;
    // It ends (SIGTERM) when this process ends, however this one ends (killed or crashed
    // too), until setEndsWithUs loosens the tie. Elsewhere than Linux it outlives us as
    // any other.
    bool endsWithUs = false;
    // Where its standard error goes (a file made anew, readable by the user alone);
    // empty: nowhere. Windows ignores it.
    QString errorFile;
};

struct DetachedStart {
    qint64 pid = 0;
    QString error; // set when the start failed
    bool ok() const { return pid > 0; }
};

// Processes of this user: start one detached, tell whether one still runs, end one.
class ProcessControl {
public:
    virtual ~ProcessControl() = default;
    virtual DetachedStart startDetached(const DetachedProgram &program) = 0;
    // Follows a child that this process has from before it became this program (an exec
    // keeps the children), as one startDetached made; `endTie` is the descriptor of the
    // tie to our end that it was given there (end_tie.h), -1 for none.
    virtual void adoptChild(qint64 pid, int endTie = -1)
    {
        Q_UNUSED(pid);
        Q_UNUSED(endTie);
    }
    // Ties the process `pid` of this user to our end (it ends, SIGTERM, when this process
    // ends, however this one ends) or loosens that tie, from now on, as often as wanted.
    // False where it cannot be done (elsewhere than Linux, or no such process).
    virtual bool setEndsWithUs(qint64 pid, bool ends)
    {
        Q_UNUSED(pid);
        Q_UNUSED(ends);
        return false;
    }
    // A process that has ended (a zombie too) is not alive; pid <= 0 never is.
    virtual bool alive(qint64 pid) const = 0;
    // What tells the process now at `pid` apart from every other that had or will have
    // that pid (on Linux the boot's id and the start time in clock ticks since boot);
    // empty when no process has the pid or the system does not tell.
    virtual QString startMark(qint64 pid) const
    {
        Q_UNUSED(pid);
        return {};
    }
    // Whether the process that had `mark` (its startMark) is still the one at `pid`. An
    // empty mark (one noted before marks were kept, or where the system gives none) is
    // judged by the pid alone.
    bool aliveAs(qint64 pid, const QString &mark) const;
    // Asks the process to end (SIGTERM; on Windows there is no polite ask for a
    // console-less process, so it ends it as endNow does).
    virtual void askToEnd(qint64 pid) = 0;
    virtual void endNow(qint64 pid) = 0;
    // How a process this one started detached has ended (a wait status), once it has;
    // nullopt while it runs, once another process has taken its pid, or where the system
    // keeps no such record.
    virtual std::optional<int> endStatus(qint64 pid) const
    {
        Q_UNUSED(pid);
        return std::nullopt;
    }
    // The command line a process of this user was started with (program first); nullopt
    // where the system does not tell (another user's process, no such process).
    virtual std::optional<QStringList> arguments(qint64 pid) const
    {
        Q_UNUSED(pid);
        return std::nullopt;
    }

    // The live processes whose parent is this one; empty where the system does not tell.
    virtual QList<qint64> children(qint64 pid) const
    {
        Q_UNUSED(pid);
        return {};
    }

    // Asks, waits up to `graceMs` for the process to go, then ends it and waits up to
    // `forceMs`. True when it is gone.
    QCoro::Task<bool> endWithGrace(qint64 pid, int graceMs, int forceMs);
    // Waits up to `ms` for the process to go. True when it is gone.
    QCoro::Task<bool> waitForEnd(qint64 pid, int ms);

protected:
    // Starts the program on a process object the system's source has prepared, with
    // null standard streams.
    static DetachedStart startPrepared(QProcess &process, const DetachedProgram &program);
};

// Who listens on a loopback TCP port.
class PortTable {
public:
    virtual ~PortTable() = default;
    // The user ids owning the listening sockets on the port (IPv4 and IPv6); empty when
    // none listens; nullopt when the system's socket table cannot be read.
    virtual std::optional<QList<quint32>> listenerUsers(int port) const = 0;
    // Whether the process holds a listening socket on the port; nullopt when that cannot
    // be told (another user's process, no socket table).
    virtual std::optional<bool> processListensOn(qint64 pid, int port) const = 0;
};

// The user this process runs as.
class UserAccount {
public:
    virtual ~UserAccount() = default;
    virtual quint32 id() const = 0;
    virtual QString name() const = 0; // empty when the system has none for the id
    virtual QString home() const = 0;
    // Where the user keeps documents: the default folder of rclone's log and the jobs.
    virtual QString documentsFolder() const = 0;
};

class FileManager {
public:
    virtual ~FileManager() = default;
    // Shows the folder in the desktop's file manager. False when none could be started.
    virtual bool openFolder(const QString &path) = 0;
};

// The operating system's facts and actions the core needs. `system()` is this
// machine's; tests give a FakePlatform (tests/support).
struct Platform {
    ProcessControl *processes = nullptr;
    PortTable *ports = nullptr;
    UserAccount *user = nullptr;
    FileManager *files = nullptr;

    static Platform &system();

    // The system this build runs on, as rclone names it ("linux", "windows", "darwin"
    // reads "macos" here, as connections record it).
    static QString buildOs();
    // The system's name as the start-up record gives it: "windows", "macos", "linux",
    // or the kernel's own name elsewhere.
    static QString systemName();
    // A program's file name on this system ("rclone" or "rclone.exe").
    static QString executableFileName(const QString &base);
    // Whether programs are looked for on PATH when they are not beside the application.
    static bool searchesPath();
    // Whether this machine has the driver rclone's mounts need: WinFsp on Windows,
    // macFUSE or FUSE-T on macOS; elsewhere rclone itself tells (fusermount).
    static bool mountDriverInstalled();
};

} // namespace vantrel
