#pragma once

#include "core/common/row_tree.h"
#include "core/engine/file_item.h"

#include <QCoroTask>
#include <QHash>
#include <QSet>

namespace vantrel {

// Whether `path` is `folder` or lies inside it, by whole path segments ("docs" holds
// "docs/a", not "docsx"); the empty path is the root and holds everything.
bool pathWithin(const QString &folder, const QString &path);

// One folder row of a FolderTreeRows.
class FolderRow : public RowNode {
public:
    explicit FolderRow(FileItemPtr folder) : item(std::move(folder)) {}
    FileItemPtr item;
};

// The folder tree of one remote or local root, listed from rclone on demand (folders
// only). Each folder is listed once into a cache; rows are made from the cache, never
// by asking rclone again. The single top-level row is the root ("/").
class FolderTreeRows : public RowTree {
    Q_OBJECT
public:
    // What a row offers in front of its icon.
    enum class Leading { expand, collapse, progress, none };

    explicit FolderTreeRows(const QString &remoteName, bool logPaths = false, QObject *parent = nullptr);

    static FileItemPtr makeRootItem(const QString &remoteName);

    const QString &remoteName() const { return m_remoteName; }
    FileItemPtr rootItem() const { return m_root; }
    FileItemPtr selectedFolder() const { return m_selected; }
    const FolderRow *rootRow() const;
    // The row of a folder in the tree, or null.
    const FolderRow *rowOf(const QString &path) const { return m_rows.value(path); }
    static const FolderRow *folderRow(const RowNode *node) { return static_cast<const FolderRow *>(node); }

    bool isCached(const QString &path) const { return m_cache.contains(path); }
    bool isLoading(const QString &path) const { return m_loading.contains(path); }
    bool isLoadingAny() const { return !m_loading.isEmpty(); }
    bool isExpanded(const FileItemPtr &folder) const;
    bool isSelected(const RowNode *node) const;
    Leading leadingOf(const RowNode *node) const;
    // The cached child folders, none when the folder was not listed.
    FileItemList childrenProvider(const FileItemPtr &folder) const { return m_cache.value(folder->Path); }

    // Opens the tree along `path` ("/A/B"): the folders on the way are listed and
    // expanded, the last one is selected.
    QCoro::Task<void> loadPath(QString path);
    // Lists a folder into the cache (once) and expands it.
    QCoro::Task<void> loadChildren(FileItemPtr folder);
    void onFolderSelected(const FileItemPtr &folder);
    // The expander of a row was pressed: lists an unlisted folder, else folds or unfolds it.
    void toggle(const RowNode *node);

    // Rows above `target` below `node`, counting the expanded folders on the way.
    int calculateOffsetForExpandedNodes(const FileItemPtr &node, const FileItemPtr &target) const;

    // Replaces the root with a fresh one for another remote and empties the cache.
    void resetRemote(const QString &remoteName);

    bool canFetchMore(const RowNode *node) const override;
    void fetchMore(RowNode *node) override;
    bool mayHaveChildren(const RowNode *node) const override;
    QString text(const RowNode *node) const override;

private:
    void changedPath(const QString &path);
    FolderRow *mutableRow(const QString &path) const { return m_rows.value(path); }

    QString m_remoteName;
    bool m_logPaths;
    FileItemPtr m_root;
    FileItemPtr m_selected;
    QHash<QString, FileItemList> m_cache;
    QSet<QString> m_loading;
    QHash<QString, FolderRow *> m_rows;
    quint64 m_generation = 0; // grows with each change of remote
};

} // namespace vantrel
