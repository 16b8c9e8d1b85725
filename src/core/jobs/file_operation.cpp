#include "core/jobs/file_operation.h"

#include "core/common/alert_notifier.h"
#include "core/common/app_log.h"
#include "core/common/await_all.h"
#include "core/engine/api.h"
#include "core/engine/connection_controller.h"
#include "core/engine/embedded_rclone_manager.h"
#include "core/engine/embedded_rclone_settings.h"
#include "core/engine/fetch_remote_list.h"
#include "core/engine/rclone_paths.h"
#include "core/engine/sync_start.h"
#include "core/jobs/core_transferred_notifier.h"
#include "core/jobs/figures_room.h"
#include "core/jobs/job_group_registry.h"
#include "core/jobs/job_status_notifier.h"
#include "core/jobs/transfer_rows.h"
#include "core/l10n/app_localizations_notifier.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QSet>

#include <memory>
#include <optional>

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

// A failed operation: the app log, the operation log and the notice say what and why.
void tellFailure(OperationLogSink *ref, JobGroupType type, const QString &text)
{
    appLogError(text);
    API::addJobStateLog(ref, QStringLiteral("ERROR"), jobGroupTypeLabel(type), OperationStatus::failed, text);
    if (auto *alert = ServiceSlot<AlertNotifier>::tryGet())
        alert->showAlert(text, QStringLiteral("file-operation-failed"));
}

// The kind of operation as the user's language names it.
QString kindInLanguage(const AppLocalizations &l, JobGroupType type)
{
    switch (type) {
    case JobGroupType::copy: return l.copy();
    case JobGroupType::delete_: return l.delete_();
    case JobGroupType::download: return l.download();
    case JobGroupType::move: return l.move();
    case JobGroupType::newFolder: return l.newFolder();
    case JobGroupType::rename: return l.rename();
    case JobGroupType::sync: return l.sync();
    case JobGroupType::upload: return l.upload();
    }
    return jobGroupTypeLabel(type);
}

QString failureText(JobGroupType type, const QString &name, const QString &reason)
{
    if (const AppLocalizationsNotifier *l = AppLocalizationsNotifier::tryInstance())
        return l->value().itemOperationFailed(kindInLanguage(l->value(), type), name, reason);
    return QStringLiteral("%1 of \"%2\" failed: %3").arg(jobGroupTypeLabel(type), name, reason);
}

// Passes the entries of one start request on to the view's log and keeps the text of a
// failure: why the job did not start.
class StartNote : public OperationLogSink {
public:
    explicit StartNote(QPointer<OperationLogSink> to) : m_to(std::move(to)) {}
    void addJobStateLog(const QString &eventType, const QString &jobType, OperationStatus status,
                        const QString &details) override
    {
        if (status != OperationStatus::success)
            failure = details;
        if (m_to)
            m_to->addJobStateLog(eventType, jobType, status, details);
    }
    QString failure;

private:
    QPointer<OperationLogSink> m_to;
};

// The jobs of one command: a folder they share is listed again once, after the last.
using Batch = std::shared_ptr<const int>;

// What one operation on one item is, for its registration and for telling its failure.
struct Registration {
    QPointer<OperationLogSink> ref;
    JobGroupType type = JobGroupType::copy;
    QString name; // the item's name, as the failure names it
    QStringList folders;
    QString srcRemote;
    QString dstRemote;
    JobFetchOptions options;
};

// A job that did not start: its request already wrote the log lines; the completed list
// gets its row and the notice says why.
void tellStartFailed(const Registration &r, const QString &reason)
{
    tellFailure(r.ref, r.type, failureText(r.type, r.name, reason.isEmpty() ? QStringLiteral("the request failed") : reason));
    auto *transferred = ServiceSlot<CoreTransferredNotifier>::tryGet();
    if (!transferred)
        return;
    auto info = std::make_shared<JobGroupInfo>();
    info->srcRemote = r.srcRemote;
    info->srcPath = r.options.srcPath;
    info->dstRemote = r.dstRemote;
    info->dstPath = r.options.dstPath;
    info->type = r.type;
    info->startTime = QDateTime::currentDateTime();
    info->finished = true;
    info->failure = reason.isEmpty() ? QStringLiteral("the request failed") : reason;
    transferred->addUnstartedJob(std::move(info));
}

// Runs when the job ends: a failure is told (and shown even where the user hides such
// jobs), and only a job that succeeded goes on to `then`.
QCoro::Task<void> endOfJob(QPointer<OperationLogSink> ref, JobGroupType type, QString name, JobFinishedCallback then,
                           std::shared_ptr<JobGroupInfo> info, JobStatus status)
{
    const std::optional<QString> failure = info ? info->failure : jobFailure(status, 0);
    if (failure) {
        if (info)
            info->jobGroupVisible = true;
        tellFailure(ref, type, failureText(type, name, *failure));
        co_return;
    }
    if (then)
        co_await then(std::move(info), std::move(status));
}

QCoro::Task<void> registerJob(int jobId, QString startFailure, Registration r)
{
    if (jobId < 0) {
        tellStartFailed(r, startFailure);
        co_return;
    }
    JobFinishedCallback then = std::move(r.options.onJobFinished);
    r.options.onJobFinished = [ref = r.ref, type = r.type, name = r.name, then](std::shared_ptr<JobGroupInfo> info,
                                                                               JobStatus status) {
        return endOfJob(ref, type, name, then, std::move(info), std::move(status));
    };
    if (auto *monitor = ServiceSlot<JobStatusNotifier>::tryGet())
        co_await monitor->addJobStatusFetch(r.ref, jobId, r.folders, r.dstRemote, r.type, r.srcRemote,
                                            std::move(r.options));
}

QCoro::Task<void> removeEmptyFolder(QPointer<OperationLogSink> ref, QString remote, QString path, qint64 jobId)
{
    if (jobId >= 0)
        appLogDebug(QStringLiteral("moveFileItem: onJobFinished: ") + QString::number(jobId));
    const auto [fs, rel] = getFsPath(remote, path);
    co_await API::removeMovedFolder(fs, rel, ref);
}

// Runs only after a move that succeeded (registerJob sees to it): a failed move leaves
// the source as it is.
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

JobFinishedCallback linksToldWhenDone(QPointer<OperationLogSink> ref, const FileItemPtr &item);

QCoro::Task<int> copyOne(QPointer<OperationLogSink> ref, FileItemPtr item, FileItemPtr target, Batch batch)
{
    StartNote note(ref);
    const int jobId = co_await startCopyOrMove(&note, item, target, false);
    Registration r{.ref = ref,
                   .type = JobGroupType::copy,
                   .name = item->Name,
                   .folders = {FileOperation::folderKey(remoteOf(target), target->Path)},
                   .srcRemote = remoteOf(item),
                   .dstRemote = remoteOf(target),
                   .options = {.srcPath = item->IsDir ? item->Path : parentPathOf(item), .dstPath = target->Path,
                               .batch = batch}};
    if (item->IsDir)
        r.options.onJobFinished = linksToldWhenDone(ref, item);
    co_await registerJob(jobId, note.failure, std::move(r));
    co_return jobId;
}

QCoro::Task<void> moveOne(QPointer<OperationLogSink> ref, FileItemPtr item, FileItemPtr target, Batch batch)
{
    StartNote note(ref);
    const int jobId = co_await startCopyOrMove(&note, item, target, true);
    appLogDebug(QStringLiteral("moveFileItem: jobId: ") + QString::number(jobId));
    const QString srcPath = item->IsDir ? item->Path : parentPathOf(item);
    // Each move lists again the folder it went into and the folder it came from: items
    // picked from several folders refresh every one of them.
    Registration r{.ref = ref,
                   .type = JobGroupType::move,
                   .name = item->Name,
                   .folders = {FileOperation::folderKey(remoteOf(target), target->Path),
                               FileOperation::folderKey(remoteOf(item), getParentPath(item->Path))},
                   .srcRemote = remoteOf(item),
                   .dstRemote = remoteOf(target),
                   .options = {.srcPath = srcPath, .dstPath = target->Path, .batch = batch}};
    if (item->IsDir)
        r.options.onJobFinished = removeFolderWhenDone(ref, remoteOf(item), item->Path, jobId);
    co_await registerJob(jobId, note.failure, std::move(r));
}

QCoro::Task<int> deleteOne(QPointer<OperationLogSink> ref, FileItemPtr item, std::shared_ptr<int> remaining, Batch batch)
{
    const auto [fs, rel] = getFsPath(remoteOf(item), item->Path);
    StartNote note(ref);
    QCoro::Task<int> deleting = item->IsDir ? API::deleteDirectoryJob(fs, rel, &note) : API::deleteFileJob(fs, rel, &note);
    const int jobId = co_await std::move(deleting);
    // Every deletion is watched, so that the quit check counts it; the jobs area shows
    // the one that answered last, and every one that failed.
    const bool last = --*remaining == 0;
    const QString parent = getParentPath(item->Path);
    Registration r{.ref = ref,
                   .type = JobGroupType::delete_,
                   .name = item->Name,
                   .folders = {FileOperation::folderKey(remoteOf(item), parent)},
                   .srcRemote = remoteOf(item),
                   .dstRemote = remoteOf(item),
                   .options = {.srcPath = parent, .dstPath = parent, .jobGroupVisible = last, .batch = batch}};
    co_await registerJob(jobId, note.failure, std::move(r));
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
                                 QString startFailure, bool bucket)
{
    const QString remote = remoteOf(item);
    const QString parentPath = parentPathOf(item);
    Registration r{.ref = ref,
                   .type = JobGroupType::rename,
                   .name = item->Name,
                   .folders = {FileOperation::folderKey(remote, getParentPath(item->Path))},
                   .srcRemote = remote,
                   .dstRemote = remote,
                   .options = {.srcPath = parentPath, .dstPath = pathInFolder(parentPath, newName)}};
    if (item->IsDir && bucket)
        r.options.onJobFinished = removeFolderWhenDone(ref, remote, item->Path, -1);
    co_await registerJob(jobId, startFailure, std::move(r));
}

QCoro::Task<void> copyLocalFile(QPointer<OperationLogSink> ref, QString localPath, FileItemPtr current, bool showJobs,
                                Batch batch)
{
    const QString name = QFileInfo(localPath).fileName();
    StartNote note(ref);
    const int jobId = co_await API::copyFileJob(QStringLiteral("/"), localPath, remoteOf(current),
                                                pathInFolder(current->Path, name), JobGroupType::upload, &note);
    Registration r{.ref = ref,
                   .type = JobGroupType::upload,
                   .name = name,
                   .folders = {FileOperation::folderKey(remoteOf(current), current->Path)},
                   .dstRemote = remoteOf(current),
                   .options = {.srcPath = getParentPath(localPath), .dstPath = current->Path,
                               .jobGroupVisible = showJobs, .batch = batch}};
    co_await registerJob(jobId, note.failure, std::move(r));
}

QCoro::Task<void> downloadOne(QPointer<OperationLogSink> ref, FileItemPtr item, QString folder, bool showJobs,
                              Batch batch)
{
    const QString destination = folder + QLatin1Char('/') + item->Name;
    StartNote note(ref);
    QCoro::Task<int> starting = item->IsDir ? API::syncCopyJob(remoteOf(item) + QLatin1Char(':') + item->Path,
                                                               destination, JobGroupType::download, &note)
                                            : API::copyFileJob(remoteOf(item), item->Path, QStringLiteral("/"),
                                                               destination, JobGroupType::download, &note);
    const int jobId = co_await std::move(starting);
    // The folder's key is built like every panel's: the local root, ":" and the path in it.
    const auto [rootFs, rootPath] = getFsPath(QStringLiteral("/"), folder);
    Registration r{.ref = ref,
                   .type = JobGroupType::download,
                   .name = item->Name,
                   .folders = {FileOperation::folderKey(rootFs, rootPath)},
                   .srcRemote = remoteOf(item),
                   .options = {.srcPath = parentPathOf(item), .dstPath = destination, .jobGroupVisible = showJobs,
                               .batch = batch}};
    co_await registerJob(jobId, note.failure, std::move(r));
}

// A place as the daemon's disks see it, for telling whether two places overlap: a local
// path ("/home/ann/x") for local roots and for alias remotes of local folders (followed
// through aliases of aliases), else "remote:/path". Always ends without "/" except at a
// root.
QString placeOf(const QString &remote, const QString &path, int depth = 0)
{
    const auto joined = [](const QString &base, const QString &rel) {
        return rel.isEmpty() ? base : base + QLatin1Char('/') + rel;
    };
    if (isLocalRootName(remote))
        return QDir::cleanPath(makeFsString(remote, path).first);
    const FetchRemoteList *remotes = ServiceSlot<FetchRemoteList>::tryGet();
    if (remotes && depth < 8) {
        const RemoteItem r = remotes->getRemoteItem(remote);
        if (r.type == QLatin1String("alias")) {
            QString target = r.getOption(QStringLiteral("remote")).value_or(QJsonValue()).toString();
            target.replace(QLatin1Char('\\'), QLatin1Char('/'));
            const bool drive = target.size() >= 3 && target[1] == QLatin1Char(':') && target[2] == QLatin1Char('/');
            if (target.startsWith(QLatin1Char('/')) || drive)
                return QDir::cleanPath(joined(target, path));
            const qsizetype colon = target.indexOf(QLatin1Char(':'));
            if (colon > 0) {
                QString sub = target.mid(colon + 1);
                while (sub.endsWith(QLatin1Char('/')))
                    sub.chop(1);
                return placeOf(target.left(colon), joined(sub, path), depth + 1);
            }
        } else if (r.type == QLatin1String("local") && path.startsWith(QLatin1Char('/'))) {
            return QDir::cleanPath(path);
        }
    }
    return remote + QStringLiteral(":/") + path;
}

// rclone copies a symbolic link of a local disk only when its flags tell it to follow
// links; else it leaves the link out with a line in its log, and the copy ends well.
// The flags of a daemon this app did not start are not known: its copies are looked at.
bool daemonFollowsLinks()
{
    const EmbeddedRcloneManager *embedded = ServiceSlot<EmbeddedRcloneManager>::tryGet();
    return embedded && ConnectionController::onEmbedded() && globalFlagsFollowLinks(embedded->launchFlags());
}

// The paths of the files below a local folder, listed through `fs` (a local backend with
// its options, followed by the folder); nullopt when rclone could not list it.
QCoro::Task<std::optional<QStringList>> localFilesBelow(QString fs)
{
    OrderedJson opt{{QStringLiteral("recurse"), true},
                    {QStringLiteral("filesOnly"), true},
                    {QStringLiteral("noModTime"), true},
                    {QStringLiteral("noMimeType"), true}};
    OrderedJson params{{QStringLiteral("fs"), fs}, {QStringLiteral("remote"), QString()}};
    params.add(QStringLiteral("opt"), opt);
    const RcRequest req{.path = QStringLiteral("operations/list"),
                        .params = std::move(params),
                        .name = QStringLiteral("linksBelow"),
                        .statusError = QStringLiteral("Failed to list the links of a copied folder."),
                        .channel = RcChannel::longHeld};
    const RcReply r = co_await API::request(req);
    if (!r.ok()) {
        appLogWarning(QStringLiteral("The symbolic links of %1 could not be listed: %2").arg(fs, rcFailureText(r)));
        co_return std::nullopt;
    }
    QStringList paths;
    const QJsonArray list = r.json.value(QStringLiteral("list")).toArray();
    for (const QJsonValue &v : list)
        paths << v.toObject().value(QStringLiteral("Path")).toString();
    co_return paths;
}

// The symbolic links below a local folder, as paths in it. The local backend's "links"
// option lists each link, to a file or a folder or to nothing, as a file
// "<path>.rclonelink"; rclone's filters do not pick those out, so the names are read here.
// A plain file of that name is listed so as well: what a plain listing also shows is no
// link.
QCoro::Task<QStringList> linksBelow(QString place)
{
    static const QString suffix = QStringLiteral(".rclonelink");
    const QString withLinks = QStringLiteral(":local,links:") + place;
    const std::optional<QStringList> translated = co_await localFilesBelow(withLinks);
    QStringList links;
    for (const QString &path : translated.value_or(QStringList()))
        if (path.endsWith(suffix) && path.size() > suffix.size())
            links << path;
    if (links.isEmpty())
        co_return links;
    const std::optional<QStringList> plain = co_await localFilesBelow(place);
    if (!plain)
        co_return QStringList();
    const QSet<QString> files(plain->begin(), plain->end());
    QStringList out;
    for (const QString &path : std::as_const(links))
        if (!files.contains(path))
            out << path.chopped(suffix.size());
    out.sort();
    co_return out;
}

// After a folder copy that ended well: the links it left out go into its record (its
// Completed row names them), the operation log and a notice.
QCoro::Task<void> tellSkippedLinks(QPointer<OperationLogSink> ref, QString place, QString folderName,
                                   std::shared_ptr<JobGroupInfo> info)
{
    QStringList links = co_await linksBelow(place);
    if (links.isEmpty())
        co_return;
    for (QString &link : links)
        link = folderName + QLatin1Char('/') + link;
    if (info) {
        info->skippedLinks = links;
        // Its Completed row may stand already, drawn before the links were known.
        if (auto *transferred = ServiceSlot<CoreTransferredNotifier>::tryGet())
            transferred->notify();
    }
    const QString text = skippedLinksText(links);
    appLogWarning(text + QStringLiteral(" (") + links.join(QStringLiteral(", ")) + QLatin1Char(')'));
    API::addJobStateLog(ref, QStringLiteral("WARNING"), jobGroupTypeLabel(JobGroupType::copy), OperationStatus::success,
                        text);
    if (auto *alert = ServiceSlot<AlertNotifier>::tryGet())
        alert->showAlert(text, QStringLiteral("file-operation-links-skipped"));
}

// Only a folder on a local disk (a local root, or an alias of a local folder) can hold
// links rclone leaves out; none is looked for while the daemon follows them.
JobFinishedCallback linksToldWhenDone(QPointer<OperationLogSink> ref, const FileItemPtr &item)
{
    const QString place = placeOf(remoteOf(item), item->Path);
    const bool local = place.startsWith(QLatin1Char('/'))
                       || (place.size() >= 3 && place[1] == QLatin1Char(':') && place[2] == QLatin1Char('/'));
    if (!local || daemonFollowsLinks())
        return {};
    return [ref, place, name = item->Name](std::shared_ptr<JobGroupInfo> info, JobStatus) {
        return tellSkippedLinks(ref, place, name, std::move(info));
    };
}

// Whether `inner` is `outer` or lies below it, by whole segments.
bool placeWithin(const QString &outer, const QString &inner)
{
    if (inner == outer)
        return true;
    return inner.startsWith(outer.endsWith(QLatin1Char('/')) ? outer : outer + QLatin1Char('/'));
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
// rclone lists the whole parent folder to answer: the wait is bounded.
QCoro::Task<QString> nameRefusedByRclone(QString remote, QString path, QString name, QString self, bool filesOnly)
{
    const auto [fs, rel] = getFsPath(remote, path);
    const API::StatAnswer there = co_await API::statItem(fs, rel, FileOperation::kNameCheckTimeout);
    if (!there.failure.isEmpty())
        co_return QStringLiteral("Could not check whether \"%1\" is free (%2), so nothing was changed.")
            .arg(name, there.failure);
    if (!there.exists() || (filesOnly && there.isDir))
        co_return QString();
    if (!self.isEmpty() && there.path == getFsPath(remote, self).second)
        co_return QString();
    co_return nameTakenText(name);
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

QString FileOperation::selfTransferReason(const FileItemPtr &item, const FileItemPtr &folder, bool move)
{
    const QString verb = move ? QStringLiteral("moved") : QStringLiteral("copied");
    const QString itemPlace = placeOf(remoteOf(item), item->Path);
    const QString folderPlace = placeOf(remoteOf(folder), folder->Path);
    if (placeOf(remoteOf(item), getParentPath(item->Path)) == folderPlace)
        return QStringLiteral("\"%1\" is already in this folder: it was not %2 onto itself.").arg(item->Name, verb);
    if (!item->IsDir)
        return {};
    if (itemPlace == folderPlace)
        return QStringLiteral("\"%1\" cannot be %2 into itself.").arg(item->Name, verb);
    if (placeWithin(itemPlace, folderPlace))
        return QStringLiteral("\"%1\" cannot be %2 into its own subfolder \"%3\".")
            .arg(item->Name, verb, folder->Name);
    return {};
}

FileItemList FileOperation::withoutSelfTransfers(QPointer<OperationLogSink> ref, const FileItemList &items,
                                                 const FileItemPtr &folder, bool move)
{
    FileItemList out;
    for (const FileItemPtr &item : items) {
        const QString refused = selfTransferReason(item, folder, move);
        if (refused.isEmpty())
            out.append(item);
        else
            tellFailure(ref, move ? JobGroupType::move : JobGroupType::copy, refused);
    }
    return out;
}

QCoro::Task<int> FileOperation::copyFileItems(QPointer<OperationLogSink> ref, FileItemList items, FileItemPtr target)
{
    items = withoutSelfTransfers(ref, items, target, false);
    const qint64 count = items.size();
    co_await FiguresRoom::makeRoomFor(count);
    // All requests go out at once, in list order; each answer is handled as it arrives.
    const Batch batch = std::make_shared<const int>(0);
    auto tasks = startEach(items, [&](const FileItemPtr &item) { return copyOne(ref, item, target, batch); });
    co_return co_await awaitAll(std::move(tasks), -1);
}

QCoro::Task<void> FileOperation::moveFileItems(QPointer<OperationLogSink> ref, FileItemList items, FileItemPtr target)
{
    items = withoutSelfTransfers(ref, items, target, true);
    const qint64 count = items.size();
    co_await FiguresRoom::makeRoomFor(count);
    const Batch batch = std::make_shared<const int>(0);
    auto tasks = startEach(items, [&](const FileItemPtr &item) { return moveOne(ref, item, target, batch); });
    co_await awaitAll(std::move(tasks));
}

QCoro::Task<int> FileOperation::deleteFileItems(QPointer<OperationLogSink> ref, FileItemList items)
{
    if (items.isEmpty())
        co_return -1;
    const qint64 count = items.size();
    co_await FiguresRoom::makeRoomFor(count);
    auto remaining = std::make_shared<int>(int(items.size()));
    const Batch batch = std::make_shared<const int>(0);
    auto tasks = startEach(items, [&](const FileItemPtr &item) { return deleteOne(ref, item, remaining, batch); });
    co_return co_await awaitAll(std::move(tasks), -1);
}

QCoro::Task<QString> FileOperation::renameRefusal(FileItemPtr item, QString newName)
{
    const QString newPath = pathInFolder(getParentPath(item->Path), newName);
    co_return co_await nameRefusedByRclone(remoteOf(item), newPath, newName, item->Path, false);
}

QCoro::Task<QString> FileOperation::newFolderRefusal(FileItemPtr parent, QString name)
{
    // An existing folder of that name is harmless; a file of that name is not a folder.
    co_return co_await nameRefusedByRclone(remoteOf(parent), pathInFolder(parent->Path, name), name, QString(), true);
}

QCoro::Task<int> FileOperation::renameFileItem(QPointer<OperationLogSink> ref, FileItemPtr item, QString newName,
                                               bool nameChecked)
{
    const QString type = ServiceSlot<FetchRemoteList>::tryGet()
                             ? FetchRemoteList::instance().getRemoteItem(remoteOf(item)).type
                             : QString();
    const bool bucket = type == QLatin1String("s3") || type == QLatin1String("swift");
    const QString parent = getParentPath(item->Path);
    const QString newPath = pathInFolder(parent, newName);
    QString refused;
    if (!nameChecked)
        refused = co_await renameRefusal(item, newName);
    if (!refused.isEmpty()) {
        tellFailure(ref, JobGroupType::rename, refused);
        co_return -1;
    }
    StartNote note(ref);
    const int jobId = co_await startRename(&note, item, newPath, bucket);
    registerRename(ref, item, newName, jobId, note.failure, bucket); // follows the job on its own
    co_return jobId;
}

QCoro::Task<void> FileOperation::createDirectory(QPointer<OperationLogSink> ref, FileItemPtr parent, QString name,
                                                 bool nameChecked)
{
    const auto [fs, path] = getFsPath(remoteOf(parent), parent->Path);
    const QString newPath = pathInFolder(path, name);
    appLogDebug(QStringLiteral("createDirectory: ") + fs);
    appLogDebug(QStringLiteral("createDirectory: ") + newPath);
    QString refused;
    if (!nameChecked)
        refused = co_await newFolderRefusal(parent, name);
    if (!refused.isEmpty()) {
        tellFailure(ref, JobGroupType::newFolder, refused);
        co_return;
    }
    StartNote note(ref);
    const int jobId = co_await API::createDirectoryJob(fs, newPath, JobGroupType::newFolder, &note, true);
    Registration r{.ref = ref,
                   .type = JobGroupType::newFolder,
                   .name = name,
                   .folders = {folderKey(remoteOf(parent), getParentPath(newPath))},
                   .srcRemote = remoteOf(parent),
                   .dstRemote = remoteOf(parent),
                   .options = {.srcPath = parent->Path, .dstPath = parent->Path}};
    co_await registerJob(jobId, note.failure, std::move(r));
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
    const qint64 count = localFiles.size();
    co_await FiguresRoom::makeRoomFor(count);
    const Batch batch = std::make_shared<const int>(0);
    auto tasks = startEach(localFiles, [&](QString path) {
        return copyLocalFile(ref, path.replace(QLatin1Char('\\'), QLatin1Char('/')), currentFolder, showJobs, batch);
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
    const qint64 count = items.size();
    co_await FiguresRoom::makeRoomFor(count);
    const Batch batch = std::make_shared<const int>(0);
    auto tasks = startEach(items, [&](const FileItemPtr &item) { return downloadOne(ref, item, folder, showJobs, batch); });
    co_await awaitAll(std::move(tasks));
}

} // namespace vantrel
