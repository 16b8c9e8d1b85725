/*
 * Checks the transfer speed that SpeedCalculator derives from byte counts. Each update(bytes)
 * reads the injected clock; samples count from 3 s after the start and at least 1 s apart, and
 * those older than 10 s drop out. The rate runs from the oldest kept sample to the newest, and
 * enters the speed with weight 0.2 against 0.8 for the previous speed.
 */
#include "core/jobs/speed_calculator.h"
#include "support/test_env.h"

using namespace vantrel;

// The smoothed speed, fed from a fake clock: "ms:bytes" steps after the start.
class TestSpeedCalculator : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void speed_data()
    {
        QTest::addColumn<QString>("steps");
        QTest::addColumn<int>("samples");
        QTest::addColumn<double>("speed");
        QTest::newRow("warm-up keeps 0") << "1000:100,2000:200,2999:300" << 0 << 0.0;
        QTest::newRow("one sample is no rate") << "3000:300" << 1 << 0.0;
        QTest::newRow("two samples a second apart") << "3000:0,4000:1000" << 2 << 200.0;
        QTest::newRow("less than a second apart is ignored") << "3000:0,3500:500,4000:1000" << 2 << 200.0;
        // The first rate, 1000 B/s, gives 0.2 * 1000 = 200; the second, 2000 bytes over 2 s, gives
        // 0.2 * 1000 + 0.8 * 200 = 360.
        QTest::newRow("smoothed over the window") << "3000:0,4000:1000,5000:2000" << 3 << 360.0;
        QTest::newRow("ten seconds stay in the window") << "3000:0,13000:10000" << 2 << 200.0;
        // At 15 s the samples from 3 s and 4 s are both too old. One sample gives no rate, so the
        // speed stays at 200.
        QTest::newRow("a late sample drops the old ones, speed kept") << "3000:0,4000:1000,15000:2000" << 1 << 200.0;
        QTest::newRow("after the gap the rate starts again") << "3000:0,4000:1000,15000:2000,16000:4000" << 2
                                                             << 0.2 * 2000 + 0.8 * 200;
        // The rate is 1000 bytes over the whole 2 s, not 0 for the last second, so the speed is
        // 260.
        QTest::newRow("no progress lowers the speed") << "3000:0,4000:1000,5000:1000" << 3
                                                      << 0.2 * 500 + 0.8 * 200;
    }
    void speed()
    {
        QFETCH(QString, steps);
        QFETCH(int, samples);
        QFETCH(double, speed);
        const QDateTime start(QDate(2024, 1, 1), QTime(12, 0));
        QDateTime now = start;
        // The clock captures now by reference, so setting now before update() moves the time.
        SpeedCalculator calc([&now] { return now; });
        QCOMPARE(*calc.startTime, start);
        qint64 lastBytes = 0;
        for (const QString &step : steps.split(QLatin1Char(','))) {
            const QStringList parts = step.split(QLatin1Char(':'));
            now = start.addMSecs(parts[0].toLongLong());
            lastBytes = parts[1].toLongLong();
            calc.update(lastBytes);
        }
        QCOMPARE(int(calc.byteSamples.size()), samples);
        QCOMPARE(int(calc.timeSamples.size()), samples);
        // Holds in the warm-up row too: lastBytes is recorded even when no sample is taken.
        QCOMPARE(calc.lastBytes, lastBytes);
        QVERIFY2(qAbs(calc.currentSpeed - speed) < 1e-9, qPrintable(QString::number(calc.currentSpeed)));
    }

    void startResets()
    {
        const QDateTime start(QDate(2024, 1, 1), QTime(12, 0));
        QDateTime now = start;
        SpeedCalculator calc([&now] { return now; });
        now = start.addSecs(3);
        calc.update(0);
        now = start.addSecs(4);
        calc.update(5000);
        QVERIFY(calc.currentSpeed > 0);
        calc.start(now);
        QCOMPARE(calc.currentSpeed, 0.0);
        QCOMPARE(calc.lastBytes, 0);
        QVERIFY(calc.byteSamples.isEmpty());
        // The warm-up runs again from the new start.
        now = now.addSecs(2);
        calc.update(100);
        QVERIFY(calc.byteSamples.isEmpty());
        // Without a start time update() does nothing: lastBytes stays at the 100 from the warm-up.
        calc.startTime.reset();
        calc.update(999);
        QCOMPARE(calc.lastBytes, 100);
    }
};

VANTREL_TEST_CORE_MAIN(TestSpeedCalculator)
#include "tst_speed_calculator.moc"
