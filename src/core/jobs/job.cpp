/*
 * Stores and looks up jobs, and follows the links between a parent job and its children. The store
 * operations hand a lambda to JobDatabase::runOnCurrent and return its task. A link is kept twice:
 * as a JSON list of ids in the parent, which getChildJobs() follows, and as parentId in each
 * child, which deleteChildJobs() uses. Code that changes one side must also bring the other up to
 * date.
 */
#include "core/jobs/job.h"

#include "core/engine/json_read.h"
#include "core/jobs/job_database.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>

namespace vantrel {

namespace {
using JobList = QList<Job>;
const QString kById = QStringLiteral("SELECT * FROM job WHERE id = ?");
} // namespace

const QStringList &Job::columnNames()
{
    // Same order as the Column enum, from Id at 0 to ConnectionName at 14; a new column needs its
    // place in both, and a new count in SqlRecord<15>.
    static const QStringList names = {
        QStringLiteral("id"),        QStringLiteral("title"),      QStringLiteral("type"),
        QStringLiteral("lastUpdated"), QStringLiteral("lastExecution"), QStringLiteral("created"),
        QStringLiteral("srcRemote"), QStringLiteral("srcPath"),    QStringLiteral("dstRemote"),
        QStringLiteral("dstPath"),   QStringLiteral("configJson"), QStringLiteral("anotherAddTargetList"),
        QStringLiteral("isChildJob"), QStringLiteral("parentId"),  QStringLiteral("connectionName"),
    };
    return names;
}

Job &Job::setChildJobIds(const QList<qint64> &ids)
{
    // The ids 4 and 5 become "[4,5]", and an empty list becomes "[]", which childJobsOf() reads as
    // no children. Only this record changes; update() is needed to store it.
    QJsonArray a;
    for (qint64 id : ids)
        a.append(id);
    return setAnotherAddTargetList(QString::fromUtf8(QJsonDocument(a).toJson(QJsonDocument::Compact)));
}

QString Job::toString() const
{
    const QStringList &n = columnNames();
    return QStringLiteral("Job{id: %1, title: %2, type: %3, lastUpdated: %4, created: %5}")
        .arg(fieldText(n, Id), fieldText(n, Title), fieldText(n, Type), fieldText(n, LastUpdated),
             fieldText(n, Created));
}

QCoro::Task<DbResult<JobList>> Job::getAll()
{
    return JobDatabase::runOnCurrent<JobList>(
        [](QSqlDatabase &db) { return sql::select<Job>(db, QStringLiteral("SELECT * FROM job")); });
}

QCoro::Task<DbResult<Job>> Job::get(qint64 id)
{
    return JobDatabase::runOnCurrent<Job>([id](QSqlDatabase &db) {
        auto rows = sql::select<Job>(db, kById, {id});
        if (!rows.ok())
            return DbResult<Job>::failure(rows.error);
        // A missing row gives an empty Job without an error, so callers must test the record as
        // well as ok().
        return DbResult<Job>{rows.value.isEmpty() ? Job() : rows.value.first(), {}};
    });
}

QCoro::Task<DbResult<qint64>> Job::insert(const Job &job)
{
    return JobDatabase::runOnCurrent<qint64>([job](QSqlDatabase &db) { return sql::insert(db, job); });
}

QCoro::Task<DbStatus> Job::update(const Job &job)
{
    return JobDatabase::runOnCurrent<std::monostate>(
        [job](QSqlDatabase &db) { return sql::update(db, job); });
}

QCoro::Task<DbStatus> Job::remove(qint64 id)
{
    // The statement names this one row; the children of a parent are deleted by deleteChildJobs().
    return JobDatabase::runOnCurrent<std::monostate>(
        [id](QSqlDatabase &db) { return sql::execute(db, QStringLiteral("DELETE FROM job WHERE id = ?"), {id}); });
}

QCoro::Task<DbStatus> Job::updateParentId(qint64 id, qint64 parentId)
{
    return JobDatabase::runOnCurrent<std::monostate>([id, parentId](QSqlDatabase &db) {
        // parentId is bound as text, as setParentId() writes it, while id is bound as a number.
        // deleteChildJobs() compares with the same text form, such as "12".
        return sql::execute(db, QStringLiteral("UPDATE job SET parentId = ? WHERE id = ?"),
                            {QString::number(parentId), id});
    });
}

namespace {
// The text is taken by value because a coroutine keeps its parameters in its frame; a reference
// could dangle once the task is suspended.
QCoro::Task<JobList> childJobsOf(QString text)
{
    if (text.trimmed().isEmpty())
        co_return JobList{};
    // Named before the await: g++ 12 destroys a capturing lambda temporary in a co_await twice.
    auto read = [text](QSqlDatabase &db) {
        QJsonParseError parseError;
        const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &parseError);
        // This covers two cases: broken JSON reports the parser's message, while valid JSON of
        // another kind, such as an object, reports the text itself.
        if (!doc.isArray())
            return DbResult<JobList>::failure(parseError.error != QJsonParseError::NoError
                                                  ? parseError.errorString()
                                                  : QStringLiteral("not a JSON array: ") + text);
        DbResult<JobList> out;
        // All lookups run inside one database call. The first bad id or SQL failure ends the loop
        // and drops the jobs already found.
        for (const QJsonValue &v : doc.array()) {
            const std::optional<qint64> id = jsonread::wholeInteger(v);
            if (!id)
                return DbResult<JobList>::failure(QStringLiteral("not an integer id: ") + text);
            auto rows = sql::select<Job>(db, kById, {*id});
            if (!rows.ok())
                return DbResult<JobList>::failure(rows.error);
            // An empty Job holds the place of a missing row, so the result lines up with the ids:
            // for "[4,9]" without a row 9, the second entry is empty.
            out.value.append(rows.value.isEmpty() ? Job() : rows.value.first());
        }
        return out;
    };
    auto result = co_await JobDatabase::runOnCurrent<JobList>(read);
    // The error goes no further than the debug output; the caller sees the same empty list as for
    // a job without children.
    if (!result.ok()) {
        qDebug().noquote() << "Error fetching child jobs:" << result.error;
        co_return JobList{};
    }
    co_return result.value;
}
} // namespace

QCoro::Task<JobList> Job::getChildJobs(const Job &job)
{
    // This wrapper is not a coroutine itself: it copies the text before the task begins, so job
    // may be destroyed while the task is still waiting.
    QString text = job.anotherAddTargetList();
    return childJobsOf(std::move(text));
}

QCoro::Task<DbStatus> Job::deleteChildJobs(qint64 parentId)
{
    return JobDatabase::runOnCurrent<std::monostate>([parentId](QSqlDatabase &db) {
        // Children are found by their own columns, both compared as text, and not by the parent's
        // id list. The parent row keeps its list.
        return sql::execute(db, QStringLiteral("DELETE FROM job WHERE isChildJob = ? AND parentId = ?"),
                            {QStringLiteral("true"), QString::number(parentId)});
    });
}

QCoro::Task<DbStatus> Job::deleteJobByConnectionName(const QString &name)
{
    return JobDatabase::runOnCurrent<std::monostate>([name](QSqlDatabase &db) {
        return sql::execute(db, QStringLiteral("DELETE FROM job WHERE connectionName = ?"), {name});
    });
}

QCoro::Task<DbStatus> Job::updateConnectionName(const QString &oldName, const QString &newName)
{
    return JobDatabase::runOnCurrent<std::monostate>([oldName, newName](QSqlDatabase &db) {
        // The new name is bound first, since SET comes before WHERE.
        return sql::execute(db, QStringLiteral("UPDATE job SET connectionName = ? WHERE connectionName = ?"),
                            {newName, oldName});
    });
}

} // namespace vantrel
