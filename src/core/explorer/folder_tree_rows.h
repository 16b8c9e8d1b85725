#pragma once

#include "core/common/row_tree.h"
#include "core/engine/file_item.h"

#include <QCoroTask>
#include <QHash>
#include <QPromise>
#include <QSet>

#include <memory>

namespace vantrel {

// Whether `path` is `folder` or lies inside it, by whole path segments ("docs" holds
// "docs/a", not "docsx"); the empty path is the root and holds everything.
bool pathWithin(const QString &folder, const QString &path);

// A folder of a tree by its remote (or local root) and its path: two drive roots of a
// Windows daemon, both with the empty path, are two folders.
struct FolderKey {
    QString remote;
    QString path;
    friend bool operator==(const FolderKey &, const FolderKey &) = default;
};
inline size_t qHash(const FolderKey &k, size_t seed = 0) { return qHashMulti(seed, k.remote, k.path); }
FolderKey folderKeyOf(const FileItemPtr &folder);

// One folder row of a FolderTreeRows.
class FolderRow : public RowNode {
public:
    explicit FolderRow(FileItemPtr folder) : item(std::move(folder)) {}
    FileItemPtr item;
};

// A folder tree over one or more roots (a remote's root, or the drives of a local tab),
// listed from rclone on demand (folders only). Each folder is listed once into a cache;
// rows are made from the cache, never by asking rclone again, until a folder is reloaded.
class FolderTreeRows : public RowTree {
    Q_OBJECT
public:
    // What a row offers in front of its icon.
    enum class Leading { expand, collapse, progress, none };

    // The pickers' tree: one root ("/") of one remote.
    explicit FolderTreeRows(const QString &remoteName, bool logPaths = false, QObject *parent = nullptr);
    // An explorer tab's tree: the tab's root folders, in order.
    explicit FolderTreeRows(FileItemList roots, QObject *parent = nullptr);

    static FileItemPtr makeRootItem(const QString &remoteName);

    const FileItemList &roots() const { return m_roots; }
    // The first root's remote and the first root.
    const QString &remoteName() const { return m_remoteName; }
    FileItemPtr rootItem() const { return m_roots.value(0); }
    FileItemPtr selectedFolder() const { return m_selected; }
    const FolderRow *rootRow() const;
    static const FolderRow *folderRow(const RowNode *node) { return static_cast<const FolderRow *>(node); }

    // A folder's row, or null; the path alone looks in the first root's remote.
    const FolderRow *rowOf(const QString &path) const { return rowOf(m_remoteName, path); }
    const FolderRow *rowOf(const QString &remote, const QString &path) const { return m_rows.value({remote, path}); }
    const FolderRow *rowOf(const FileItemPtr &folder) const;

    bool isCached(const QString &path) const { return m_cache.contains({m_remoteName, path}); }
    bool isCached(const FileItemPtr &folder) const { return m_cache.contains(folderKeyOf(folder)); }
    bool isLoading(const QString &path) const { return m_loading.contains({m_remoteName, path}); }
    bool isLoadingAny() const { return !m_loading.isEmpty(); }
    // Why the folder's last listing failed (rclone's reason when it gave one), empty when
    // it did not. A failed listing changes nothing else: the folder keeps the rows it had
    // and is not taken for one without subfolders.
    QString listingError(const FileItemPtr &folder) const { return m_failed.value(folderKeyOf(folder)); }
    QString listingError(const RowNode *node) const;
    bool isExpanded(const FileItemPtr &folder) const;
    bool isSelected(const RowNode *node) const;
    Leading leadingOf(const RowNode *node) const;
    // The cached child folders, none when the folder was not listed.
    FileItemList childrenProvider(const FileItemPtr &folder) const { return m_cache.value(folderKeyOf(folder)); }
    // How many listings this tree asked rclone for.
    int listingCount() const { return m_listings; }

    // Opens the tree along `path` ("/A/B"): the folders on the way are listed and
    // expanded, the last one is selected.
    QCoro::Task<void> loadPath(QString path);

    struct LoadOptions {
        bool expand = true;      // expand the folder once listed
        bool force = false;      // list again although cached
        bool updateState = true; // show the folder as loading meanwhile
    };
    // Lists a folder's child folders into the cache (unless cached and not forced). A
    // forced listing keeps the rows (and what is open below them) of the folders that
    // are still there, adds the new ones and drops those gone with their cached subtree.
    // A load that is not forced joins the folder's listing under way; of overlapping
    // listings of one folder the newest is stored, whatever order their answers come in,
    // and each caller resumes once it is.
    QCoro::Task<void> loadTreeChildren(FileItemPtr folder, LoadOptions options);
    QCoro::Task<void> loadChildren(FileItemPtr folder) { return loadTreeChildren(std::move(folder), {}); }
    void onFolderSelected(const FileItemPtr &folder);
    // The expander of a row was pressed: lists an unlisted folder, else folds or unfolds it.
    void toggle(const RowNode *node);

    // Opens the tree down to `folder` (a folder of any view, matched by remote and path):
    // the folders on the way are listed when not cached and expanded. Answers the node
    // reached: the folder's own, or the deepest one on the way when it is not listed.
    QCoro::Task<FileItemPtr> revealFolder(FileItemPtr folder);
    // The rows shown above a folder's row (-1 when its row is not shown), and the rows
    // a node's subtree shows, its own included.
    int visibleRowIndex(const FileItemPtr &folder) const;
    int numberOfExpandedNodes(const FileItemPtr &node) const;

    // Marks the first node (breadth-first through the cache) of that remote and path as
    // Dirty; it lists its children again when its row is next shown. False when the tree
    // has no such node.
    bool reloadRequired(const QString &remote, const QString &path);
    // Another view (the file list) has just listed `folder`: a folder the tree listed
    // before shows the subfolders of that listing (`entries`, files and a parent row
    // left out), without a listing of its own. Folders made or removed since the tree
    // listed it appear or go.
    void takeListing(const FileItemPtr &folder, const FileItemList &entries);
    // Marks every node of that remote Dirty (its configuration changed: every listing
    // held for it may be of another place). False when the tree has none.
    bool reloadRemoteRequired(const QString &remote);
    // A row was drawn: a dirty one is listed again (no spinner, no expansion).
    void rowShown(const RowNode *node);

    // Rows above `target` below `node`, counting the expanded folders on the way.
    int calculateOffsetForExpandedNodes(const FileItemPtr &node, const FileItemPtr &target) const;

    // Replaces the root with a fresh one for another remote and empties the cache.
    void resetRemote(const QString &remoteName);

    bool canFetchMore(const RowNode *node) const override;
    void fetchMore(RowNode *node) override;
    bool mayHaveChildren(const RowNode *node) const override;
    QString text(const RowNode *node) const override;

Q_SIGNALS:
    // A reload found the way from `folder` to the selected folder gone: the selection
    // falls back to `folder`.
    void selectionLost(vantrel::FileItemPtr folder);
    // A dirty folder was listed again.
    void reloaded(vantrel::FileItemPtr folder);

private:
    void resetRoots(FileItemList roots);
    void changedKey(const FolderKey &key);
    FolderRow *mutableRow(const FolderKey &key) const { return m_rows.value(key); }
    void addRows(FolderRow *row, int at, const FileItemList &children);
    void applyReload(const FolderKey &key, FolderRow *row, const FileItemList &fresh);
    void dropSubtree(const FolderKey &key);
    QCoro::Task<void> reloadDirty(FileItemPtr folder);

    QString m_remoteName;
    bool m_logPaths = false;
    FileItemList m_roots;
    FileItemPtr m_selected;
    QHash<FolderKey, FileItemList> m_cache;
    QSet<FolderKey> m_loading;
    QHash<FolderKey, FolderRow *> m_rows;
    QHash<FolderKey, QString> m_failed; // folders whose last listing failed, and why
    struct InFlight {
        quint64 request = 0;                 // the newest listing of the folder
        std::shared_ptr<QPromise<void>> done; // ends when that one is stored
    };
    QHash<FolderKey, InFlight> m_inFlight;
    quint64 m_requests = 0;
    quint64 m_generation = 0; // grows with each change of remote
    int m_listings = 0;
};

} // namespace vantrel
