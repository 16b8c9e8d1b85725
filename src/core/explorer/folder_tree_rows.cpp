#include "core/explorer/folder_tree_rows.h"

#include "core/common/app_log.h"
#include "core/explorer/folder_listing.h"

#include <QPointer>

namespace vantrel {

bool pathWithin(const QString &folder, const QString &path)
{
    if (folder.isEmpty())
        return true;
    return path.startsWith(folder) && (path.size() == folder.size() || path.at(folder.size()) == QLatin1Char('/'));
}

FolderTreeRows::FolderTreeRows(const QString &remoteName, bool logPaths, QObject *parent)
    : RowTree(parent), m_remoteName(remoteName), m_logPaths(logPaths)
{
    resetRemote(remoteName);
}

FileItemPtr FolderTreeRows::makeRootItem(const QString &remoteName)
{
    auto root = std::make_shared<FileItem>();
    root->IsDir = true;
    root->Name = QStringLiteral("/");
    root->Size = -1;
    root->ID = QString();
    root->Remote = remoteName;
    return root;
}

const FolderRow *FolderTreeRows::rootRow() const { return folderRow(root()->child(0)); }

void FolderTreeRows::resetRemote(const QString &remoteName)
{
    ++m_generation;
    m_remoteName = remoteName;
    m_root = makeRootItem(remoteName);
    m_cache.clear(); // the loading set is left as it is: a listing under way ends as stale
    m_rows.clear();
    auto row = std::make_unique<FolderRow>(m_root);
    m_rows.insert(m_root->Path, row.get());
    std::vector<std::unique_ptr<RowNode>> rows;
    rows.push_back(std::move(row));
    m_selected = m_root;
    resetRows(std::move(rows));
}

bool FolderTreeRows::isExpanded(const FileItemPtr &folder) const
{
    const FolderRow *row = folder ? m_rows.value(folder->Path) : nullptr;
    return row && row->item == folder && row->isExpanded();
}

bool FolderTreeRows::isSelected(const RowNode *node) const
{
    return node && m_selected && folderRow(node)->item->Path == m_selected->Path;
}

FolderTreeRows::Leading FolderTreeRows::leadingOf(const RowNode *node) const
{
    const QString &path = folderRow(node)->item->Path;
    if (m_loading.contains(path))
        return Leading::progress;
    auto it = m_cache.constFind(path);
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
    const QString &path = folderRow(node)->item->Path;
    return !m_cache.contains(path) && !m_loading.contains(path);
}

void FolderTreeRows::fetchMore(RowNode *node)
{
    if (canFetchMore(node))
        loadChildren(folderRow(node)->item);
}

bool FolderTreeRows::mayHaveChildren(const RowNode *node) const
{
    if (node == root())
        return true;
    auto it = m_cache.constFind(folderRow(node)->item->Path);
    return it == m_cache.constEnd() || !it->isEmpty();
}

QString FolderTreeRows::text(const RowNode *node) const { return node == root() ? QString() : folderRow(node)->item->Name; }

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
    if (!m_cache.contains(folder->Path)) {
        loadChildren(folder);
        return;
    }
    setExpanded(mutableRow(folder->Path), !node->isExpanded());
}

void FolderTreeRows::changedPath(const QString &path)
{
    if (const FolderRow *row = m_rows.value(path))
        Q_EMIT rowChanged(row);
}

QCoro::Task<void> FolderTreeRows::loadPath(QString path)
{
    QPointer<FolderTreeRows> self(this);
    if (m_logPaths)
        appLogDebug(QStringLiteral("loadPath : path = ") + path);
    const QStringList segments = path.split(QLatin1Char('/'));
    FileItemPtr current = m_root;
    int taken = 0;
    for (const QString &segment : segments) {
        if (segment.isEmpty() && taken == 0) {
            ++taken;
            continue;
        }
        co_await loadChildren(current);
        if (!self)
            co_return;
        auto it = m_cache.constFind(current->Path);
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

QCoro::Task<void> FolderTreeRows::loadChildren(FileItemPtr folder)
{
    QPointer<FolderTreeRows> self(this);
    appLogDebug(QStringLiteral("loadChildren widget.remoteName = ") + m_remoteName);
    if (m_logPaths)
        appLogDebug(QStringLiteral("loadChildren data.Path = ") + folder->Path);
    if (m_cache.contains(folder->Path))
        co_return;
    const quint64 generation = m_generation;
    const QString path = folder->Path;
    m_loading.insert(path);
    changedPath(path);
    FileItemList children = co_await fetchChildFileItems(folder, true);
    if (!self)
        co_return; // the picker closed: the answer goes with it
    m_loading.remove(path);
    if (generation != m_generation) {
        changedPath(path);
        co_return; // listed for a remote no longer shown
    }
    if (m_cache.contains(path)) {
        changedPath(path);
        co_return; // a second listing of the same folder ended first: its rows stand
    }
    m_cache.insert(path, children);
    if (FolderRow *row = mutableRow(path)) {
        std::vector<std::unique_ptr<RowNode>> rows;
        rows.reserve(size_t(children.size()));
        for (const FileItemPtr &child : std::as_const(children)) {
            auto r = std::make_unique<FolderRow>(child);
            m_rows.insert(child->Path, r.get());
            rows.push_back(std::move(r));
        }
        appendChildren(row, std::move(rows));
        setExpanded(row, true);
    }
    changedPath(path);
}

void FolderTreeRows::onFolderSelected(const FileItemPtr &folder)
{
    if (!folder) {
        appLogDebug(QStringLiteral("selectedFolder is null"));
        return;
    }
    appLogDebug(QStringLiteral("Selected folder: ") + folder->Name);
    appLogDebug(QStringLiteral("Selected folder path: ") + folder->Path);
    const QString before = m_selected ? m_selected->Path : QString();
    m_selected = folder;
    changedPath(before);
    changedPath(folder->Path);
}

int FolderTreeRows::calculateOffsetForExpandedNodes(const FileItemPtr &node, const FileItemPtr &target) const
{
    if (target->Path.isEmpty() || target->Path == QLatin1String("/") || !isExpanded(node) || !m_cache.contains(node->Path))
        return 0;
    int count = 0;
    for (const FileItemPtr &child : m_cache.value(node->Path)) {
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
