#pragma once

#include <QString>

namespace vantrel {

// Outcome of one operation-log entry: the rc call answered 200, answered another
// status, or failed before an answer could be read.
enum class OperationStatus { success, failed, exception };

inline QString operationStatusText(OperationStatus status)
{
    switch (status) {
    case OperationStatus::success:
        return QStringLiteral("OperationStatus.success");
    case OperationStatus::failed:
        return QStringLiteral("OperationStatus.failed");
    case OperationStatus::exception:
        return QStringLiteral("OperationStatus.exception");
    }
    return {};
}

} // namespace vantrel
