#pragma once

#include <QString>

namespace vantrel {

// Why a new name for a file or folder cannot be used, or an empty text when it can. A
// separator ("/", and "\" on a Windows daemon) would move the item elsewhere or nest
// folders, and "." or ".." name the folder itself or its parent.
QString refusedItemName(const QString &name, bool windowsDaemon);

} // namespace vantrel
