#pragma once

#include "core/engine/file_item.h"

class QMimeData;

namespace vantrel {

// In-app drags carry the dragged items themselves (this process's identities) under our
// own type; drops from the desktop come as local file URLs.
QMimeData *makeFileItemsMime(const FileItemList &items);
// The in-app items of a drag from this process; empty for any other drag.
FileItemList fileItemsFromMime(const QMimeData *mime);

// The local files and folders of a drop from the desktop (text/uri-list), each with its
// own root ("/" or a drive root such as "C:/") and its own folder as Parent, so that files
// picked from several folders keep their places. Empty when the drop holds no local file.
FileItemList desktopItemsFromMime(const QMimeData *mime);
// The same for local paths ("/home/u/a.txt", "C:\\x\\a.txt").
FileItemList desktopItemsFromPaths(const QStringList &paths);

} // namespace vantrel
