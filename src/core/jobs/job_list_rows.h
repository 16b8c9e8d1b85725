#pragma once

#include "core/jobs/history.h"
#include "core/jobs/job.h"
#include "core/jobs/transfer_rows.h"

#include <QCoroTask>
#include <QList>
#include <QSet>
#include <QString>

namespace vantrel {

class JobGroupRegistry;
struct JobStatsItemJobId;

// The ids a parent job lists in anotherAddTargetList; none for an absent, empty or
// unreadable text.
QList<qint64> childJobIds(const Job &job);
// The same from the stored text: the whole numbers of a JSON array, in its order.
QList<qint64> childJobIdsFromText(const QString &text);

// The title a copy of a job gets: "Backup" -> "Backup (1)", "Backup (2)" -> "Backup (3)",
// counting up past the titles in `taken`.
QString duplicateTitle(const QString &title, const QSet<QString> &taken);

// Whether stored jobs have live rclone jobs, and which.
struct RunningJobs {
    bool running = false;
    QList<qint64> rcloneJobIds;
};
RunningJobs runningJobsOf(const QSet<qint64> &storedJobIds, const QList<JobStatsItemJobId> &live,
                          const JobGroupRegistry &registry);

// The jobs of a run history dialog (the parent first, then its further destinations in
// the parent's order) and the tab to open; no jobs when the parent is gone.
struct HistoryTarget {
    QList<Job> jobs;
    int tab = 0;
};

// The rows of the job manager: the stored parent jobs of one connection, each followed
// by its further destinations while it is expanded, with the selection.
class JobListRows : public JobTableRows {
    Q_OBJECT
public:
    enum SortColumn { byName = 1, bySource = 2, byDestination = 3, byLastExecution = 4, byCreated = 5 };

    explicit JobListRows(QString connectionName, QObject *parent = nullptr);

    int count() const override { return int(m_shown.size()); }
    const QList<Job> &shown() const { return m_shown; }
    const QList<Job> &allJobs() const { return m_all; }
    const QString &connectionName() const { return m_connection; }

    // Every stored job as read; clears the selection. Expansions are kept.
    void setJobs(QList<Job> all);
    // Every stored job as read again, keeping the selection.
    void refreshJobs(QList<Job> all);
    void toggleExpand(int row);
    bool isExpanded(qint64 jobId) const { return m_expanded.contains(jobId); }
    bool hasChildren(const Job &job) const { return !childJobIds(job).isEmpty(); }

    // Selects a parent row; a child row changes nothing.
    void select(int row);
    qint64 selectedJobId() const { return m_selectedId; }
    const Job *selectedJob() const;
    int selectedRow() const;

    // The selected job and its further destinations among the stored jobs.
    QSet<qint64> selectedFamily() const;
    // The stored further destinations of a parent, in its order (missing ids skipped).
    QList<Job> childrenOf(const Job &parent) const;
    HistoryTarget historyTarget(int row) const;
    QString duplicateTitleFor(const Job &job) const;

    // Orders the parent rows by a column's text; each keeps its further destinations
    // below it.
    void sortBy(int column, Qt::SortOrder order);

private:
    void rebuild();
    const Job *findJob(qint64 id) const;

    QString m_connection;
    QList<Job> m_all;
    QList<Job> m_shown;
    QSet<qint64> m_expanded;
    qint64 m_selectedId = -1;
    std::optional<std::pair<int, Qt::SortOrder>> m_sort;
};

// The store changes of the job manager, in the order the store needs them.
struct JobListActions {
    // Copies the job and its further destinations under `title` for `connectionName`
    // (no run history, the same schedule), links them and reschedules, so the copy runs on
    // its schedule at once; answers the new parent's id, or -1.
    static QCoro::Task<qint64> duplicate(Job job, QList<Job> children, QString title, QString connectionName);
    // Deletes the job and its further destinations with their run history, then
    // reschedules, so a deleted schedule no longer runs.
    static QCoro::Task<bool> remove(Job job);
};

// The rows of one tab of the run history. Sizes, speeds, counts and times spent sort by
// their numbers, start times by time.
class HistoryRows : public JobTableRows {
    Q_OBJECT
public:
    enum Column { startTime, elapsedTime, status, numBytes, speed, numFiles, jobType, remove, columnCount };

    explicit HistoryRows(bool twoWay, QObject *parent = nullptr) : JobTableRows(parent), m_twoWay(twoWay) {}

    int count() const override { return int(m_rows.size()); }
    const QList<History> &rows() const { return m_rows; }
    void setRows(QList<History> rows);
    QString text(int row, int column) const;
    void sortBy(int column, Qt::SortOrder order);

    static QString formatDuration(qint64 seconds);
    static QString averageSpeed(const History &h);

private:
    void applySort();

    bool m_twoWay;
    QList<History> m_rows;
    std::optional<std::pair<int, Qt::SortOrder>> m_sort;
};

} // namespace vantrel
