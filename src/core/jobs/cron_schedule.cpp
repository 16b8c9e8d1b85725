/*
 * Turns five text fields into bit masks, one bit per allowed value, and finds the times they
 * allow. Each field is first parsed into a sorted list of values. The masks answer whether a given
 * day or minute is due, while the hour and minute lists, kept beside them, let the searches walk a
 * day's times in order. Both searches go day by day, look at times only on matching days and give
 * up after 1200 months.
 */
#include "core/jobs/cron_schedule.h"

#include <QSet>

#include <algorithm>

namespace vantrel {

bool readScheduleNumber(QStringView text, int *out)
{
    // Four digits keep the value at 9999 or less, so neither the sum here nor a caller's stepping
    // loop can overflow. Signs and spaces are refused, and `out` is written only on success.
    if (text.isEmpty() || text.size() > 4)
        return false;
    int n = 0;
    for (QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
        n = n * 10 + (c.unicode() - '0');
    }
    *out = n;
    return true;
}

ScheduleField parseField(const QString &text, int lowest, int highest)
{
    ScheduleField f;
    const QString t = text.trimmed();
    // Clears the values so that a refused field never carries part of a list.
    auto fail = [&](const QString &why) {
        f.error = QStringLiteral("\"%1\": %2").arg(t, why);
        f.values.clear();
        return f;
    };
    if (t.isEmpty() || t == QLatin1String("*")) {
        f.any = true;
        for (int v = lowest; v <= highest; ++v)
            f.values << v;
        return f;
    }
    QList<int> values;
    const QString bounds = QStringLiteral("%1 to %2").arg(lowest).arg(highest);
    // Only the field as a whole was trimmed, so "1, 2" fails on the space before the 2, and "1,,2"
    // fails on the empty element.
    for (const QString &element : t.split(QLatin1Char(','))) {
        if (element.isEmpty())
            return fail(QStringLiteral("an empty element"));
        QString range = element;
        int step = 1;
        const int slash = int(element.indexOf(QLatin1Char('/')));
        if (slash >= 0) {
            if (!readScheduleNumber(element.mid(slash + 1), &step))
                return fail(QStringLiteral("the step of \"%1\" is not a number").arg(element));
            if (step < 1)
                return fail(QStringLiteral("the step of \"%1\" is below 1").arg(element));
            range = element.left(slash);
        }
        int start = 0;
        int end = 0;
        if (range == QLatin1String("*")) {
            start = lowest;
            end = highest;
        } else {
            const int dash = int(range.indexOf(QLatin1Char('-')));
            if (dash >= 0) {
                if (!readScheduleNumber(range.left(dash), &start) || !readScheduleNumber(range.mid(dash + 1), &end))
                    return fail(QStringLiteral("\"%1\" is not a range a-b").arg(element));
                if (start > end)
                    return fail(QStringLiteral("the range \"%1\" runs backwards").arg(element));
            } else {
                // "5/10" is refused, while "5-59/10" gives 5, 15, 25, 35, 45 and 55.
                if (slash >= 0)
                    return fail(QStringLiteral("a step needs a range: \"%1\"").arg(element));
                if (!readScheduleNumber(range, &start))
                    return fail(QStringLiteral("\"%1\" is not a number").arg(element));
                end = start;
            }
            if (start < lowest || end > highest)
                return fail(QStringLiteral("\"%1\" lies outside %2").arg(element, bounds));
        }
        // Steps count from the start of the range, not from zero: "10-20/4" gives 10, 14 and 18. A
        // step longer than the range leaves just its start.
        for (int v = start; v <= end; v += step)
            values << v;
    }
    // Elements may overlap or come in any order: "3,1-4" collects 3, 1, 2, 3, 4 and becomes 1, 2,
    // 3, 4. nextRun relies on the ascending order, as it returns the first hit.
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
    f.values = values;
    return f;
}

CronSchedule::Parsed CronSchedule::parse(const QString &minutes, const QString &hours, const QString &daysOfMonth,
                                         const QString &months, const QString &daysOfWeek)
{
    Parsed out;
    CronSchedule s;
    struct FieldRule {
        const char *name;
        const QString &text;
        int lowest;
        int highest;
    };
    const FieldRule rules[] = {{"minute", minutes, 0, 59},
                          {"hour", hours, 0, 23},
                          {"day of month", daysOfMonth, 1, 31},
                          {"month", months, 1, 12},
                          {"day of week", daysOfWeek, 0, 7}};
    ScheduleField fields[5];
    for (int i = 0; i < 5; ++i) {
        fields[i] = parseField(rules[i].text, rules[i].lowest, rules[i].highest);
        if (!fields[i].ok()) {
            out.error = QStringLiteral("The %1 field %2").arg(QLatin1String(rules[i].name), fields[i].error);
            return out;
        }
    }
    // Minutes reach bit 59 and need the 64-bit mask; the other fields end at bit 31 or below.
    for (int v : fields[0].values)
        s.m_minuteBits |= quint64(1) << v;
    for (int v : fields[1].values)
        s.m_hourBits |= quint32(1) << v;
    for (int v : fields[2].values)
        s.m_dayBits |= quint32(1) << v;
    for (int v : fields[3].values)
        s.m_monthBits |= quint32(1) << v;
    // Both 0 and 7 mean Sunday and share bit 0. matchesDay folds Qt's Sunday, 7, in the same way.
    for (int v : fields[4].values)
        s.m_weekdayBits |= quint32(1) << (v % 7);
    s.m_minutes = fields[0].values;
    s.m_hours = fields[1].values;
    out.schedule = s;
    return out;
}

// Day of month and day of week must both match: "13" with "5" is due only on a Friday the 13th.
bool CronSchedule::matchesDay(const QDate &day) const
{
    return (m_monthBits >> day.month() & 1) && (m_dayBits >> day.day() & 1)
        && (m_weekdayBits >> (day.dayOfWeek() % 7) & 1);
}

bool CronSchedule::matches(const QDateTime &local) const
{
    const QTime t = local.time();
    return (m_minuteBits >> t.minute() & 1) && (m_hourBits >> t.hour() & 1) && matchesDay(local.date());
}

// The result is strictly later than `local`: at 10:00:00 an every-minute schedule answers 10:01.
// Dates that never come, such as 30 February, end in an empty result.
std::optional<QDateTime> CronSchedule::nextRun(const QDateTime &local) const
{
    const QDate end = local.addMonths(1200).date();
    for (QDate day = local.date(); day < end; day = day.addDays(1)) {
        if (!matchesDay(day))
            continue;
        for (int h : m_hours)
            for (int m : m_minutes) {
                const QDateTime t(day, QTime(h, m));
                if (t.time() == QTime(h, m) && t > local) // not a time the clock skips
                    return t;
            }
    }
    return std::nullopt;
}

// Day of week comes third here but last in parse, and all five are strings, so a swap compiles. A
// run exactly at `now` is included, unlike in nextRun.
ScheduleRuns getNextRunTimes(const QString &minutes, const QString &hours, const QString &daysOfWeek,
                             const QString &daysOfMonth, const QString &months, const QDateTime &now)
{
    ScheduleRuns out;
    const CronSchedule::Parsed parsed = CronSchedule::parse(minutes, hours, daysOfMonth, months, daysOfWeek);
    if (!parsed.schedule) {
        out.error = parsed.error;
        return out;
    }
    const CronSchedule &s = *parsed.schedule;
    const QDate end = now.addMonths(1200).date();
    QSet<int> monthsSeen;
    for (QDate day = now.date(); day < end; day = day.addDays(1)) {
        // Checked between days only, so the last day is listed whole. A daily run can fill ten
        // entries within one month and still goes on until a fourth month is reached.
        if (out.runs.size() >= 10 && monthsSeen.size() >= 4)
            break;
        if (!s.matchesDay(day))
            continue;
        // Making a local time costs a look-up of the system's time zone each, and "every
        // minute" makes some 130,000 runs before they reach four months. On a day without a
        // clock change every run is the day's start plus its minutes, at the day's offset
        // from UTC: the same instant and wall-clock time as the local time.
        const QDateTime dayStart(day, QTime(0, 0));
        const QDateTime nextStart(day.addDays(1), QTime(0, 0));
        const qint64 startMs = dayStart.toMSecsSinceEpoch();
        // A day of 23 or 25 hours, or one whose midnight is skipped, fails this and takes the
        // slower path below.
        const bool steady = dayStart.time() == QTime(0, 0) && nextStart.time() == QTime(0, 0)
            && nextStart.toMSecsSinceEpoch() - startMs == 86'400'000
            && dayStart.offsetFromUtc() == nextStart.offsetFromUtc();
        const qint64 nowMs = now.toMSecsSinceEpoch();
        const int offset = dayStart.offsetFromUtc();
        for (int h : s.hours()) {
            for (int m : s.minutes()) {
                if (steady) {
                    // 02:30 is 150 minutes, so 9,000,000 ms after the day's start.
                    const qint64 ms = startMs + (qint64(h) * 60 + m) * 60'000;
                    if (ms < nowMs)
                        continue;
                    out.runs << QDateTime::fromMSecsSinceEpoch(ms, Qt::OffsetFromUTC, offset);
                } else {
                    const QTime wanted(h, m);
                    const QDateTime t(day, wanted);
                    // A time the clock skips comes back from Qt as a different time and is left
                    // out.
                    if (t.time() != wanted || t < now)
                        continue;
                    out.runs << t;
                }
                // The year is part of the key, so January of two years counts as two months.
                monthsSeen.insert(day.year() * 12 + day.month());
            }
        }
    }
    return out;
}

} // namespace vantrel
