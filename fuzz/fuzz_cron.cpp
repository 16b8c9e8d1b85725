// Schedule texts as the job database stores them: five fields (minute, hour, day of the
// month, month, day of the week) read by parseField and CronSchedule::parse, and the
// coming run times from a start time the input also gives. Each input must end quickly
// (scripts/fuzz counts any input over a second as slow).
#include "fuzz/fuzz_support.h"

#include "core/jobs/cron_schedule.h"

#include <QTimeZone>

using namespace vantrel;

namespace {

void checkField(const QString &text, int lowest, int highest)
{
    const ScheduleField f = parseField(text, lowest, highest);
    if (!f.ok())
        return;
    for (qsizetype i = 0; i < f.values.size(); ++i) {
        fuzz::check(f.values[i] >= lowest && f.values[i] <= highest, "a field's values stay in its bounds", text);
        fuzz::check(i == 0 || f.values[i - 1] < f.values[i], "a field's values ascend without repeats", text);
    }
    fuzz::check(f.any || !f.values.isEmpty(), "a field without condition says so", text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QList<QString> p = fuzz::parts(fuzz::text(data, size), 6);
    const QString &minutes = p[0], &hours = p[1], &days = p[2], &months = p[3], &weekdays = p[4];
    checkField(minutes, 0, 59);
    checkField(hours, 0, 23);
    checkField(days, 1, 31);
    checkField(months, 1, 12);
    checkField(weekdays, 0, 7);
    (void)CronSchedule::parse(minutes, hours, days, months, weekdays);

    // The start: seconds from 2000-01-01 UTC in the sixth part, read in the local zone.
    bool ok = false;
    const qint64 offset = p[5].trimmed().toLongLong(&ok);
    const QDateTime base(QDate(2000, 1, 1), QTime(0, 0), Qt::UTC);
    const QDateTime now = (ok ? base.addSecs(offset % (qint64(400) * 366 * 86400)) : base).toLocalTime();
    const ScheduleRuns runs = getNextRunTimes(minutes, hours, weekdays, days, months, now);
    qint64 previous = now.toMSecsSinceEpoch() - 1;
    for (const QDateTime &run : runs.runs) {
        const qint64 at = run.toMSecsSinceEpoch();
        if (at <= previous)
            fuzz::fail("runs ascend from the start", run.toString(Qt::ISODate));
        previous = at;
    }
    return 0;
}
