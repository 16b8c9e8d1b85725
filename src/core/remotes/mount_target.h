#pragma once

#include <QCoroTask>
#include <QString>

namespace vantrel {

// Why a folder mount (macOS, Linux) may not be requested.
enum class MountTargetProblem {
    none,
    missingFolderName, // the folder to mount at has no name
    missingTarget,     // no folder to put it in
    fileSystemRoot,    // the mount would cover "/" itself
    notEmpty,          // an existing folder with entries: rclone would hide them
};

// The mount point of a folder mount: the target folder and the folder name joined and
// made absolute ("" and "gdrive" give "/gdrive"; "home/ann" and "gd" give "/home/ann/gd").
QString joinMountPoint(const QString &targetPath, const QString &folderName);

// Checks a folder mount before the request: a name and a target are given, the mount
// point is not the file system's root, and whatever stands there on the daemon's machine
// is missing (the dialog creates it) or an empty folder. Asks the daemon through its
// local root, so it holds for a daemon on another machine too.
QCoro::Task<MountTargetProblem> checkMountTarget(QString targetPath, QString folderName);

} // namespace vantrel
