#include "core/compare/folder_comparator.h"

#include "core/engine/api.h"
#include "core/engine/file_item.h"
#include "core/explorer/folder_listing.h"

#include <QHash>
#include <QObject>
#include <QSet>

namespace vantrel {

QString toString(FileComparisonType type)
{
    static const char *const names[] = {"copyToRight", "none", "copyToLeft", "equal", "notEqual"};
    return QStringLiteral("FileComparisonType.") + QLatin1String(names[int(type)]);
}

CompareItem::CompareItem(std::optional<CompactFileItem> left, std::optional<CompactFileItem> right, bool dir)
    : leftItem(std::move(left)), rightItem(std::move(right)), type(FileComparisonType::none), isDir(dir)
{
    if (leftItem && !rightItem && !leftItem->IsDir)
        type = FileComparisonType::copyToRight;
    else if (!leftItem && rightItem && !rightItem->IsDir)
        type = FileComparisonType::copyToLeft;
    else if (leftItem && rightItem && !leftItem->IsDir && !rightItem->IsDir)
        type = leftItem->Name == rightItem->Name && leftItem->Size == rightItem->Size ? FileComparisonType::equal
                                                                                     : FileComparisonType::notEqual;
    if (isDir)
        type = FileComparisonType::none;
}

struct FolderComparator::State {
    QString srcRemote;
    QString dstRemote;
    QString srcPath;
    QString dstPath;
    bool stopped = false;
    // Raised by every stop: a walk belongs to the run it started in, so a reset for the
    // next run never revives a walk that was stopped while a listing was in flight.
    quint64 run = 0;
    // Why the last walk ended early: a folder that could not be listed.
    QString error;
    // Waits for the listings of the walk under way; replaced at every stop, which gives
    // up the listing still in flight (a large folder takes seconds to answer).
    std::unique_ptr<QObject> waiter = std::make_unique<QObject>();
};

namespace {

using StatePtr = std::shared_ptr<FolderComparator::State>;

bool ended(const StatePtr &state, quint64 run)
{
    return state->stopped || state->run != run || !state->error.isEmpty();
}

QCoro::Task<QList<CompactFileItem>> listFolder(StatePtr state, QString remote, QString path)
{
    QList<CompactFileItem> out;
    if (state->stopped)
        co_return out;
    auto folder = std::make_shared<FileItem>();
    folder->ID = QString();
    folder->IsDir = true;
    folder->Size = -1;
    folder->Path = path;
    folder->Remote = remote;
    QCoro::Task<ParsedListing> listing = [&] {
        RcWaiterScope scope(state->waiter.get());
        return fetchChildFileItemsOrError(folder, false);
    }();
    const ParsedListing parsed = co_await std::move(listing);
    // A folder that cannot be listed is not an empty one: rows built on it would tell
    // the user to copy everything across. The walk ends there with the reason.
    if (!parsed.error.isEmpty()) {
        if (state->error.isEmpty() && !state->stopped)
            state->error = QStringLiteral("Could not list %1:%2: %3").arg(remote, path, parsed.error);
        co_return out;
    }
    const FileItemList &entries = parsed.items;
    out.reserve(entries.size());
    for (const FileItemPtr &e : entries)
        out << CompactFileItem{e->ID.value_or(e->Path), e->Name, e->IsDir, e->Size, e->ModTime, e->Path, path};
    co_return out;
}

// One side's entries by ID: a repeated ID replaces the earlier entry in its place.
QList<CompactFileItem> uniqueById(const QList<CompactFileItem> &entries)
{
    QList<CompactFileItem> out;
    QHash<QString, qsizetype> at;
    for (const CompactFileItem &e : entries) {
        const auto it = at.constFind(e.ID);
        if (it != at.constEnd()) {
            out[*it] = e;
        } else {
            at.insert(e.ID, out.size());
            out << e;
        }
    }
    return out;
}

// Folder name -> entry, in the order the names first appeared; a later folder of the
// same name replaces the earlier one.
struct FolderTable {
    QStringList names;
    QHash<QString, CompactFileItem> entries;
    void put(const CompactFileItem &e)
    {
        if (!entries.contains(e.Name))
            names << e.Name;
        entries.insert(e.Name, e);
    }
};

QString childPath(const QString &path, const QString &name)
{
    return path.isEmpty() ? name : path + QLatin1Char('/') + name;
}

// The folder's path below its compare root: the first occurrence of the root taken out
// of the listed path, then one leading "/".
QString relativePath(const QString &path, const QString &root)
{
    QString out = path;
    if (!root.isEmpty()) {
        const qsizetype at = out.indexOf(root);
        if (at >= 0)
            out.remove(at, root.size());
    }
    if (out.startsWith(QLatin1Char('/')))
        out.remove(0, 1);
    return out;
}

bool emitRow(const CompareBatchSink &sink, CompareItem row)
{
    return sink(CompareBatch{std::make_shared<CompareItem>(std::move(row))});
}

// One folder level and everything below it. False when the walk has to end (stopped,
// or the listener cancelled).
QCoro::Task<bool> walk(StatePtr state, quint64 run, std::optional<QString> leftPath,
                       std::optional<QString> rightPath, const CompareBatchSink &sink)
{
    if (ended(state, run))
        co_return false;
    QList<CompactFileItem> left;
    if (leftPath) {
        left = co_await listFolder(state, state->srcRemote, *leftPath);
        if (ended(state, run))
            co_return false;
    }
    QList<CompactFileItem> right;
    if (rightPath) {
        right = co_await listFolder(state, state->dstRemote, *rightPath);
        if (ended(state, run))
            co_return false;
    }
    left = uniqueById(left);
    right = uniqueById(right);

    CompareBatch batch;
    FolderTable leftFolders;
    FolderTable rightFolders;
    QHash<QString, QList<qsizetype>> rightFiles; // name -> positions in `right`, in order
    for (qsizetype i = 0; i < right.size(); ++i)
        if (!right[i].IsDir)
            rightFiles[right[i].Name] << i;
    QSet<QString> leftFileNames;

    for (const CompactFileItem &l : left) {
        if (l.IsDir) {
            leftFolders.put(l);
            continue;
        }
        leftFileNames.insert(l.Name);
        const QList<qsizetype> same = rightFiles.value(l.Name);
        if (same.isEmpty()) {
            batch << std::make_shared<CompareItem>(l, std::nullopt);
            continue;
        }
        const CompactFileItem *otherSize = nullptr;
        const CompactFileItem *sameSize = nullptr;
        for (qsizetype i : same) {
            const CompactFileItem &r = right[i];
            if (r.Size != l.Size && !otherSize)
                otherSize = &r;
            if (r.Size == l.Size && !sameSize)
                sameSize = &r;
        }
        if (otherSize)
            batch << std::make_shared<CompareItem>(l, *otherSize);
        if (sameSize)
            batch << std::make_shared<CompareItem>(l, *sameSize);
    }
    for (const CompactFileItem &r : right) {
        if (r.IsDir)
            rightFolders.put(r);
        else if (!leftFileNames.contains(r.Name))
            batch << std::make_shared<CompareItem>(std::nullopt, r);
    }
    if (!batch.isEmpty() && !sink(batch))
        co_return false;
    batch.clear();

    QStringList names = leftFolders.names;
    for (const QString &n : rightFolders.names)
        if (!leftFolders.entries.contains(n))
            names << n;

    for (const QString &name : names) {
        std::optional<CompactFileItem> l;
        std::optional<CompactFileItem> r;
        std::optional<QString> leftChild;
        std::optional<QString> rightChild;
        if (leftFolders.entries.contains(name)) {
            l = leftFolders.entries.value(name);
            l->Name = relativePath(l->Path, state->srcPath);
            leftChild = childPath(*leftPath, name);
        }
        if (rightFolders.entries.contains(name)) {
            r = rightFolders.entries.value(name);
            r->Name = relativePath(r->Path, state->dstPath);
            rightChild = childPath(*rightPath, name);
        }
        if (!emitRow(sink, CompareItem(std::move(l), std::move(r), true)))
            co_return false;
        if (!co_await walk(state, run, leftChild, rightChild, sink))
            co_return false;
    }
    co_return true;
}

QCoro::Task<void> walkTree(StatePtr state, std::optional<QString> leftPath, std::optional<QString> rightPath,
                           CompareBatchSink sink)
{
    const quint64 run = state->run;
    state->error.clear();
    co_await walk(state, run, leftPath, rightPath, sink);
}

} // namespace

FolderComparator::FolderComparator(const QString &srcRemote, const QString &srcPath, const QString &dstRemote,
                                   const QString &dstPath)
    : m_state(std::make_shared<State>())
{
    m_state->srcRemote = srcRemote;
    m_state->srcPath = srcPath;
    m_state->dstRemote = dstRemote;
    m_state->dstPath = dstPath;
}

FolderComparator::~FolderComparator()
{
    stop();
}

QString FolderComparator::srcRemote() const { return m_state->srcRemote; }
QString FolderComparator::dstRemote() const { return m_state->dstRemote; }
QString FolderComparator::srcPath() const { return m_state->srcPath; }
QString FolderComparator::dstPath() const { return m_state->dstPath; }
bool FolderComparator::isStopped() const { return m_state->stopped; }

void FolderComparator::setFolderPath(const QString &srcPath, const QString &dstPath)
{
    m_state->srcPath = srcPath;
    m_state->dstPath = dstPath;
}

void FolderComparator::reset()
{
    m_state->stopped = false;
    m_state->error.clear();
}

void FolderComparator::stop()
{
    m_state->stopped = true;
    ++m_state->run;
    m_state->waiter = std::make_unique<QObject>();
}

QString FolderComparator::error() const { return m_state->error; }

QCoro::Task<QList<CompactFileItem>> FolderComparator::fetchFileList(const QString &remote, const QString &path)
{
    return listFolder(m_state, remote, path);
}

QCoro::Task<void> FolderComparator::compareFolders(std::optional<QString> leftPath,
                                                   std::optional<QString> rightPath, CompareBatchSink sink)
{
    return walkTree(m_state, std::move(leftPath), std::move(rightPath), std::move(sink));
}

} // namespace vantrel
