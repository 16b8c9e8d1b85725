/*
 * Builds the SQL that stores, finds and deletes the runs of jobs. Each store operation passes a
 * lambda to JobDatabase::runOnCurrent and returns the resulting task, so the SQL sits in the
 * lambda and its outcome, including an error, comes back in the awaited result. The lambdas
 * capture by value, so the caller's arguments need not outlive the call.
 */
#include "core/jobs/history.h"

#include "core/jobs/job_database.h"

namespace vantrel {

namespace {
using HistoryList = QList<History>;
}

const QStringList &History::columnNames()
{
    // The order must follow the Column enum (Id is 0, NumBytes is 6), because toString() uses this
    // list together with those column numbers.
    static const QStringList names = {
        QStringLiteral("id"),     QStringLiteral("jobId"),    QStringLiteral("startTime"),
        QStringLiteral("elapsedTime"), QStringLiteral("status"), QStringLiteral("numFiles"),
        QStringLiteral("numBytes"),
    };
    return names;
}

QString History::formatStartTime(const QDateTime &local, int microseconds)
{
    QString text = local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    // The text already ends in milliseconds, so only the part below one millisecond is added:
    // 123456 leaves 456, and ".123" becomes ".123456".
    const int extra = microseconds % 1000;
    // Padding to three digits keeps the place value: 7 must give ".123007", not ".1237".
    if (extra != 0)
        text += QStringLiteral("%1").arg(extra, 3, 10, QLatin1Char('0'));
    return text;
}

QString History::toString() const
{
    const QStringList &n = columnNames();
    // One arg() call with all values fills the places in a single pass, so a "%1" inside a value
    // is not replaced again.
    return QStringLiteral("History{id: %1, jobId: %2, startTime: %3, elapsedTime: %4, status: %5, numFiles: %6, "
                          "numBytes: %7}")
        .arg(fieldText(n, Id), fieldText(n, JobId), fieldText(n, StartTime), fieldText(n, ElapsedTime),
             fieldText(n, Status), fieldText(n, NumFiles), fieldText(n, NumBytes));
}

QCoro::Task<DbResult<qint64>> History::insert(const History &history)
{
    return JobDatabase::runOnCurrent<qint64>(
        [history](QSqlDatabase &db) { return sql::insert(db, history); });
}

QCoro::Task<DbStatus> History::update(const History &history)
{
    return JobDatabase::runOnCurrent<std::monostate>(
        [history](QSqlDatabase &db) { return sql::update(db, history); });
}

QCoro::Task<DbResult<std::optional<History>>> History::getHistory(qint64 id)
{
    using R = DbResult<std::optional<History>>;
    return JobDatabase::runOnCurrent<std::optional<History>>([id](QSqlDatabase &db) {
        auto rows = sql::select<History>(db, QStringLiteral("SELECT * FROM history WHERE id = ?"), {id});
        if (!rows.ok())
            return R::failure(rows.error);
        R out;
        // No row is not a failure: the optional stays empty and the error too.
        if (!rows.value.isEmpty())
            out.value = rows.value.first();
        return out;
    });
}

QCoro::Task<DbResult<History>> History::getLatestHistoryOfJob(qint64 jobId)
{
    return JobDatabase::runOnCurrent<History>([jobId](QSqlDatabase &db) {
        // "Latest" goes by id and not by startTime: of the runs 4, 9 and 7 it picks 9.
        auto rows = sql::select<History>(
            db, QStringLiteral("SELECT * FROM history WHERE jobId = ? ORDER BY id DESC LIMIT 1"), {jobId});
        if (!rows.ok())
            return DbResult<History>::failure(rows.error);
        return DbResult<History>{rows.value.isEmpty() ? History() : rows.value.first(), {}};
    });
}

QCoro::Task<DbResult<HistoryList>> History::getHistoryOfJob(qint64 jobId)
{
    return JobDatabase::runOnCurrent<HistoryList>([jobId](QSqlDatabase &db) {
        // The query sets no order, so a caller that needs one must sort the rows.
        return sql::select<History>(db, QStringLiteral("SELECT * FROM history WHERE jobId = ?"), {jobId});
    });
}

QCoro::Task<DbResult<HistoryList>> History::getRunning()
{
    return JobDatabase::runOnCurrent<HistoryList>([](QSqlDatabase &db) {
        return sql::select<History>(db, QStringLiteral("SELECT * FROM history WHERE status = ?"),
                                    {History::kRunning});
    });
}

QCoro::Task<DbStatus> History::remove(qint64 id)
{
    return JobDatabase::runOnCurrent<std::monostate>([id](QSqlDatabase &db) {
        return sql::execute(db, QStringLiteral("DELETE FROM history WHERE id = ?"), {id});
    });
}

QCoro::Task<DbStatus> History::deleteAll(qint64 jobId)
{
    return JobDatabase::runOnCurrent<std::monostate>([jobId](QSqlDatabase &db) {
        return sql::execute(db, QStringLiteral("DELETE FROM history WHERE jobId = ?"), {jobId});
    });
}

QCoro::Task<DbStatus> History::updateJobId(qint64 oldJobId, qint64 newJobId)
{
    return JobDatabase::runOnCurrent<std::monostate>([oldJobId, newJobId](QSqlDatabase &db) {
        // The values are bound in the order of the question marks, new id first, the reverse of
        // the parameters: updateJobId(3, 9) moves the runs of job 3 to job 9.
        return sql::execute(db, QStringLiteral("UPDATE history SET jobId = ? WHERE jobId = ?"), {newJobId, oldJobId});
    });
}

} // namespace vantrel
