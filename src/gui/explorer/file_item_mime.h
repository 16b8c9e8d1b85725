#pragma once

#include "core/engine/file_item.h"

class QMimeData;

namespace vantrel {

// In-app drags carry the dragged items themselves (this process's identities) under our
// own type; drops from the desktop come as local file URLs.
QMimeData *makeFileItemsMime(const FileItemList &items);
// The in-app items of a drag from this process; empty for any other drag.
FileItemList fileItemsFromMime(const QMimeData *mime);

} // namespace vantrel
