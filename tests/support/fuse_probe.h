#pragma once

#include <QFile>
#include <QStandardPaths>
#include <QString>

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

} // namespace vantrel::test
