/*
 * Formats a byte count by dividing by 1024 until the figure fits a unit, then rounding it by that
 * unit's rule.
 */
#include "core/common/readable_file_size.h"

#include <QLocale>

#include <cmath>

namespace vantrel {

QString readableFileSize(double v)
{
    if (std::isnan(v))
        return QStringLiteral("0 B");
    if (v < 0)
        return QString::number(v, 'g', QLocale::FloatingPointShortest);
    if (v == 0)
        return QStringLiteral("0 B");
    static const char *const units[] = {"B", "KB", "MB", "GB", "TB"};
    constexpr int lastUnit = int(std::size(units)) - 1;
    // The largest unit not above the value, kept within the table.
    int i = 0;
    double figure = v;
    // The table's end stops the division, so 2048 TB stays 2048 TB.
    while (i < lastUnit && figure >= 1024.0) {
        figure /= 1024.0;
        ++i;
    }
    QString number;
    if (i <= 1) {
        number = QString::number(std::round(figure), 'f', 0);
    } else {
        // Rounding to tenths first lets a whole result drop its decimal: 1572864 bytes gives 15
        // tenths and "1.5 MB", 2097152 gives 20 and "2 MB".
        const double tenths = std::round(figure * 10.0);
        number = std::fmod(tenths, 10.0) == 0.0 ? QString::number(tenths / 10.0, 'f', 0)
                                               : QString::number(tenths / 10.0, 'f', 1);
    }
    return number + QLatin1Char(' ') + QLatin1String(units[i]);
}

QString readableFileSize(qint64 bytes)
{
    // Handled before the conversion to double, which could not hold every large integer exactly.
    if (bytes < 0)
        return QString::number(bytes);
    return readableFileSize(double(bytes));
}

} // namespace vantrel
