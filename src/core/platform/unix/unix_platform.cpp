// Linux (and other unix) facts: /proc for processes, the kernel's socket diagnostics (or
// /proc) for sockets, the password database for the user, xdg-open for folders.
#include "core/platform/platform.h"
#include "core/platform/unix/child_start.h"
#include "core/platform/unix/end_tie.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QScopeGuard>
#include <QSet>
#include <QStandardPaths>
#include <QSysInfo>

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <pwd.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>
#ifdef Q_OS_LINUX
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

namespace vantrel {

namespace {

// Null-terminated argument or environment vector over texts that outlive it.
class CStrings {
public:
    explicit CStrings(QList<QByteArray> texts) : m_texts(std::move(texts))
    {
        for (QByteArray &t : m_texts)
            m_pointers.push_back(t.data());
        m_pointers.push_back(nullptr);
    }
    char *const *data() { return m_pointers.data(); }

private:
    QList<QByteArray> m_texts;
    std::vector<char *> m_pointers;
};

// The state letter and start time (clock ticks since boot) of the process at `pid`, from
// its stat line; nullopt when there is no such process or the system does not tell.
struct ProcStat {
    char state = 0;
    quint64 startTicks = 0;
    qint64 parent = 0;
};
std::optional<ProcStat> procStat(qint64 pid)
{
#ifdef Q_OS_LINUX
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    if (close < 0)
        return std::nullopt;
    // After the name: the state is the 3rd field, the start time the 22nd.
    const QList<QByteArray> fields = text.mid(close + 2).split(' ');
    bool ok = false;
    const quint64 ticks = fields.size() > 19 ? fields.at(19).toULongLong(&ok) : 0;
    if (!ok || fields.at(0).isEmpty())
        return std::nullopt;
    return ProcStat{fields.at(0).at(0), ticks, fields.size() > 1 ? fields.at(1).toLongLong() : 0};
#else
    Q_UNUSED(pid);
    return std::nullopt;
#endif
}

std::optional<quint64> startTicks(const std::optional<ProcStat> &stat)
{
    return stat ? std::optional<quint64>(stat->startTicks) : std::nullopt;
}

// The wait statuses of the children started here that have ended. Once a child is
// reaped its pid is free for any process of the machine (the pid space of a busy
// machine comes round within minutes): a record holds while no other process has
// the pid, told apart by its start time. A start of our own drops the record at once.
class EndedChildren {
public:
    void record(qint64 pid, int status, std::optional<quint64> started)
    {
        QMutexLocker lock(&m_mutex);
        if (m_statuses.size() >= 4096)
            m_statuses.clear();
        m_statuses.insert(pid, {status, started});
    }
    void forget(qint64 pid)
    {
        QMutexLocker lock(&m_mutex);
        m_statuses.remove(pid);
    }
    // `now`: the start time of the process that holds the pid now, if any.
    std::optional<int> status(qint64 pid, std::optional<quint64> now) const
    {
        QMutexLocker lock(&m_mutex);
        const auto it = m_statuses.constFind(pid);
        if (it == m_statuses.cend())
            return std::nullopt;
        if (it->started && now && *now != *it->started)
            return std::nullopt; // another process took the pid since
        return it->status;
    }

private:
    struct Ended {
        int status = 0;
        std::optional<quint64> started;
    };
    mutable QMutex m_mutex;
    QHash<qint64, Ended> m_statuses;
};

// Never destroyed: the threads that wait for the children are detached and outlive
// main. A child that ends while the process exits (a daemon ended at the quit) is
// recorded by its thread after the static objects are gone; into a destroyed table,
// that write corrupted the heap, and the crash it caused could hang the exit.
EndedChildren &endedChildren()
{
    static EndedChildren *const children = new EndedChildren;
    return *children;
}

// The ties to our end (end_tie.h) of the processes that have one: pid, the tie's
// descriptor. A tie loosened is let go (its watcher ends); tying again makes a new one.
class EndTies {
public:
    bool set(qint64 pid, bool ends, bool alive)
    {
        QMutexLocker lock(&m_mutex);
        const auto it = m_ties.find(pid);
        if (it != m_ties.end()) {
            const bool told = setEndTie(*it, ends);
            if (told && ends)
                return true;
            ::close(*it); // loosened, or its watcher is gone with the process it watched
            m_ties.erase(it);
            if (!ends)
                return true;
        }
        if (!ends)
            return true; // nothing ties it
        if (!alive)
            return false;
        const int fd = startEndTie(pid_t(pid), true);
        if (fd < 0)
            return false;
        m_ties.insert(pid, fd);
        return true;
    }
    void adopt(qint64 pid, int fd)
    {
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        QMutexLocker lock(&m_mutex);
        if (const auto it = m_ties.constFind(pid); it != m_ties.cend())
            ::close(*it);
        m_ties.insert(pid, fd);
    }
    // The process ended: its watcher is gone too.
    void forget(qint64 pid)
    {
        QMutexLocker lock(&m_mutex);
        if (const auto it = m_ties.constFind(pid); it != m_ties.cend()) {
            ::close(*it);
            m_ties.erase(it);
        }
    }

private:
    QMutex m_mutex;
    QHash<qint64, int> m_ties;
};

// Never destroyed, as endedChildren: the threads that wait for the children use it.
EndTies &endTies()
{
    static EndTies *const ties = new EndTies;
    return *ties;
}

class UnixProcesses final : public ProcessControl {
    // While this process lives, a thread of its own waits for the child so that it never
    // stays behind as a zombie.
    static void follow(pid_t pid)
    {
        endedChildren().forget(pid);
        // Read before the child is reaped: until then the pid is surely its own.
        const std::optional<quint64> started = startTicks(procStat(pid));
        std::thread([pid, started] {
            int status = 0;
            pid_t waited = -1;
            while ((waited = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
            }
            if (waited == pid) {
                endTies().forget(pid);
                endedChildren().record(pid, status, started);
            }
        }).detach();
    }

public:
    DetachedStart startDetached(const DetachedProgram &p) override
    {
        DetachedStart result;
        QString program = p.program;
        if (!program.contains(QLatin1Char('/'))) {
            program = QStandardPaths::findExecutable(p.program);
            if (program.isEmpty()) {
                result.error = QStringLiteral("%1: %2").arg(p.program, QString::fromLocal8Bit(std::strerror(ENOENT)));
                return result;
            }
        }
        QList<QByteArray> args{QFile::encodeName(program)};
        for (const QString &a : p.arguments)
            args << a.toLocal8Bit();
        QList<QByteArray> env;
        for (const QString &e : p.environment.toStringList())
            env << e.toLocal8Bit();
        CStrings argv(std::move(args));
        CStrings envp(std::move(env));
        const QByteArray folder = QFile::encodeName(p.workingFolder);

        const QByteArray errorFile = QFile::encodeName(p.errorFile);
        pid_t pid = 0;
        const int failed = startChild(argv.data(), envp.data(), p.workingFolder.isEmpty() ? nullptr : folder.constData(),
                                      &pid, p.errorFile.isEmpty() ? nullptr : errorFile.constData());
        if (failed != 0) {
            result.error = QStringLiteral("%1: %2").arg(program, QString::fromLocal8Bit(std::strerror(failed)));
            return result;
        }
        // Tied before it is followed: until it is reaped its pid is surely its own.
        if (p.endsWithUs && !endTies().set(pid, true, true))
            qWarning("Could not tie process %d to the end of this one", int(pid));
        follow(pid);
        result.pid = pid;
        return result;
    }

    void adoptChild(qint64 pid, int endTie) override
    {
        if (pid <= 0)
            return;
        if (endTie >= 0)
            endTies().adopt(pid, endTie);
        follow(pid_t(pid));
    }

    bool setEndsWithUs(qint64 pid, bool ends) override { return pid > 0 && endTies().set(pid, ends, alive(pid)); }

    std::optional<int> endStatus(qint64 pid) const override
    {
        return endedChildren().status(pid, startTicks(procStat(pid)));
    }

    std::optional<QStringList> arguments(qint64 pid) const override
    {
        if (pid <= 0)
            return std::nullopt;
        QFile f(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (!f.open(QIODevice::ReadOnly))
            return std::nullopt;
        const QByteArray all = f.readAll();
        if (all.isEmpty())
            return std::nullopt; // a zombie, or a kernel thread
        QStringList out;
        for (const QByteArray &a : all.split('\0'))
            out << QString::fromLocal8Bit(a);
        if (all.endsWith('\0'))
            out.removeLast();
        return out;
    }

    QList<qint64> children(qint64 pid) const override
    {
        QList<qint64> out;
#ifdef Q_OS_LINUX
        if (pid <= 0)
            return out;
        for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            bool number = false;
            const qint64 candidate = entry.toLongLong(&number);
            if (!number)
                continue;
            const std::optional<ProcStat> stat = procStat(candidate);
            if (stat && stat->parent == pid && stat->state != 'Z' && stat->state != 'X')
                out << candidate;
        }
#else
        Q_UNUSED(pid);
#endif
        return out;
    }

    bool alive(qint64 pid) const override
    {
        if (pid <= 0)
            return false;
#ifdef Q_OS_LINUX
        // kill(pid, 0) succeeds for a zombie: read the state instead.
        const std::optional<ProcStat> stat = procStat(pid);
        if (!stat || stat->state == 'Z' || stat->state == 'X')
            return false;
        return !endedChildren().status(pid, stat->startTicks);
#else
        if (endStatus(pid))
            return false;
        return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
#endif
    }

    QString startMark(qint64 pid) const override
    {
        if (pid <= 0)
            return {};
        // Start times count from the boot: the boot's id makes them unique for ever.
        const std::optional<ProcStat> stat = procStat(pid);
        QFile boot(QStringLiteral("/proc/sys/kernel/random/boot_id"));
        if (!stat || !boot.open(QIODevice::ReadOnly))
            return {};
        const QString bootId = QString::fromLatin1(boot.readAll().trimmed());
        return bootId.isEmpty() ? QString() : bootId + QLatin1Char(':') + QString::number(stat->startTicks);
    }

    void askToEnd(qint64 pid) override
    {
        if (pid > 0)
            ::kill(pid_t(pid), SIGTERM);
    }
    void endNow(qint64 pid) override
    {
        if (pid > 0)
            ::kill(pid_t(pid), SIGKILL);
    }
};

struct SocketRow {
    quint32 uid = 0;
    QByteArray inode;
};

#ifdef Q_OS_LINUX
// The kernel's socket diagnostics, asked for listening TCP sockets only: it walks the
// listening table alone, where reading /proc/net/tcp walks every bucket of the
// connection table and takes milliseconds on a large machine, at every look.
std::optional<QList<SocketRow>> listeningSocketsFromKernel(int port)
{
    const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0)
        return std::nullopt;
    const auto closeIt = qScopeGuard([fd] { ::close(fd); });
    QList<SocketRow> rows;
    for (const quint8 family : {quint8(AF_INET), quint8(AF_INET6)}) {
        struct {
            nlmsghdr header;
            inet_diag_req_v2 request;
        } message{};
        message.header.nlmsg_len = sizeof message;
        message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
        message.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
        message.request.sdiag_family = family;
        message.request.sdiag_protocol = IPPROTO_TCP;
        message.request.idiag_states = 1u << 10; // TCP_LISTEN
        sockaddr_nl kernel{};
        kernel.nl_family = AF_NETLINK;
        if (::sendto(fd, &message, sizeof message, 0, reinterpret_cast<const sockaddr *>(&kernel), sizeof kernel) < 0)
            return std::nullopt;
        for (bool done = false; !done;) {
            alignas(nlmsghdr) char buffer[16384];
            ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return std::nullopt;
            for (auto *h = reinterpret_cast<nlmsghdr *>(buffer); NLMSG_OK(h, n); h = NLMSG_NEXT(h, n)) {
                if (h->nlmsg_type == NLMSG_DONE) {
                    done = true;
                    break;
                }
                if (h->nlmsg_type != SOCK_DIAG_BY_FAMILY)
                    return std::nullopt; // an error answer
                const auto *d = static_cast<const inet_diag_msg *>(NLMSG_DATA(h));
                if (ntohs(d->id.idiag_sport) == port)
                    rows.append({d->idiag_uid, QByteArray::number(d->idiag_inode)});
            }
        }
    }
    return rows;
}
#endif

// The listening sockets on a port from the kernel's tables; nullopt when unreadable.
std::optional<QList<SocketRow>> listeningSockets(int port)
{
#ifdef Q_OS_LINUX
    if (auto rows = listeningSocketsFromKernel(port))
        return rows;
#endif
    QList<SocketRow> rows;
    for (const char *table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile f(QString::fromLatin1(table));
        if (!f.open(QIODevice::ReadOnly))
            return std::nullopt;
        f.readLine(); // header
        while (!f.atEnd()) {
            const QList<QByteArray> cols = f.readLine().simplified().split(' ');
            if (cols.size() < 10 || cols.at(3) != "0A") // LISTEN
                continue;
            const QByteArray &local = cols.at(1);
            bool ok = false;
            if (local.mid(local.indexOf(':') + 1).toInt(&ok, 16) != port || !ok)
                continue;
            rows.append({cols.at(7).toUInt(), cols.at(9)});
        }
    }
    return rows;
}

class UnixPorts final : public PortTable {
public:
    std::optional<QList<quint32>> listenerUsers(int port) const override
    {
        const auto rows = listeningSockets(port);
        if (!rows)
            return std::nullopt;
        QList<quint32> users;
        for (const SocketRow &r : *rows)
            users.append(r.uid);
        return users;
    }

    std::optional<bool> processListensOn(qint64 pid, int port) const override
    {
        const auto rows = listeningSockets(port);
        if (!rows || pid <= 0)
            return std::nullopt;
        if (rows->isEmpty())
            return false;
        QSet<QByteArray> wanted;
        for (const SocketRow &r : *rows)
            wanted.insert("socket:[" + r.inode + "]");
        QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
        if (!fds.exists())
            return false;
        const QStringList entries = fds.entryList(QDir::System | QDir::NoDotAndDotDot);
        if (entries.isEmpty() && ::access(QFile::encodeName(fds.path()).constData(), R_OK) != 0)
            return std::nullopt; // another user's process
        for (const QString &fd : entries) {
            char target[64];
            const ssize_t n = ::readlink(QFile::encodeName(fds.filePath(fd)).constData(), target, sizeof target);
            if (n > 0 && wanted.contains(QByteArray(target, int(n))))
                return true;
        }
        return false;
    }
};

class UnixUser final : public UserAccount {
public:
    quint32 id() const override { return quint32(::getuid()); }
    QString name() const override
    {
        const passwd *pw = ::getpwuid(::getuid());
        return pw && pw->pw_name ? QString::fromLocal8Bit(pw->pw_name) : QString();
    }
    QString home() const override { return QDir::homePath(); }
    QString documentsFolder() const override
    {
        const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        return docs.isEmpty() ? QDir::homePath() : docs;
    }
};

class UnixFiles final : public FileManager {
public:
    explicit UnixFiles(ProcessControl *processes) : m_processes(processes) {}
    bool openFolder(const QString &path) override
    {
#ifdef Q_OS_MACOS
        const QString opener = QStringLiteral("open");
#else
        const QString opener = QStringLiteral("xdg-open");
#endif
        return m_processes->startDetached({.program = opener, .arguments = {path}}).ok();
    }

private:
    ProcessControl *m_processes;
};

} // namespace

Platform &Platform::system()
{
    // Stateless, shared by every Services object of the process.
    static UnixProcesses processes;
    static UnixPorts ports;
    static UnixUser user;
    static UnixFiles files(&processes);
    static Platform platform{&processes, &ports, &user, &files};
    return platform;
}

QString Platform::buildOs()
{
#ifdef Q_OS_MACOS
    return QStringLiteral("macos");
#else
    return QStringLiteral("linux");
#endif
}

QString Platform::systemName()
{
#if defined(Q_OS_MACOS)
    return QStringLiteral("macos");
#elif defined(Q_OS_LINUX)
    return QStringLiteral("linux");
#else
    return QSysInfo::kernelType();
#endif
}

QString Platform::executableFileName(const QString &base) { return base; }

bool Platform::searchesPath() { return true; }

bool Platform::mountDriverInstalled()
{
#ifdef Q_OS_MACOS
    const QStringList libs = QDir(QStringLiteral("/usr/local/lib")).entryList(QDir::Files);
    for (const QString &lib : libs)
        if (lib.contains(QLatin1String("libosxfuse")) && lib.endsWith(QLatin1String(".dylib")))
            return true;
    return QFileInfo::exists(QStringLiteral("/Library/Application Support/fuse-t"));
#else
    return true;
#endif
}

} // namespace vantrel
