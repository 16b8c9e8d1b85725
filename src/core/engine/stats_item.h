#pragma once

#include "core/common/ordered_json.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace vantrel {

// One file in flight, an element of core/stats "transferring".
struct TransferringItem {
    std::optional<qint64> bytes;
    std::optional<qint64> eta;
    std::optional<QString> group;
    QString name;
    std::optional<qint64> percentage;
    qint64 size = 0;
    std::optional<double> speed;
    std::optional<double> speedAvg;
    bool isWaiting = false;

    // nullopt (and *error) when name or size is missing or a key has the wrong type.
    static std::optional<TransferringItem> fromJson(const QJsonObject &json, QString *error = nullptr);
    OrderedJson toJson() const;
    QString toString() const;
    bool operator==(const TransferringItem &) const = default;
};
size_t qHash(const TransferringItem &item, size_t seed = 0);

// rclone's core/stats answer for one job group. Every field is optional; the record with
// all fields absent is the failure value of the statistics call.
struct StatsItem {
    std::optional<qint64> bytes;
    std::optional<qint64> checks;
    std::optional<qint64> deletedDirs;
    std::optional<qint64> deletes;
    std::optional<double> elapsedTime;
    std::optional<qint64> errors;
    std::optional<qint64> eta;
    std::optional<bool> fatalError;
    std::optional<qint64> renames;
    std::optional<bool> retryError;
    std::optional<qint64> serverSideCopies;
    std::optional<qint64> serverSideCopyBytes;
    std::optional<qint64> serverSideMoveBytes;
    std::optional<qint64> serverSideMoves;
    std::optional<double> speed;
    std::optional<qint64> totalBytes;
    std::optional<qint64> totalChecks;
    std::optional<qint64> totalTransfers;
    std::optional<double> transferTime;
    std::optional<QList<TransferringItem>> transferring;
    std::optional<qint64> transfers;

    static std::optional<StatsItem> fromJson(const QJsonObject &json, QString *error = nullptr);
    OrderedJson toJson() const;
    QString toString() const;
    bool operator==(const StatsItem &) const = default;
};
size_t qHash(const StatsItem &item, size_t seed = 0);

} // namespace vantrel
