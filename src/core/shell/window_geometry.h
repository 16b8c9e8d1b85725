#pragma once

#include <QDateTime>
#include <QSize>
#include <QString>

#include <optional>

namespace vantrel {

inline constexpr QSize kDefaultWindowSize{1280, 800};
inline constexpr QSize kMinimumOpenSize{1280, 1000};
inline constexpr QSize kMinimumWindowSize{800, 600};

// The size a window opens at: the saved size (1280 x 800 when none) kept within the
// display, then raised to at least 1280 x 1000.
QSize initialWindowSize(std::optional<QSize> saved, QSize display);
// The size stored for the main window: at most 1920 x 1080.
QSize storedWindowSize(QSize windowSize);

// Whether the monthly update check is due at `now`, given the stored time of the last one
// ("lastUpdateCheck", ISO-8601 local time). An unparsable text counts as none; `error`
// then receives the reason.
bool isMonthlyUpdateCheckDue(const QString &lastCheck, const QDateTime &now, QString *error = nullptr);

} // namespace vantrel

namespace vantrel {

// The jobs area's height after one vertical drag step `dy` (positive downwards) of the
// splitter in a window `windowHeight` high; none when the step is ignored.
std::optional<qreal> jobsPanelHeightAfterDrag(qreal height, qreal dy, qreal windowHeight);
// The jobs area's height as shown in a window `windowHeight` high: in a low window it
// gives way (down to 100) so that the explorer keeps room for several rows of its lists.
qreal jobsPanelShownHeight(qreal height, qreal windowHeight);

// The ribbon's panel-count toggle: 2 -> 3 -> 1 -> 2.
int nextViewCount(int count);

} // namespace vantrel
