#pragma once

#include <QString>

namespace vantrel {

// The direction chosen for one file in the folder compare.
enum class FileOperationType { none, copyToLeft, copyToRight };

inline QString toString(FileOperationType t)
{
    switch (t) {
    case FileOperationType::none: return QStringLiteral("FileOperationType.none");
    case FileOperationType::copyToLeft: return QStringLiteral("FileOperationType.copyToLeft");
    case FileOperationType::copyToRight: return QStringLiteral("FileOperationType.copyToRight");
    }
    return {};
}

} // namespace vantrel
