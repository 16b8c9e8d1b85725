#pragma once

#include "core/engine/file_item.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <functional>

namespace vantrel {

// Lists a folder's children with operations/list. Every entry gets the folder's Remote,
// the folder itself as Parent, and its Path as ID when rclone sent none. A folder
// without Remote gives an empty list at once; a listing that fails is tried twice more
// (after 1 s, then 2 s) and then gives an empty list. It never fails otherwise.
QCoro::Task<FileItemList> fetchChildFileItems(FileItemPtr folder, bool dirsOnly);

// The same listing, telling a folder that could not be listed apart from an empty one.
struct ChildListing {
    enum class Outcome {
        listed,  // `items` is the folder's content
        missing, // rclone answered that the folder does not exist
        failed,  // no answer could be read after the attempts (or no Remote)
    };
    FileItemList items;
    Outcome outcome = Outcome::failed;
    QString error; // the last attempt's error when not listed
    // What the user is told: rclone's own reason ("directory not found") when it gave
    // one, else the request's failure; empty when listed.
    QString reason;
};
// `stillWanted`, when given, is asked before each further attempt: false ends the tries.
QCoro::Task<ChildListing> listChildFileItems(FileItemPtr folder, bool dirsOnly,
                                             std::function<bool()> stillWanted = {});
// Listings of listChildFileItems not yet ended, their pauses between attempts included
// (tests let them end before the process does).
int childListingsUnderWay();

// The folder and everything below it from one operations/list with "recurse": rclone walks
// the tree with its own checkers. Every entry keeps its Path from the listed remote as
// with one level (so its folder is its Path less "/" and Name), gets the folder's Remote
// and, as Parent, the listed folder. The entries of one folder come together; folders come
// in no fixed order, and a bucket remote may list a folder's entries in its own order.
// Made once, without retries: a folder anywhere below that cannot be read fails the whole
// listing (rclone lists on and answers the error at the end), and a caller falls back to
// listing level by level. The answer is read off the event loop. Bounded by the
// RcWaiterScope open where it starts.
QCoro::Task<ChildListing> listFolderTree(FileItemPtr folder);

// The fs text that lists a folder of this remote or local root: local roots (mount
// points included) as plain local paths, remotes as "name:", a Dropbox business remote
// from its root ("name:/").
QString listingFs(const QString &remote, bool dropboxBusiness = false);
// Whether the remote list knows `remote` ("name" or "name:") as a Dropbox business remote.
bool isDropboxBusiness(const QString &remote);

struct ParsedListing {
    FileItemList items;
    QString error; // empty when every entry could be read
};

enum class ListingReader {
    fastest, // simdjson where the build has it
    qtJson,  // QJsonDocument and FileItem::fromJson
};

// As fetchChildFileItems, telling a folder that could not be listed from an empty one:
// error is the reason to show (rclone's own when it gave one); a folder that is not there
// is not listed either. The listing is bounded by the RcWaiterScope open where it
// starts: once that object is gone no further attempt is made.
QCoro::Task<ParsedListing> fetchChildFileItemsOrError(FileItemPtr folder, bool dirsOnly);

// Reads an operations/list answer into items of the given folder. Safe to run on a
// worker thread (it touches nothing but its arguments).
ParsedListing parseListing(const QByteArray &answer, const FileItemPtr &folder,
                           ListingReader reader = ListingReader::fastest);

} // namespace vantrel
