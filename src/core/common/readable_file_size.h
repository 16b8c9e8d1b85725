#pragma once

#include <QString>

namespace vantrel {

// A byte count in 1024-based units: "0 B", "1023 B", "2 KB", "1.5 MB", "5 TB".
// Whole numbers up to KB, at most one decimal from MB on. Values below 1 byte use B and
// values beyond the terabyte range stay in TB. A negative count is written as the plain
// number (-1 gives "-1").
QString readableFileSize(double bytes);
QString readableFileSize(qint64 bytes);
inline QString readableFileSize(int bytes) { return readableFileSize(qint64(bytes)); }

} // namespace vantrel
