/*
 * Keeps the rows of a folder tree in step with the listings of the folders behind them. The cache
 * of children, the row map and the loading, failed and in-flight records share one key, remote
 * plus path, so two items for the same folder mean the same entry. loadTreeChildren fetches a
 * listing, stores it in the cache and then builds or merges the rows; walking to a folder and
 * reloading a marked one both rely on that path. Listings are coroutines: after each wait the tree
 * may have been destroyed or given new roots, so that is checked before any member is touched.
 */
#include "core/explorer/folder_tree_rows.h"

#include "core/common/app_log.h"
#include "core/explorer/folder_listing.h"

#include <algorithm>
#include <QCoroFuture>
#include <QPointer>
#include <QScopeGuard>
#include <QTimer>

#include <deque>

namespace vantrel {

// Compares whole path segments: "a/b" holds "a/b" and "a/b/c" but not "a/bc", because the
// character after the prefix must be a slash. An empty folder path holds everything. The size test
// comes first to keep at() in range. The folder must come without a trailing slash, since "a/"
// would not match "a/b".
bool pathWithin(const QString &folder, const QString &path)
{
    if (folder.isEmpty())
        return true;
    return path.startsWith(folder) && (path.size() == folder.size() || path.at(folder.size()) == QLatin1Char('/'));
}

// An item without a Remote gets the same key as one whose Remote is empty. The folder must not be
// null.
FolderKey folderKeyOf(const FileItemPtr &folder) { return {folder->Remote.value_or(QString()), folder->Path}; }

FolderTreeRows::FolderTreeRows(const QString &remoteName, bool logPaths, QObject *parent)
    : RowTree(parent), m_logPaths(logPaths)
{
    resetRemote(remoteName);
}

FolderTreeRows::FolderTreeRows(FileItemList roots, QObject *parent) : RowTree(parent)
{
    resetRoots(std::move(roots));
}

FileItemPtr FolderTreeRows::makeRootItem(const QString &remoteName)
{
    return FileItem::makeRoot(remoteName, QStringLiteral("/"));
}

const FolderRow *FolderTreeRows::rootRow() const { return folderRow(root()->child(0)); }

// Found by key, not by pointer, so an item from another listing finds the row too. Null when the
// folder has no row.
const FolderRow *FolderTreeRows::rowOf(const FileItemPtr &folder) const
{
    return folder ? m_rows.value(folderKeyOf(folder)) : nullptr;
}

void FolderTreeRows::resetRemote(const QString &remoteName) { resetRoots({makeRootItem(remoteName)}); }

void FolderTreeRows::resetRoots(FileItemList roots)
{
    // A listing that began under an earlier number sees the difference when it resumes in
    // loadTreeChildren and stores nothing.
    ++m_generation;
    m_roots = std::move(roots);
    m_remoteName = m_roots.isEmpty() ? QString() : m_roots.first()->Remote.value_or(QString());
    m_cache.clear(); // a listing under way ends as stale
    m_loading.clear();
    m_failed.clear();
    m_inFlight.clear(); // who waits on one of them resumes now
    // The map holds plain pointers to nodes the tree owns, so it is emptied before resetRows
    // replaces those nodes.
    m_rows.clear();
    std::vector<std::unique_ptr<RowNode>> rows;
    for (const FileItemPtr &r : std::as_const(m_roots)) {
        auto row = std::make_unique<FolderRow>(r);
        m_rows.insert(folderKeyOf(r), row.get());
        rows.push_back(std::move(row));
    }
    m_selected = rootItem();
    resetRows(std::move(rows));
}

bool FolderTreeRows::isExpanded(const FileItemPtr &folder) const
{
    const FolderRow *row = rowOf(folder);
    return row && row->isExpanded();
}

// Compared by key, so the row stays selected even when m_selected is a different item object for
// the same folder.
bool FolderTreeRows::isSelected(const RowNode *node) const
{
    return node && m_selected && folderKeyOf(folderRow(node)->item) == folderKeyOf(m_selected);
}

// The order of the tests matters: a folder being listed shows progress even if older children are
// cached. One that is not cached, whether never listed or failed, can be expanded, as nobody knows
// yet if it has children; one cached as empty shows nothing.
FolderTreeRows::Leading FolderTreeRows::leadingOf(const RowNode *node) const
{
    const FolderKey key = folderKeyOf(folderRow(node)->item);
    if (m_loading.contains(key))
        return Leading::progress;
    auto it = m_cache.constFind(key);
    if (it == m_cache.constEnd())
        return Leading::expand;
    if (it->isEmpty())
        return Leading::none;
    return node->isExpanded() ? Leading::collapse : Leading::expand;
}

bool FolderTreeRows::canFetchMore(const RowNode *node) const
{
    if (!node || node == root())
        return false;
    // A folder whose listing failed is listed again when asked (its expander, Reload),
    // not by the view on its own.
    const FolderKey key = folderKeyOf(folderRow(node)->item);
    // An empty folder is in the cache with an empty list, so it counts as listed and is not
    // fetched over and over.
    return !m_cache.contains(key) && !m_loading.contains(key) && !m_failed.contains(key);
}

QString FolderTreeRows::listingError(const RowNode *node) const
{
    if (!node || node == root())
        return {};
    return m_failed.value(folderKeyOf(folderRow(node)->item));
}

void FolderTreeRows::fetchMore(RowNode *node)
{
    if (canFetchMore(node))
        loadChildren(folderRow(node)->item);
}

// Says yes until a listing has shown the folder to be empty, so that an unlisted folder can still
// be opened.
bool FolderTreeRows::mayHaveChildren(const RowNode *node) const
{
    if (node == root())
        return true;
    auto it = m_cache.constFind(folderKeyOf(folderRow(node)->item));
    return it == m_cache.constEnd() || !it->isEmpty();
}

QString FolderTreeRows::text(const RowNode *node) const
{
    if (node == root())
        return {};
    const FileItemPtr &item = folderRow(node)->item;
    return item->DisplayName.value_or(item->Name);
}

void FolderTreeRows::toggle(const RowNode *node)
{
    if (!node || node == root())
        return;
    switch (leadingOf(node)) {
    case Leading::progress:
    case Leading::none:
        return;
    case Leading::expand:
    case Leading::collapse:
        break;
    }
    const FileItemPtr folder = folderRow(node)->item;
    const FolderKey key = folderKeyOf(folder);
    // A failed listing leaves no cache entry, so toggling such a folder tries it again instead of
    // folding or unfolding it.
    if (!m_cache.contains(key)) {
        loadChildren(folder);
        return;
    }
    setExpanded(mutableRow(key), !node->isExpanded());
}

// Does nothing for a folder without a row, so callers need not check whether the folder is shown.
void FolderTreeRows::changedKey(const FolderKey &key)
{
    if (const FolderRow *row = m_rows.value(key))
        Q_EMIT rowChanged(row);
}

// Walks down from the root by child name, listing each level before searching it. "/a/b" splits
// into "", "a" and "b": the leading empty part is skipped, "a" is sought in the root and "b" in
// "a", then "b" is selected. If a level cannot be listed or a name is not found, the selection
// stays as it was. The path is taken by value because the coroutine outlives the call.
QCoro::Task<void> FolderTreeRows::loadPath(QString path)
{
    QPointer<FolderTreeRows> self(this);
    if (m_logPaths)
        appLogDebug(QStringLiteral("loadPath : path = ") + path);
    const QStringList segments = path.split(QLatin1Char('/'));
    FileItemPtr current = rootItem();
    int taken = 0;
    for (const QString &segment : segments) {
        if (segment.isEmpty() && taken == 0) {
            ++taken;
            continue;
        }
        co_await loadChildren(current);
        if (!self)
            co_return;
        auto it = m_cache.constFind(folderKeyOf(current));
        if (it == m_cache.constEnd()) {
            appLogDebug(QStringLiteral("children is null"));
            co_return;
        }
        FileItemPtr found = kErrorFileItem;
        for (const FileItemPtr &child : *it)
            if (child->Name == segment) {
                found = child;
                break;
            }
        if (found == kErrorFileItem) {
            appLogDebug(QStringLiteral("item not found: ") + segment);
            appLogDebug(QStringLiteral("currentItem is kErrorFileItem"));
            co_return;
        }
        current = found;
        ++taken;
    }
    onFolderSelected(current);
}

// The rows are entered in m_rows before they go into the tree, so a lookup made during the
// insertion finds them. Moving the unique_ptr does not change the address kept in the map.
void FolderTreeRows::addRows(FolderRow *row, int at, const FileItemList &children)
{
    std::vector<std::unique_ptr<RowNode>> rows;
    rows.reserve(size_t(children.size()));
    for (const FileItemPtr &child : children) {
        auto r = std::make_unique<FolderRow>(child);
        m_rows.insert(folderKeyOf(child), r.get());
        rows.push_back(std::move(r));
    }
    insertChildren(row, at, std::move(rows));
}

// Forgets the folder and everything below it in the cache and the row map. The nodes themselves
// stay; applyReload removes them afterwards. The remote is compared as well, since two remotes can
// have equal paths.
void FolderTreeRows::dropSubtree(const FolderKey &key)
{
    auto inside = [&key](const FolderKey &k) { return k.remote == key.remote && pathWithin(key.path, k.path); };
    for (auto it = m_cache.begin(); it != m_cache.end();)
        it = inside(it.key()) ? m_cache.erase(it) : std::next(it);
    for (auto it = m_rows.begin(); it != m_rows.end();)
        it = inside(it.key()) ? m_rows.erase(it) : std::next(it);
}

// Merges a new listing into a folder by path, so folders that are still there keep their item,
// their row and whatever is open below them. With a, b, d shown and a, c, d listed, b is removed,
// a moves the insert position to 1, c goes in at 1, and d is found at 2 and stays.
void FolderTreeRows::applyReload(const FolderKey &key, FolderRow *row, const FileItemList &fresh)
{
    // Taken as a copy, because dropSubtree erases from m_cache while this list is being walked.
    const FileItemList old = m_cache.value(key);
    QHash<QString, FileItemPtr> kept; // path -> the item the tree already holds
    QSet<QString> freshPaths;
    for (const FileItemPtr &f : fresh)
        freshPaths.insert(f->Path);
    for (const FileItemPtr &o : old) {
        if (freshPaths.contains(o->Path))
            kept.insert(o->Path, o);
        else
            dropSubtree(folderKeyOf(o));
    }
    FileItemList now;
    if (!row) {
        for (const FileItemPtr &f : fresh)
            now.append(kept.value(f->Path, f));
        m_cache.insert(key, now);
        return;
    }
    // Runs from the last row to the first, so a removal does not shift the indexes still to be
    // visited.
    for (int i = row->childCount() - 1; i >= 0; --i)
        if (!freshPaths.contains(folderRow(row->child(i))->item->Path))
            removeChildren(row, i, i);
    // New folders go in where the listing has them; those already shown stay in place.
    int at = 0;
    for (const FileItemPtr &f : fresh) {
        int found = -1;
        for (int i = 0; i < row->childCount(); ++i)
            if (folderRow(row->child(i))->item->Path == f->Path) {
                found = i;
                break;
            }
        if (found >= 0) {
            // The position never moves back, even when the shown rows stand in another order than
            // the listing.
            at = qMax(at, found + 1);
            continue;
        }
        addRows(row, at, {f});
        ++at;
    }
    markFetched(row);
    // The cache is rebuilt from the rows and not from the listing, so both have the same items in
    // the same order.
    for (int i = 0; i < row->childCount(); ++i)
        now.append(folderRow(row->child(i))->item);
    m_cache.insert(key, now);
}

// Gives the folder's children from the cache, from a listing already under way, or from a new one.
// With force the cache is passed over and the answer is merged into what is shown. The arguments
// are taken by value, as they must last through the waits.
QCoro::Task<void> FolderTreeRows::loadTreeChildren(FileItemPtr folder, LoadOptions options)
{
    QPointer<FolderTreeRows> self(this);
    appLogDebug(QStringLiteral("loadChildren widget.remoteName = ") + m_remoteName);
    if (m_logPaths)
        appLogDebug(QStringLiteral("loadChildren data.Path = ") + folder->Path);
    const FolderKey key = folderKeyOf(folder);
    if (m_cache.contains(key) && !options.force)
        co_return;
    // After waiting on another caller's listing of the folder: expand as this one asked.
    const auto expandOnceListed = [this, &key, &options] {
        if (FolderRow *row = mutableRow(key); row && options.expand && m_cache.contains(key))
            setExpanded(row, true);
    };
    // A forced call does not join a listing under way, which may have begun before the change it
    // is meant to pick up. It starts its own and takes over the record.
    if (!options.force) {
        if (auto it = m_inFlight.constFind(key); it != m_inFlight.constEnd()) {
            // The future is taken before the wait, since the record can be erased meanwhile and
            // the iterator would then be invalid.
            QFuture<void> listed = it->done->future();
            co_await listed;
            if (self)
                expandOnceListed();
            co_return;
        }
    }
    // The tree's own node is listed, so that its children have it as Parent.
    if (const FolderRow *row = m_rows.value(key))
        folder = row->item;
    const quint64 generation = m_generation;
    // Tells the newest listing of a folder from older ones. If request 4 is under way and a forced
    // 5 begins, the record holds 5; when 4 is answered it finds the mismatch, waits, and leaves
    // the storing to 5.
    const quint64 request = ++m_requests;
    InFlight &flight = m_inFlight[key];
    flight.request = request;
    // An existing promise is kept, so callers already waiting on the earlier listing are released
    // by the newest one.
    if (!flight.done) {
        flight.done = std::make_shared<QPromise<void>>();
        flight.done->start();
    }
    if (options.updateState) {
        m_loading.insert(key);
        changedKey(key);
    }
    ++m_listings;
    ParsedListing listing = co_await fetchChildFileItemsOrError(folder, true);
    if (!self)
        co_return; // the view closed: the answer goes with it
    // Looked up afresh, because the hash may have changed during the wait and the earlier
    // reference can no longer be used.
    auto it = m_inFlight.find(key);
    if (generation != m_generation || it == m_inFlight.end())
        co_return; // a newer listing was stored meanwhile, or the remote is no longer shown
    if (it->request != request) {
        // A newer listing of the folder is under way: its answer is the one stored, and
        // this caller resumes with it.
        QFuture<void> listed = it->done->future();
        co_await listed;
        if (self)
            expandOnceListed();
        co_return;
    }
    const std::shared_ptr<QPromise<void>> done = std::move(it->done);
    // Erased before anyone is released, so a call made from then on sees no listing under way. The
    // guard below ends the promise on the failure return too.
    m_inFlight.erase(it);
    auto finish = qScopeGuard([done] { done->finish(); });
    // Done whatever this call's updateState says, since an older request that this one replaced
    // may have set the mark.
    m_loading.remove(key);
    if (!listing.error.isEmpty()) {
        // Nothing is cached as empty and nothing shown is dropped: the folder is marked.
        m_failed.insert(key, listing.error);
        changedKey(key);
        co_return;
    }
    m_failed.remove(key);
    const FileItemList &children = listing.items;
    FolderRow *row = mutableRow(key);
    if (!m_cache.contains(key)) {
        // Cached before the rows go in, so that canFetchMore and mayHaveChildren already answer
        // for a listed folder during the insertion.
        m_cache.insert(key, children);
        if (row)
            addRows(row, row->childCount(), children);
    } else if (options.force) {
        applyReload(key, row, children);
    } // else cached meanwhile by a caller that did not wait (a reset of the roots): its rows stand
    if (row && options.expand)
        setExpanded(row, true);
    changedKey(key);
    // The waiting callers are released here, before the selection check below can emit, and not at
    // the end of the scope.
    finish.dismiss();
    done->finish();
    if (!options.force || !m_selected)
        co_return;
    // The selected folder lay below this one: when the way to it is gone, it is gone too.
    const FolderKey selected = folderKeyOf(m_selected);
    if (selected.remote != key.remote || selected.path == key.path || !pathWithin(key.path, selected.path))
        co_return;
    // Only the next level is checked. With "a" reloaded and "a/b/c" selected, a remaining "a/b" is
    // enough to keep the selection; without it selectionLost is emitted for "a".
    for (const FileItemPtr &child : m_cache.value(key))
        if (pathWithin(child->Path, selected.path))
            co_return;
    Q_EMIT selectionLost(row ? row->item : folder);
}

// Opens the way down to a folder, one level per turn, and returns the deepest node reached: the
// folder itself, or its nearest ancestor in the tree when a level cannot be listed or does not
// have the next step. Null for a null folder or a tree without roots.
QCoro::Task<FileItemPtr> FolderTreeRows::revealFolder(FileItemPtr folder)
{
    QPointer<FolderTreeRows> self(this);
    if (!folder || m_roots.isEmpty())
        co_return FileItemPtr();
    const FolderKey target = folderKeyOf(folder);
    // The first root stands in when no root holds the target. If its remote differs, the loop
    // below does not run and this root is returned.
    FileItemPtr node = m_roots.first();
    for (const FileItemPtr &r : std::as_const(m_roots))
        if (folderKeyOf(r).remote == target.remote && pathWithin(r->Path, target.path)) {
            node = r;
            break;
        }
    while (folderKeyOf(node).remote == target.remote && node->Path != target.path) {
        const LoadOptions quietly{.expand = true, .force = false, .updateState = false};
        co_await loadTreeChildren(node, quietly);
        if (!self)
            co_return FileItemPtr();
        // Needed besides the expand option, because loadTreeChildren returns early for a cached
        // folder without expanding it.
        setExpanded(mutableRow(folderKeyOf(node)), true);
        FileItemPtr next;
        for (const FileItemPtr &child : m_cache.value(folderKeyOf(node)))
            if (pathWithin(child->Path, target.path)) {
                next = child;
                break;
            }
        if (!next)
            break;
        node = next;
    }
    co_return node;
}

int FolderTreeRows::visibleRowIndex(const FileItemPtr &folder) const
{
    const FolderRow *wanted = rowOf(folder);
    if (!wanted)
        return -1;
    int index = 0;
    // Pre-order through the shown rows; a row inside a folded folder is not shown.
    std::vector<const RowNode *> stack;
    // Pushed last to first, so that the first one is popped first and the count follows the order
    // on screen.
    for (int i = root()->childCount() - 1; i >= 0; --i)
        stack.push_back(root()->child(i));
    while (!stack.empty()) {
        const RowNode *n = stack.back();
        stack.pop_back();
        if (n == wanted)
            return index;
        ++index;
        if (n->isExpanded())
            for (int i = n->childCount() - 1; i >= 0; --i)
                stack.push_back(n->child(i));
    }
    // The folder has a row, but it lies inside a folded one.
    return -1;
}

// Counts the rows the folder takes up, its own included. Open with three children, one of them
// open with two folded ones, it gives 1 + 1 + 1 + 3 = 6. A folded folder, or one without a row,
// counts as 1.
int FolderTreeRows::numberOfExpandedNodes(const FileItemPtr &node) const
{
    const FolderRow *row = rowOf(node);
    if (!row)
        return 1;
    int count = 1;
    if (row->isExpanded())
        for (int i = 0; i < row->childCount(); ++i)
            count += numberOfExpandedNodes(folderRow(row->child(i))->item);
    return count;
}

// Only marks the folder; the listing is made later, through rowShown. The search goes through the
// cache, so folders inside folded ones are found too. False when the tree does not hold the
// folder.
bool FolderTreeRows::reloadRequired(const QString &remote, const QString &path)
{
    const FolderKey wanted{remote, path};
    std::deque<FileItemPtr> queue(m_roots.begin(), m_roots.end());
    while (!queue.empty()) {
        const FileItemPtr node = queue.front();
        queue.pop_front();
        const FolderKey key = folderKeyOf(node);
        if (key == wanted) {
            node->Dirty = true;
            changedKey(key); // drawn again, and so reloaded, once it is shown
            return true;
        }
        for (const FileItemPtr &child : m_cache.value(key))
            queue.push_back(child);
    }
    return false;
}

// Takes over a listing made elsewhere, so the tree need not ask again. Files and the "." and ".."
// entries are left out.
void FolderTreeRows::takeListing(const FileItemPtr &folder, const FileItemList &entries)
{
    if (!folder)
        return;
    const FolderKey key = folderKeyOf(folder);
    if (!m_cache.contains(key) || m_inFlight.contains(key))
        return; // never listed here, or the tree's own listing is on its way
    FolderRow *row = mutableRow(key);
    const FileItemPtr node = row ? row->item : folder;
    FileItemList children;
    for (const FileItemPtr &e : entries) {
        if (!e || !e->IsDir || e->Name == QLatin1String("..") || e->Name == QLatin1String("."))
            continue;
        // A copy, so that setting Parent does not change the caller's item.
        auto child = std::make_shared<FileItem>(*e);
        child->Parent = node; // the tree's own node, as its own listings have it
        children.append(std::move(child));
    }
    // In rclone's order (by name), as the tree's own listings come; the list may sort
    // otherwise.
    std::stable_sort(children.begin(), children.end(),
                     [](const FileItemPtr &a, const FileItemPtr &b) { return a->Name < b->Name; });
    QSet<QString> shown, listed;
    for (const FileItemPtr &c : m_cache.value(key))
        shown.insert(c->Path);
    for (const FileItemPtr &c : std::as_const(children))
        listed.insert(c->Path);
    // Only the sets of paths are compared. If a and b are shown and the entries are b, a and a
    // file, nothing is touched and the rows are not redrawn.
    if (shown == listed)
        return;
    m_failed.remove(key);
    applyReload(key, row, children);
    changedKey(key);
}

// Marks each folder of the remote that the cache leads to, so each is reloaded when its own row is
// shown, not all at once. Returns whether there was one.
bool FolderTreeRows::reloadRemoteRequired(const QString &remote)
{
    bool any = false;
    std::deque<FileItemPtr> queue(m_roots.begin(), m_roots.end());
    while (!queue.empty()) {
        const FileItemPtr node = queue.front();
        queue.pop_front();
        const FolderKey key = folderKeyOf(node);
        if (key.remote == remote) {
            node->Dirty = true;
            changedKey(key);
            any = true;
        }
        for (const FileItemPtr &child : m_cache.value(key))
            queue.push_back(child);
    }
    return any;
}

void FolderTreeRows::rowShown(const RowNode *node)
{
    if (!node || node == root())
        return;
    const FileItemPtr item = folderRow(node)->item;
    if (!item->Dirty.value_or(false))
        return;
    // Cleared before the reload is queued, so painting the row again meanwhile does not queue a
    // second one.
    item->Dirty = false;
    if (!m_cache.contains(folderKeyOf(item)))
        return; // never listed: its first expansion lists it anyway
    // Not from inside the paint that showed the row.
    QTimer::singleShot(0, this, [this, item] { reloadDirty(item); });
}

// Reloads without unfolding the folder or showing progress. The signal is sent when the listing
// has ended, also when it failed.
QCoro::Task<void> FolderTreeRows::reloadDirty(FileItemPtr folder)
{
    QPointer<FolderTreeRows> self(this);
    const LoadOptions again{.expand = false, .force = true, .updateState = false};
    co_await loadTreeChildren(folder, again);
    if (self)
        Q_EMIT reloaded(folder);
}

void FolderTreeRows::onFolderSelected(const FileItemPtr &folder)
{
    if (!folder) {
        appLogDebug(QStringLiteral("selectedFolder is null"));
        return;
    }
    appLogDebug(QStringLiteral("Selected folder: ") + folder->Name);
    appLogDebug(QStringLiteral("Selected folder path: ") + folder->Path);
    // The old key is read before m_selected changes, so that the row losing the selection is
    // redrawn as well as the one gaining it. A null folder leaves the selection alone.
    const std::optional<FolderKey> before = m_selected ? std::optional(folderKeyOf(m_selected)) : std::nullopt;
    m_selected = folder;
    if (before)
        changedKey(*before);
    changedKey(folderKeyOf(folder));
}

int FolderTreeRows::calculateOffsetForExpandedNodes(const FileItemPtr &node, const FileItemPtr &target) const
{
    const FolderKey key = folderKeyOf(node);
    // A target at the root has no offset, and a folded or unlisted node has no shown children to
    // count.
    if (target->Path.isEmpty() || target->Path == QLatin1String("/") || !isExpanded(node) || !m_cache.contains(key))
        return 0;
    int count = 0;
    // Reads the cache in place of the rows, and so relies on the two being in the same order.
    for (const FileItemPtr &child : m_cache.value(key)) {
        if (child->Path == target->Path)
            return count + 1;
        if (pathWithin(child->Path, target->Path))
            return count + 2 + calculateOffsetForExpandedNodes(child, target);
        if (isExpanded(child))
            count += calculateOffsetForExpandedNodes(child, target) + 2;
        else
            count += 1;
    }
    return count;
}

} // namespace vantrel
