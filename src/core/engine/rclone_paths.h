#pragma once

#include "core/common/service_slot.h"
#include "core/platform/windows_drive.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>

namespace vantrel {

// A location is a remote (or local root) name and a path inside it. rclone wants one
// text per location: "remote:path" for a remote (never with a leading "/" in the path:
// on local-type and sftp remotes "x:/a" is another folder than "x:a", and bucket remotes
// refuse or misplace it), and a plain local path for a local root.

// The name has the form of a whole local file system: "/" or a drive root ("C:/").
bool isLocalFs(const std::optional<QString> &name);

// The name stands for a place on the daemon's own disks: the form above, one of the
// local roots (mount points included), or any text that starts with "/" or a drive root.
bool isLocalRootName(const QString &name);

// The fs text of a location and whether it is local.
//   (gdrive, /backup/2024) -> gdrive:backup/2024      (/, home/ann) -> /home/ann
//   (C:/, Users/ann)       -> C:/Users/ann            (D:/, "")     -> D:/
//   (/home/u/mnt/, a)      -> /home/u/mnt/a
QPair<QString, bool> makeFsString(const QString &remoteName, const QString &path);

// The fs and the path relative to it, for the calls that take the two apart. On a
// Windows daemon a full path ("D:/x") on a local root replaces that root.
QPair<QString, QString> getFsPath(const QString &remote, const QString &path);

QString getParentPath(const QString &path);     // POSIX parent; "" for top level and ""
QString addLeadingSlash(const QString &path);   // "" -> "/"
QString deleteColonInString(const QString &text); // drops one trailing ":"
// The path relative to the location's folder when it lies below it, else unchanged.
QString removePrefix(const QString &fs, const QString &path);
// The key under which a folder is listed again after a job changed it: its remote or
// local root, ":" and the path within that root, without leading or trailing "/":
//   (gdrive, /docs/) -> gdrive:docs      (/, /home/ann) -> /:home/ann
//   (C:/, Users/ann) -> C:/:Users/ann    (/, C:/Users/ann) on Windows -> C:/:Users/ann
// A local location under a mount point or another local root name is keyed by the
// file-system root it lies on, so that every pane of that root recognises it.
QString folderRefreshKey(const QString &remote, const QString &path);
// The key read back; nullopt for a text that is no key.
struct FolderRefreshKey {
    QString root; // "gdrive", "/", "C:/"
    QString path;
};
std::optional<FolderRefreshKey> parseFolderRefreshKey(const QString &key);
// Where the embedded rclone's log file goes unless the user chose a folder.
QString getDefaultLogFolderPath();

// One explorer panel's location.
struct SyncInfo {
    QString remoteName; // remote or local root; empty when the panel shows nothing
    QString path;       // as the folder item carries it: no leading "/", empty for the root
    bool operator==(const SyncInfo &) const = default;
};

// Where each explorer panel stands and which names are local roots. One per process;
// a change of connection leaves it as it is until the explorer writes it again.
class SyncItemsInfo {
public:
    static constexpr int kPanels = 3;

    static SyncItemsInfo &instance() { return ServiceSlot<SyncItemsInfo>::get(); }
    static SyncItemsInfo *tryInstance() { return ServiceSlot<SyncItemsInfo>::tryGet(); }

    int viewCount = 2;                      // panels shown, written by the main page
    std::array<SyncInfo, kPanels> syncInfos;
    QStringList localRoots;                 // "/", "C:/", mount points with "/" appended
    SyncInfo lastLocalSyncInfo;             // the last panel location on a local root

    // Records a panel's location (and the last local one when it lies on a local root).
    // Answers "Index out of range" and changes nothing for an index outside 0..2.
    QString setSyncInfo(int index, const QString &remoteName, const QString &path);
    // A panel's location; an empty one for an index beyond the slots.
    SyncInfo syncInfoAt(int index) const;

    // The local roots of a local tab: on a Windows daemon the list becomes one root per
    // drive ("C:/"), elsewhere "/" is added.
    void addLocalRoots(bool windows, const QList<WindowsDrive> &drives);
    // A mount point made by the mount dialog ("X:" or "/home/u/mnt") becomes a local root.
    void addMountPoint(const QString &mountPoint);
    // Unmounted: a mount point added above is no local root any more.
    void removeMountPoint(const QString &mountPoint);
    // Every mount is gone: so are the local roots of the mount points added above.
    void removeMountPoints();

private:
    QStringList m_mountRoots; // the entries of localRoots that addMountPoint added
};

} // namespace vantrel
