#include "core/jobs/file_operation.h"

#include "core/common/alert_notifier.h"
#include "core/common/app_log.h"
#include "core/common/await_all.h"
#include "core/engine/api.h"
#include "core/engine/connection_controller.h"
#include "core/engine/fetch_remote_list.h"
#include "core/engine/rclone_paths.h"
#include "core/jobs/job_status_notifier.h"
#include "core/l10n/app_localizations_notifier.h"

#include <QFileInfo>

#include <memory>

namespace vantrel {

namespace {

QString remoteOf(const FileItemPtr &item) { return item->Remote.value_or(QString()); }
QString parentPathOf(const FileItemPtr &item) { return item->Parent ? item->Parent->Path : QString(); }

// The path of `name` inside a folder; in a remote's root it is the name alone (a leading
// "/" would make an empty-named bucket on bucket stores).
QString pathInFolder(const QString &folder, const QString &name)
{
    return folder.isEmpty() ? name : folder + QLatin1Char('/') + name;
}

// The path of an item copied or moved into a folder.
QString targetPathFor(const FileItemPtr &item, const FileItemPtr &target) { return pathInFolder(target->Path, item->Name); }

// A whole folder as one fs text: local roots are followed directly by the path.
QString wholeFolderFs(const QString &remote, const QString &path)
{
    return isLocalFs(remote) ? remote + path : remote + QLatin1Char(':') + path;
}

QCoro::Task<void> registerJob(QPointer<OperationLogSink> ref, int jobId, QStringList folders, QString dstRemote,
                              JobGroupType type, QString srcRemote, JobFetchOptions options)
{
    if (jobId < 0)
        co_return;
    if (auto *monitor = ServiceSlot<JobStatusNotifier>::tryGet())
        co_await monitor->addJobStatusFetch(ref, jobId, folders, dstRemote, type, srcRemote, std::move(options));
}

QCoro::Task<void> removeEmptyFolder(QPointer<OperationLogSink> ref, QString remote, QString path, qint64 jobId)
{
    if (jobId >= 0)
        appLogDebug(QStringLiteral("moveFileItem: onJobFinished: ") + QString::number(jobId));
    const auto [fs, rel] = getFsPath(remote, path);
    co_await API::deleteEmptyDirectoryJob(fs, rel, ref);
}

JobFinishedCallback removeFolderWhenDone(QPointer<OperationLogSink> ref, QString remote, QString path, qint64 jobId)
{
    return [ref, remote, path, jobId](std::shared_ptr<JobGroupInfo>, JobStatus) {
        return removeEmptyFolder(ref, remote, path, jobId);
    };
}

QCoro::Task<int> startCopyOrMove(QPointer<OperationLogSink> ref, FileItemPtr item, FileItemPtr target, bool move)
{
    const QString dstPath = targetPathFor(item, target);
    const QString dstRemote = remoteOf(target);
    const JobGroupType type = move ? JobGroupType::move : JobGroupType::copy;
    if (item->IsDir) {
        const QString src = wholeFolderFs(remoteOf(item), item->Path);
        const QString dst = wholeFolderFs(dstRemote, dstPath);
        if (move)
            co_return co_await API::syncMoveJob(src, dst, type, ref);
        co_return co_await API::syncCopyJob(src, dst, type, ref);
    }
    if (move)
        co_return co_await API::moveFileJob(remoteOf(item), item->Path, dstRemote, dstPath, type, ref);
    co_return co_await API::copyFileJob(remoteOf(item), item->Path, dstRemote, dstPath, type, ref);
}

QCoro::Task<int> copyOne(QPointer<OperationLogSink> ref, FileItemPtr item, FileItemPtr target)
{
    const int jobId = co_await startCopyOrMove(ref, item, target, false);
    JobFetchOptions options{.srcPath = item->IsDir ? item->Path : parentPathOf(item), .dstPath = target->Path};
    const QStringList folders{FileOperation::folderKey(remoteOf(target), target->Path)};
    co_await registerJob(ref, jobId, folders, remoteOf(target),
                         JobGroupType::copy, remoteOf(item), std::move(options));
    co_return jobId;
}

QCoro::Task<void> moveOne(QPointer<OperationLogSink> ref, FileItemPtr item, FileItemPtr target)
{
    const int jobId = co_await startCopyOrMove(ref, item, target, true);
    appLogDebug(QStringLiteral("moveFileItem: jobId: ") + QString::number(jobId));
    const QString srcPath = item->IsDir ? item->Path : parentPathOf(item);
    JobFetchOptions options{.srcPath = srcPath, .dstPath = target->Path};
    if (item->IsDir)
        options.onJobFinished = removeFolderWhenDone(ref, remoteOf(item), item->Path, jobId);
    // Each move lists again the folder it went into and the folder it came from: items
    // picked from several folders refresh every one of them.
    const QStringList folders{FileOperation::folderKey(remoteOf(target), target->Path),
                              FileOperation::folderKey(remoteOf(item), getParentPath(item->Path))};
    co_await registerJob(ref, jobId, folders, remoteOf(target),
                         JobGroupType::move, remoteOf(item), std::move(options));
}

QCoro::Task<int> deleteOne(QPointer<OperationLogSink> ref, FileItemPtr item, std::shared_ptr<int> remaining)
{
    const auto [fs, rel] = getFsPath(remoteOf(item), item->Path);
    QCoro::Task<int> deleting = item->IsDir ? API::deleteDirectoryJob(fs, rel, ref) : API::deleteFileJob(fs, rel, ref);
    const int jobId = co_await std::move(deleting);
    // Every deletion is watched, so that the quit check counts it; the jobs area shows
    // the one that answered last.
    const bool last = --*remaining == 0;
    const QString parent = getParentPath(item->Path);
    JobFetchOptions options{.srcPath = parent, .dstPath = parent, .jobGroupVisible = last};
    const QStringList folders{FileOperation::folderKey(remoteOf(item), parent)};
    co_await registerJob(ref, jobId, folders, remoteOf(item),
                         JobGroupType::delete_, remoteOf(item), std::move(options));
    co_return jobId;
}

QCoro::Task<int> startRename(QPointer<OperationLogSink> ref, FileItemPtr item, QString newPath, bool bucket)
{
    const QString remote = remoteOf(item);
    if (!item->IsDir)
        co_return co_await API::moveFileJob(remote, item->Path, remote, newPath, JobGroupType::rename, ref);
    if (bucket) {
        // Bucket stores have no real folders: make the new one before moving into it.
        co_await API::createDirectoryJob(remote + QLatin1Char(':'), newPath, JobGroupType::rename, ref, false);
    }
    co_return co_await API::syncMoveJob(wholeFolderFs(remote, item->Path), wholeFolderFs(remote, newPath),
                                        JobGroupType::rename, ref);
}

QCoro::Task<void> registerRename(QPointer<OperationLogSink> ref, FileItemPtr item, QString newName, int jobId,
                                 bool bucket)
{
    const QString remote = remoteOf(item);
    const QString parentPath = parentPathOf(item);
    JobFetchOptions options{.srcPath = parentPath, .dstPath = pathInFolder(parentPath, newName)};
    if (item->IsDir && bucket)
        options.onJobFinished = removeFolderWhenDone(ref, remote, item->Path, -1);
    const QStringList folders{FileOperation::folderKey(remote, getParentPath(item->Path))};
    co_await registerJob(ref, jobId, folders, remote, JobGroupType::rename, remote, std::move(options));
}

QCoro::Task<void> copyLocalFile(QPointer<OperationLogSink> ref, QString localPath, FileItemPtr current, bool showJobs)
{
    const QString name = QFileInfo(localPath).fileName();
    const int jobId = co_await API::copyFileJob(QStringLiteral("/"), localPath, remoteOf(current),
                                                pathInFolder(current->Path, name), JobGroupType::upload, ref);
    JobFetchOptions options{.srcPath = getParentPath(localPath), .dstPath = current->Path, .jobGroupVisible = showJobs};
    const QStringList folders{FileOperation::folderKey(remoteOf(current), current->Path)};
    co_await registerJob(ref, jobId, folders, remoteOf(current),
                         JobGroupType::upload, QString(), std::move(options));
}

QCoro::Task<void> downloadOne(QPointer<OperationLogSink> ref, FileItemPtr item, QString folder, bool showJobs)
{
    const QString destination = folder + QLatin1Char('/') + item->Name;
    QCoro::Task<int> starting = item->IsDir ? API::syncCopyJob(remoteOf(item) + QLatin1Char(':') + item->Path,
                                                               destination, JobGroupType::download, ref)
                                            : API::copyFileJob(remoteOf(item), item->Path, QStringLiteral("/"),
                                                               destination, JobGroupType::download, ref);
    const int jobId = co_await std::move(starting);
    // The folder's key is built like every panel's: the local root, ":" and the path in it.
    const auto [rootFs, rootPath] = getFsPath(QStringLiteral("/"), folder);
    JobFetchOptions options{.srcPath = parentPathOf(item), .dstPath = destination, .jobGroupVisible = showJobs};
    const QStringList folders{FileOperation::folderKey(rootFs, rootPath)};
    co_await registerJob(ref, jobId, folders, QString(), JobGroupType::download,
                         remoteOf(item), std::move(options));
}

QString nameTakenText(const QString &name)
{
    const AppLocalizationsNotifier *l = AppLocalizationsNotifier::tryInstance();
    return l ? l->value().nameExistsInFolder(name)
             : QStringLiteral("\"%1\" already exists in this folder. Choose another name.").arg(name);
}

// Asks rclone what stands at `path` right before a rename or a new folder lands there:
// a move onto an existing file replaces it, and a folder moved onto one is merged into
// it. Answers why the name cannot be used, or an empty text. `self` is the entry that
// may stand there itself (a rename that changes only the case on a case-blind store).
QCoro::Task<QString> nameRefusedByRclone(QString remote, QString path, QString name, QString self, bool filesOnly)
{
    const auto [fs, rel] = getFsPath(remote, path);
    const std::optional<API::StatAnswer> there = co_await API::statItem(fs, rel);
    if (!there)
        co_return QStringLiteral("Whether \"%1\" already exists could not be checked, so nothing was changed.")
            .arg(name);
    if (!there->exists() || (filesOnly && there->isDir))
        co_return QString();
    if (!self.isEmpty() && there->path == getFsPath(remote, self).second)
        co_return QString();
    co_return nameTakenText(name);
}

// A refused name: the app log, the operation log and the notice say which.
void tellRefused(OperationLogSink *ref, JobGroupType type, const QString &text)
{
    appLogError(text);
    API::addJobStateLog(ref, QStringLiteral("ERROR"), jobGroupTypeLabel(type), OperationStatus::failed, text);
    if (auto *alert = ServiceSlot<AlertNotifier>::tryGet())
        alert->showAlert(text);
}

bool refuseLocalTransfer(OperationLogSink *ref, JobGroupType type)
{
    if (FileOperation::localTransfersAvailable())
        return false;
    const QString text = QStringLiteral("%1 works only with the embedded rclone: the daemon of this connection "
                                        "runs elsewhere and cannot reach this computer's files")
                             .arg(jobGroupTypeLabel(type));
    appLogError(text);
    API::addJobStateLog(ref, QStringLiteral("ERROR"), jobGroupTypeLabel(type), OperationStatus::exception, text);
    return true;
}

} // namespace

QString FileOperation::folderKey(const QString &remote, const QString &path)
{
    return folderRefreshKey(remote, path);
}

QCoro::Task<int> FileOperation::copyFileItems(QPointer<OperationLogSink> ref, FileItemList items, FileItemPtr target)
{
    // All requests go out at once, in list order; each answer is handled as it arrives.
    auto tasks = startEach(items, [&](const FileItemPtr &item) { return copyOne(ref, item, target); });
    co_return co_await awaitAll(std::move(tasks), -1);
}

QCoro::Task<void> FileOperation::moveFileItems(QPointer<OperationLogSink> ref, FileItemList items, FileItemPtr target)
{
    auto tasks = startEach(items, [&](const FileItemPtr &item) { return moveOne(ref, item, target); });
    co_await awaitAll(std::move(tasks));
}

QCoro::Task<int> FileOperation::deleteFileItems(QPointer<OperationLogSink> ref, FileItemList items)
{
    if (items.isEmpty())
        co_return -1;
    auto remaining = std::make_shared<int>(int(items.size()));
    auto tasks = startEach(items, [&](const FileItemPtr &item) { return deleteOne(ref, item, remaining); });
    co_return co_await awaitAll(std::move(tasks), -1);
}

QCoro::Task<int> FileOperation::renameFileItem(QPointer<OperationLogSink> ref, FileItemPtr item, QString newName)
{
    const QString type = ServiceSlot<FetchRemoteList>::tryGet()
                             ? FetchRemoteList::instance().getRemoteItem(remoteOf(item)).type
                             : QString();
    const bool bucket = type == QLatin1String("s3") || type == QLatin1String("swift");
    const QString parent = getParentPath(item->Path);
    const QString newPath = pathInFolder(parent, newName);
    const QString refused = co_await nameRefusedByRclone(remoteOf(item), newPath, newName, item->Path, false);
    if (!refused.isEmpty()) {
        tellRefused(ref, JobGroupType::rename, refused);
        co_return -1;
    }
    const int jobId = co_await startRename(ref, item, newPath, bucket);
    registerRename(ref, item, newName, jobId, bucket); // follows the job on its own
    co_return jobId;
}

QCoro::Task<void> FileOperation::createDirectory(QPointer<OperationLogSink> ref, FileItemPtr parent, QString name)
{
    const auto [fs, path] = getFsPath(remoteOf(parent), parent->Path);
    const QString newPath = pathInFolder(path, name);
    appLogDebug(QStringLiteral("createDirectory: ") + fs);
    appLogDebug(QStringLiteral("createDirectory: ") + newPath);
    // An existing folder of that name is harmless; a file of that name is not a folder.
    const QString refused =
        co_await nameRefusedByRclone(remoteOf(parent), pathInFolder(parent->Path, name), name, QString(), true);
    if (!refused.isEmpty()) {
        tellRefused(ref, JobGroupType::newFolder, refused);
        co_return;
    }
    const int jobId = co_await API::createDirectoryJob(fs, newPath, JobGroupType::newFolder, ref, true);
    JobFetchOptions options{.srcPath = parent->Path, .dstPath = parent->Path};
    const QStringList folders{folderKey(remoteOf(parent), getParentPath(newPath))};
    co_await registerJob(ref, jobId, folders, remoteOf(parent),
                         JobGroupType::newFolder, remoteOf(parent), std::move(options));
}

bool FileOperation::localTransfersAvailable()
{
    return ConnectionController::onEmbedded();
}

QCoro::Task<void> FileOperation::uploadFilesLocalRclone(QPointer<OperationLogSink> ref, FileItemPtr currentFolder,
                                                        QStringList localFiles, bool showJobs)
{
    if (localFiles.isEmpty() || refuseLocalTransfer(ref, JobGroupType::upload))
        co_return;
    auto tasks = startEach(localFiles, [&](QString path) {
        return copyLocalFile(ref, path.replace(QLatin1Char('\\'), QLatin1Char('/')), currentFolder, showJobs);
    });
    co_await awaitAll(std::move(tasks));
}

QCoro::Task<void> FileOperation::downloadFilesLocalRclone(QPointer<OperationLogSink> ref, FileItemList items,
                                                          QString folder, bool showJobs)
{
    if (folder.isEmpty() || refuseLocalTransfer(ref, JobGroupType::download))
        co_return;
    folder.replace(QLatin1Char('\\'), QLatin1Char('/'));
    appLogDebug(QStringLiteral("Selected directory: ") + folder);
    auto tasks = startEach(items, [&](const FileItemPtr &item) { return downloadOne(ref, item, folder, showJobs); });
    co_await awaitAll(std::move(tasks));
}

} // namespace vantrel
