/*
 * Tests the application log, the process-wide globals, the ordered JSON writer and the async
 * mutex. The log tests share one logger, so init() empties it first and a test can count entries
 * from zero. The threaded test needs the event loop before it can count its signals, and the mutex
 * tests start two coroutines, drive them to their end and compare the order of the steps they
 * traced.
 */
#include "core/common/app_log.h"
#include "core/common/async_mutex.h"
#include "core/common/ordered_json.h"
#include "support/test_env.h"

#include <QCoroTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QThread>
#include <QTimer>

using namespace vantrel;

class TestAppLog : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls this before each data row too, so levels() can expect exactly one entry or
    // none.
    void init() { Global::logger().clear(); }

    void levels_data()
    {
        QTest::addColumn<QString>("level");
        QTest::addColumn<bool>("valid");
        for (const char *l : {"debug", "info", "warning", "error", "verbose", "critical"})
            QTest::newRow(l) << QString::fromLatin1(l) << true;
        // Level names are matched by case: "debug" is accepted, "Debug" is not.
        QTest::newRow("capital") << QStringLiteral("Debug") << false;
        QTest::newRow("rclone level") << QStringLiteral("notice") << false;
        QTest::newRow("empty") << QString() << false;
    }
    void levels()
    {
        QFETCH(QString, level);
        QFETCH(bool, valid);
        // An empty return means the entry was written; otherwise the text names the rejected level
        // and the history stays empty.
        const QString err = appLog(level, QStringLiteral("m"));
        QCOMPARE(err.isEmpty(), valid);
        if (!valid)
            QCOMPARE(err, QStringLiteral("Invalid log level: ") + level);
        QCOMPARE(int(Global::logger().history().size()), valid ? 1 : 0);
        if (valid)
            QCOMPARE(Global::logger().history().back().level, level);
    }

    void keepsNewestThousand()
    {
        // Writes 0 to 1000, one more than the log holds, so only "0" is dropped and "1" becomes
        // the oldest.
        for (int i = 0; i < 1001; ++i)
            appLogInfo(QString::number(i));
        const auto &h = Global::logger().history();
        QCOMPARE(int(h.size()), 1000);
        QCOMPARE(h.front().message, QStringLiteral("1"));
        QCOMPARE(h.back().message, QStringLiteral("1000"));
    }

    void debugWritesTextForm()
    {
        // A list is written as compact JSON, a number as its plain digits.
        appLogDebug(QVariant(QStringList{QStringLiteral("a"), QStringLiteral("b")}));
        QCOMPARE(Global::logger().history().back().message, QStringLiteral("[\"a\",\"b\"]"));
        appLogDebug(QVariant(42));
        QCOMPARE(Global::logger().history().back().message, QStringLiteral("42"));
    }

    void globals()
    {
        QCOMPARE(Global::windowId(), 0);
        const QString key = Global::commClientAuthKey();
        QVERIFY(key.size() >= 8);
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-z]+$")).match(key).hasMatch());
        // A second call must give the same key, not a newly made one.
        QCOMPARE(Global::commClientAuthKey(), key);
        const QString tmp = Global::tempFolder();
        QVERIFY(QDir(tmp).exists());
        QVERIFY(QFileInfo(tmp).fileName().startsWith(QStringLiteral("vantrel")));
        // The path was saved in tmp, so the check below looks at the removed folder without asking
        // for it again.
        Global::removeTempFolder();
        QVERIFY(!QDir(tmp).exists());
    }

    // Another thread logs while this one reads: every entry lands, and the signals come on
    // the logger's own thread.
    void writesFromAnotherThread()
    {
        Global::logger().clear();
        const int lines = 3 * AppLogger::kMaxEntries; // the oldest entries are dropped meanwhile
        int added = 0;
        bool foreignThread = false;
        // A direct connection: the slot runs on whichever thread emits.
        const QMetaObject::Connection c = connect(&Global::logger(), &AppLogger::entryAdded, [&] {
            // Plain variables without a lock: they rely on the slot running on the main thread,
            // which also reads them.
            ++added;
            foreignThread |= QThread::currentThread() != qApp->thread();
        });
        std::unique_ptr<QThread> worker(QThread::create([lines] {
            for (int i = 0; i < lines; ++i)
                appLogDebug(QStringLiteral("worker %1").arg(i));
        }));
        worker->start();
        // Reads the history while the worker appends to it; the size must stay within the limit at
        // every look, not just at the end.
        while (!worker->isFinished())
            QVERIFY(Global::logger().history().size() <= size_t(AppLogger::kMaxEntries));
        worker->wait();
        // Logged after the worker has ended, so it must be the newest entry.
        appLogDebug(QStringLiteral("gui"));
        // Runs the event loop until the queued signals are in. Dropped entries count too: with a
        // limit of 1000, that is 3000 worker lines and this one, 3001.
        QTRY_COMPARE(added, lines + 1);
        // The slot refers to locals of this test, so it must not outlive them.
        disconnect(c);
        QVERIFY(!foreignThread);
        QCOMPARE(int(Global::logger().history().size()), AppLogger::kMaxEntries);
        QCOMPARE(Global::logger().history().back().message, QStringLiteral("gui"));
    }

    void orderedJsonKeepsOrder()
    {
        // "z" comes before "a" on purpose: QJsonObject would sort the keys, this type must not.
        OrderedJson inner{{QStringLiteral("z"), 1}, {QStringLiteral("a"), true}};
        OrderedJson j{{QStringLiteral("srcFs"), QStringLiteral("a:\"b")}, {QStringLiteral("_async"), true}};
        j.add(QStringLiteral("_config"), inner);
        QCOMPARE(j.toJson(), QByteArray("{\"srcFs\":\"a:\\\"b\",\"_async\":true,\"_config\":{\"z\":1,\"a\":true}}"));
        QCOMPARE(OrderedJson().toJson(), QByteArray("{}"));
    }

    void asyncMutexSerialises()
    {
        AsyncMutex mutex;
        QStringList trace;
        // The lambda captures nothing: a coroutine keeps its parameters in its own frame, while
        // captures would stay in the lambda object.
        auto worker = [](AsyncMutex &m, QStringList &t, QString name) -> QCoro::Task<void> {
            auto guard = co_await m.lock();
            t << name + QStringLiteral("+");
            // Suspends the task with the lock held, so the other one could cut in. Without the
            // mutex the trace would be a+, b+, a-, b-.
            QTimer timer;
            timer.start(10);
            co_await timer;
            t << name + QStringLiteral("-");
        };
        auto a = worker(mutex, trace, QStringLiteral("a"));
        auto b = worker(mutex, trace, QStringLiteral("b"));
        QCoro::waitFor(std::move(a));
        QCoro::waitFor(std::move(b));
        const QStringList expected{QStringLiteral("a+"), QStringLiteral("a-"), QStringLiteral("b+"), QStringLiteral("b-")};
        QCOMPARE(trace, expected);
        QVERIFY(!mutex.isLocked());
    }

    // The owner goes while one task holds its lock and another waits for it: both end
    // quietly and nothing touches the freed owner (AddressSanitizer watches this).
    void asyncMutexOutlivesItsOwner()
    {
        struct Owner : QObject {
            AsyncMutex lock;
        };
        auto *owner = new Owner;
        QStringList trace;
        auto worker = [](Owner *o, QStringList &t, QString name) -> QCoro::Task<void> {
            // Taken before the wait, because `o` may be dangling after it; from then on only
            // `self` is asked.
            QPointer<Owner> self(o);
            auto guard = co_await o->lock.lock();
            if (!self) {
                t << name + QStringLiteral(" gone");
                co_return;
            }
            t << name + QStringLiteral("+");
            QTimer timer;
            timer.start(10);
            co_await timer;
            t << name + QStringLiteral("-");
        };
        auto a = worker(owner, trace, QStringLiteral("a"));
        auto b = worker(owner, trace, QStringLiteral("b"));
        // Task a ran up to its timer and holds the lock, so b is the one waiting.
        QCOMPARE(owner->lock.waiting(), 1);
        // Task a's guard now has to release a lock whose owner is gone.
        delete owner;
        QCoro::waitFor(std::move(a));
        QCoro::waitFor(std::move(b));
        // "b gone" comes after "a-": b gets its turn when a lets go, not when the owner is
        // deleted.
        const QStringList expected{QStringLiteral("a+"), QStringLiteral("a-"), QStringLiteral("b gone")};
        QCOMPARE(trace, expected);
    }
};

VANTREL_TEST_CORE_MAIN(TestAppLog)
#include "tst_app_log.moc"
