#pragma once

#include <QString>

#include <optional>

namespace vantrel {

// A compare root as rclone wants it in a listing or a copy: runs of "/" made one, no
// leading or trailing "/" ("/Documents//a/" -> "Documents/a", "/" -> "").
QString normalisedComparePath(const QString &path);

// `path` below `root`, both normalised first; the root is cut only as a whole leading
// part that ends at a "/" (or at the end). None when `path` does not lie under `root`.
//   ("docs/a", "docs") -> "a"    ("docs", "docs") -> ""    ("docsx/a", "docs") -> none
std::optional<QString> pathBelowRoot(const QString &path, const QString &root);

// Where a file of one side lands on the other: the folder under `otherRoot` that matches
// the file's folder under `ownRoot`, normalised. None when the file is not under its root.
//   ("Documents/a/x", "/Documents", "/Backup") -> "Backup/a"   ("a.txt", "", "/Backup") -> "Backup"
std::optional<QString> copyDestinationFolder(const QString &filePath, const QString &ownRoot,
                                             const QString &otherRoot);

} // namespace vantrel
