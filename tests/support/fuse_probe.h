#pragma once

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <unistd.h>

namespace vantrel::test {

// Why this machine cannot mount through FUSE, or an empty text when it can: rclone needs
// the device and the fusermount helper (Debian's fuse3).
inline QString fuseUnavailableReason()
{
    QFile device(QStringLiteral("/dev/fuse"));
    if (!device.exists())
        return QStringLiteral("/dev/fuse does not exist (no FUSE in this kernel or container)");
    if (!device.open(QIODevice::ReadWrite))
        return QStringLiteral("/dev/fuse cannot be opened: ") + device.errorString();
    if (QStandardPaths::findExecutable(QStringLiteral("fusermount")).isEmpty()
        && QStandardPaths::findExecutable(QStringLiteral("fusermount3")).isEmpty())
        return QStringLiteral("no fusermount (the fuse3 package is not installed)");
    return {};
}

// The processes that keep a mounted folder busy, so that an unmount is refused ("Device
// or resource busy"): each one whose working or root folder, or an open file, lies in
// `point`. Empty when none does (any more); a file system call under way is not seen.
inline QString mountUsers(const QString &point)
{
    const auto target = [](const QString &link) {
        char buf[4096];
        const ssize_t n = ::readlink(QFile::encodeName(link).constData(), buf, sizeof buf);
        return n > 0 ? QFile::decodeName(QByteArray(buf, int(n))) : QString();
    };
    const auto inside = [&point](const QString &path) {
        return path == point || path.startsWith(point + QLatin1Char('/'));
    };
    QStringList users;
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (pid.toLongLong() <= 0)
            continue;
        const QString proc = QStringLiteral("/proc/") + pid;
        QFile comm(proc + QStringLiteral("/comm"));
        const QString name = comm.open(QIODevice::ReadOnly) ? QString::fromUtf8(comm.readAll().trimmed()) : QString();
        QStringList uses;
        for (const char *link : {"cwd", "root"})
            if (inside(target(proc + QLatin1Char('/') + QLatin1String(link))))
                uses << QLatin1String(link);
        const QString fds = proc + QStringLiteral("/fd");
        for (const QString &fd : QDir(fds).entryList(QDir::System | QDir::NoDotAndDotDot))
            if (const QString to = target(fds + QLatin1Char('/') + fd); inside(to))
                uses << QStringLiteral("fd %1 %2").arg(fd, to);
        if (!uses.isEmpty())
            users << QStringLiteral("%1 (%2): %3").arg(pid, name, uses.join(QStringLiteral(", ")));
    }
    return users.join(QStringLiteral("; "));
}

} // namespace vantrel::test
