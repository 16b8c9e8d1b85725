/*
 * Turns stored jobs and their run history into table rows, and duplicates or removes jobs in the
 * database. JobListRows keeps the full list in m_all and derives m_shown from it in rebuild(),
 * where loading, sorting and expanding all end. Selection and expansion are remembered by job id,
 * not by row, so they survive a rebuild. JobListActions writes through Job and History and then
 * has the scheduler plan anew; it does not touch the rows, so the list has to be given the new
 * jobs afterwards. HistoryRows sorts its own list in place, between its two reset signals.
 */
#include "core/jobs/job_list_rows.h"

#include "core/common/app_log.h"
#include "core/common/readable_file_size.h"
#include "core/engine/json_read.h"
#include "core/jobs/job_config.h"
#include "core/jobs/job_group_registry.h"
#include "core/jobs/job_stats_by_job_id_notifier.h"
#include "core/jobs/task_scheduler.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <algorithm>

namespace vantrel {

QList<qint64> childJobIds(const Job &job) { return childJobIdsFromText(job.anotherAddTargetList()); }

// Blank text, invalid JSON and anything but an array give an empty list. Elements that yield no
// whole number are skipped, and the others keep their order.
QList<qint64> childJobIdsFromText(const QString &text)
{
    QList<qint64> ids;
    if (text.trimmed().isEmpty())
        return ids;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    if (!doc.isArray())
        return ids;
    for (const QJsonValue &v : doc.array())
        if (const std::optional<qint64> id = jsonread::wholeInteger(v))
            ids << *id;
    return ids;
}

// "Backup" becomes "Backup (1)" and "Backup (1)" becomes "Backup (2)"; while the result is in
// taken, the number goes up by one.
QString duplicateTitle(const QString &title, const QSet<QString> &taken)
{
    static const QRegularExpression numbered(QStringLiteral("^(.*)\\((\\d+)\\)$"));
    QString stem = title + QLatin1Char(' ');
    qint64 n = 1;
    // The first group is greedy, so only the last number counts: "A (1) (2)" leads to "A (1) (3)".
    // The stem keeps its own space or lack of one. Digits too large for 64 bits read as 0, which
    // restarts the numbering at 1.
    const QRegularExpressionMatch m = numbered.match(title);
    if (m.hasMatch()) {
        stem = m.captured(1);
        n = m.captured(2).toLongLong() + 1;
    }
    QString candidate;
    do
        candidate = stem + QLatin1Char('(') + QString::number(n++) + QLatin1Char(')');
    while (taken.contains(candidate));
    return candidate;
}

// Links live rclone jobs to stored ones through jobManagerJobId in the registry's record. Rows
// without a record or without that id are passed over. The ids collected are rclone's, not those
// of the stored jobs.
RunningJobs runningJobsOf(const QSet<qint64> &storedJobIds, const QList<JobStatsItemJobId> &live,
                          const JobGroupRegistry &registry)
{
    RunningJobs r;
    for (const JobStatsItemJobId &row : live) {
        std::shared_ptr<const JobGroupInfo> info = registry.getJobGroupInfo(JobGroupRegistry::keyFor(row.run()));
        if (info && info->jobManagerJobId && storedJobIds.contains(*info->jobManagerJobId)) {
            r.running = true;
            r.rcloneJobIds << row.jobId;
        }
    }
    return r;
}

JobListRows::JobListRows(QString connectionName, QObject *parent)
    : JobTableRows(parent), m_connection(std::move(connectionName))
{
}

// Loads a list and clears the selection, whereas refreshJobs() keeps it. Expanded jobs stay
// expanded in both.
void JobListRows::setJobs(QList<Job> all)
{
    m_all = std::move(all);
    m_selectedId = -1;
    rebuild();
}

void JobListRows::refreshJobs(QList<Job> all)
{
    m_all = std::move(all);
    rebuild();
}

// The pointer leads into m_all and is valid only until setJobs() or refreshJobs() replaces that
// list.
const Job *JobListRows::findJob(qint64 id) const
{
    for (const Job &j : m_all)
        if (j.id() == id)
            return &j;
    return nullptr;
}

// Follows the order of the parent's id list and skips ids that no loaded job has.
QList<Job> JobListRows::childrenOf(const Job &parent) const
{
    QList<Job> out;
    for (qint64 id : childJobIds(parent))
        if (const Job *c = findJob(id))
            out << *c;
    return out;
}

void JobListRows::rebuild()
{
    // Children are left out here and come back only beneath an expanded parent, after the sort, so
    // sorting cannot separate them from it.
    QList<Job> parents;
    for (const Job &j : m_all)
        if (!j.isChildJob() && j.connectionName() == m_connection)
            parents << j;
    if (m_sort) {
        // Named copies, not a structured binding: lambdas capture them on every compiler.
        const auto column = m_sort->first;
        const auto order = m_sort->second;
        // Times are compared as text, which is also their order in time as long as they are
        // written like duplicate() writes them, "yyyy-MM-dd HH:mm:ss".
        auto key = [column](const Job &j) {
            switch (column) {
            case byName: return j.title();
            case bySource: return j.srcRemote() + QLatin1Char(':') + j.srcPath();
            case byDestination: return j.dstRemote() + QLatin1Char(':') + j.dstPath();
            case byLastExecution: return j.lastExecution();
            default: return j.created();
            }
        };
        // Descending order tests c > 0 instead of reversing the result, so jobs with equal keys
        // keep their loaded order in both directions.
        std::stable_sort(parents.begin(), parents.end(), [&](const Job &a, const Job &b) {
            const int c = QString::localeAwareCompare(key(a), key(b));
            return order == Qt::AscendingOrder ? c < 0 : c > 0;
        });
    }
    QList<Job> next;
    for (const Job &j : parents) {
        next << j;
        if (m_expanded.contains(j.id()))
            next << childrenOf(j);
    }
    // Rows are matched by id, so a job whose title or paths changed still counts as the same row.
    replaceRows(m_shown, std::move(next), [](const Job &a, const Job &b) { return a.id() == b.id(); });
}

void JobListRows::toggleExpand(int row)
{
    if (row < 0 || row >= m_shown.size() || m_shown[row].isChildJob())
        return;
    const qint64 id = m_shown[row].id();
    // remove() returns false when the id was not in the set, which is exactly when the row has to
    // be expanded.
    if (!m_expanded.remove(id))
        m_expanded.insert(id);
    rebuild();
}

void JobListRows::select(int row)
{
    if (row < 0 || row >= m_shown.size() || m_shown[row].isChildJob())
        return;
    // Taken before m_selectedId changes, since the row that loses the selection has to be
    // repainted as well.
    const int before = selectedRow();
    m_selectedId = m_shown[row].id();
    appLogDebug(QStringLiteral("Selected job id: ") + QString::number(m_selectedId));
    if (before >= 0)
        Q_EMIT rowsChanged(before, before);
    Q_EMIT rowsChanged(row, row);
}

// Searches the shown rows only: a selected job that has left the list gives nullptr. The pointer
// is good until the next rebuild.
const Job *JobListRows::selectedJob() const
{
    for (const Job &j : m_shown)
        if (j.id() == m_selectedId)
            return &j;
    return nullptr;
}

int JobListRows::selectedRow() const
{
    for (int i = 0; i < m_shown.size(); ++i)
        if (m_shown[i].id() == m_selectedId && !m_shown[i].isChildJob())
            return i;
    return -1;
}

QSet<qint64> JobListRows::selectedFamily() const
{
    QSet<qint64> ids;
    const Job *job = selectedJob();
    if (!job)
        return ids;
    ids.insert(job->id());
    for (const Job &c : childrenOf(*job))
        ids.insert(c.id());
    return ids;
}

HistoryTarget JobListRows::historyTarget(int row) const
{
    HistoryTarget t;
    if (row < 0 || row >= m_shown.size())
        return t;
    const Job &clicked = m_shown[row];
    // A child row leads to its parent, so the whole family is listed whichever member was clicked.
    // If the parent is not loaded, the target is returned without jobs.
    const Job *parent = clicked.isChildJob() ? findJob(clicked.parentId().toLongLong()) : &clicked;
    if (!parent)
        return t;
    t.jobs << *parent << childrenOf(*parent);
    // Index 0 is the parent, so the search starts at 1. The tab is found by destination, not by
    // id: for a parent with children to A and B, a click on B's row gives tab 2. If several
    // children share the destination, the last one wins.
    for (int i = 1; i < t.jobs.size(); ++i)
        if (t.jobs[i].dstRemote() == clicked.dstRemote() && t.jobs[i].dstPath() == clicked.dstPath())
            t.tab = i;
    return t;
}

// Only titles in the shown rows count as taken, so one used under another connection can be given
// again.
QString JobListRows::duplicateTitleFor(const Job &job) const
{
    QSet<QString> taken;
    for (const Job &j : m_shown)
        taken.insert(j.title());
    return duplicateTitle(job.title(), taken);
}

void JobListRows::sortBy(int column, Qt::SortOrder order)
{
    // Relies on byName being the lowest column number and byCreated the highest. Any other column
    // leaves the current sort in force.
    if (column < byName || column > byCreated)
        return;
    m_sort = std::make_pair(column, order);
    rebuild();
}

namespace {

// The id, the parent id and the child list are not copied, as they would tie the copy to the
// original's family; duplicate() sets the links itself.
Job copyOf(const Job &from, const QString &title, const QString &now, const QString &connectionName)
{
    Job j;
    j.setTitle(title)
        .setType(from.type())
        .setSrcRemote(from.srcRemote())
        .setSrcPath(from.srcPath())
        .setDstRemote(from.dstRemote())
        .setDstPath(from.dstPath())
        .setConfigJson(from.configJson()) // its schedule too: the copy runs on it at once
        .setLastExecution(QString())
        .setCreated(now)
        .setLastUpdated(now)
        .setConnectionName(connectionName);
    return j;
}

void rescheduleIfThere()
{
    if (TaskScheduler *s = ServiceSlot<TaskScheduler>::tryGet())
        s->rescheduleTasks();
}

} // namespace

// Children are inserted first because the parent's row stores their ids, and get their parent id
// last because it exists only after the parent's insert. Children 21 and 22 are stored, parent 23
// lists both, then each is given parent id 23. A child that cannot be stored is left out of the
// list. The arguments are taken by value since they must outlive each suspension.
QCoro::Task<qint64> JobListActions::duplicate(Job job, QList<Job> children, QString title, QString connectionName)
{
    // Read once, so that the whole family carries the same creation time.
    const QString now = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    QList<qint64> newChildIds;
    for (const Job &child : children) {
        Job copy = copyOf(child, title, now, connectionName);
        copy.setIsChildJob(true);
        const DbResult<qint64> id = co_await Job::insert(copy);
        if (id.ok())
            newChildIds << id.value;
    }
    Job parent = copyOf(job, title, now, connectionName);
    parent.setChildJobIds(newChildIds).setIsChildJob(false);
    const DbResult<qint64> parentId = co_await Job::insert(parent);
    if (parentId.ok())
        for (qint64 id : newChildIds)
            co_await Job::updateParentId(id, parentId.value);
    rescheduleIfThere();
    co_return parentId.ok() ? parentId.value : -1;
}

QCoro::Task<bool> JobListActions::remove(Job job)
{
    bool ok = true;
    for (qint64 id : childJobIds(job)) {
        const DbStatus removed = co_await Job::remove(id);
        const DbStatus forgotten = co_await History::deleteAll(id);
        // A failure does not end the loop: the remaining rows are still removed, and ok stays
        // false once anything has failed.
        ok = removed.ok() && forgotten.ok() && ok;
    }
    const DbStatus removed = co_await Job::remove(job.id());
    const DbStatus forgotten = co_await History::deleteAll(job.id());
    ok = removed.ok() && forgotten.ok() && ok;
    rescheduleIfThere();
    co_return ok;
}

QString HistoryRows::formatDuration(qint64 seconds) { return formatDurationHms(seconds); }

// A missing or zero duration gives a plain "0", which avoids dividing by zero. Otherwise 3000
// bytes in 2 seconds are formatted as 1500 per second.
QString HistoryRows::averageSpeed(const History &h)
{
    if (h.isNull(History::ElapsedTime) || h.elapsedTime() == 0)
        return QStringLiteral("0");
    return readableFileSize(double(h.numBytes()) / double(h.elapsedTime())) + QStringLiteral("/s");
}

void HistoryRows::setRows(QList<History> rows)
{
    Q_EMIT aboutToReset();
    m_rows = std::move(rows);
    // Sorted before wasReset() is sent, so listeners first read the new rows in the order chosen
    // earlier.
    applySort();
    Q_EMIT wasReset();
}

QString HistoryRows::text(int row, int column) const
{
    if (row < 0 || row >= m_rows.size())
        return {};
    const History &h = m_rows[row];
    switch (column) {
    case startTime: return h.isNull(History::StartTime) ? QStringLiteral("N/A") : h.startTime();
    case elapsedTime: return h.isNull(History::ElapsedTime) ? QStringLiteral("0") : formatDuration(h.elapsedTime());
    case status: return h.status();
    case numBytes: return readableFileSize(h.numBytes());
    case speed: return averageSpeed(h);
    case numFiles: return QString::number(h.numFiles());
    // The type comes from a flag of the whole table, so it is the same in every row.
    case jobType: return m_twoWay ? QStringLiteral("Bisync") : QStringLiteral("Sync");
    default: return {};
    }
}

void HistoryRows::sortBy(int column, Qt::SortOrder order)
{
    if (column < startTime || column > jobType)
        return;
    Q_EMIT aboutToReset();
    m_sort = std::make_pair(column, order);
    applySort();
    Q_EMIT wasReset();
}

void HistoryRows::applySort()
{
    if (!m_sort)
        return;
    const auto column = m_sort->first; // named copies: lambdas capture them on every compiler
    const auto order = m_sort->second;
    auto number = [column](const History &h) -> double {
        switch (column) {
        case elapsedTime: return double(h.elapsedTime());
        case numBytes: return double(h.numBytes());
        case numFiles: return double(h.numFiles());
        // Stands for the speed column, computed as a number because the displayed text would not
        // sort by size; a run without a duration counts as 0.
        default: return h.elapsedTime() > 0 ? double(h.numBytes()) / double(h.elapsedTime()) : 0.0;
        }
    };
    std::stable_sort(m_rows.begin(), m_rows.end(), [&](const History &a, const History &b) {
        // Two flags are needed because std::stable_sort requires a strict comparison: using "not
        // less" for descending order would make equal rows come before each other. For the job
        // type both stay false, so all rows tie and keep their places.
        bool less = false, greater = false;
        if (column == startTime || column == status) {
            const QString ka = column == startTime ? a.startTime() : a.status();
            const QString kb = column == startTime ? b.startTime() : b.status();
            less = ka < kb;
            greater = kb < ka;
        } else if (column != jobType) {
            less = number(a) < number(b);
            greater = number(b) < number(a);
        }
        return order == Qt::AscendingOrder ? less : greater;
    });
}

} // namespace vantrel
