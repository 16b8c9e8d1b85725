#pragma once

#include "core/engine/file_item.h"
#include "core/engine/operation_log_sink.h"

#include <QCoroTask>
#include <QPointer>
#include <QStringList>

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

    // Answers the job id of the last item of the list (at least one item).
    static QCoro::Task<int> copyFileItems(QPointer<OperationLogSink> ref, FileItemList items, FileItemPtr target);
    static QCoro::Task<void> moveFileItems(QPointer<OperationLogSink> ref, FileItemList items, FileItemPtr target);
    // Answers the job id of the last item of the list; -1 for an empty list.
    static QCoro::Task<int> deleteFileItems(QPointer<OperationLogSink> ref, FileItemList items);
    // Completes once the move request was answered, with its job id (-1 when it did not
    // start); monitoring follows the job from there. rclone is asked first whether the new
    // name is taken: a move onto an existing entry would replace or merge it, so such a
    // rename (or one that cannot be checked) is refused, and the refusal is told (app log,
    // operation log, notice) naming the name.
    static QCoro::Task<int> renameFileItem(QPointer<OperationLogSink> ref, FileItemPtr item, QString newName);
    // Refused in the same way when a file has the name (an existing folder is left as it is).
    static QCoro::Task<void> createDirectory(QPointer<OperationLogSink> ref, FileItemPtr parent, QString name);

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
