#pragma once

#include "core/jobs/db_result.h"

#include <QCoroFuture>
#include <QCoroTask>
#include <QMutex>
#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>
#include <functional>

namespace vantrel {

// The job database: one SQLite file, "vantrel.db" in the documents folder, shared by every
// window process. The connection lives in a worker thread of its own; every statement runs
// there, one after the other, and callers await the answer on their event loop.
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
        QFuture<DbResult<T>> future = QtConcurrent::run(&m_pool, [this, fn = std::move(fn)]() {
            QString error;
            QSqlDatabase *db = openInWorker(&error);
            if (!db)
                return DbResult<T>::failure(error);
            return fn(*db);
        });
        DbResult<T> result = co_await future;
        co_return result;
    }

    QSqlDatabase *openInWorker(QString *error);
    bool configure(QString *error);
    bool createOrUpgrade(int version, QString *error);
    bool moveNewerFileAside(int version, QString *error);
    void closeInWorker();

    QString m_folder;
    QString m_connectionName;
    QThreadPool m_pool;
    std::atomic<bool> m_closing{false};
    // Touched only in the worker thread:
    QSqlDatabase m_db;
    bool m_open = false;
    mutable QMutex m_backupMutex;
    QString m_backupPath;
};

} // namespace vantrel
