#pragma once

#include "core/jobs/db_result.h"

#include <QCoroFuture>
#include <QCoroTask>
#include <QFuture>
#include <QMutex>
#include <QObject>
#include <QPromise>
#include <QSqlDatabase>
#include <QString>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>

namespace vantrel {

// The job database: one SQLite file, "vantrel.db" in the documents folder, shared by every
// window process. The connection lives in a worker thread of its own, from the first
// statement to the close in the destructor; every statement runs there, one after the
// other, and callers await the answer on their event loop.
//
// The file is opened at its first use. A new file gets the tables of the current schema,
// an older one is upgraded in one transaction, and a file written by a newer version is
// moved aside to a backup (journal files with it) before a fresh file is made, so the
// user's jobs are never destroyed.
class JobDatabase : public QObject {
    Q_OBJECT
public:
    static constexpr int kSchemaVersion = 5;
    static const QString kCreateJobTable;
    static const QString kCreateHistoryTable;
    // The internal connection's display name; jobs of older files move to it.
    static const QString kInternalConnectionName;

    explicit JobDatabase(QString documentsFolder, QObject *parent = nullptr);
    ~JobDatabase() override;

    static JobDatabase &instance();
    static JobDatabase *tryInstance();

    // The documents folder; the file is that folder joined with "vantrel.db".
    QString getDatabasePath() const;
    QString databaseFile() const;

    // Opens the database unless it is open already.
    QCoro::Task<DbStatus> database();
    // Opens it and reads every page (SQLite's quick check), writing nothing: a file that
    // is no database, or one cut short, fails with the reason.
    QCoro::Task<DbStatus> checkReadable();

    // Runs fn(QSqlDatabase &) -> DbResult<T> on the open database in the worker thread
    // (opening it first when needed). Once the store is being torn down, fn no longer
    // runs and the answer is a failure.
    template <typename T, typename F>
    QCoro::Task<DbResult<T>> run(F &&fn)
    {
        // Handed on as a named value: g++ 12 destroys a prvalue argument of a coroutine twice.
        std::function<DbResult<T>(QSqlDatabase &)> body(std::forward<F>(fn));
        return runInWorker<T>(std::move(body));
    }

    // run() on the process's store. A caller that resumes after its Services went away
    // gets a failure instead of reaching a store that no longer exists.
    template <typename T, typename F>
    static QCoro::Task<DbResult<T>> runOnCurrent(F &&fn)
    {
        JobDatabase *db = tryInstance();
        if (!db)
            return closedAnswer<T>();
        return db->run<T>(std::forward<F>(fn));
    }

    static const QString kClosedError;

    // Where the last file of a newer schema was moved (empty when none was).
    QString lastBackupPath() const;

    // The one thread that opens, uses and closes the connection.
    QThread *workerThread() const { return m_thread.get(); }

private:
    template <typename T>
    static QCoro::Task<DbResult<T>> closedAnswer()
    {
        co_return DbResult<T>::failure(kClosedError);
    }

    template <typename T>
    QCoro::Task<DbResult<T>> runInWorker(std::function<DbResult<T>(QSqlDatabase &)> fn)
    {
        if (m_closing)
            co_return DbResult<T>::failure(kClosedError);
        auto promise = std::make_shared<QPromise<DbResult<T>>>();
        QFuture<DbResult<T>> future = promise->future();
        promise->start();
        post([this, promise, fn = std::move(fn)]() {
            QString error;
            QSqlDatabase *db = openInWorker(&error);
            promise->addResult(db ? fn(*db) : DbResult<T>::failure(error));
            promise->finish();
        });
        DbResult<T> result = co_await future;
        co_return result;
    }

    QSqlDatabase *openInWorker(QString *error);
    bool configure(QString *error);
    bool createOrUpgrade(int version, QString *error);
    bool moveNewerFileAside(int version, QString *error);
    void closeInWorker();
    // Queues fn behind every statement queued before it, on the worker thread.
    void post(std::function<void()> fn);

    QString m_folder;
    QString m_connectionName;
    std::unique_ptr<QThread> m_thread;
    std::unique_ptr<QObject> m_worker; // lives in m_thread; statements are queued on it
    std::atomic<bool> m_closing{false};
    // Touched only in the worker thread:
    QSqlDatabase m_db;
    bool m_open = false;
    mutable QMutex m_backupMutex;
    QString m_backupPath;
};

} // namespace vantrel
