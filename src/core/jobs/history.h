#pragma once

#include "core/jobs/db_result.h"
#include "core/jobs/sql_record.h"

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace vantrel {

// One row of the table `history`: one run of a job.
class History : public SqlRecord<7> {
public:
    enum Column { Id, JobId, StartTime, ElapsedTime, Status, NumFiles, NumBytes };
    static constexpr const char *kTable = "history";
    static const QStringList &columnNames();

    static inline const QString kRunning = QStringLiteral("running");
    static inline const QString kCompleted = QStringLiteral("completed");
    static inline const QString kError = QStringLiteral("error");

    qint64 id() const { return integerOf(Id, -1); }
    qint64 jobId() const { return integerOf(JobId, -1); }
    QString startTime() const { return textOf(StartTime); }
    qint64 elapsedTime() const { return integerOf(ElapsedTime); }
    QString status() const { return textOf(Status); }
    qint64 numFiles() const { return integerOf(NumFiles); }
    qint64 numBytes() const { return integerOf(NumBytes); }

    History &setId(qint64 v) { return put(Id, v); }
    History &setJobId(qint64 v) { return put(JobId, v); }
    History &setStartTime(const QString &v) { return put(StartTime, v); }
    History &setElapsedTime(qint64 v) { return put(ElapsedTime, v); }
    History &setStatus(const QString &v) { return put(Status, v); }
    History &setNumFiles(qint64 v) { return put(NumFiles, v); }
    History &setNumBytes(qint64 v) { return put(NumBytes, v); }

    // Local time, date "T" time with milliseconds (microseconds when not zero), no zone.
    static QString formatStartTime(const QDateTime &local, int microseconds = 0);

    QString toString() const;

    static QCoro::Task<DbResult<qint64>> insert(const History &history);
    static QCoro::Task<DbStatus> update(const History &history);
    static QCoro::Task<DbResult<std::optional<History>>> getHistory(qint64 id);
    // The run with the highest id; all fields unset when the job never ran.
    static QCoro::Task<DbResult<History>> getLatestHistoryOfJob(qint64 jobId);
    static QCoro::Task<DbResult<QList<History>>> getHistoryOfJob(qint64 jobId);
    // Every run whose row still says "running", of any job.
    static QCoro::Task<DbResult<QList<History>>> getRunning();
    static QCoro::Task<DbStatus> remove(qint64 id);
    static QCoro::Task<DbStatus> deleteAll(qint64 jobId);
    static QCoro::Task<DbStatus> updateJobId(qint64 oldJobId, qint64 newJobId);

private:
    History &put(int column, QVariant v)
    {
        set(column, std::move(v));
        return *this;
    }
};

} // namespace vantrel
