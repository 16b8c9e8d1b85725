#pragma once

#include "core/jobs/job_state_log.h"
#include "core/jobs/run_key.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <optional>

namespace vantrel {

class CoreTransferredNotifier;
class JobGroupRegistry;
struct JobGroupInfo;
class JobStatsByJobIdNotifier;
class Notifier;
struct JobStatsItemJobId;
struct TransferredJob;

// Where a table's rows come from: the holder that announces changes, its current list,
// and its operations on one job.
template <typename Item>
struct RowSource {
    Notifier *changes = nullptr;
    std::function<QList<Item>()> items;
    std::function<void(RunKey)> toggleExpand;
    std::function<void(const Item &)> remove;
};
RowSource<JobStatsItemJobId> liveStatsSource(JobStatsByJobIdNotifier &stats);
RowSource<TransferredJob> completedSource(CoreTransferredNotifier &transferred);

// "0.00 B/s", "1.00 kB/s", "12.50 MB/s": two decimals, 1024-based units.
QString displaySpeed(double bytesPerSecond);

// What the source and destination cells show for a row of a job of type `typeName`:
// the job's own text on its row, the file's place on a file row.
QString sourceCellText(const QString &typeName, const QString &srcRemotePath, const QString &fileName, bool isChild);
QString destinationCellText(const QString &typeName, const QString &dstRemotePath, const QString &fileName,
                            bool isChild);
// What a job that left symbolic links out says of them, in its row and its notice: the
// first few named, in the user's language.
QString skippedLinksText(const QStringList &links);

// One row of the live table: a running job, or one of its files in flight.
struct JobStatsItemContent {
    qint64 jobId = 0;
    quint64 daemon = 0; // the number of the daemon that runs the job
    QString typeName;
    QString srcRemotePath;
    QString dstRemotePath;
    qint64 transferredBytes = 0;
    qint64 sizeBytes = 0;
    double bytesPerSecond = 0;
    QString fileName;
    bool isChild = false;
    bool expanded = false;

    QString getSrcRemotePath() const { return sourceCellText(typeName, srcRemotePath, fileName, isChild); }
    QString getDstRemotePath() const { return destinationCellText(typeName, dstRemotePath, fileName, isChild); }
    QString receivedSize() const;
    QString displaySize() const;
    QString displaySpeed() const { return vantrel::displaySpeed(bytesPerSecond); }
    double getProgress() const;
    QString displayPercentage() const;
    QString getRemainingTime() const;
    bool operator==(const JobStatsItemContent &) const = default;
};

// One row of the completed table: a job whose transfers were recorded, or one file of it.
struct TransferredJobContent {
    qint64 jobId = 0;
    quint64 daemon = 0; // the number of the daemon that ran the job
    QString typeName;
    QString srcRemotePath;
    QString dstRemotePath;
    qint64 fileBytes = 0;
    qint64 groupBytes = 0; // the bytes the job moved
    QDateTime startTime;
    QString elapsedTime;
    double bytesPerSecond = 0;
    QString error;
    QString fileName;
    bool isChild = false;
    bool expanded = false;
    qint64 filesTotal = 0;
    qint64 filesDone = 0; // the files that arrived, never one that failed
    int jobErrors = 0; // files of the job that carry an error (job rows)
    QString jobFailure; // why the job failed, as rclone said (job rows of failed jobs)
    QStringList skippedLinks; // the symbolic links the job left out (job rows)
    bool endedInError = false; // the job's run failed (job rows), whatever its files say
    bool cutShort = false; // the job's daemon went before it ended (job rows)
    const JobGroupInfo *record = nullptr; // the job's own record: ids repeat after a restart

    QString getSrcRemotePath() const { return sourceCellText(typeName, srcRemotePath, fileName, isChild); }
    QString getDstRemotePath() const { return destinationCellText(typeName, dstRemotePath, fileName, isChild); }
    QString getFormattedStartTime() const;
    QString getFiles() const;
    QString displaySize() const;
    QString displaySpeed() const { return vantrel::displaySpeed(bytesPerSecond); }
    // On a job row that its daemon's end cut short, that it was cut short; else the reason
    // of a failed job, "Error" when files failed or the run ended in error (never a
    // success then), else "Success";
    // "Success" or the file's error on a file row.
    QString statusText() const;
    bool operator==(const TransferredJobContent &) const = default;
};

// The rows of one table of the jobs area. A recomputation that keeps the same rows in
// the same places reports only the rows whose figures changed; any other change resets.
class JobTableRows : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual int count() const = 0;

Q_SIGNALS:
    void aboutToReset();
    void wasReset();
    void rowsChanged(int first, int last);

protected:
    // Replaces `rows` with `next`, signalling what changed; `sameRow` tells whether two
    // rows stand for the same job or file.
    template <typename Row, typename Same>
    void replaceRows(QList<Row> &rows, QList<Row> next, Same sameRow);
};

// The live table, fed by the statistics list and the job group registry. The rows are
// recomputed at most once per `interval`; a change inside the interval is shown when it
// ends, so the last figures of a burst (a finished job's row going away) always land.
class TransferringRows : public JobTableRows {
    Q_OBJECT
public:
    static constexpr int kIntervalMs = 400;

    explicit TransferringRows(RowSource<JobStatsItemJobId> source, JobGroupRegistry &registry,
                              QObject *parent = nullptr, int intervalMs = kIntervalMs);

    int count() const override { return int(m_rows.size()); }
    const QList<JobStatsItemContent> &rows() const { return m_rows; }
    int recomputations() const { return m_recomputations; }
    bool sourceEmpty() const;

    // Source and destination remote names of a job row, for bringing them into the
    // panels; both empty for a file row or a job the registry does not know.
    std::pair<QString, QString> remotesOfRow(int row) const;
    void toggleExpand(int row);

private:
    void onChanged();
    void recompute();

    RowSource<JobStatsItemJobId> m_source;
    JobGroupRegistry &m_registry;
    int m_intervalMs;
    QElapsedTimer m_lastComputed;
    QTimer m_deferred;
    QList<JobStatsItemContent> m_rows;
    int m_recomputations = 0;
};

// The completed table, recomputed on every change of the completed list.
class CompletedRows : public JobTableRows {
    Q_OBJECT
public:
    CompletedRows(RowSource<TransferredJob> source, JobGroupRegistry &registry, QObject *parent = nullptr);

    int count() const override { return int(m_rows.size()); }
    const QList<TransferredJobContent> &rows() const { return m_rows; }
    bool sourceEmpty() const;
    std::pair<QString, QString> remotesOfRow(int row) const;
    void toggleExpand(int row);
    void removeJob(int row);
    void recompute();

private:
    RowSource<TransferredJob> m_source;
    JobGroupRegistry &m_registry;
    QList<TransferredJobContent> m_rows;
};

// The operation log table: the entries as the log keeps them (newest first), or sorted
// by time.
class LogRows : public JobTableRows {
    Q_OBJECT
public:
    explicit LogRows(JobStateLogNotifier &log, QObject *parent = nullptr);

    int count() const override { return int(m_rows.size()); }
    const QList<JobStateLogItem> &rows() const { return m_rows; }
    // The message cell: the entry's own words (a run's end), else the success text of the
    // operation, or its failure.
    static QString messageText(const JobStateLogItem &item);
    void sortByTime(Qt::SortOrder order);

private:
    void recompute();

    JobStateLogNotifier &m_log;
    QList<JobStateLogItem> m_rows;
    std::optional<Qt::SortOrder> m_order;
};

template <typename Row, typename Same>
void JobTableRows::replaceRows(QList<Row> &rows, QList<Row> next, Same sameRow)
{
    bool sameShape = rows.size() == next.size();
    for (qsizetype i = 0; sameShape && i < rows.size(); ++i)
        sameShape = sameRow(rows[i], next[i]);
    if (!sameShape) {
        Q_EMIT aboutToReset();
        rows = std::move(next);
        Q_EMIT wasReset();
        return;
    }
    qsizetype first = -1;
    for (qsizetype i = 0; i <= rows.size(); ++i) {
        const bool differs = i < rows.size() && !(rows[i] == next[i]);
        if (differs && first < 0)
            first = i;
        if (!differs && first >= 0) {
            for (qsizetype k = first; k < i; ++k)
                rows[k] = next[k];
            Q_EMIT rowsChanged(int(first), int(i - 1));
            first = -1;
        }
    }
}

} // namespace vantrel
