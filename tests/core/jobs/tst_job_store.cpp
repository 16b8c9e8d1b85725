/*
 * Exercises the job and history store against real SQLite files in temporary folders. The tests
 * put a store in place first, because the static calls on Job and History take no database
 * argument and reach the registered one. Work goes through coroutines that run statements on the
 * store's worker thread, and QCoro::waitFor brings the answer back to the test. Where the file
 * itself matters, the store is closed at the end of a block and the file is then read or altered
 * over a separate raw connection. Upgrade tests go the other way: they write an old or newer file
 * first and let the store open it.
 */
#include "core/jobs/history.h"
#include "core/jobs/job.h"
#include "core/jobs/job_database.h"

#include "core/common/app_log.h"
#include "core/common/service_slot.h"
#include "core/jobs/task_scheduler.h"
#include "core/services/services.h"
#include "support/temp_prefs.h"
#include "support/test_env.h"

#include <QCoroTask>
#include <QSemaphore>
#include <QSqlError>
#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QThread>
#include <QTest>

#include <optional>

using namespace vantrel;

namespace {

// A job store over a temporary documents folder, registered as the process's store.
struct Store {
    // Member order matters: db is built before slot takes its address, and on destruction slot
    // goes first, so the registration does not outlast the database it points to.
    explicit Store(const QString &folder) : db(folder), slot(&db) {}
    JobDatabase db;
    ServiceRegistration<JobDatabase> slot;
};

// Raw access to a database file from the test, outside the store.
struct RawFile {
    // The counter gives each instance its own connection name (raw-1, raw-2 and so on). Qt
    // replaces a connection when a name is added again, and some tests hold two of these open at
    // once.
    explicit RawFile(const QString &path)
        : name(QStringLiteral("raw-%1").arg(++counter))
    {
        auto db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        db.open();
    }
    ~RawFile()
    {
        // The handle here is a temporary that dies with the statement. Qt expects no live
        // QSqlDatabase or QSqlQuery on a connection when removeDatabase runs, which is why no
        // handle is kept as a member.
        QSqlDatabase::database(name).close();
        QSqlDatabase::removeDatabase(name);
    }
    bool exec(const QString &text, const QVariantList &args = {})
    {
        QSqlQuery q(QSqlDatabase::database(name));
        q.prepare(text);
        // Values bind by position, so the first entry of args fills the first question mark in the
        // text.
        for (const auto &a : args)
            q.addBindValue(a);
        return q.exec();
    }
    // Answers the first column of the first row. A failed statement or an empty result gives an
    // invalid QVariant, whose toInt() is 0, so it cannot pass for the versions 5 and 6 the tests
    // expect.
    QVariant scalar(const QString &text)
    {
        QSqlQuery q(QSqlDatabase::database(name));
        if (!q.exec(text) || !q.next())
            return {};
        return q.value(0);
    }
    QStringList columns(const QString &table)
    {
        QStringList out;
        QSqlQuery q(QSqlDatabase::database(name));
        q.exec(QStringLiteral("PRAGMA table_info(%1)").arg(table));
        while (q.next())
            out << q.value(1).toString() + QLatin1Char(' ') + q.value(2).toString();
        return out;
    }
    QString name;
    static inline int counter = 0;
};

// The columns the job table had at an older schema version.
QStringList jobColumnsAt(int version)
{
    // Version 1 has these 11 columns. The steps below add up, so version 2 gives 12, version 3
    // gives 14 and version 4 gives 15, in the order the columns joined the table.
    QStringList cols = {QStringLiteral("id INTEGER PRIMARY KEY AUTOINCREMENT"), QStringLiteral("title TEXT"),
                        QStringLiteral("type INTEGER"), QStringLiteral("lastUpdated TEXT"),
                        QStringLiteral("lastExecution TEXT"), QStringLiteral("created TEXT"),
                        QStringLiteral("srcRemote TEXT"), QStringLiteral("srcPath TEXT"),
                        QStringLiteral("dstRemote TEXT"), QStringLiteral("dstPath TEXT"),
                        QStringLiteral("configJson TEXT")};
    if (version >= 2)
        cols << QStringLiteral("anotherAddTargetList TEXT");
    if (version >= 3)
        cols << QStringLiteral("isChildJob TEXT") << QStringLiteral("parentId TEXT");
    if (version >= 4)
        cols << QStringLiteral("connectionName TEXT");
    return cols;
}

// Writes a database file as a build at `version` left it, with two jobs.
void makeFileAtVersion(const QString &path, int version, const QString &connectionName = {})
{
    // The raw connection closes when this helper returns, so the store opens a file nobody else
    // holds. A failing QVERIFY in here marks the test as failed but returns from this helper, not
    // from the test that called it.
    RawFile f(path);
    QVERIFY(f.exec(QStringLiteral("CREATE TABLE job (%1)").arg(jobColumnsAt(version).join(QStringLiteral(", ")))));
    QVERIFY(f.exec(QStringLiteral("CREATE TABLE history (id INTEGER PRIMARY KEY AUTOINCREMENT, jobId INTEGER, "
                                  "startTime TEXT, elapsedTime INTEGER, status TEXT, numFiles INTEGER, "
                                  "numBytes INTEGER)")));
    for (const QString &title : {QStringLiteral("Photos"), QStringLiteral("Music")}) {
        // The connectionName column exists from version 4 on, so for older versions the argument
        // is ignored. Columns not named in the INSERT stay NULL, which limits what the upgrade
        // test can expect of them.
        if (version >= 4)
            QVERIFY(f.exec(QStringLiteral("INSERT INTO job (title, type, connectionName) VALUES (?, 7, ?)"),
                           {title, connectionName}));
        else
            QVERIFY(f.exec(QStringLiteral("INSERT INTO job (title, type) VALUES (?, 7)"), {title}));
    }
    // Photos was inserted first and has id 1, so this run belongs to it.
    QVERIFY(f.exec(QStringLiteral("INSERT INTO history (jobId, status) VALUES (1, 'completed')")));
    // SQLite leaves user_version at 0 unless it is set, so the file has to be stamped explicitly
    // to count as one of the given version.
    QVERIFY(f.exec(QStringLiteral("PRAGMA user_version = %1").arg(version)));
}

// Fills in all columns but id and parentId. Tests rely on that gap: the table hands out the id,
// and the parent's parentId reads back as null.
Job newJob(const QString &title, const QString &dst)
{
    Job j;
    j.setTitle(title)
        .setType(Job::kTypeSync)
        .setLastUpdated(QStringLiteral("2024-05-01 10:00:00"))
        .setLastExecution(QString())
        .setCreated(QStringLiteral("2024-05-01 10:00:00"))
        .setSrcRemote(QStringLiteral("ali"))
        .setSrcPath(QStringLiteral("/src"))
        .setDstRemote(QStringLiteral("mem"))
        .setDstPath(dst)
        .setConfigJson(QStringLiteral("{}"))
        .setAnotherAddTargetList(QStringLiteral("[]"))
        .setIsChildJob(false)
        .setConnectionName(QStringLiteral("Embedded Rclone"));
    return j;
}

} // namespace

// Qt Test runs the private slots as separate tests. They share no fields and make their own
// temporary folders, so none depends on rows left by another.
class TestJobStore : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void newFileHasBothTablesAtCurrentVersion()
    {
        QTemporaryDir docs;
        // filePath just builds a path, so the Documents folder does not exist yet and opening the
        // store has to create it.
        const QString folder = docs.filePath(QStringLiteral("Documents"));
        {
            Store s(folder);
            QCOMPARE(s.db.databaseFile(), folder + QStringLiteral("/vantrel.db"));
            const DbStatus st = QCoro::waitFor(s.db.database());
            QVERIFY2(st.ok(), qPrintable(st.error));
        }
        RawFile f(folder + QStringLiteral("/vantrel.db"));
        QCOMPARE(f.scalar(QStringLiteral("PRAGMA user_version")).toInt(), 5);
        const QStringList job = f.columns(QStringLiteral("job"));
        const QStringList expectedJob = {
            "id INTEGER", "title TEXT", "type INTEGER", "lastUpdated TEXT", "lastExecution TEXT", "created TEXT",
            "srcRemote TEXT", "srcPath TEXT", "dstRemote TEXT", "dstPath TEXT", "configJson TEXT",
            "anotherAddTargetList TEXT", "isChildJob TEXT", "parentId TEXT", "connectionName TEXT"};
        // List comparison covers order as well as names and types, so a column added in another
        // place fails here.
        QCOMPARE(job, expectedJob);
        const QStringList history = f.columns(QStringLiteral("history"));
        const QStringList expectedHistory = {"id INTEGER",     "jobId INTEGER",    "startTime TEXT", "elapsedTime INTEGER",
                                             "status TEXT", "numFiles INTEGER", "numBytes INTEGER"};
        QCOMPARE(history, expectedHistory);
        // SQLite keeps the text of CREATE TABLE as it was written, so this pins the statement down
        // to its indentation and the space before each line break.
        QVERIFY(f.scalar(QStringLiteral("SELECT sql FROM sqlite_master WHERE name = 'job'"))
                    .toString()
                    .contains(QStringLiteral("    id INTEGER PRIMARY KEY AUTOINCREMENT, \n    title TEXT, \n")));
    }

    // A parent with two further destinations: stored, read back, edited and deleted.
    void parentAndChildrenLifeCycle()
    {
        QTemporaryDir docs;
        Store s(docs.path());
        // The quote and semicolon would break or alter a statement built by pasting text together.
        // The title has to come back unchanged below.
        const qint64 parentId = QCoro::waitFor(Job::insert(newJob(QStringLiteral("O'Brien; DROP TABLE job"), "/a"))).value;
        QVERIFY(parentId > 0);
        QList<qint64> children;
        for (const char *dst : {"/b", "/c"}) {
            Job child = newJob(QStringLiteral("child"), QString::fromLatin1(dst));
            // The unset drops the list that newJob put in, so a child is stored without a list of
            // its own.
            child.setIsChildJob(true).setParentId(parentId).unset(Job::AnotherAddTargetList);
            children << QCoro::waitFor(Job::insert(child)).value;
        }
        Job link;
        // The ids go in reversed on purpose. In a fresh table the parent is 1, /b is 2 and /c is
        // 3, so the list is 3, 2 and differs from the table's order; otherwise the order check
        // below would prove nothing. This record carries just the id and the list, which makes it
        // a partial update.
        link.setId(parentId).setChildJobIds({children[1], children[0]});
        QVERIFY(QCoro::waitFor(Job::update(link)).ok());

        Job parent = QCoro::waitFor(Job::get(parentId)).value;
        QCOMPARE(parent.title(), QStringLiteral("O'Brien; DROP TABLE job"));
        QCOMPARE(parent.dstPath(), QStringLiteral("/a")); // the update left unset columns alone
        QCOMPARE(parent.connectionName(), QStringLiteral("Embedded Rclone"));
        // Set and null are different states: newJob left parentId unset, but a record read from
        // the table has the column set, holding null.
        QVERIFY(parent.isSet(Job::ParentId) && parent.isNull(Job::ParentId));

        QList<Job> kids = QCoro::waitFor(Job::getChildJobs(parent));
        QCOMPARE(kids.size(), 2);
        QCOMPARE(kids[0].dstPath(), QStringLiteral("/c")); // the list's order, not the table's
        QCOMPARE(kids[1].dstPath(), QStringLiteral("/b"));
        QVERIFY(kids[0].isChildJob());
        // The parentId column is TEXT, so an id stored as a number is read back as a string.
        QCOMPARE(kids[0].parentId(), QString::number(parentId));

        // A record read from the table writes every column back.
        parent.setTitle(QStringLiteral("Renamed"));
        QVERIFY(QCoro::waitFor(Job::update(parent)).ok());
        // Full equality also shows that update changes nothing by itself, such as lastUpdated.
        QCOMPARE(QCoro::waitFor(Job::get(parentId)).value, parent);

        QVERIFY(QCoro::waitFor(Job::updateConnectionName(QStringLiteral("Embedded Rclone"), QStringLiteral("Home"))).ok());
        QCOMPARE(QCoro::waitFor(Job::get(children[0])).value.connectionName(), QStringLiteral("Home"));

        QVERIFY(QCoro::waitFor(Job::deleteChildJobs(parentId)).ok());
        QCOMPARE(QCoro::waitFor(Job::getAll()).value.size(), 1);
        // Ids without a row stand as empty jobs at their places.
        kids = QCoro::waitFor(Job::getChildJobs(parent));
        QCOMPARE(kids.size(), 2);
        QVERIFY(kids[0].isEmpty() && kids[1].isEmpty());

        QVERIFY(QCoro::waitFor(Job::remove(parentId)).ok());
        QVERIFY(QCoro::waitFor(Job::getAll()).value.isEmpty());
    }

    void missingRowsAndUnreadableChildLists()
    {
        QTemporaryDir docs;
        Store s(docs.path());
        const qint64 id = QCoro::waitFor(Job::insert(newJob(QStringLiteral("one"), "/a"))).value;
        // One row exists, so this id has none. The answer is an empty job without an id.
        Job none = QCoro::waitFor(Job::get(id + 100)).value;
        QVERIFY(none.isEmpty());
        QVERIFY(!none.isSet(Job::Id));
        none.setTitle(QStringLiteral("ghost"));
        QVERIFY(QCoro::waitFor(Job::update(none)).ok()); // no id: no row changes
        QCOMPARE(QCoro::waitFor(Job::get(id)).value.title(), QStringLiteral("one"));

        // None of these texts is an array of whole numbers: the later ones are an object, a
        // fraction and a number in quotes. Such a list counts as having no children.
        for (const char *text : {"", "not json", "{\"a\":1}", "[1.5]", "[\"1\"]"}) {
            Job j;
            j.setAnotherAddTargetList(QString::fromLatin1(text));
            QVERIFY2(QCoro::waitFor(Job::getChildJobs(j)).isEmpty(), text);
        }
        QVERIFY(QCoro::waitFor(Job::getChildJobs(Job())).isEmpty());
    }

    void historyRows()
    {
        QTemporaryDir docs;
        Store s(docs.path());
        History run;
        run.setJobId(7).setStartTime(QStringLiteral("2024-05-02T10:00:00.000")).setStatus(History::kRunning);
        const qint64 first = QCoro::waitFor(History::insert(run)).value;
        // The start times run against the ids: the second row starts in January, the first in May.
        // This lets the check for the latest run tell the two orders apart.
        run.setStartTime(QStringLiteral("2024-01-01T10:00:00.000")); // earlier start, higher id
        const qint64 second = QCoro::waitFor(History::insert(run)).value;
        QVERIFY(second > first);

        History done;
        // Carries the id and the result fields alone, so jobId and startTime must survive the
        // update.
        done.setId(first).setStatus(History::kCompleted).setElapsedTime(12).setNumFiles(3).setNumBytes(99);
        QVERIFY(QCoro::waitFor(History::update(done)).ok());
        auto got = QCoro::waitFor(History::getHistory(first)).value;
        QVERIFY(got.has_value());
        QCOMPARE(got->status(), QStringLiteral("completed"));
        QCOMPARE(got->jobId(), 7);
        QCOMPARE(got->startTime(), QStringLiteral("2024-05-02T10:00:00.000"));
        QCOMPARE(got->numBytes(), 99);
        // A missing row is told by an empty optional here, while getLatestHistoryOfJob answers an
        // empty History for a job without runs.
        QVERIFY(!QCoro::waitFor(History::getHistory(second + 5)).value.has_value());

        // Latest means the highest id, not the latest start time, so the January run wins.
        QCOMPARE(QCoro::waitFor(History::getLatestHistoryOfJob(7)).value.id(), second);
        QVERIFY(QCoro::waitFor(History::getLatestHistoryOfJob(8)).value.isEmpty());

        // Moves both runs from job 7 to job 8. Note the arguments that follow: remove takes a row
        // id, deleteAll a job id.
        QVERIFY(QCoro::waitFor(History::updateJobId(7, 8)).ok());
        QCOMPARE(QCoro::waitFor(History::getHistoryOfJob(8)).value.size(), 2);
        QVERIFY(QCoro::waitFor(History::remove(first)).ok());
        QCOMPARE(QCoro::waitFor(History::getHistoryOfJob(8)).value.size(), 1);
        QVERIFY(QCoro::waitFor(History::deleteAll(8)).ok());
        QVERIFY(QCoro::waitFor(History::getHistoryOfJob(8)).value.isEmpty());
    }

    void startTimeForm()
    {
        const QDateTime t(QDate(2024, 3, 9), QTime(7, 5, 3, 42));
        QCOMPARE(History::formatStartTime(t), QStringLiteral("2024-03-09T07:05:03.042"));
        // The second argument supplies the fraction in microseconds: 42017 is padded to six digits
        // as .042017, where the plain form gives the milliseconds as .042.
        QCOMPARE(History::formatStartTime(t, 42017), QStringLiteral("2024-03-09T07:05:03.042017"));
    }

    // Qt Test pairs this with the slot of the same name without _data and runs that once per row.
    // The column names must match those given to QFETCH.
    void upgradesOlderFiles_data()
    {
        QTest::addColumn<int>("version");
        QTest::addColumn<QString>("storedConnection");
        QTest::addColumn<QString>("expectedConnection");
        QTest::newRow("v1") << 1 << QString() << "Embedded Rclone";
        QTest::newRow("v2") << 2 << QString() << "Embedded Rclone";
        QTest::newRow("v3") << 3 << QString() << "Embedded Rclone";
        // The old name is matched regardless of case and replaced; any other name, as in the next
        // row, is kept.
        QTest::newRow("v4 internal, any case") << 4 << "Internal RCLONE" << "Embedded Rclone";
        QTest::newRow("v4 other connection") << 4 << "NAS" << "NAS";
    }
    void upgradesOlderFiles()
    {
        QFETCH(int, version);
        QFETCH(QString, storedConnection);
        QFETCH(QString, expectedConnection);
        QTemporaryDir docs;
        const QString file = docs.filePath(QStringLiteral("vantrel.db"));
        makeFileAtVersion(file, version, storedConnection);
        {
            Store s(docs.path());
            // This first query is what opens the file, and the upgrade happens on the way.
            const auto jobs = QCoro::waitFor(Job::getAll());
            QVERIFY2(jobs.ok(), qPrintable(jobs.error));
            QCOMPARE(jobs.value.size(), 2);
            for (const Job &j : jobs.value) {
                QCOMPARE(j.connectionName(), expectedConnection);
                QCOMPARE(j.isSet(Job::AnotherAddTargetList), true);
                // A version 1 file lacks this column, so the upgrade fills it. In later files the
                // column was there and the test rows hold NULL, so no value is expected. The same
                // reasoning limits the next check to versions below 3.
                if (version < 2)
                    QCOMPARE(j.anotherAddTargetList(), QStringLiteral("[]"));
                if (version < 3) {
                    // Compares the raw stored text, since the column is TEXT and isChildJob()
                    // would hide how the value is written.
                    QCOMPARE(j.value(Job::IsChildJob).toString(), QStringLiteral("false"));
                    QVERIFY(j.isNull(Job::ParentId));
                }
            }
            QCOMPARE(jobs.value[0].title(), QStringLiteral("Photos"));
            QCOMPARE(QCoro::waitFor(History::getHistoryOfJob(1)).value.size(), 1);
        }
        RawFile f(file);
        QCOMPARE(f.scalar(QStringLiteral("PRAGMA user_version")).toInt(), 5);
        QCOMPARE(f.columns(QStringLiteral("job")).size(), 15);
    }

    // A file written by a newer version is kept beside the new one, journals included.
    void newerFileIsKeptAsBackup()
    {
        QTemporaryDir docs;
        const QString file = docs.filePath(QStringLiteral("vantrel.db"));
        makeFileAtVersion(file, 4, QStringLiteral("NAS"));
        {
            RawFile f(file);
            // One above the store's own version 5, which is enough to make the file count as
            // newer.
            QVERIFY(f.exec(QStringLiteral("PRAGMA user_version = 6")));
        }
        // Written after the raw connection has closed, so SQLite does not touch it before the
        // store does. SQLite finds journals by the database's file name, so one left in place
        // would be taken as belonging to the new database.
        QFile wal(file + QStringLiteral("-wal"));
        QVERIFY(wal.open(QIODevice::WriteOnly));
        wal.write("left over by the newer build");
        wal.close();

        QString backup;
        {
            Store s(docs.path());
            // The two NAS jobs do not carry over; the store starts again with an empty table.
            QVERIFY(QCoro::waitFor(Job::getAll()).value.isEmpty());
            QVERIFY(QCoro::waitFor(Job::insert(newJob(QStringLiteral("new"), "/a"))).ok());
            // Copied out while the store is alive, as the path is needed after the block has
            // closed it.
            backup = s.db.lastBackupPath();
        }
        QCOMPARE(backup, docs.filePath(QStringLiteral("vantrel.v6.backup.db")));
        for (const char *suffix : {"-wal", "-shm", "-journal"})
            QVERIFY2(!QFile::exists(file + QLatin1String(suffix)), suffix);
        {
            RawFile old(backup);
            QCOMPARE(old.scalar(QStringLiteral("PRAGMA user_version")).toInt(), 6);
            QCOMPARE(old.scalar(QStringLiteral("SELECT COUNT(*) FROM job WHERE connectionName = 'NAS'")).toInt(), 2);
        }
        RawFile fresh(file);
        QCOMPARE(fresh.scalar(QStringLiteral("PRAGMA user_version")).toInt(), 5);

        // A second newer file does not overwrite the first backup.
        {
            // The file now in place is the fresh one at version 5. Raising it to 6 makes the next
            // store set it aside too, under a name that is already taken.
            RawFile f(file);
            QVERIFY(f.exec(QStringLiteral("PRAGMA user_version = 6")));
        }
        Store again(docs.path());
        QVERIFY(QCoro::waitFor(again.db.database()).ok());
        QCOMPARE(again.db.lastBackupPath(), docs.filePath(QStringLiteral("vantrel.v6.backup-2.db")));
        QVERIFY(QFile::exists(backup));
    }

    // An open that fails is not remembered: the next use tries again.
    void failedOpenIsRetried()
    {
        QTemporaryDir docs;
        const QString folder = docs.filePath(QStringLiteral("Documents"));
        QFile blocker(folder);
        QVERIFY(blocker.open(QIODevice::WriteOnly)); // a file where the folder should be
        blocker.close();
        // Constructing the store succeeds even though the folder cannot be created; the failure
        // shows up at the first query.
        Store s(folder);
        const auto failed = QCoro::waitFor(Job::getAll());
        QVERIFY(!failed.ok());
        QVERIFY(!failed.error.isEmpty());
        // Clears the path so that the same store object can create the folder on its next attempt.
        QVERIFY(QFile::remove(folder));
        const auto retried = QCoro::waitFor(Job::getAll());
        QVERIFY2(retried.ok(), qPrintable(retried.error));
    }

    // Services torn down while the scheduler's read and a long statement are under way in
    // the worker, several times in one process: the running statement finishes on its
    // connection, the ones queued behind it still answer, and a query made once the store
    // is gone answers a failure instead of reaching a dead object.
    void teardownWithStatementsInFlight()
    {
        // Repeating the round shows that a teardown leaves the process able to build the services
        // again.
        for (int round = 0; round < 3; ++round) {
            test::TempPrefs tp;
            ServicesConfig config;
            config.preferencesPath = tp.path();
            config.documentsFolder = tp.folder();
            config.useFakeCredentials = true;
            // The semaphore and both tasks are declared outside the block so that they outlive
            // Services. The worker uses the semaphore by reference, and the tasks are awaited
            // after teardown.
            QSemaphore started;
            std::optional<QCoro::Task<DbResult<qint64>>> slow;
            std::optional<QCoro::Task<DbResult<QList<Job>>>> queued;
            {
                Services services(config);
                QVERIFY(QCoro::waitFor(Job::insert(newJob(QStringLiteral("Photos"), QStringLiteral("/a")))).ok());
                TaskScheduler::instance().rescheduleTasks(); // its Job::getAll goes to the worker
                slow.emplace(JobDatabase::instance().run<qint64>([&started](QSqlDatabase &db) {
                    started.release();
                    QSqlQuery q(db);
                    // Counts the numbers 1 to 2000000 one recursion step at a time, so the
                    // statement is still busy when the block ends. The count doubles as proof that
                    // it ran to completion and was not cut short.
                    if (!q.exec(QStringLiteral("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c "
                                               "WHERE x < 2000000) SELECT count(*) FROM c"))
                        || !q.next())
                        return DbResult<qint64>::failure(q.lastError().text());
                    return DbResult<qint64>{q.value(0).toLongLong(), {}};
                }));
                queued.emplace(Job::getAll());
                // This blocks the thread without running its event loop. It relies on run handing
                // its work to the worker when called, not when awaited; otherwise the wait would
                // not end.
                started.acquire(); // the long statement is stepping in the worker now
            }
            const DbResult<qint64> counted = QCoro::waitFor(std::move(*slow));
            QVERIFY2(counted.ok(), qPrintable(counted.error));
            QCOMPARE(counted.value, qint64(2000000));
            const DbResult<QList<Job>> listed = QCoro::waitFor(std::move(*queued));
            QVERIFY2(listed.ok(), qPrintable(listed.error));
            // Finds the one job inserted this round, so the queued read still had a working
            // connection.
            QCOMPARE(listed.value.size(), 1);

            const DbResult<QList<Job>> afterwards = QCoro::waitFor(Job::getAll());
            QVERIFY(!afterwards.ok());
            QVERIFY(!QCoro::waitFor(History::getHistory(1)).ok());
        }
    }

    // Every statement and the close run in one thread that the store keeps for its life.
    void oneWorkerThreadForTheConnectionsLife()
    {
        // The logger is shared by the whole process, so messages from earlier tests are cleared
        // before the check at the end.
        Global::logger().clear();
        QTemporaryDir dir;
        QThread *first = nullptr;
        QThread *later = nullptr;
        {
            Store store(dir.path());
            // The pointer is copied into the work, and its target is written in the worker.
            // Waiting for the task before comparing makes sure the value is there.
            auto threadOf = [](QThread **out) {
                return JobDatabase::instance().run<int>([out](QSqlDatabase &) {
                    *out = QThread::currentThread();
                    return DbResult<int>{1, {}};
                });
            };
            QVERIFY(QCoro::waitFor(threadOf(&first)).ok());
            QVERIFY(QCoro::waitFor(threadOf(&later)).ok());
            QCOMPARE(first, store.db.workerThread());
            QCOMPARE(later, first);
        }
        // Checked after the block because the connection closes when the store is destroyed.
        QVERIFY2(!Global::logger().contains(QStringLiteral("closed on another thread")),
                 qPrintable(Global::logger().messages().join(QLatin1Char('\n'))));
    }

    void debugText()
    {
        Job j;
        j.setId(3).setTitle(QStringLiteral("Photos"));
        // The text covers five chosen fields, not the whole record, and marks those without a
        // value as <unset>.
        QCOMPARE(j.toString(),
                 QStringLiteral("Job{id: 3, title: Photos, type: <unset>, lastUpdated: <unset>, created: <unset>}"));
    }
};

// The moc include below is needed because a Q_OBJECT class is defined in a .cpp file; without it
// the class's meta-object code would be missing at link time.
VANTREL_TEST_CORE_MAIN(TestJobStore)
#include "tst_job_store.moc"
