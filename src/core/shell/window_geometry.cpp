/*
 * Holds the arithmetic for window sizes, the height of the jobs area, the view count and the age
 * of the last update check. The functions keep no state: callers pass in the current values and
 * store the results themselves.
 */
#include "core/shell/window_geometry.h"

#include <algorithm>

namespace vantrel {

QSize initialWindowSize(std::optional<QSize> saved, QSize display)
{
    const QSize s = saved.value_or(kDefaultWindowSize);
    int w = std::min(s.width(), display.width());
    int h = std::min(s.height(), display.height());
    // The minimum is applied last and so wins over the display: without a saved size, a 1920 x
    // 1080 display gives 1280 x 1000.
    w = std::max(w, kMinimumOpenSize.width());
    h = std::max(h, kMinimumOpenSize.height());
    return {w, h};
}

QSize storedWindowSize(QSize windowSize)
{
    return {std::min(windowSize.width(), 1920), std::min(windowSize.height(), 1080)};
}

bool isMonthlyUpdateCheckDue(const QString &lastCheck, const QDateTime &now, QString *error)
{
    if (lastCheck.isEmpty())
        return true;
    const QDateTime last = QDateTime::fromString(lastCheck, Qt::ISODateWithMs);
    if (!last.isValid()) {
        if (error)
            *error = QStringLiteral("not an ISO-8601 date-time: ") + lastCheck;
        return true;
    }
    // Whole days, truncated; a time in the future gives a negative count.
    const qint64 days = last.msecsTo(now) / (24LL * 3600 * 1000);
    // A check made 29 days and 23 hours ago counts as 29 days and is not due; nor is one dated in
    // the future.
    return days >= 30;
}

} // namespace vantrel

namespace vantrel {

std::optional<qreal> jobsPanelHeightAfterDrag(qreal height, qreal dy, qreal windowHeight)
{
    if (height <= 110 && dy > 0)
        return std::nullopt;
    if (height >= windowHeight - 400 && dy < 0)
        return std::nullopt;
    // Dragging down shrinks the area: in a window 1000 high, height 300 and dy -50 give 350. The
    // inner max keeps the upper bound at 100 or more, as std::clamp is undefined when its bounds
    // cross.
    return std::clamp(height - dy, qreal(100), std::max(qreal(100), windowHeight - 200));
}

qreal jobsPanelShownHeight(qreal height, qreal windowHeight)
{
    // What the window's bars and the explorer's own rows take, and five rows of a list.
    constexpr qreal kExplorerAndBars = 540;
    // In a window 800 high the limit is 260, so a height of 350 is shown as 260.
    return std::clamp(height, qreal(100), std::max(qreal(100), windowHeight - kExplorerAndBars));
}

int nextViewCount(int count)
{
    if (count == 2)
        return 3;
    if (count == 3)
        return 1;
    return 2;
}

} // namespace vantrel
