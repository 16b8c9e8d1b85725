/*
 * Runs the SQLite work for the job store on one worker thread. A caller's function is queued
 * through post(), and the queued task first calls openInWorker(), which hands out the open
 * connection or opens the file and brings its schema up to date before the function sees it. The
 * connection and its open flag belong to that thread and need no lock; the backup path is also
 * read by callers, so it has a mutex. A failed open closes everything again, so the next statement
 * starts the open from the beginning. Destruction queues the close behind the pending work and
 * waits for it.
 */
#include "core/jobs/job_database.h"

#include "core/common/app_log.h"
#include "core/common/service_slot.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QSqlError>
#include <QSqlQuery>

#include <atomic>

namespace vantrel {

// The job table as a new file gets it. Older files reach the same columns through the steps in
// createOrUpgrade(), so a column added here also needs a step there and a higher kSchemaVersion.
const QString JobDatabase::kCreateJobTable = QStringLiteral(
    "  CREATE TABLE job (\n"
    "    id INTEGER PRIMARY KEY AUTOINCREMENT, \n"
    "    title TEXT, \n"
    "    type INTEGER, \n"
    "    lastUpdated TEXT, \n"
    "    lastExecution TEXT,\n"
    "    created TEXT,\n"
    "    srcRemote TEXT,\n"
    "    srcPath TEXT,\n"
    "    dstRemote TEXT,\n"
    "    dstPath TEXT,\n"
    "    configJson TEXT,\n"
    "    anotherAddTargetList TEXT,\n"
    "    isChildJob TEXT,\n"
    "    parentId TEXT,\n"
    "    connectionName TEXT)\n"
    "  ");

// Created only for a new file: the upgrade steps do not touch history, so a file of version 1 or
// later has to contain it already.
const QString JobDatabase::kCreateHistoryTable = QStringLiteral(
    "  CREATE TABLE history (\n"
    "    id INTEGER PRIMARY KEY AUTOINCREMENT, \n"
    "    jobId INTEGER, \n"
    "    startTime TEXT,\n"
    "    elapsedTime INTEGER,\n"
    "    status TEXT,\n"
    "    numFiles INTEGER,\n"
    "    numBytes INTEGER)\n"
    "  ");

const QString JobDatabase::kInternalConnectionName = QStringLiteral("Embedded Rclone");
const QString JobDatabase::kClosedError = QStringLiteral("the job database is closed");

namespace {
// Qt registers connections by name for the whole process, and adding a name again replaces the
// earlier connection. The counter gives each store its own name, the first being "vantrel-jobs-1".
std::atomic<int> g_connectionCounter{0};

// Runs one statement with args bound to its "?" marks by position. On failure *error takes the
// driver's text and the result is false; on success *error is left as it was.
bool exec(QSqlDatabase &db, const QString &text, QString *error, const QVariantList &args = {})
{
    QSqlQuery q(db);
    if (!q.prepare(text)) {
        *error = q.lastError().text();
        return false;
    }
    for (const QVariant &a : args)
        q.addBindValue(a);
    if (!q.exec()) {
        *error = q.lastError().text();
        return false;
    }
    return true;
}

// The files SQLite may keep beside a database: the rollback journal, or the log and its
// shared-memory index in WAL mode.
const QStringList kSidecarSuffixes = {QStringLiteral("-journal"), QStringLiteral("-wal"),
                                      QStringLiteral("-shm")};
} // namespace

JobDatabase::JobDatabase(QString documentsFolder, QObject *parent)
    : QObject(parent),
      m_folder(std::move(documentsFolder)),
      m_connectionName(QStringLiteral("vantrel-jobs-%1").arg(++g_connectionCounter))
{
    // One thread with an event loop for the store's whole life: a connection must be
    // used and closed in the thread that made it.
    m_thread = std::make_unique<QThread>();
    m_thread->setObjectName(QStringLiteral("vantrel-db"));
    // Created without a parent, because Qt refuses to move an object that has one to another
    // thread.
    m_worker = std::make_unique<QObject>();
    m_worker->moveToThread(m_thread.get());
    m_thread->start();
}

JobDatabase::~JobDatabase()
{
    // No statement is queued from now on. The ones queued already run to their end (posted
    // events run in order), so their callers get real answers and no write is lost; then
    // the connection is closed in the same thread and the thread ends.
    m_closing = true;
    // The worker object is deleted in the thread it lives in, and quit() takes effect once this
    // function has returned to the event loop.
    post([this]() {
        closeInWorker();
        m_worker.reset();
        QThread::currentThread()->quit();
    });
    // Blocks until the queued statements are done, since they still use members of this object.
    m_thread->wait();
}

// The queued connection is explicit so that a call made from the worker thread itself also waits
// its turn instead of running in the middle of the current statement.
void JobDatabase::post(std::function<void()> fn)
{
    QMetaObject::invokeMethod(m_worker.get(), std::move(fn), Qt::QueuedConnection);
}

JobDatabase &JobDatabase::instance() { return ServiceSlot<JobDatabase>::get(); }
JobDatabase *JobDatabase::tryInstance() { return ServiceSlot<JobDatabase>::tryGet(); }

QString JobDatabase::getDatabasePath() const
{
    appLogDebug(QStringLiteral(">> Database path: ") + m_folder);
    return m_folder;
}

QString JobDatabase::databaseFile() const
{
    const QString file = QDir(m_folder).filePath(QStringLiteral("vantrel.db"));
    appLogDebug(QStringLiteral("Database path: ") + file);
    return file;
}

QString JobDatabase::lastBackupPath() const
{
    QMutexLocker lock(&m_backupMutex);
    return m_backupPath;
}

// The body is empty because run() has already opened the file, or reported why it could not,
// before calling it.
QCoro::Task<DbStatus> JobDatabase::database()
{
    return run<std::monostate>([](QSqlDatabase &) { return DbStatus{}; });
}

QCoro::Task<DbStatus> JobDatabase::checkReadable()
{
    // quick_check answers with a single "ok" row for a sound file and otherwise with a row per
    // problem; these are joined into one failure text.
    return run<std::monostate>([](QSqlDatabase &db) {
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("PRAGMA quick_check")))
            return DbStatus::failure(q.lastError().text());
        QStringList problems;
        while (q.next())
            if (const QString line = q.value(0).toString(); line != QLatin1String("ok"))
                problems << line;
        return problems.isEmpty() ? DbStatus{} : DbStatus::failure(problems.join(QStringLiteral("; ")));
    });
}

void JobDatabase::closeInWorker()
{
    if (m_db.isValid() && QThread::currentThread() != m_thread.get()) // where every statement ran
        appLogError(QStringLiteral("The job database is closed on another thread than the one that opened it"));
    if (m_db.isValid())
        m_db.close();
    // The handle has to be dropped before removeDatabase(), or Qt finds the connection still in
    // use. When nothing was ever opened, the name is not registered and the removal is skipped.
    m_db = QSqlDatabase();
    m_open = false;
    if (QSqlDatabase::contains(m_connectionName))
        QSqlDatabase::removeDatabase(m_connectionName);
}

// SQLite keeps this setting per connection, not in the file, and ignores a change inside a
// transaction. It is therefore applied after every open and before transaction().
bool JobDatabase::configure(QString *error)
{
    return exec(m_db, QStringLiteral("PRAGMA foreign_keys = ON"), error);
}

QSqlDatabase *JobDatabase::openInWorker(QString *error)
{
    if (m_open)
        return &m_db;

    const QString file = databaseFile();
    // Shared way out of a failed open. The error text is read before the rollback and close, so
    // the first cause is what the caller gets; the rollback undoes an upgrade stopped halfway.
    auto fail = [&](const QString &text) -> QSqlDatabase * {
        qDebug().noquote() << "error" << text << "during open, closing...";
        appLogError(QStringLiteral("error ") + text + QStringLiteral(" during open, closing..."));
        if (m_db.isOpen())
            m_db.rollback();
        closeInWorker();
        *error = text;
        return nullptr;
    };

    if (!QDir().mkpath(m_folder))
        return fail(QStringLiteral("cannot create the folder ") + m_folder);

    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
    m_db.setDatabaseName(file);
    if (!m_db.open())
        return fail(m_db.lastError().text());
    QString text;
    if (!configure(&text))
        return fail(text);

    int version = 0;
    {
        // The inner scope ends the query before the file may be closed, renamed or altered below.
        // SQLite reports user_version 0 for a file it has just created.
        QSqlQuery q(m_db);
        if (!q.exec(QStringLiteral("PRAGMA user_version")) || !q.next())
            return fail(q.lastError().text());
        version = q.value(0).toInt();
    }

    // With version 5 current, a 5 skips this block, a 3 is upgraded in place, and a 7 is moved
    // aside, after which open() creates an empty file under the old name and version 0 is passed
    // on.
    if (version != kSchemaVersion) {
        if (version > kSchemaVersion) {
            m_db.close();
            if (!moveNewerFileAside(version, &text))
                return fail(text);
            if (!m_db.open())
                return fail(m_db.lastError().text());
            if (!configure(&text))
                return fail(text);
        }
        // Table changes and user_version both belong to the transaction, so an interrupted upgrade
        // leaves the old tables with the old number and can be repeated.
        if (!m_db.transaction())
            return fail(m_db.lastError().text());
        if (!createOrUpgrade(version > kSchemaVersion ? 0 : version, &text))
            return fail(text);
        if (!exec(m_db, QStringLiteral("PRAGMA user_version = %1").arg(kSchemaVersion), &text))
            return fail(text);
        if (!m_db.commit())
            return fail(m_db.lastError().text());
    }
    m_open = true;
    return &m_db;
}

// Expects the caller's open transaction: a failing step returns at once and leaves it to the
// caller to undo the earlier ones.
bool JobDatabase::createOrUpgrade(int version, QString *error)
{
    if (version == 0)
        return exec(m_db, kCreateJobTable, error) && exec(m_db, kCreateHistoryTable, error);

    QStringList steps;
    QList<QVariantList> args;
    // Keeps both lists the same length, so that steps[i] and args[i] belong together.
    auto step = [&](const QString &s, QVariantList a = {}) {
        steps << s;
        args << a;
    };
    // The blocks build on each other from oldest to newest: a version 1 file runs all of them, a
    // version 3 file only the last two. An added column is NULL in existing rows, hence the UPDATE
    // that fills it.
    if (version < 2) {
        step(QStringLiteral("ALTER TABLE job ADD COLUMN anotherAddTargetList TEXT"));
        step(QStringLiteral("UPDATE job SET anotherAddTargetList = '[]' WHERE anotherAddTargetList IS NULL"));
    }
    if (version < 3) {
        step(QStringLiteral("ALTER TABLE job ADD COLUMN isChildJob TEXT"));
        step(QStringLiteral("ALTER TABLE job ADD COLUMN parentId TEXT"));
        step(QStringLiteral("UPDATE job SET isChildJob = 'false' WHERE isChildJob IS NULL"));
    }
    if (version < 4) {
        step(QStringLiteral("ALTER TABLE job ADD COLUMN connectionName TEXT"));
        step(QStringLiteral("UPDATE job SET connectionName = ? WHERE connectionName IS NULL"),
             {kInternalConnectionName});
    }
    if (version < 5) {
        step(QStringLiteral("UPDATE job SET connectionName = ? WHERE LOWER(connectionName) = 'internal rclone'"),
             {kInternalConnectionName});
    }
    for (int i = 0; i < steps.size(); ++i)
        if (!exec(m_db, steps[i], error, args[i]))
            return false;
    return true;
}

// The connection must be closed by now, though it still knows its file name. For version 7,
// "vantrel.db" becomes "vantrel.v7.backup.db", or "vantrel.v7.backup-2.db" if that name is taken.
bool JobDatabase::moveNewerFileAside(int version, QString *error)
{
    const QString file = m_db.databaseName();
    const QFileInfo info(file);
    const QString base = info.dir().filePath(info.completeBaseName() + QStringLiteral(".v%1.backup").arg(version));
    QString backup = base + QStringLiteral(".db");
    // A leftover journal also makes a name count as taken, since SQLite would pair it with the
    // backup.
    for (int n = 2; QFile::exists(backup) || QFile::exists(backup + QStringLiteral("-journal"))
                    || QFile::exists(backup + QStringLiteral("-wal"));
         ++n)
        backup = base + QStringLiteral("-%1.db").arg(n);

    // Journals travel with the file (SQLite finds them by name), so a fresh file of the
    // old name never meets a stale journal.
    QStringList moved;
    for (const QString &suffix : kSidecarSuffixes) {
        if (!QFile::exists(file + suffix))
            continue;
        if (!QFile::rename(file + suffix, backup + suffix)) {
            for (const QString &s : moved)
                QFile::rename(backup + s, file + s);
            *error = QStringLiteral("cannot move %1 aside").arg(file + suffix);
            return false;
        }
        moved << suffix;
    }
    // The database goes last; if it cannot be moved, its journals are renamed back so that the set
    // stays together under the old name.
    if (!QFile::rename(file, backup)) {
        for (const QString &s : moved)
            QFile::rename(backup + s, file + s);
        *error = QStringLiteral("cannot move %1 to %2").arg(file, backup);
        return false;
    }
    {
        QMutexLocker lock(&m_backupMutex);
        m_backupPath = backup;
    }
    appLogWarning(QStringLiteral("The job database has schema version %1, newer than %2; it was kept as %3 "
                                 "and a new database was created.")
                      .arg(version)
                      .arg(kSchemaVersion)
                      .arg(backup));
    return true;
}

} // namespace vantrel
