#pragma once

#include "core/engine/file_item.h"
#include "core/engine/operation_log_sink.h"

#include <QCoroTask>
#include <QPointer>
#include <QStringList>

#include <chrono>

namespace vantrel {

// The explorer's commands on files and folders, each turned into asynchronous rclone
// jobs (one request per item) that are handed to job monitoring together with the
// folders to list again when they end. Every item and target carries Remote; a file
// item also carries Parent.
class FileOperation {
public:
    // The key under which a folder is refreshed: remote, ":" and path ("gdrive:docs",
    // "/:home/ann", "C:/:Users/ann").
    static QString folderKey(const QString &remote, const QString &path);

    // Why `item` cannot be copied or moved into `folder`: it would land on itself (it is
    // already there, or it is the folder) or inside itself (a folder into its own
    // subtree). Places are compared as the daemon sees them: an alias remote stands for
    // the place it names, a local root for its paths. Empty when it can go.
    static QString selfTransferReason(const FileItemPtr &item, const FileItemPtr &folder, bool move);
    // The items that can go into `folder`; every other one is told (app log, operation
    // log, notice) with its reason.
    static FileItemList withoutSelfTransfers(QPointer<OperationLogSink> ref, const FileItemList &items,
                                             const FileItemPtr &folder, bool move);

    // Every failure, of a start or of a job at its end, is told: the operation log, the
    // notice and a completed row with rclone's reason; a move's removal of the emptied
    // folder runs only after the move succeeded. Items that would land on themselves
    // are left out and told (withoutSelfTransfers).
    // Answers the job id of the last item of the list (at least one item); -1 when
    // none started.
    static QCoro::Task<int> copyFileItems(QPointer<OperationLogSink> ref, FileItemList items, FileItemPtr target);
    static QCoro::Task<void> moveFileItems(QPointer<OperationLogSink> ref, FileItemList items, FileItemPtr target);
    // Answers the job id of the last item of the list; -1 for an empty list.
    static QCoro::Task<int> deleteFileItems(QPointer<OperationLogSink> ref, FileItemList items);
    // rclone's check of a new name (renameRefusal, newFolderRefusal) waits at most this
    // long: it lists the whole folder to answer.
    static constexpr std::chrono::seconds kNameCheckTimeout{10};
    // Whether rclone has an entry where the renamed item or the new folder would land:
    // empty when the name is free, else why it cannot be used (it is taken, or it could
    // not be checked, with the reason). A move onto an existing entry would replace or
    // merge it; a new folder is refused only where a file has the name.
    static QCoro::Task<QString> renameRefusal(FileItemPtr item, QString newName);
    static QCoro::Task<QString> newFolderRefusal(FileItemPtr parent, QString name);

    // Completes once the move request was answered, with its job id (-1 when it did not
    // start); monitoring follows the job from there. Unless the caller has just asked
    // (nameChecked), renameRefusal is asked first; a refusal is told (app log,
    // operation log, notice).
    static QCoro::Task<int> renameFileItem(QPointer<OperationLogSink> ref, FileItemPtr item, QString newName,
                                           bool nameChecked = false);
    // Refused in the same way when a file has the name (an existing folder is left as it is).
    static QCoro::Task<void> createDirectory(QPointer<OperationLogSink> ref, FileItemPtr parent, QString name,
                                             bool nameChecked = false);

    // Uploads and downloads read and write this machine's disk, while the daemon does the
    // copying: they are offered only when the current connection is the embedded rclone.
    static bool localTransfersAvailable();
    // localFiles: the files the user picked. showJobs: the user's setting for showing
    // such jobs; hidden jobs are still monitored (the quit check counts them).
    static QCoro::Task<void> uploadFilesLocalRclone(QPointer<OperationLogSink> ref, FileItemPtr currentFolder,
                                                    QStringList localFiles, bool showJobs);
    static QCoro::Task<void> downloadFilesLocalRclone(QPointer<OperationLogSink> ref, FileItemList items,
                                                      QString folder, bool showJobs);
};

} // namespace vantrel
