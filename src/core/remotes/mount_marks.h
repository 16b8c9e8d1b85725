#pragma once

#include "core/engine/mount_point.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace vantrel {

// What this process knows of rclone's mounts beyond rclone's own list: what a mount was
// made from (rclone names an alias's target, not the alias), and which mounts were made
// before their remote's settings changed: rclone goes on serving those with the settings
// it opened the remote with, until they are mounted again. A mount is known by its point
// and the time rclone made it, so a later mount at the same point is another one. One set
// per window process (a Services member).
struct MountMarks {
    struct Made {
        QString mountedOn;
        QString fs; // as it was asked for ("ali:sub")
    };
    struct Stale {
        QString mountedOn;
        QString remote; // the remote whose change the mount does not follow
    };
    QHash<QString, Made> madeFrom;  // by mount point
    QHash<QString, Stale> stale;    // by mount point

    static MountMarks &current();
};

// The configured remote an fs text names ("gdrive" for "gdrive:Photos"); empty for a
// local path and an fs made on the fly (":local:/x").
QString remoteOfFs(const QString &fs);

// The remotes a listed mount stands on: the one its fs names and, for a mount made here,
// the one it was made from.
QStringList remotesOfMount(const MountPoint &mount);

// After rclone made a mount from `fs`: what it was made from is kept with rclone's time of it.
QCoro::Task<void> noteMountMade(QString mountPoint, QString fs);

// The mounts rclone holds now that stand on the remote; none when rclone cannot list them.
QCoro::Task<QList<MountPoint>> mountsUsing(QString remoteName);

// Once the remote's settings changed in rclone's configuration: every mount that stands on
// it now was made before the change.
QCoro::Task<void> markMountsMadeBefore(QString remoteName);

// The remote whose change the mount was made before; none when it follows its settings.
std::optional<QString> oldSettingsOf(const MountPoint &mount);

} // namespace vantrel
