/*
 * Links rclone's listed mounts to configured remotes and remembers, per mount point, what a mount
 * was made from and whether its remote changed since. noteMountMade fills madeFrom after a mount,
 * remotesOfMount reads it, and markMountsMadeBefore uses that through mountsUsing to fill stale,
 * which oldSettingsOf answers from. An entry counts only while its mountedOn equals that of the
 * listed mount, so one left from an earlier mount at the same point is ignored.
 */
#include "core/remotes/mount_marks.h"

#include "core/common/app_log.h"
#include "core/common/service_slot.h"
#include "core/engine/api.h"
#include "core/engine/rclone_paths.h"

namespace vantrel {

MountMarks &MountMarks::current() { return ServiceSlot<MountMarks>::current(); }

QString remoteOfFs(const QString &fs)
{
    const qsizetype colon = fs.indexOf(QLatin1Char(':'));
    if (colon <= 0 || fs.startsWith(QLatin1Char('/')))
        return {};
    // "C:/x" and "C:\x" are drives of a Windows daemon, not remotes.
    if (colon == 1 && (fs.size() == 2 || fs.at(2) == QLatin1Char('/') || fs.at(2) == QLatin1Char('\\')))
        return {};
    // A slash before the colon makes the colon part of a relative path: "docs/a:b" gives an empty
    // name, "gdrive:Photos" gives "gdrive".
    const QString name = fs.left(colon);
    return name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) ? QString() : name;
}

QStringList remotesOfMount(const MountPoint &mount)
{
    QStringList out;
    const QString named = remoteOfFs(mount.fs);
    if (!named.isEmpty())
        out << named;
    // With fs "gdrive:Photos" and a mount made here from "ali:sub", the result is "gdrive" and
    // "ali", so a change to either remote finds this mount.
    const auto made = MountMarks::current().madeFrom.constFind(mount.mountPoint);
    if (made != MountMarks::current().madeFrom.cend() && made->mountedOn == mount.mountedOn) {
        const QString from = remoteOfFs(made->fs);
        if (!from.isEmpty() && !out.contains(from))
            out << from;
    }
    return out;
}

QCoro::Task<void> noteMountMade(QString mountPoint, QString fs)
{
    // The mount time comes from rclone's own list, so the list is read again after mounting; if
    // the point is not in it, nothing is noted.
    const QList<MountPoint> mounts = co_await API::fetchMountList();
    for (const MountPoint &m : mounts)
        if (m.mountPoint == mountPoint)
            MountMarks::current().madeFrom.insert(mountPoint, MountMarks::Made{m.mountedOn, fs});
}

QCoro::Task<QList<MountPoint>> mountsUsing(QString remoteName)
{
    const QString remote = deleteColonInString(remoteName);
    const QList<MountPoint> mounts = co_await API::fetchMountList();
    QList<MountPoint> out;
    for (const MountPoint &m : mounts)
        if (remotesOfMount(m).contains(remote))
            out << m;
    co_return out;
}

QCoro::Task<void> markMountsMadeBefore(QString remoteName)
{
    const QString remote = deleteColonInString(remoteName);
    const QList<MountPoint> before = co_await mountsUsing(remote);
    for (const MountPoint &m : before) {
        appLogInfo(QStringLiteral("The mount %1 was made before \"%2\" changed: it keeps the old settings until "
                                  "it is mounted again")
                       .arg(m.mountPoint, remote));
        // There is one entry per mount point: a later change of another remote under the same
        // mount replaces the name kept here.
        MountMarks::current().stale.insert(m.mountPoint, MountMarks::Stale{m.mountedOn, remote});
    }
}

std::optional<QString> oldSettingsOf(const MountPoint &mount)
{
    const auto it = MountMarks::current().stale.constFind(mount.mountPoint);
    if (it == MountMarks::current().stale.cend() || it->mountedOn != mount.mountedOn)
        return std::nullopt;
    return it->remote;
}

} // namespace vantrel
