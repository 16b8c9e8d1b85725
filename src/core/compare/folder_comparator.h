#pragma once

#include "core/engine/remote_facts.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace vantrel {

// What the comparison keeps of one listed entry.
struct CompactFileItem {
    QString ID;         // the listing's ID (the entry's Path when rclone gave none)
    QString Name;       // for a folder row: the folder's path relative to its compare root
    bool IsDir = false;
    qint64 Size = -1;   // as rclone lists it, -1 for folders
    QString ModTime;    // as rclone lists it
    QString Path;       // as rclone lists it
    QString ParentPath; // the folder path that was listed to find this entry, as passed

    bool operator==(const CompactFileItem &) const = default;
};

// The result of one row. The order is fixed: views pick a row's icon by the index.
enum class FileComparisonType {
    copyToRight, // a file only on the left
    none,        // a folder row
    copyToLeft,  // a file only on the right
    equal,       // same name, and the same file by sameFile
    notEqual,    // same name, another file by sameFile
};
// "FileComparisonType." followed by the value's name.
QString toString(FileComparisonType type);

// Whether two files of one name are the same, as rclone's own sync decides a copy: their
// sizes are equal and their modification times agree within the coarser precision of the
// two remotes; where a side keeps no modification times, the sizes alone.
bool sameFile(const CompactFileItem &a, const CompactFileItem &b, const SameRule &rule);

// One row of a comparison. Rows are mutable: once emitted they belong to the listener,
// which updates them after copies and filtering.
struct CompareItem {
    // Two files are compared by `rule` (by default: size alone).
    CompareItem(std::optional<CompactFileItem> left, std::optional<CompactFileItem> right, bool isDir = false,
                const SameRule &rule = {});

    std::optional<CompactFileItem> leftItem;
    std::optional<CompactFileItem> rightItem;
    FileComparisonType type;
    bool isDir = false;
    bool isVisible = true;
    bool isError = false;
    // A folder on this row's path could not be listed, so what the other side holds there
    // is unknown: the row shows as an error and is never offered for copying.
    bool listingFailed = false;
};
using CompareItemPtr = std::shared_ptr<CompareItem>;
using CompareBatch = QList<CompareItemPtr>;
// Receives each batch of rows in order; answering false cancels the walk, which then
// lists nothing more.
using CompareBatchSink = std::function<bool(const CompareBatch &)>;

// Compares a left (source) and a right (target) folder tree folder level by folder level
// on each side, and delivers the rows depth-first: a folder's own file rows, then each of
// its subfolders (folder row, its file rows, its subfolders ...). Files match by exact
// name and compare by size and modification time (sameFile), with the precisions the two
// remotes give (operations/fsinfo on each root, asked while the roots are listed); when a
// side keeps no modification times, or cannot say, by size alone.
//
// Listings run ahead of the walk: both roots at once, one level each, so the first rows
// wait for those two listings alone; then every folder they reveal is listed with all
// that lies below it in one request (a tree that cannot be listed whole is listed level
// by level), at most kListingsInFlight at a time, nearest in walk order first. The rows
// come in walk order, the same as one listing per folder gives them, and the event loop
// gets a turn between short slices of the walk. A stop or a cancelling sink starts no
// listing more and gives up those in flight. A root that does not exist compares as
// empty; any other folder that cannot be listed turns the rows of its level and below
// into listing errors.
class FolderComparator {
public:
    static constexpr int kListingsInFlight = 8;

    FolderComparator(const QString &srcRemote, const QString &srcPath, const QString &dstRemote,
                     const QString &dstPath);
    // A walk still running sees the comparator as stopped and ends at its next check.
    ~FolderComparator();
    FolderComparator(const FolderComparator &) = delete;
    FolderComparator &operator=(const FolderComparator &) = delete;

    QString srcRemote() const;
    QString dstRemote() const;
    QString srcPath() const;
    QString dstPath() const;
    bool isStopped() const;
    // Whether some folder of the last walk, a root included, could not be listed (a
    // root that failed leaves no row to mark).
    bool listingFailed() const;
    // Whether the last walk compared files by size alone: a side keeps no modification
    // times or could not say. Known once its first rows are out.
    bool comparedBySizeAlone() const;

    void setFolderPath(const QString &srcPath, const QString &dstPath);
    // At most this many listings at once (1 walks one listing after the other).
    void setListingsInFlight(int count);
    // Off: every folder is listed on its own, one level per request.
    void setTreeListings(bool on);
    // Clears the stop flag for the next run. A walk that was stopped stays stopped.
    void reset();
    // Ends the running walk at its next check: at the start of a folder or when one of
    // its listings returns.
    void stop();

    // The entries of one folder (folders and files, in the listing's order); an empty
    // list at once when stopped, and for a folder that cannot be listed. Roots are
    // listed without leading "/".
    QCoro::Task<QList<CompactFileItem>> fetchFileList(const QString &remote, const QString &path);

    // Walks the two folders (an absent side counts as an empty folder and is not listed)
    // and hands the rows to `sink` batch by batch. Finishes when the walk is done,
    // stopped or cancelled by the sink.
    QCoro::Task<void> compareFolders(std::optional<QString> leftPath, std::optional<QString> rightPath,
                                     CompareBatchSink sink);

    struct State;

private:
    std::shared_ptr<State> m_state;
};

} // namespace vantrel
