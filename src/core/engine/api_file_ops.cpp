// rc calls of the file operations: copy, move, delete, folder creation, sizes.
#include "core/engine/api.h"

#include "core/common/app_log.h"
#include "core/engine/disk_usage.h"
#include "core/engine/job_group_type.h"
#include "core/engine/rclone_paths.h"

#include <QJsonDocument>

namespace vantrel {

namespace {

// Gathers what the asynchronous starts share. It leaves the channel regular and the time-out at
// none: with _async true rclone answers as soon as the job is registered, so the connection is not
// held while files move. checkJobId refuses a "jobid" that is no integer but lets a missing one
// pass.
RcRequest startRequest(QString path, OrderedJson params, QString name, QString statusError, QString jobType,
                       QPointer<OperationLogSink> sink)
{
    return RcRequest{
        .path = std::move(path),
        .params = std::move(params),
        .name = std::move(name),
        .statusError = std::move(statusError),
        .jobType = std::move(jobType),
        .sink = std::move(sink),
        .check = API::checkJobId,
    };
}

// Sends a prepared start request and turns the reply into the callers' one number: -1 when the
// request failed, 0 when rclone accepted it without naming a job, else the job's id. An answer of
// {"jobid": 12} gives 12. The id says that the job has started, not that it ended well.
QCoro::Task<int> startJob(RcRequest req)
{
    appLogDebug(QString::fromUtf8(req.params.toJson()));
    const RcReply r = co_await API::request(req);
    if (!r.ok())
        co_return -1;
    appLogDebug(r.text());
    co_return API::jobIdOf(r);
}

// Copy and move of one file share everything but the path, the name and the error line.
QCoro::Task<int> singleFileJob(QString path, QString name, QString statusError, QString srcRemote, QString srcPath,
                               QString dstRemote, QString dstPath, JobGroupType type, QPointer<OperationLogSink> sink)
{
    appLogDebug(QStringLiteral(">>> API: %1: srcRemote=%2, srcPath=%3, dstRemote=%4, dstPath=%5")
                    .arg(name, srcRemote, srcPath, dstRemote, dstPath));
    // The rc call takes each side as a remote and a path within it, so source and destination are
    // split separately, each by its own remote.
    const auto [srcFs, srcRel] = getFsPath(srcRemote, srcPath);
    const auto [dstFs, dstRel] = getFsPath(dstRemote, dstPath);
    OrderedJson params{{QStringLiteral("srcFs"), srcFs},
                       {QStringLiteral("srcRemote"), srcRel},
                       {QStringLiteral("dstFs"), dstFs},
                       {QStringLiteral("dstRemote"), dstRel},
                       {QStringLiteral("_async"), true}};
    // The name is moved away here, so the log line above has to come first. The type's label
    // becomes the job type of the operation-log entry.
    RcRequest req = startRequest(std::move(path), std::move(params), std::move(name), std::move(statusError),
                                 jobGroupTypeLabel(type), std::move(sink));
    co_return co_await startJob(std::move(req));
}

// Shared by the deletion of a file and of a whole folder, which differ only in path, name and
// error line. Both are entered in the operation log as "Delete".
QCoro::Task<int> fsRemoteJob(QString path, QString name, QString statusError, QString fs, QString remote,
                             QPointer<OperationLogSink> sink)
{
    appLogDebug(QStringLiteral(">>> API: %1: fs=%2, remote=%3").arg(name, fs, remote));
    OrderedJson params{{QStringLiteral("fs"), fs}, {QStringLiteral("remote"), remote}, {QStringLiteral("_async"), true}};
    RcRequest req = startRequest(std::move(path), std::move(params), std::move(name), std::move(statusError),
                                 QStringLiteral("Delete"), std::move(sink));
    co_return co_await startJob(std::move(req));
}

} // namespace

// Answers once rclone has taken the job on; whether the file arrived has to be learnt by polling
// the job's status with the returned id.
QCoro::Task<int> API::copyFileJob(QString srcRemote, QString srcPath, QString dstRemote, QString dstPath,
                                  JobGroupType type, QPointer<OperationLogSink> sink)
{
    co_return co_await singleFileJob(QStringLiteral("operations/copyfile"), QStringLiteral("copyFileJob"),
                                     QStringLiteral("Failed to copy file."), std::move(srcRemote), std::move(srcPath),
                                     std::move(dstRemote), std::move(dstPath), type, std::move(sink));
}

QCoro::Task<int> API::moveFileJob(QString srcRemote, QString srcPath, QString dstRemote, QString dstPath,
                                  JobGroupType type, QPointer<OperationLogSink> sink)
{
    co_return co_await singleFileJob(QStringLiteral("operations/movefile"), QStringLiteral("moveFileJob"),
                                     QStringLiteral("Failed to move file."), std::move(srcRemote), std::move(srcPath),
                                     std::move(dstRemote), std::move(dstPath), type, std::move(sink));
}

QCoro::Task<int> API::syncCopyJob(QString srcFs, QString dstFs, JobGroupType type, QPointer<OperationLogSink> sink)
{
    appLogDebug(QStringLiteral(">>> API: syncCopyJob: src=%1, dst=%2").arg(srcFs, dstFs));
    // Without createEmptySrcDirs rclone would copy only folders that lead to a file, and empty
    // ones would be missing at the destination.
    OrderedJson params{{QStringLiteral("srcFs"), srcFs},
                       {QStringLiteral("dstFs"), dstFs},
                       {QStringLiteral("createEmptySrcDirs"), true},
                       {QStringLiteral("_async"), true}};
    RcRequest req = startRequest(QStringLiteral("sync/copy"), std::move(params), QStringLiteral("syncCopyJob"),
                                 QStringLiteral("Failed to sync/copy."), jobGroupTypeLabel(type), std::move(sink));
    co_return co_await startJob(std::move(req));
}

QCoro::Task<int> API::syncMoveJob(QString srcFs, QString dstFs, JobGroupType type, QPointer<OperationLogSink> sink)
{
    appLogDebug(QStringLiteral(">>> API: syncMoveJob: src=%1, dst=%2").arg(srcFs, dstFs));
    // A move of files leaves the source's folders behind, hence deleteEmptySrcDirs. The source
    // folder itself may still remain; removeMovedFolder deals with it, but only after this job has
    // ended, since the call returns while the move is still running.
    OrderedJson params{{QStringLiteral("srcFs"), srcFs},
                       {QStringLiteral("dstFs"), dstFs},
                       {QStringLiteral("createEmptySrcDirs"), true},
                       {QStringLiteral("deleteEmptySrcDirs"), true},
                       {QStringLiteral("_async"), true}};
    RcRequest req = startRequest(QStringLiteral("sync/move"), std::move(params), QStringLiteral("syncMoveJob"),
                                 QStringLiteral("Failed to sync/move."), jobGroupTypeLabel(type), std::move(sink));
    co_return co_await startJob(std::move(req));
}

QCoro::Task<int> API::deleteFileJob(QString fs, QString remote, QPointer<OperationLogSink> sink)
{
    co_return co_await fsRemoteJob(QStringLiteral("operations/deletefile"), QStringLiteral("deleteFileJob"),
                                   QStringLiteral("Failed to delete file."), std::move(fs), std::move(remote),
                                   std::move(sink));
}

// operations/purge removes the folder with everything in it. For a folder that is expected to be
// empty use deleteEmptyDirectoryJob, whose operations/rmdir is not meant to take contents along.
QCoro::Task<int> API::deleteDirectoryJob(QString fs, QString remote, QPointer<OperationLogSink> sink)
{
    co_return co_await fsRemoteJob(QStringLiteral("operations/purge"), QStringLiteral("deleteDirectoryJob"),
                                   QStringLiteral("Failed to delete directory."), std::move(fs), std::move(remote),
                                   std::move(sink));
}

QCoro::Task<int> API::deleteEmptyDirectoryJob(QString fs, QString remote, QPointer<OperationLogSink> sink)
{
    appLogDebug(QStringLiteral(">>> API: deleteEmptyDirectoryJob: fs=%1, remote=%2").arg(fs, remote));
    // With _async false rclone answers only after the removal, so a 200 means that the folder is
    // gone and there is no job id to check or return. The wait is also why the request goes on the
    // long-held channel.
    OrderedJson params{{QStringLiteral("fs"), fs}, {QStringLiteral("remote"), remote}, {QStringLiteral("_async"), false}};
    appLogDebug(QString::fromUtf8(params.toJson()));
    const RcRequest req{
        .path = QStringLiteral("operations/rmdir"),
        .params = std::move(params),
        .name = QStringLiteral("deleteEmptyDirectoryJob"),
        .statusError = QStringLiteral("Failed to delete directory."),
        .jobType = QStringLiteral("Delete"),
        .sink = sink,
        .channel = RcChannel::longHeld,
    };
    const RcReply r = co_await API::request(req);
    if (!r.ok())
        co_return -1;
    appLogDebug(r.text());
    co_return 0;
}

QCoro::Task<int> API::removeMovedFolder(QString fs, QString remote, QPointer<OperationLogSink> sink)
{
    // Most stores (local, alias, stores that move folders themselves) have no source
    // folder left after sync/move, and rmdir of it fails ("no such file or directory"):
    // the move is done. Only a folder still there is removed; a look-up that fails
    // leaves the decision to the removal.
    const StatAnswer there = co_await statItem(fs, remote, kMovedFolderCheckTimeout);
    // Both tests are needed: a failed look-up also leaves the path empty, so exists() alone would
    // take a time-out for a folder that is gone and leave it standing.
    if (there.failure.isEmpty() && !there.exists()) {
        appLogDebug(QStringLiteral("removeMovedFolder: %1%2 is gone already").arg(fs, remote));
        co_return 0;
    }
    // The look-up was given copies of fs and remote because they are still needed here. Its
    // 10-second limit does not apply to the removal, which has none.
    co_return co_await deleteEmptyDirectoryJob(std::move(fs), std::move(remote), std::move(sink));
}

QCoro::Task<int> API::createDirectoryJob(QString fs, QString remote, JobGroupType type,
                                         QPointer<OperationLogSink> sink, bool async)
{
    appLogDebug(QStringLiteral(">>> API: createDirectoryJob: fs=%1, remote=%2, async=%3")
                    .arg(fs, remote, async ? QStringLiteral("true") : QStringLiteral("false")));
    OrderedJson params{{QStringLiteral("fs"), fs}, {QStringLiteral("remote"), remote}, {QStringLiteral("_async"), async}};
    appLogDebug(QString::fromUtf8(params.toJson()));
    // The channel follows async: a job start is answered at once, while a synchronous mkdir holds
    // its connection until the folder exists. checkJobId fits both, since it accepts an answer
    // without a "jobid".
    const RcRequest req{
        .path = QStringLiteral("operations/mkdir"),
        .params = std::move(params),
        .name = QStringLiteral("createDirectoryJob"),
        .statusError = QStringLiteral("Failed to create directory."),
        .jobType = jobGroupTypeLabel(type),
        .sink = sink,
        .channel = async ? RcChannel::regular : RcChannel::longHeld,
        .check = API::checkJobId,
    };
    const RcReply r = co_await API::request(req);
    // A status other than 0 means that an HTTP answer was read, so a refusal's text is logged as
    // well; after a transport failure there may be nothing to show.
    if (r.status != 0)
        appLogDebug(QStringLiteral("responseString: ") + r.text());
    if (!r.ok())
        co_return -1;
    // For an answer of {"jobid": 7} an async call returns 7. A synchronous one returns 0, which
    // here means done; in async mode 0 means that rclone named no job.
    co_return async ? API::jobIdOf(r) : 0;
}

namespace {
// Accepts a null or missing "item", which is how rclone says that nothing stands there, and an
// object whose "Path" is a string, even an empty one. Anything else fails the call, so statItem
// reports it as a failure and not as an absent entry.
QString checkStat(const QJsonObject &answer)
{
    const QJsonValue item = answer.value(QStringLiteral("item"));
    if (item.isNull() || item.isUndefined())
        return {};
    if (!item.isObject() || !item.toObject().value(QStringLiteral("Path")).isString())
        return QStringLiteral("\"item\" is not an entry");
    return {};
}
} // namespace

// Keeps three results apart: failure set when rclone could not say, an empty path when nothing is
// there, else the entry. A time-out of zero, the default, means no limit.
QCoro::Task<API::StatAnswer> API::statItem(QString fs, QString remote, std::chrono::milliseconds timeout)
{
    const RcRequest req{
        .path = QStringLiteral("operations/stat"),
        .params = {{QStringLiteral("fs"), fs}, {QStringLiteral("remote"), remote}},
        .name = QStringLiteral("statItem"),
        .statusError = QStringLiteral("Failed to look up ") + remote + QLatin1Char('.'),
        .timeout = timeout,
        .channel = RcChannel::longHeld,
        .check = checkStat,
    };
    const RcReply r = co_await API::request(req);
    StatAnswer answer;
    // A refusal with the body {"error": "directory not found"} gives that text. A body that is no
    // JSON object, such as a proxy's HTML page with status 502, parses to an empty object and
    // falls back to "status 502".
    if (!r.ok()) {
        // rclone's own words where it gave them ({"error": ...}), else the status or the
        // transport's failure.
        answer.failure = r.outcome == RcReply::Outcome::status
                             ? QJsonDocument::fromJson(r.body)
                                   .object()
                                   .value(QStringLiteral("error"))
                                   .toString(QStringLiteral("status %1").arg(r.status))
                             : r.error;
        // An empty failure means that rclone answered, so a failed call must never leave it empty:
        // removeMovedFolder would take the folder for gone. This catches an "error" that is an
        // empty text.
        if (answer.failure.isEmpty())
            answer.failure = QStringLiteral("no answer");
        co_return answer;
    }
    // A null or missing item becomes an empty object here, and the answer keeps its defaults: no
    // path, no failure.
    const QJsonObject item = r.json.value(QStringLiteral("item")).toObject();
    if (!item.isEmpty()) {
        answer.path = item.value(QStringLiteral("Path")).toString();
        answer.isDir = item.value(QStringLiteral("IsDir")).toBool();
        // checkStat lets an empty "Path" pass, and exists() goes by the path alone. For remote
        // "docs" the answer's path then becomes "docs".
        if (answer.path.isEmpty())
            answer.path = remote; // an entry that names no path still stands there
    }
    co_return answer;
}

namespace {
QString checkCount(const QJsonObject &answer)
{
    const QJsonValue c = answer.value(QStringLiteral("count"));
    // JSON has one number type, so whole numbers are told by their value: 12 passes, while 12.5,
    // "12" and a missing count fail the call.
    if (!c.isDouble() || c.toDouble() != std::trunc(c.toDouble()))
        return QStringLiteral("\"count\" is not an integer");
    return {};
}
} // namespace

// None means that the count could not be had; 0 is a real answer, a folder without files. Callers
// that add up counts must keep the two apart.
QCoro::Task<std::optional<qint64>> API::getTotalSize(QString fs, QPointer<OperationLogSink> sink)
{
    Q_UNUSED(sink)
    const RcRequest req{
        .path = QStringLiteral("operations/size"),
        .params = {{QStringLiteral("fs"), fs}},
        .name = QStringLiteral("getTotalSize"),
        .statusError = QStringLiteral("Failed to getTotalSize."),
        .check = checkCount,
    };
    const RcReply r = co_await API::request(req);
    if (!r.ok())
        co_return std::nullopt;
    // A missing or fractional count has failed the call already, so it cannot arrive here as 0.
    co_return r.json.value(QStringLiteral("count")).toInteger();
}

QCoro::Task<std::optional<DiskUsage>> API::getDiskUsage(QString dir)
{
    const RcRequest req{
        .path = QStringLiteral("core/du"),
        .params = {{QStringLiteral("dir"), dir}},
        .name = QStringLiteral("getDiskUsage"),
        .statusError = QStringLiteral("Failed to fetch stats."),
    };
    const RcReply r = co_await API::request(req);
    if (!r.ok())
        co_return std::nullopt;
    QString error;
    // The request itself accepts any JSON object. One that DiskUsage cannot read therefore counts
    // as a success there, and its reason is logged here before the caller gets none.
    auto usage = DiskUsage::fromJson(r.json, &error);
    if (!usage)
        appLogError(QStringLiteral("getDiskUsage - Error: ") + error);
    co_return usage;
}

} // namespace vantrel
