#include "support/process_probe.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QTest>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTcpServer>
#include <QThread>
#include <QUrl>

#include <csignal>
#include <cstddef>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace vantrel::test {

int postJson(const QString &url, const QByteArray &authorization, const QByteArray &body, QByteArray *answer,
             int timeoutMs)
{
    QNetworkAccessManager nam;
    QNetworkRequest req{QUrl(url)};
    req.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    if (!authorization.isEmpty())
        req.setRawHeader("Authorization", authorization);
    if (timeoutMs > 0)
        req.setTransferTimeout(timeoutMs);
    QNetworkReply *reply = nam.post(req, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    if (answer)
        *answer = reply->readAll();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    reply->deleteLater();
    return status;
}

int versionStatus(int port, const QString &user, const QString &password, QByteArray *answer)
{
    const QByteArray authorization =
        user.isNull() ? QByteArray() : "Basic " + (user + QLatin1Char(':') + password).toUtf8().toBase64();
    return postJson(QStringLiteral("http://127.0.0.1:%1/core/version").arg(port), authorization, "{}", answer, 5000);
}

namespace {

// Port blocks for the code under test are taken below the kernel's range for the local
// ports of outgoing connections (and above it when that leaves too few): a port from that
// range can be taken at any moment by one of the suite's many client connections, and a
// daemon then cannot bind it. Each block is held by this process through an abstract
// socket named after it, so the test processes running at once (of this suite or of
// another clone's) never hand out the same block; the kernel releases it when the
// process ends, and nothing is left in the file system.
constexpr int kBlockSize = 16;
constexpr int kLowestPort = 20000;
constexpr int kHeldBlocks = 4; // a test uses one block at a time: older ones go back

std::pair<int, int> ephemeralRange()
{
    QFile f(QStringLiteral("/proc/sys/net/ipv4/ip_local_port_range"));
    if (f.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> parts = f.readAll().simplified().split(' ');
        if (parts.size() == 2 && parts[0].toInt() > 0 && parts[1].toInt() >= parts[0].toInt())
            return {parts[0].toInt(), parts[1].toInt()};
    }
    return {32768, 60999};
}

// The first ports of the blocks outside the ephemeral range.
QList<int> blockStarts()
{
    const auto [low, high] = ephemeralRange();
    QList<int> starts;
    for (int p = kLowestPort; p + kBlockSize <= 65536; p += kBlockSize)
        if (p + kBlockSize <= low || p > high)
            starts << p;
    return starts;
}

// The block's lock: an abstract unix socket bound under its name, -1 when another
// process holds it.
int lockBlock(int first)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const QByteArray name = "vantrel-test-ports-" + QByteArray::number(first);
    std::memcpy(addr.sun_path + 1, name.constData(), size_t(name.size())); // sun_path[0] == 0: abstract
    const auto length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&addr), length) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Bound without SO_REUSEADDR, as a strict program binds: a port that an earlier test's
// daemon served still has its closed connections waiting out TIME_WAIT, and such a
// program cannot take it for a minute.
bool portsFree(int first, int count)
{
    for (int port = first; port < first + count; ++port) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return false;
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(quint16(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool bound = ::bind(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) == 0;
        ::close(fd);
        if (!bound)
            return false;
    }
    return true;
}

} // namespace

int freePortBlock(int count)
{
    if (count < 1 || count > kBlockSize)
        qFatal("freePortBlock(%d): a block holds 1 to %d ports", count, kBlockSize);
    static QList<int> held; // lock descriptors, oldest first
    static unsigned calls = 0;
    const QList<int> starts = blockStarts();
    if (starts.isEmpty())
        qFatal("freePortBlock: no ports from %d up outside the ephemeral range", kLowestPort);
    // Processes start apart from each other, so that a few tries find a block.
    const qsizetype offset = qsizetype((quint64(::getpid()) * 2654435761u + calls++ * 7u) % quint64(starts.size()));
    int busy = 0;
    for (qsizetype i = 0; i < starts.size(); ++i) {
        const int first = starts[(offset + i) % starts.size()];
        const int lock = lockBlock(first);
        if (lock < 0)
            continue;
        if (!portsFree(first, kBlockSize)) {
            ::close(lock);
            ++busy;
            continue;
        }
        held << lock;
        while (held.size() > kHeldBlocks)
            ::close(held.takeFirst());
        return first;
    }
    qFatal("freePortBlock(%d): each of the %lld blocks of %d ports from %d up is held by another test process "
           "or has a port in use (%d)",
           count, qlonglong(starts.size()), kBlockSize, kLowestPort, busy);
    return 0;
}

QList<qint64> childrenOf(qint64 parent, const QString &program)
{
    QList<qint64> out;
    const QByteArray wanted = QByteArray::number(parent);
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        if (!isPid)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray t = stat.readAll();
        const QList<QByteArray> fields = t.mid(t.lastIndexOf(')') + 2).split(' ');
        if (fields.size() < 2 || fields[1] != wanted)
            continue;
        if (QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).canonicalFilePath() == program)
            out << pid;
    }
    return out;
}

namespace {

// The fields of the process's stat line after its name (the state first); empty when
// there is no such process.
QList<QByteArray> statFields(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return {};
    const QByteArray t = stat.readAll();
    return t.mid(t.lastIndexOf(')') + 2).split(' ');
}

// The start time (clock ticks since boot) of the running process at `pid`; empty when
// none runs there.
QByteArray runningSince(qint64 pid)
{
    const QList<QByteArray> fields = statFields(pid);
    // A zombie has ended, and so has a process caught while it is reaped ("X").
    if (fields.size() < 20 || fields[0].isEmpty() || fields[0] == "Z" || fields[0] == "X")
        return {};
    return fields[19];
}

} // namespace

bool pidRunning(qint64 pid)
{
    return !runningSince(pid).isEmpty();
}

namespace {

// Whether every thread of the process is stopped ("T" in its stat).
bool allThreadsStopped(qint64 pid)
{
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    const QStringList ids = tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &id : ids) {
        QFile stat(tasks.filePath(id) + QStringLiteral("/stat"));
        if (!stat.open(QIODevice::ReadOnly))
            return false;
        const QByteArray t = stat.readAll();
        const QByteArray state = t.mid(t.lastIndexOf(')') + 2, 1);
        if (state != "T" && state != "t")
            return false;
    }
    return !ids.isEmpty();
}

} // namespace

StoppedProcess::StoppedProcess(qint64 pid) : m_pid(pid)
{
    if (pid <= 0 || ::kill(pid_t(pid), SIGSTOP) != 0)
        return;
    m_stopped = QTest::qWaitFor([pid] { return allThreadsStopped(pid); }, 5000);
}

StoppedProcess::~StoppedProcess()
{
    if (m_pid > 0)
        ::kill(pid_t(m_pid), SIGCONT);
}

QList<qint64> processesOfHome(const QString &program, const QString &home)
{
    QList<qint64> out;
    const QByteArray mark = "HOME=" + QFile::encodeName(home);
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        if (!isPid || !pidRunning(pid)
            || QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).canonicalFilePath() != program)
            continue;
        QFile environ(QStringLiteral("/proc/%1/environ").arg(pid));
        if (environ.open(QIODevice::ReadOnly) && environ.readAll().split('\0').contains(mark))
            out << pid;
    }
    return out;
}

QByteArray commandLine(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/cmdline").arg(pid));
    return f.open(QIODevice::ReadOnly) ? f.readAll().replace('\0', ' ') : QByteArray();
}

GuardedPids &GuardedPids::operator<<(qint64 pid)
{
    if (pid > 0)
        m_started.append({pid, runningSince(pid)});
    return *this;
}

GuardedPids &GuardedPids::operator<<(const QList<qint64> &pids)
{
    for (qint64 pid : pids)
        *this << pid;
    return *this;
}

void GuardedPids::endThoseStillRunning() const
{
    for (const auto &[pid, started] : m_started)
        if (!started.isEmpty() && runningSince(pid) == started)
            ::kill(pid_t(pid), SIGTERM);
}

DaemonGuard::~DaemonGuard()
{
    pids.endThoseStillRunning();
}

} // namespace vantrel::test
