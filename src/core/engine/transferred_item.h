#pragma once

#include "core/common/ordered_json.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace vantrel {

// One completed transfer, an element of core/transferred "transferred".
struct TransferredItem {
    std::optional<QString> error;
    std::optional<QString> name;
    std::optional<qint64> size;
    std::optional<qint64> bytes;
    std::optional<bool> checked;
    std::optional<QString> started_at;
    std::optional<QString> completed_at;
    std::optional<QString> group;

    static std::optional<TransferredItem> fromJson(const QJsonObject &json, QString *error = nullptr);
    OrderedJson toJson() const;
    QString toString() const;
    bool operator==(const TransferredItem &) const = default;

    // completed_at - started_at as "HH:MM:SS" (hours not limited, each figure truncated).
    // Empty when either time is absent or cannot be read.
    QString getTransferTime() const;
};
size_t qHash(const TransferredItem &item, size_t seed = 0);

// Microseconds since the epoch of an RFC 3339 time as rclone writes it (fractional
// seconds up to nanoseconds, "Z" or an offset). nullopt when it cannot be read.
std::optional<qint64> parseRfc3339Micros(const QString &text);

} // namespace vantrel
