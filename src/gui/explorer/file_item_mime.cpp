#include "gui/explorer/file_item_mime.h"

#include <QMimeData>

namespace vantrel {

QMimeData *makeFileItemsMime(const FileItemList &) { return new QMimeData; }

FileItemList fileItemsFromMime(const QMimeData *) { return {}; }

} // namespace vantrel
