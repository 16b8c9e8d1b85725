#include "core/jobs/job.h"
#include "core/jobs/job_config.h"
#include "core/jobs/job_database.h"
#include "core/jobs/task_scheduler.h"

#include "core/common/alert_notifier.h"
#include "core/common/app_log.h"
#include "core/common/service_slot.h"
#include "core/engine/connection_controller.h"
#include "support/test_env.h"

#include <QCoroTimer>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace vantrel;

namespace {

ConnectionInfo connectionNamed(const QString &name)
{
    ConnectionInfo c;
    c.setDisplayName(name);
    return c;
}

QString scheduleText(bool on, const QString &minutes)
{
    JobConfig c = JobConfig::newJob();
    c.enableScheduling = on;
    c.minutes = minutes;
    return QString::fromUtf8(c.toJson());
}

qint64 store(const QString &title, const QString &connection, const QString &configJson, bool child = false,
             qint64 parent = -1)
{
    Job j;
    j.setTitle(title).setType(Job::kTypeSync).setConnectionName(connection).setConfigJson(configJson).setIsChildJob(child);
    if (child)
        j.setParentId(parent);
    return QCoro::waitFor(Job::insert(j)).value;
}

QDateTime at(int h, int m, int s = 0, int ms = 0) { return QDateTime(QDate(2024, 5, 6), QTime(h, m, s, ms)); }

// A body that stays busy for a while and notes how many bodies overlap.
QCoro::Task<void> busyBody(int *started, int *inFlight, int *maxInFlight)
{
    ++*started;
    *maxInFlight = std::max(*maxInFlight, ++*inFlight);
    QTimer t;
    t.start(150);
    co_await t;
    --*inFlight;
}

} // namespace

class TestTaskScheduler : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_docs;
    QTemporaryDir m_claims;
    std::unique_ptr<JobDatabase> m_db;
    std::unique_ptr<ServiceRegistration<JobDatabase>> m_dbSlot;
    ConnectionController m_connections;
    ServiceRegistration<ConnectionController> m_connectionsSlot{&m_connections};
    qint64 m_parent = -1;
    qint64 m_other = -1;

private Q_SLOTS:
    void initTestCase()
    {
        m_db = std::make_unique<JobDatabase>(m_docs.path());
        m_dbSlot = std::make_unique<ServiceRegistration<JobDatabase>>(m_db.get());
        // A job whose schedule cannot be read comes first: it must not stop the others.
        store(QStringLiteral("unreadable"), QStringLiteral("Home"), QStringLiteral("{\"enableScheduling\":\"yes\"}"));
        store(QStringLiteral("bad minute"), QStringLiteral("Home"), scheduleText(true, QStringLiteral("70")));
        store(QStringLiteral("switched off"), QStringLiteral("Home"), scheduleText(false, QString()));
        m_parent = store(QStringLiteral("parent"), QStringLiteral("Home"), scheduleText(true, QStringLiteral("0-30/10")));
        const qint64 c1 = store(QStringLiteral("child 1"), QStringLiteral("Home"), scheduleText(true, {}), true, m_parent);
        const qint64 c2 = store(QStringLiteral("child 2"), QStringLiteral("Home"), scheduleText(true, {}), true, m_parent);
        Job link;
        link.setId(m_parent).setChildJobIds({c1, c2});
        QVERIFY(QCoro::waitFor(Job::update(link)).ok());
        m_other = store(QStringLiteral("other connection"), QStringLiteral("NAS"), scheduleText(true, {}));
        m_connections.setSelectedConnection(connectionNamed(QStringLiteral("Home")));
    }

    void dueJobRunsOnceWithItsChildren()
    {
        QDateTime now = at(10, 9, 30);
        QStringList runs;
        TaskScheduler s;
        s.setClock([&]() { return now; });
        s.setClaimFolder(m_claims.path());
        s.setRunJob([&](const Job &j) { runs << j.title(); });
        QCoro::waitFor(s.startScheduler());
        const QList<qint64> expected = {m_parent};
        QCOMPARE(s.scheduledJobIds(), expected);
        QCOMPARE(s.jobs().size(), 4); // the parents of "Home", children left out
        QVERIFY(Global::logger().contains(QStringLiteral("Job \"bad minute\" is not scheduled")));
        QVERIFY(Global::logger().contains(QStringLiteral("Cron schedule: 0-30/10 * * * *")));

        s.runner()->runDue(at(10, 9));
        QTest::qWait(50); // nothing to wait for: a run would be in by now (one database read)
        QVERIFY(runs.isEmpty());
        s.runner()->runDue(at(10, 10, 0, 20));
        QTRY_COMPARE(runs.size(), 3);
        const QStringList expectedRuns = {"parent", "child 1", "child 2"};
        QCOMPARE(runs, expectedRuns);

        // The same minute again, and another window's scheduler at that minute: no run.
        s.runner()->runDue(at(10, 10, 40));
        TaskScheduler otherWindow;
        otherWindow.setClock([&]() { return now; });
        otherWindow.setClaimFolder(m_claims.path());
        QStringList otherRuns;
        otherWindow.setRunJob([&](const Job &j) { otherRuns << j.title(); });
        QCoro::waitFor(otherWindow.startScheduler());
        otherWindow.runner()->runDue(at(10, 10, 5));
        QTest::qWait(50); // nothing to wait for: a run would be in by now (one database read)
        QCOMPARE(runs.size(), 3);
        QVERIFY(otherRuns.isEmpty());

        // The timer wakes at the next minute boundary of the clock.
        now = at(10, 19, 59, 900);
        QSignalSpy spy(&s, &TaskScheduler::scheduled);
        s.rescheduleTasks();
        QTRY_COMPARE(spy.count(), 1);
        QVERIFY(s.runner()->isTimerActive());
        now = at(10, 20, 0, 30);
        QTRY_COMPARE(runs.size(), 6);
        // the other window's claim at 10:20 fails now
        otherWindow.runner()->runDue(at(10, 20));
        QTest::qWait(50); // nothing to wait for: a run would be in by now (one database read)
        QVERIFY(otherRuns.isEmpty());
    }

    // A job database that is no database, or one cut in half: the first start of the
    // scheduler tells the user once, naming the file, and leaves the file as it was.
    void unreadableDatabaseIsToldAtStart_data()
    {
        QTest::addColumn<bool>("cutInHalf");
        QTest::newRow("random bytes") << false;
        QTest::newRow("cut in half") << true;
    }
    void unreadableDatabaseIsToldAtStart()
    {
        QFETCH(bool, cutInHalf);
        QTemporaryDir docs;
        const QString file = docs.filePath(QStringLiteral("vantrel.db"));
        if (cutInHalf) {
            {
                JobDatabase db(docs.path());
                ServiceRegistration<JobDatabase> slot(&db);
                for (int i = 0; i < 300; ++i)
                    store(QStringLiteral("job %1").arg(i), QStringLiteral("Home"),
                          scheduleText(true, QStringLiteral("5")) + QString(400, QLatin1Char(' ')));
            }
            QFile f(file);
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.size() > 64 * 1024);
            QVERIFY(f.resize(f.size() / 2));
        } else {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QRandomGenerator random(15);
            for (int i = 0; i < 64 * 1024; ++i)
                f.putChar(char(random.bounded(256)));
        }
        const auto bytes = [&file] {
            QFile f(file);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        };
        const QByteArray before = bytes();
        {
            AlertNotifier alert;
            ServiceRegistration<AlertNotifier> alertSlot(&alert);
            JobDatabase db(docs.path());
            ServiceRegistration<JobDatabase> slot(&db);
            TaskScheduler s;
            s.setClaimFolder(m_claims.path());
            QCoro::waitFor(s.startScheduler());
            QVERIFY(alert.value().show);
            QVERIFY2(alert.value().message.contains(file) && alert.value().message.contains(QStringLiteral("left as it is")),
                     qPrintable(alert.value().message));
            alert.clearAlert();
            QCoro::waitFor(s.startScheduler()); // told once
            QVERIFY(!alert.value().show);
        }
        ServiceSlot<JobDatabase>::set(m_db.get());
        QCOMPARE(bytes(), before);
        QCOMPARE(QDir(docs.path()).entryList(QDir::Files), QStringList{QStringLiteral("vantrel.db")});
    }

    void connectionChangeReschedules()
    {
        TaskScheduler s;
        s.setClaimFolder(m_claims.path());
        s.watchConnections(&m_connections);
        QCoro::waitFor(s.startScheduler());
        QCOMPARE(s.scheduledJobIds(), QList<qint64>{m_parent});
        // The store may answer before the call returns: count the starts, do not wait for one.
        QSignalSpy spy(&s, &TaskScheduler::scheduled);
        m_connections.setSelectedConnection(connectionNamed(QStringLiteral("NAS")));
        QTRY_COMPARE(spy.count(), 1);
        QCOMPARE(s.scheduledJobIds(), QList<qint64>{m_other});
        m_connections.setSelectedConnection(connectionNamed(QStringLiteral("NAS"))); // same one: nothing
        QTest::qWait(50); // nothing to wait for: a start would be in by now (one database read)
        QCOMPARE(spy.count(), 1);
        m_connections.setSelectedConnection(connectionNamed(QStringLiteral("Home")));
        QTRY_COMPARE(spy.count(), 2);
        QCOMPARE(s.scheduledJobIds(), QList<qint64>{m_parent});
    }

    void busyTaskRunsOnceMoreNotTwiceAtOnce()
    {
        QDateTime now = at(10, 0);
        CronRunner r([&]() { return now; });
        int started = 0, inFlight = 0, maxInFlight = 0;
        const auto every = CronSchedule::parse({}, {}, {}, {}, {}).schedule;
        QVERIFY(r.addTask(*every, [&](QDateTime) { return busyBody(&started, &inFlight, &maxInFlight); }).isEmpty());
        r.runDue(at(10, 0));
        r.runDue(at(10, 1));
        r.runDue(at(10, 2));
        QTRY_COMPARE(started, 2);
        QTRY_COMPARE(inFlight, 0);
        QCOMPARE(maxInFlight, 1);
        QTest::qWait(50); // nothing to wait for: no third run follows
        QCOMPARE(started, 2);

        r.close();
        QCOMPARE(r.addTask(*every, [&](QDateTime) { return busyBody(&started, &inFlight, &maxInFlight); }),
                 QStringLiteral("Closed."));
        r.runDue(at(10, 3));
        QCOMPARE(started, 2); // a body starts within runDue
    }
};

VANTREL_TEST_CORE_MAIN(TestTaskScheduler)
#include "tst_task_scheduler.moc"
