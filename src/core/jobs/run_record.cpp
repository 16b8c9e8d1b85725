#include "core/jobs/run_record.h"

#include "core/common/app_log.h"
#include "core/jobs/job_database.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

namespace vantrel {

namespace {

QString recordFolder(const QString &folder)
{
    if (!folder.isEmpty())
        return folder;
    return QDir(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation)).filePath(QStringLiteral("vantrel-runs"));
}

} // namespace

QString runRecordFile(const QString &folder, qint64 historyId)
{
    JobDatabase *db = JobDatabase::tryInstance();
    const QByteArray dbKey = QCryptographicHash::hash((db ? db->databaseFile() : QString()).toUtf8(),
                                                      QCryptographicHash::Sha1)
                                 .toHex()
                                 .left(12);
    return QDir(recordFolder(folder))
        .filePath(QStringLiteral("%1-run%2.json").arg(QString::fromLatin1(dbKey)).arg(historyId));
}

void writeRunRecord(const QString &folder, const RunRecord &r)
{
    if (r.historyId < 0 || !QDir().mkpath(recordFolder(folder)))
        return;
    const QJsonObject o{{QStringLiteral("pid"), r.pid},
                        {QStringLiteral("daemon"), r.daemon},
                        {QStringLiteral("daemonPid"), r.daemonPid},
                        {QStringLiteral("embedded"), r.embedded},
                        {QStringLiteral("rcloneJobId"), r.rcloneJobId}};
    QFile f(runRecordFile(folder, r.historyId));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(QJsonDocument(o).toJson(QJsonDocument::Compact)) < 0)
        appLogWarning(QStringLiteral("Cannot note the run %1 under way in %2").arg(r.historyId).arg(f.fileName()));
}

std::optional<RunRecord> readRunRecord(const QString &folder, qint64 historyId)
{
    QFile f(runRecordFile(folder, historyId));
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QJsonObject o = QJsonDocument::fromJson(f.readAll()).object();
    RunRecord r;
    r.historyId = historyId;
    r.pid = o.value(QStringLiteral("pid")).toInteger(-1);
    r.daemon = o.value(QStringLiteral("daemon")).toString();
    r.daemonPid = o.value(QStringLiteral("daemonPid")).toInteger(-1);
    r.embedded = o.value(QStringLiteral("embedded")).toBool();
    r.rcloneJobId = o.value(QStringLiteral("rcloneJobId")).toInteger(-1);
    if (r.pid <= 0)
        return std::nullopt;
    return r;
}

void removeRunRecord(const QString &folder, qint64 historyId)
{
    if (historyId >= 0)
        QFile::remove(runRecordFile(folder, historyId));
}

} // namespace vantrel
