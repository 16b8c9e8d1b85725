#pragma once

#include <QString>
#include <QStringList>

namespace vantrel {

// Splits text that holds several JSON objects in a row (rclone's JSON log, with other
// lines between them) into the texts of its top-level objects, in order. Braces inside
// JSON strings do not count, and a stray "}" outside any object is ignored.
QStringList extractJsonStrings(const QString &text);

} // namespace vantrel
