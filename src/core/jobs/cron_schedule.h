#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace vantrel {

// One field of a five-field schedule, read the same way by the scheduler and the preview:
// empty or "*" is every value; otherwise a comma list of elements, each a number n, a range
// a-b, a stepped range a-b/s, or "*/s". Numbers are plain digits within the field's
// bounds, a range does not run backwards and a step is at least 1; anything else is an
// error, never silently dropped.
struct ScheduleField {
    QList<int> values; // ascending, distinct
    bool any = false;  // the field put no condition
    QString error;
    bool ok() const { return error.isEmpty(); }
};
ScheduleField parseField(const QString &text, int lowest, int highest);
// One number of a field: one to four plain digits (the editor checks typed text by it too).
bool readScheduleNumber(QStringView text, int *out);

// A parsed schedule: minute, hour, day of the month, month and day of the week (0 or 7
// for Sunday). A local time matches when all five fields hold it; both day fields must
// match.
class CronSchedule {
public:
    struct Parsed;
    static Parsed parse(const QString &minutes, const QString &hours, const QString &daysOfMonth,
                        const QString &months, const QString &daysOfWeek);

    bool matches(const QDateTime &local) const;
    bool matchesDay(const QDate &day) const;
    // The first run after `local` (a later minute), within 1,200 months; none without one.
    std::optional<QDateTime> nextRun(const QDateTime &local) const;
    const QList<int> &hours() const { return m_hours; }
    const QList<int> &minutes() const { return m_minutes; }

private:
    quint64 m_minuteBits = 0;
    quint32 m_hourBits = 0;
    quint32 m_dayBits = 0; // bit d for day d of the month
    quint32 m_monthBits = 0;
    quint32 m_weekdayBits = 0; // bit 0 Sunday .. bit 6 Saturday
    QList<int> m_minutes;
    QList<int> m_hours;
};

struct CronSchedule::Parsed {
    std::optional<CronSchedule> schedule;
    QString error; // names the field
};

// The coming local run times of a schedule, ascending, from `now` on (a minute that has
// already begun is left out). The search walks calendar day by calendar day and stops
// before a day once the runs found number at least 10 and fall in at least 4 distinct
// months, or at the day 1,200 months after `now`. Times that the local clock skips
// (a daylight-saving gap) are not runs.
struct ScheduleRuns {
    QList<QDateTime> runs;
    QString error;
};
ScheduleRuns getNextRunTimes(const QString &minutes, const QString &hours, const QString &daysOfWeek,
                             const QString &daysOfMonth, const QString &months,
                             const QDateTime &now = QDateTime::currentDateTime());

} // namespace vantrel
