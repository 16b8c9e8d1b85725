#include "core/common/app_log.h"
#include "core/common/service_slot.h"
#include "core/shell/exit_app.h"
#include "core/usage/usage_data_collector.h"
#include "support/test_env.h"

#include <QDir>
#include <QTest>
#include <QTimer>

using namespace vantrel;

// The end of a process: its temporary folder goes, "exit_app" is recorded, and the event
// loop ends with the code given, also when the end was asked for before the loop ran (a
// signal to end during start-up).
class TestExitApp : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void recordsThenEndsTheLoop_data()
    {
        QTest::addColumn<bool>("beforeTheLoop");
        QTest::newRow("inside the loop") << false;
        QTest::newRow("before the loop") << true;
    }
    void recordsThenEndsTheLoop()
    {
        QFETCH(bool, beforeTheLoop);
        UsageDataCollector usage(QStringLiteral("abcd1234"));
        ServiceRegistration<UsageDataCollector> slot(&usage);
        usage.setServiceUrl(QStringLiteral("http://127.0.0.1:9"));
        const QString tmp = Global::tempFolder();
        QVERIFY(QDir(tmp).exists());
        if (beforeTheLoop)
            exitApp(3);
        else
            QTimer::singleShot(0, [] { exitApp(3); });
        // A loop that the end did not reach runs until this guard ends it.
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
        guard.start(10000);
        QCOMPARE(runMainLoop(), 3);
        QVERIFY(!QDir(tmp).exists());
        QCOMPARE(usage.buffer().size(), 1);
        QCOMPARE(usage.buffer().first().event, QStringLiteral("exit_app"));
    }
};

VANTREL_TEST_CORE_MAIN(TestExitApp)
#include "tst_exit_app.moc"
