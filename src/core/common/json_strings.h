#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>
#include <QStringList>

namespace vantrel {

// Splits text that holds several JSON objects in a row (rclone's JSON log, with other
// lines between them) into the texts of its top-level objects, in order. Braces inside
// JSON strings do not count, and a stray "}" outside any object is ignored.
QStringList extractJsonStrings(const QString &text);

// The objects of such a text, read: one entry per non-blank object text, none for one
// that is no readable JSON object.
QList<std::optional<QJsonObject>> extractJsonObjects(const QString &text);

} // namespace vantrel
