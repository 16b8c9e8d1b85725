#pragma once

#include "core/common/ordered_json.h"

#include <QJsonObject>
#include <QMap>
#include <QString>

#include <optional>

namespace vantrel {

// rclone's core/du answer: the folder asked about and its figures ("Free", "Total"...).
struct DiskUsage {
    QString dir;
    QMap<QString, qint64> info;

    // nullopt (and *error) when dir or info is missing or info holds a non-number.
    static std::optional<DiskUsage> fromJson(const QJsonObject &json, QString *error = nullptr);
    OrderedJson toJson() const;
    QString toString() const;
    bool operator==(const DiskUsage &) const = default;
};
size_t qHash(const DiskUsage &usage, size_t seed = 0);

} // namespace vantrel
