#pragma once

#include <QString>

#include <variant>

namespace vantrel {

// The answer of a job-store operation: the value, or the SQL failure that stopped it.
template <typename T>
struct DbResult {
    T value{};
    QString error; // empty on success

    bool ok() const { return error.isEmpty(); }
    static DbResult failure(QString text)
    {
        DbResult r;
        r.error = text.isEmpty() ? QStringLiteral("unknown database error") : std::move(text);
        return r;
    }
};

using DbStatus = DbResult<std::monostate>;

} // namespace vantrel
