#pragma once

#include "core/common/ordered_json.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace vantrel {

// rclone's answer to job/status. Immutable; fields in rclone's order and names.
class JobStatus {
public:
    struct Fields {
        int id = 0;
        std::optional<QString> startTime;
        std::optional<QString> endTime;
        std::optional<bool> finished;
        std::optional<bool> success;
        std::optional<QString> error;
        std::optional<QString> group;
        std::optional<QJsonObject> output;
    };

    JobStatus() = default;
    explicit JobStatus(Fields fields) : m(std::move(fields)) {}

    int id() const { return m.id; }
    const std::optional<QString> &startTime() const { return m.startTime; }
    const std::optional<QString> &endTime() const { return m.endTime; }
    const std::optional<bool> &finished() const { return m.finished; }
    const std::optional<bool> &success() const { return m.success; }
    const std::optional<QString> &error() const { return m.error; }
    const std::optional<QString> &group() const { return m.group; }
    const std::optional<QJsonObject> &output() const { return m.output; }

    // "id" is required and may be any JSON number (truncated toward zero); the other
    // keys are optional, null counting as absent. A missing or non-numeric id, or a
    // value of another JSON type, fails the read (std::nullopt, the reason in *error).
    static std::optional<JobStatus> fromJson(const QJsonObject &json, QString *error = nullptr);

    // The keys in field order; absent values are written as null.
    OrderedJson toJson() const;

    // "JobStatus(id: 7, startTime: null, ...)"
    QString toString() const;

    friend bool operator==(const JobStatus &a, const JobStatus &b);
    friend bool operator!=(const JobStatus &a, const JobStatus &b) { return !(a == b); }

private:
    Fields m;
};

size_t qHash(const JobStatus &status, size_t seed = 0);

} // namespace vantrel
