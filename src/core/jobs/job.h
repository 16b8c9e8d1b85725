#pragma once

#include "core/jobs/db_result.h"
#include "core/jobs/sql_record.h"

#include <QCoroTask>
#include <QList>
#include <QString>

namespace vantrel {

// One row of the table `job`: a stored sync job. A job with several destinations is a
// parent (first destination) plus one child job per further destination; the parent lists
// the children's ids in anotherAddTargetList, each child has isChildJob "true" and the
// parent's id in parentId, and all of them carry the same configJson.
class Job : public SqlRecord<15> {
public:
    enum Column {
        Id,
        Title,
        Type,
        LastUpdated,
        LastExecution,
        Created,
        SrcRemote,
        SrcPath,
        DstRemote,
        DstPath,
        ConfigJson,
        AnotherAddTargetList,
        IsChildJob,
        ParentId,
        ConnectionName,
    };
    static constexpr const char *kTable = "job";
    static constexpr int kTypeSync = 7;
    static constexpr int kTypeBisync = 8;
    static const QStringList &columnNames();

    qint64 id() const { return integerOf(Id, -1); }
    QString title() const { return textOf(Title); }
    int type() const { return int(integerOf(Type, kTypeSync)); }
    bool isTwoWay() const { return isSet(Type) && !isNull(Type) && type() == kTypeBisync; }
    QString lastUpdated() const { return textOf(LastUpdated); }
    QString lastExecution() const { return textOf(LastExecution); }
    QString created() const { return textOf(Created); }
    QString srcRemote() const { return textOf(SrcRemote); }
    QString srcPath() const { return textOf(SrcPath); }
    QString dstRemote() const { return textOf(DstRemote); }
    QString dstPath() const { return textOf(DstPath); }
    QString configJson() const { return textOf(ConfigJson); }
    QString anotherAddTargetList() const { return textOf(AnotherAddTargetList); }
    bool isChildJob() const { return textOf(IsChildJob) == QLatin1String("true"); }
    QString parentId() const { return textOf(ParentId); }
    QString connectionName() const { return textOf(ConnectionName); }

    Job &setId(qint64 v) { return put(Id, v); }
    Job &setTitle(const QString &v) { return put(Title, v); }
    Job &setType(int v) { return put(Type, v); }
    Job &setLastUpdated(const QString &v) { return put(LastUpdated, v); }
    Job &setLastExecution(const QString &v) { return put(LastExecution, v); }
    Job &setCreated(const QString &v) { return put(Created, v); }
    Job &setSrcRemote(const QString &v) { return put(SrcRemote, v); }
    Job &setSrcPath(const QString &v) { return put(SrcPath, v); }
    Job &setDstRemote(const QString &v) { return put(DstRemote, v); }
    Job &setDstPath(const QString &v) { return put(DstPath, v); }
    Job &setConfigJson(const QString &v) { return put(ConfigJson, v); }
    Job &setAnotherAddTargetList(const QString &v) { return put(AnotherAddTargetList, v); }
    Job &setChildJobIds(const QList<qint64> &ids);
    Job &setIsChildJob(bool v) { return put(IsChildJob, v ? QStringLiteral("true") : QStringLiteral("false")); }
    Job &setParentId(qint64 v) { return put(ParentId, QString::number(v)); }
    Job &setConnectionName(const QString &v) { return put(ConnectionName, v); }

    // "Job{id: 3, title: Photos, type: 7, lastUpdated: ..., created: ...}"; "<unset>" for an unset field.
    QString toString() const;

    // The store. Every operation waits for the open database; SQL failures come back in
    // the result's error.
    static QCoro::Task<DbResult<QList<Job>>> getAll();
    static QCoro::Task<DbResult<Job>> get(qint64 id); // all fields unset when there is no row
    static QCoro::Task<DbResult<qint64>> insert(const Job &job);
    static QCoro::Task<DbStatus> update(const Job &job);
    static QCoro::Task<DbStatus> remove(qint64 id);
    static QCoro::Task<DbStatus> updateParentId(qint64 id, qint64 parentId);
    // The jobs named by anotherAddTargetList, in its order (an id without a row gives an
    // empty Job at its place); an empty list when the text is absent, empty or unreadable.
    static QCoro::Task<QList<Job>> getChildJobs(const Job &job);
    static QCoro::Task<DbStatus> deleteChildJobs(qint64 parentId);
    static QCoro::Task<DbStatus> deleteJobByConnectionName(const QString &name);
    static QCoro::Task<DbStatus> updateConnectionName(const QString &oldName, const QString &newName);

private:
    Job &put(int column, QVariant v)
    {
        set(column, std::move(v));
        return *this;
    }
};

} // namespace vantrel
