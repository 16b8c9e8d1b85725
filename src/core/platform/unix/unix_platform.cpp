// Linux (and other unix) facts: /proc for processes and sockets, the password database
// for the user, xdg-open for folders.
#include "core/platform/platform.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>

#include <csignal>
#include <pwd.h>
#include <sys/types.h>
#include <unistd.h>

namespace vantrel {

namespace {

class UnixProcesses final : public ProcessControl {
public:
    DetachedStart startDetached(const DetachedProgram &p) override
    {
        QProcess process;
        return startPrepared(process, p);
    }

    bool alive(qint64 pid) const override
    {
        if (pid <= 0)
            return false;
#ifdef Q_OS_LINUX
        // kill(pid, 0) succeeds for a zombie: read the state instead.
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            return false;
        const QByteArray text = stat.readAll();
        const qsizetype close = text.lastIndexOf(')');
        if (close < 0 || close + 2 >= text.size())
            return false;
        const char state = text.at(close + 2);
        return state != 'Z' && state != 'X';
#else
        return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
#endif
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

// The listening sockets on a port from the kernel's tables; nullopt when unreadable.
std::optional<QList<SocketRow>> listeningSockets(int port)
{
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

QString Platform::executableFileName(const QString &base) { return base; }

bool Platform::searchesPath() { return true; }

} // namespace vantrel
