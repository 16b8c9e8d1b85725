#pragma once

#include <QString>

namespace vantrel {

// One active mount as mount/listmounts reports it.
struct MountPoint {
    QString fs;         // rclone's fs of the mounted remote ("Fs")
    QString mountPoint; // the drive letter or folder it is mounted on ("MountPoint")
    QString mountedOn;  // when rclone made it, as rclone reports it ("MountedOn")
    bool operator==(const MountPoint &) const = default;
};

} // namespace vantrel
