#include "core/jobs/run_record.h"

#include "core/common/app_log.h"
#include "core/jobs/job_database.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QSysInfo>

#include <atomic>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <unistd.h>
#endif

namespace vantrel {

namespace {

const QString kSuffix = QStringLiteral(".run");

QString databaseFile()
{
    JobDatabase *db = JobDatabase::tryInstance();
    return db ? db->databaseFile() : QString();
}

// The notes of one database, apart from those of another database in the same folder.
QString databasePrefix()
{
    return QString::fromLatin1(
        QCryptographicHash::hash(databaseFile().toUtf8(), QCryptographicHash::Sha1).toHex().left(12));
}

QJsonObject toJson(const RunRecord &r)
{
    return QJsonObject{{QStringLiteral("key"), r.key},
                       {QStringLiteral("jobId"), r.jobId},
                       {QStringLiteral("historyId"), r.historyId},
                       {QStringLiteral("pid"), r.pid},
                       {QStringLiteral("host"), r.host},
                       {QStringLiteral("daemon"), r.daemon},
                       {QStringLiteral("daemonPid"), r.daemonPid},
                       {QStringLiteral("embedded"), r.embedded},
                       {QStringLiteral("rcloneJobId"), r.rcloneJobId}};
}

std::optional<RunRecord> readFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QJsonObject o = QJsonDocument::fromJson(f.readAll()).object();
    RunRecord r;
    r.key = o.value(QStringLiteral("key")).toString();
    r.jobId = o.value(QStringLiteral("jobId")).toInteger(-1);
    r.historyId = o.value(QStringLiteral("historyId")).toInteger(-1);
    r.pid = o.value(QStringLiteral("pid")).toInteger(-1);
    r.host = o.value(QStringLiteral("host")).toString();
    r.daemon = o.value(QStringLiteral("daemon")).toString();
    r.daemonPid = o.value(QStringLiteral("daemonPid")).toInteger(-1);
    r.embedded = o.value(QStringLiteral("embedded")).toBool();
    r.rcloneJobId = o.value(QStringLiteral("rcloneJobId")).toInteger(-1);
    if (r.pid <= 0 || r.key.isEmpty())
        return std::nullopt;
    return r;
}

} // namespace

QString runRecordFolder(const QString &folder)
{
    if (!folder.isEmpty())
        return folder;
    const QString db = databaseFile();
    if (db.isEmpty())
        return {};
    return QFileInfo(db).absoluteDir().filePath(QStringLiteral(".vantrel-runs"));
}

QString runRecordHost()
{
    static const QString host = [] {
        QString pidSpace;
#ifdef Q_OS_LINUX
        pidSpace = QFileInfo(QStringLiteral("/proc/self/ns/pid")).symLinkTarget();
#endif
        return QSysInfo::machineHostName() + QLatin1Char('/') + QString::fromLatin1(QSysInfo::machineUniqueId())
               + QLatin1Char('/') + pidSpace;
    }();
    return host;
}

QString runRecordFile(const QString &folder, const QString &key)
{
    return QDir(runRecordFolder(folder)).filePath(databasePrefix() + QLatin1Char('-') + key + kSuffix);
}

bool claimRunRecord(const QString &folder, RunRecord &record, std::optional<RunRecord> *held)
{
    static std::atomic<int> sequence{0};
    if (record.jobId < 0)
        record.key = QStringLiteral("unsaved-%1-%2").arg(QCoreApplication::applicationPid()).arg(++sequence);
    else
        record.key = QStringLiteral("job%1").arg(record.jobId);
    const QString dir = runRecordFolder(folder);
    if (dir.isEmpty() || !QDir().mkpath(dir)) {
        appLogWarning(QStringLiteral("Cannot note the run under way in %1: the run is not shared with other windows")
                          .arg(dir));
        return true;
    }
    // Made whole under a name of its own, then linked in under the note's name, which
    // fails when the note exists: of all the processes trying, one gets it.
    const QString path = runRecordFile(folder, record.key);
    const QString draft = path + QStringLiteral(".%1.new").arg(QCoreApplication::applicationPid());
    {
        QFile f(draft);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)
            || f.write(QJsonDocument(toJson(record)).toJson(QJsonDocument::Compact)) < 0 || !f.flush()) {
            appLogWarning(QStringLiteral("Cannot note the run under way in %1").arg(draft));
            QFile::remove(draft);
            return true;
        }
    }
    bool made = false;
#ifdef Q_OS_UNIX
    // A hard link is made whole and at once, and refused when the name exists (on NFS too).
    made = ::link(QFile::encodeName(draft).constData(), QFile::encodeName(path).constData()) == 0;
    if (!made && errno != EEXIST) // a file system without hard links: the rename below
        made = QFile::rename(draft, path);
    QFile::remove(draft);
#else
    // Elsewhere the rename refuses an existing name.
    made = QFile::rename(draft, path);
    if (!made)
        QFile::remove(draft);
#endif
    if (made)
        return true;
    if (held)
        *held = readFile(path);
    return false;
}

void writeRunRecord(const QString &folder, const RunRecord &r)
{
    if (r.key.isEmpty())
        return;
    QSaveFile f(runRecordFile(folder, r.key));
    if (!f.open(QIODevice::WriteOnly) || f.write(QJsonDocument(toJson(r)).toJson(QJsonDocument::Compact)) < 0
        || !f.commit())
        appLogWarning(QStringLiteral("Cannot note the run %1 under way in %2").arg(r.historyId).arg(f.fileName()));
}

void removeRunRecord(const QString &folder, const RunRecord &r)
{
    if (!r.key.isEmpty())
        QFile::remove(runRecordFile(folder, r.key));
}

QList<RunRecord> readRunRecords(const QString &folder)
{
    QList<RunRecord> out;
    const QDir dir(runRecordFolder(folder));
    const QString prefix = databasePrefix() + QLatin1Char('-');
    for (const QString &name : dir.entryList({prefix + QLatin1Char('*') + kSuffix}, QDir::Files))
        if (std::optional<RunRecord> r = readFile(dir.filePath(name)))
            out << *r;
    return out;
}

std::optional<RunRecord> readRunRecord(const QString &folder, qint64 historyId)
{
    if (historyId < 0)
        return std::nullopt;
    for (const RunRecord &r : readRunRecords(folder))
        if (r.historyId == historyId)
            return r;
    return std::nullopt;
}

std::optional<RunRecord> readJobRunRecord(const QString &folder, qint64 jobId)
{
    if (jobId < 0)
        return std::nullopt;
    return readFile(runRecordFile(folder, QStringLiteral("job%1").arg(jobId)));
}

} // namespace vantrel
