/*
 * Turns a remote name and a path into the forms used elsewhere: one joined fs string, an fs and
 * path pair, or a folder refresh key, and back from a key to its parts. The conversions first ask
 * isLocalRootName whether the name is local, since local roots join with a slash and remotes with
 * a colon. That answer depends on the text and on SyncItemsInfo's localRoots, which drives and
 * mount points fill, so a name known only from that list counts as local only while it is
 * registered.
 */
#include "core/engine/rclone_paths.h"

#include "core/engine/connection_controller.h"
#include "core/platform/platform.h"

#include <QDir>
#include <QStandardPaths>

namespace vantrel {

namespace {
bool isWindowsDaemon()
{
    const auto *c = ConnectionController::tryInstance();
    return c && c->isWindows();
}

// Needs all three characters, so "C:/" and "C:/x" pass while a bare "C:" does not.
bool startsWithDriveRoot(const QString &s)
{
    return s.size() >= 3 && s.at(0).isLetter() && s.at(1) == QLatin1Char(':') && s.at(2) == QLatin1Char('/');
}

QString withoutLeadingSlashes(const QString &path)
{
    qsizetype i = 0;
    while (i < path.size() && path.at(i) == QLatin1Char('/'))
        ++i;
    return path.mid(i);
}

// A local root and a path inside it as one plain path that always keeps its root.
QString joinLocal(const QString &root, const QString &path)
{
    const QString rest = withoutLeadingSlashes(path);
    if (rest.isEmpty())
        return root;
    if (root.endsWith(QLatin1Char('/')))
        return root + rest;
    return root + QLatin1Char('/') + rest;
}
} // namespace

// Matches a bare root only: "/" and "C:/" pass, "/home" and "C:/x" do not. An absent name is not
// local.
bool isLocalFs(const std::optional<QString> &name)
{
    if (!name)
        return false;
    if (*name == QLatin1String("/"))
        return true;
    return name->size() == 3 && name->at(1) == QLatin1Char(':') && name->at(2) == QLatin1Char('/');
}

// Wider than isLocalFs: anything below a root counts too. The registered roots are asked last, and
// without a SyncItemsInfo instance the text alone decides.
bool isLocalRootName(const QString &name)
{
    if (name.isEmpty())
        return false;
    if (isLocalFs(name) || name.startsWith(QLatin1Char('/')) || startsWithDriveRoot(name))
        return true;
    const auto *info = SyncItemsInfo::tryInstance();
    return info && info->localRoots.contains(name);
}

// The bool is true for a local result. "rem" with "/a/b" gives "rem:a/b", and "D:/" with "/a"
// gives "D:/a"; an empty local path gives the root unchanged.
QPair<QString, bool> makeFsString(const QString &remoteName, const QString &path)
{
    if (isLocalRootName(remoteName))
        return {joinLocal(remoteName, path), true};
    const QString name = remoteName.endsWith(QLatin1Char(':')) ? remoteName : remoteName + QLatin1Char(':');
    return {name + withoutLeadingSlashes(path), false};
}

QPair<QString, QString> getFsPath(const QString &remote, const QString &path)
{
    const bool local = isLocalRootName(remote);
    QString fs = remote;
    QString rest = path;
    // With a Windows daemon a drive inside the path replaces the given root: "/" with "C:/a/b"
    // becomes "C:/" and "a/b".
    if (local && isWindowsDaemon() && rest.size() >= 3 && rest.at(1) == QLatin1Char(':') && rest.at(2) == QLatin1Char('/')) {
        fs = rest.left(3);
        rest = rest.mid(3);
    }
    if (!local && !fs.endsWith(QLatin1Char(':')))
        fs += QLatin1Char(':');
    if (rest.startsWith(QLatin1Char('/')))
        rest.remove(0, 1);
    return {fs, rest};
}

// Trailing slashes are dropped first, so "a/b/" gives "a" rather than "a/b". A top-level entry
// ("a", "/a") and the root itself give an empty string.
QString getParentPath(const QString &path)
{
    QString p = path;
    while (p.size() > 1 && p.endsWith(QLatin1Char('/')))
        p.chop(1);
    const qsizetype slash = p.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return {}; // "." in POSIX terms
    QString parent = p.left(slash);
    while (parent.size() > 1 && parent.endsWith(QLatin1Char('/')))
        parent.chop(1);
    if (parent.isEmpty() || parent == QLatin1String("/"))
        return {};
    return parent;
}

QString addLeadingSlash(const QString &path)
{
    return path.startsWith(QLatin1Char('/')) ? path : QLatin1Char('/') + path;
}

QString deleteColonInString(const QString &text)
{
    return text.endsWith(QLatin1Char(':')) ? text.left(text.size() - 1) : text;
}

// Compares path with what follows the first colon of fs, or with the whole fs if it has none:
// "rem:a/b" and "a/b/c.txt" give "c.txt". A path that does not start with it comes back unchanged.
QString removePrefix(const QString &fs, const QString &path)
{
    const qsizetype colon = fs.indexOf(QLatin1Char(':'));
    const QString prefix = colon < 0 ? fs : fs.mid(colon + 1);
    if (!path.startsWith(prefix))
        return path;
    QString rest = path.mid(prefix.size());
    if (rest.startsWith(QLatin1Char('/')))
        rest.remove(0, 1);
    return rest;
}

namespace {
QString withoutEdgeSlashes(const QString &path)
{
    QString p = withoutLeadingSlashes(path);
    while (p.endsWith(QLatin1Char('/')))
        p.chop(1);
    return p;
}
} // namespace

// Different spellings of one folder must end in the same key. "rem" and "rem:" with "/a/b/" both
// give "rem:a/b"; "C:/" with "x/y/" gives "C:/:x/y", and "/" with "home" gives "/:home".
QString folderRefreshKey(const QString &remote, const QString &path)
{
    if (!isLocalRootName(remote))
        return deleteColonInString(remote) + QLatin1Char(':') + withoutEdgeSlashes(path);
    // One plain local path, then split at the file-system root it starts with.
    QString full = makeFsString(remote, path).first;
    full.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Done for a Windows daemon only, because elsewhere "/C:/x" is an ordinary absolute path.
    if (isWindowsDaemon() && full.startsWith(QLatin1Char('/')) && startsWithDriveRoot(full.mid(1)))
        full.remove(0, 1); // "/" followed by a Windows path ("/C:/x")
    if (full.size() == 2 && full.at(0).isLetter() && full.at(1) == QLatin1Char(':'))
        full += QLatin1Char('/'); // a bare drive ("X:", a mount point)
    if (startsWithDriveRoot(full))
        return full.left(3) + QLatin1Char(':') + withoutEdgeSlashes(full.mid(3));
    return QStringLiteral("/:") + withoutEdgeSlashes(full);
}

std::optional<FolderRefreshKey> parseFolderRefreshKey(const QString &key)
{
    // Must come before the search for the first colon, which would split "C:/:x/y" after the "C".
    // Here it gives "C:/" and "x/y".
    if (key.size() >= 4 && startsWithDriveRoot(key) && key.at(3) == QLatin1Char(':'))
        return FolderRefreshKey{key.left(3), withoutEdgeSlashes(key.mid(4))};
    const qsizetype colon = key.indexOf(QLatin1Char(':'));
    // A key without a colon, or with nothing before it, has no remote part and is refused.
    if (colon <= 0)
        return std::nullopt;
    return FolderRefreshKey{key.left(colon), withoutEdgeSlashes(key.mid(colon + 1))};
}

QString getDefaultLogFolderPath()
{
    return QDir::toNativeSeparators(Platform::system().user->documentsFolder());
}

// A bad index changes nothing and returns the error text. The last local position is updated only
// for a name listed in localRoots.
QString SyncItemsInfo::setSyncInfo(int index, const QString &remoteName, const QString &path)
{
    if (index < 0 || index >= kPanels)
        return QStringLiteral("Index out of range");
    syncInfos[size_t(index)] = SyncInfo{remoteName, path};
    if (localRoots.contains(remoteName)) {
        lastLocalSyncInfo.remoteName = remoteName;
        lastLocalSyncInfo.path = path;
    }
    return {};
}

SyncInfo SyncItemsInfo::syncInfoAt(int index) const
{
    if (index < 0 || index >= kPanels)
        return {};
    return syncInfos[size_t(index)];
}

// Windows drives replace the whole list, "C:" being stored as "C:/" and duplicates skipped;
// otherwise the list is kept and "/" is added once.
void SyncItemsInfo::addLocalRoots(bool windows, const QList<WindowsDrive> &drives)
{
    if (windows) {
        localRoots.clear();
        for (const WindowsDrive &d : drives) {
            const QString root = d.driveLetter + QLatin1Char('/');
            if (!localRoots.contains(root))
                localRoots << root;
        }
        return;
    }
    if (!localRoots.contains(QStringLiteral("/")))
        localRoots << QStringLiteral("/");
}

namespace {

QString mountRoot(const QString &mountPoint)
{
    return mountPoint.endsWith(QLatin1Char('/')) ? mountPoint : mountPoint + QLatin1Char('/');
}

} // namespace

// m_mountRoots records only roots that this call added, so unmounting does not take away a root
// that was already listed.
void SyncItemsInfo::addMountPoint(const QString &mountPoint)
{
    const QString root = mountRoot(mountPoint);
    if (!root.isEmpty() && !localRoots.contains(root)) {
        localRoots << root;
        m_mountRoots << root;
    }
}

void SyncItemsInfo::removeMountPoint(const QString &mountPoint)
{
    const QString root = mountRoot(mountPoint);
    if (m_mountRoots.removeAll(root) > 0)
        localRoots.removeAll(root);
}

void SyncItemsInfo::removeMountPoints()
{
    for (const QString &root : std::as_const(m_mountRoots))
        localRoots.removeAll(root);
    m_mountRoots.clear();
}

} // namespace vantrel
