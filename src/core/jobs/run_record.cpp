#include "core/jobs/run_record.h"

#include "core/common/app_log.h"
#include "core/jobs/job_database.h"
#include "core/platform/platform.h"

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
#include <cstdio>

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
                       {QStringLiteral("started"), r.started},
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
    r.started = o.value(QStringLiteral("started")).toString();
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

namespace {

enum class Made { made, exists, failed };

// Writes the note whole under a name of its own, then links it in under `path`, which
// fails when the name exists: of all the processes trying, one gets it.
Made makeExclusively(const QString &path, const RunRecord &record, QString *error)
{
    static std::atomic<int> sequence{0};
    const QString draft = path + QStringLiteral(".%1-%2.new").arg(QCoreApplication::applicationPid()).arg(++sequence);
    {
        QFile f(draft);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)
            || f.write(QJsonDocument(toJson(record)).toJson(QJsonDocument::Compact)) < 0 || !f.flush()) {
            *error = f.errorString();
            f.close();
            QFile::remove(draft);
            return Made::failed;
        }
    }
    bool made = false;
    bool exists = false;
#ifdef Q_OS_UNIX
    // A hard link is made whole and at once, and refused when the name exists (on NFS too).
    made = ::link(QFile::encodeName(draft).constData(), QFile::encodeName(path).constData()) == 0;
    exists = !made && errno == EEXIST;
    if (!made && !exists) // a file system without hard links: the rename below
        made = QFile::rename(draft, path);
    QFile::remove(draft);
#else
    // Elsewhere the rename refuses an existing name.
    made = QFile::rename(draft, path);
    exists = !made && QFileInfo::exists(path);
    if (!made)
        QFile::remove(draft);
#endif
    if (made)
        return Made::made;
    if (exists)
        return Made::exists;
    *error = QStringLiteral("it cannot be put in place");
    return Made::failed;
}

} // namespace

RunRecordClaim claimRunRecord(const QString &folder, RunRecord &record)
{
    static std::atomic<int> sequence{0};
    if (record.jobId < 0)
        record.key = QStringLiteral("unsaved-%1-%2").arg(QCoreApplication::applicationPid()).arg(++sequence);
    else
        record.key = QStringLiteral("job%1").arg(record.jobId);
    RunRecordClaim out;
    const QString dir = runRecordFolder(folder);
    if (dir.isEmpty()) { // no job database: nothing to share the run with
        out.made = true;
        return out;
    }
    if (!QDir().mkpath(dir)) {
        out.error = QFileInfo(dir).exists() ? QStringLiteral("%1 is no folder").arg(dir)
                                            : QStringLiteral("the folder %1 cannot be made").arg(dir);
        appLogWarning(QStringLiteral("Cannot note the run under way: ") + out.error);
        return out;
    }
    const QString path = runRecordFile(folder, record.key);
    QString error;
    switch (makeExclusively(path, record, &error)) {
    case Made::made:
        out.made = true;
        break;
    case Made::exists:
        out.held = readFile(path);
        break;
    case Made::failed:
        out.error = QStringLiteral("%1 cannot be written: %2").arg(path, error);
        appLogWarning(QStringLiteral("Cannot note the run under way: ") + out.error);
        break;
    }
    return out;
}

void noteThisProcess(RunRecord &r)
{
    r.pid = QCoreApplication::applicationPid();
    r.host = runRecordHost();
    const ProcessControl *processes = Platform::system().processes;
    r.started = processes ? processes->startMark(r.pid) : QString();
}

bool runRecordIsThisProcess(const RunRecord &r)
{
    RunRecord self;
    noteThisProcess(self);
    return r.host == self.host && r.pid == self.pid && (r.started.isEmpty() || r.started == self.started);
}

bool runRecordProcessAlive(const RunRecord &r)
{
    const ProcessControl *processes = Platform::system().processes;
    return r.host == runRecordHost() && processes && processes->aliveAs(r.pid, r.started);
}

std::optional<TakenRunRecord> takeOverRunRecord(const QString &folder, const QString &key,
                                                const std::optional<RunRecord> &dead, const RunRecord &taker)
{
    static std::atomic<int> sequence{0};
    const QString path = runRecordFile(folder, key);
    TakenRunRecord taken;
    // Not a note's name: readRunRecords does not list it.
    taken.file = path + QStringLiteral(".taken-%1-%2").arg(QCoreApplication::applicationPid()).arg(++sequence);
    if (std::rename(QFile::encodeName(path).constData(), QFile::encodeName(taken.file).constData()) != 0)
        return std::nullopt; // another process has it
    taken.note = readFile(taken.file);
    if (taken.note != dead) {
        // Another process settled the note and made one of its own since: put it back.
#ifdef Q_OS_UNIX
        if (::link(QFile::encodeName(taken.file).constData(), QFile::encodeName(path).constData()) != 0)
            appLogWarning(QStringLiteral("The run note %1 cannot be put back").arg(path));
        QFile::remove(taken.file);
#else
        if (!QFile::rename(taken.file, path))
            appLogWarning(QStringLiteral("The run note %1 cannot be put back").arg(path));
#endif
        return std::nullopt;
    }
    QString error;
    RunRecord placed = taker;
    placed.key = key;
    if (makeExclusively(path, placed, &error) != Made::made) {
        // A process made a note in the instant the name was free: the job is its own now.
        // The row of the taken run has no note any more and is settled at a later start.
        appLogWarning(QStringLiteral("The run note %1 was taken over by another process").arg(path));
        QFile::remove(taken.file);
        return std::nullopt;
    }
    return taken;
}

void releaseRunRecord(const QString &folder, const TakenRunRecord &taken, bool putBack)
{
    if (putBack && taken.note)
        writeRunRecord(folder, *taken.note);
    QFile::remove(taken.file);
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
