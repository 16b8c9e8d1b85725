/*
 * Checks cron scheduling from single fields up to whole previews: text becomes a list of numbers,
 * five fields become a schedule that a time matches or not, and a preview lists the coming runs up
 * to a horizon. Functions ending in _data supply table rows, and Qt Test runs the function with
 * the same stem once per row. Expected dates are local times, so the zone set in initTestCase must
 * be in place before the other tests run.
 */
#include "core/jobs/cron_schedule.h"

#include "support/test_env.h"

#include <QElapsedTimer>
#include <QTest>

#include <ctime>

using namespace vantrel;

namespace {
// Reads a local time, with or without seconds. "2024-01-10 10:00" has 16 characters, so anything
// longer is read with the seconds format; text that fits neither gives an invalid QDateTime.
QDateTime at(const char *text)
{
    const QString t = QString::fromLatin1(text);
    return QDateTime::fromString(t, t.size() > 16 ? QStringLiteral("yyyy-MM-dd HH:mm:ss") : QStringLiteral("yyyy-MM-dd HH:mm"));
}
// Turns a value list into text that a table row can hold, such as "0,20,40". An empty list gives
// an empty string, which the rows use to mark an error.
QString joined(const QList<int> &values)
{
    QStringList parts;
    for (int v : values)
        parts << QString::number(v);
    return parts.join(QLatin1Char(','));
}
} // namespace

class TestCronSchedule : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        // A zone with daylight-saving changes, whatever the machine's zone is.
        qputenv("TZ", "Europe/Berlin");
        // The C library keeps the zone it has already read, so changing TZ needs this call to take
        // effect.
        tzset();
    }

    void fields_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("highest");
        QTest::addColumn<QString>("values"); // empty: an error
        QTest::newRow("empty") << "" << 5 << "0,1,2,3,4,5";
        QTest::newRow("star") << "*" << 3 << "0,1,2,3";
        // Steps count from the lower bound: 0, 20, 40, and the next value, 60, is past 59.
        QTest::newRow("star step") << "*/20" << 59 << "0,20,40";
        QTest::newRow("number") << "7" << 59 << "7";
        QTest::newRow("list and range") << "1,3-5" << 59 << "1,3,4,5";
        QTest::newRow("stepped range") << "0-30/10" << 59 << "0,10,20,30";
        // The step belongs to its own list item: 1-5/2 gives 1, 3, 5, and 7 is added as it is.
        QTest::newRow("stepped range in a list") << "1-5/2,7" << 59 << "1,3,5,7";
        QTest::newRow("duplicates and order") << "5,1,1-2" << 59 << "1,2,5";
        QTest::newRow("blanks around") << " 4 " << 59 << "4";
        QTest::newRow("outside the bounds") << "70" << 59 << "";
        QTest::newRow("range past the bounds") << "0-70" << 59 << "";
        QTest::newRow("backwards range") << "5-3" << 59 << "";
        QTest::newRow("backwards stepped range") << "50-3/2" << 59 << "";
        QTest::newRow("step 0") << "0-59/0" << 59 << "";
        QTest::newRow("step without range") << "5/2" << 59 << "";
        QTest::newRow("trailing comma") << "1," << 59 << "";
        QTest::newRow("sign") << "-1" << 59 << "";
        QTest::newRow("letters") << "mon" << 6 << "";
        QTest::newRow("blank inside") << "1, 2" << 59 << "";
    }
    void fields()
    {
        QFETCH(QString, text);
        QFETCH(int, highest);
        QFETCH(QString, values);
        const ScheduleField f = parseField(text, 0, highest);
        if (values.isEmpty()) {
            // On an unexpected success, the values that were parsed become the failure message.
            QVERIFY2(!f.ok(), qPrintable(joined(f.values)));
            QVERIFY(f.values.isEmpty());
        } else {
            QVERIFY2(f.ok(), qPrintable(f.error));
            QCOMPARE(joined(f.values), values);
        }
    }

    // CronSchedule::parse takes minute, hour, day of month, month, day of week. getNextRunTimes
    // takes day of week third, so the same arguments cannot be handed from one to the other.
    void matching()
    {
        // Both day fields must hold the day; 7 is Sunday as well as 0.
        auto s = CronSchedule::parse(QStringLiteral("30"), QStringLiteral("9"), QStringLiteral("1-7"), QString(),
                                     QStringLiteral("7"))
                     .schedule;
        QVERIFY(s);
        QVERIFY(s->matches(at("2024-04-07 09:30")));  // first Sunday of April
        QVERIFY(!s->matches(at("2024-04-14 09:30"))); // a Sunday, but day 14
        QVERIFY(!s->matches(at("2024-04-01 09:30"))); // day 1, but a Monday
        QVERIFY(!s->matches(at("2024-04-07 09:31")));
        // Hours end at 23, and the error has to name the field so that a user can tell which of
        // the five is wrong.
        const auto bad = CronSchedule::parse(QStringLiteral("*"), QStringLiteral("24"), {}, {}, {});
        QVERIFY(!bad.schedule);
        QVERIFY2(bad.error.contains(QStringLiteral("hour")), qPrintable(bad.error));
    }

    void preview_data()
    {
        QTest::addColumn<QStringList>("fields"); // minute, hour, day of week, day of month, month
        QTest::addColumn<QString>("now");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("last");
        // The preview ends with the first run day of the fourth month that has runs. Here that is
        // 3 Mondays in January, 4 in February, 4 in March and 1 April: 12 runs.
        QTest::newRow("Mondays at 09:30")
            << QStringList{"30", "9", "1", "", ""} << "2024-01-10 10:00" << 12 << "2024-01-15 09:30"
            << "2024-04-01 09:30";
        QTest::newRow("current minute already begun")
            << QStringList{"30", "9", "", "", ""} << "2024-01-10 09:30:30" << 82 << "2024-01-11 09:30"
            << "2024-04-01 09:30";
        // Months without runs do not use up the horizon. 3-10/3 gives 3, 6 and 9, so the runs are
        // 13 + 12 + 13, and the fourth month is March of the next year, which adds one: 39.
        QTest::newRow("Mon Wed Fri of March, June, September")
            << QStringList{"20", "2", "1,3,5", "", "3-10/3"} << "2024-01-01 00:00" << 39 << "2024-03-01 02:20"
            << "2025-03-03 02:20";
        // A date that does not exist is no error: the search has to end by itself with an empty
        // list.
        QTest::newRow("never: 31 February") << QStringList{"0", "0", "", "31", "2"} << "2024-01-01 00:00" << 0 << ""
                                            << "";
        // 30 March, then 30 days of April, 31 of May and 1 June make 63; 31 March has no 02:30.
        QTest::newRow("spring gap skipped, no day lost")
            << QStringList{"30", "2", "", "", "3,4,5,6"} << "2024-03-29 12:00" << 63 << "2024-03-30 02:30"
            << "2024-06-01 02:30";
    }
    void preview()
    {
        QFETCH(QStringList, fields);
        QFETCH(QString, now);
        QFETCH(int, count);
        QFETCH(QString, first);
        QFETCH(QString, last);
        const ScheduleRuns r = getNextRunTimes(fields[0], fields[1], fields[2], fields[3], fields[4], at(now.toLatin1()));
        QVERIFY2(r.error.isEmpty(), qPrintable(r.error));
        QCOMPARE(r.runs.size(), count);
        // An empty list has no first or last element to compare.
        if (count) {
            QCOMPARE(r.runs.first(), at(first.toLatin1()));
            QCOMPARE(r.runs.last(), at(last.toLatin1()));
        }
        // Strictly rising times also rule out duplicates.
        for (int i = 1; i < r.runs.size(); ++i)
            QVERIFY(r.runs[i - 1] < r.runs[i]);
        if (fields[2] == QLatin1String("1,3,5")) {
            for (const QDateTime &t : r.runs) {
                QVERIFY(QList<int>({1, 3, 5}).contains(t.date().dayOfWeek()));
                QVERIFY(QList<int>({3, 6, 9}).contains(t.date().month()));
            }
        }
    }

    void previewAcrossDaylightSavingChanges()
    {
        // The spring gap has no 02:30 on 31 March; every other day has its run, and the
        // autumn change keeps 23:30 on consecutive days.
        ScheduleRuns r = getNextRunTimes(QStringLiteral("30"), QStringLiteral("2"), {}, {}, {}, at("2024-03-29 12:00"));
        QCOMPARE(r.runs[0].date(), QDate(2024, 3, 30));
        QCOMPARE(r.runs[1].date(), QDate(2024, 4, 1));
        QCOMPARE(r.runs[2].date(), QDate(2024, 4, 2));
        // 27 October lasts 25 hours here, so adding 24 hours to a run would drift to 22:30. The
        // start is ten minutes past that day's run, which makes the 26th the first.
        r = getNextRunTimes(QStringLiteral("30"), QStringLiteral("23"), {}, {}, {}, at("2024-10-25 23:40"));
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(r.runs[i].date(), QDate(2024, 10, 26).addDays(i));
            QCOMPARE(r.runs[i].time(), QTime(23, 30));
        }
    }

    void previewRefusesBadFieldsAtOnce()
    {
        QElapsedTimer t;
        t.start();
        const ScheduleRuns r = getNextRunTimes(QStringLiteral("0-59/0"), {}, {}, {}, {}, at("2024-01-01 00:00"));
        QVERIFY(!r.error.isEmpty());
        QVERIFY(r.runs.isEmpty());
        // A step of 0 never advances, so the time limit shows that the field is refused before any
        // search.
        QVERIFY(t.elapsed() < 1000);
        // Day of week goes up to 7, as both 0 and 7 mean Sunday.
        QVERIFY(!getNextRunTimes({}, {}, QStringLiteral("8"), {}, {}).error.isEmpty());
    }

    void previewOfEveryMinute()
    {
        QElapsedTimer t;
        t.start();
        // The 20 seconds put 10:00 in the past, so the first run is 10:01. The list grows past
        // 118,000 entries; its time is logged but not asserted.
        const ScheduleRuns r = getNextRunTimes({}, {}, {}, {}, {}, QDateTime(QDate(2024, 1, 10), QTime(10, 0, 20)));
        qInfo("every minute: %lld runs in %lld ms", qint64(r.runs.size()), t.elapsed());
        QCOMPARE(r.runs.first(), at("2024-01-10 10:01"));
        QCOMPARE(r.runs.last(), at("2024-04-01 23:59")); // up to the end of the first day in a fourth month
    }
};

VANTREL_TEST_CORE_MAIN(TestCronSchedule)
#include "tst_cron_schedule.moc"
