#include "core/explorer/file_list_rows.h"

#include "core/common/slice_threads.h"
#include "core/engine/rclone_paths.h"
#include "core/explorer/folder_listing.h"

#include <QDateTime>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QThread>
#include <QTimeZone>
#include <QtConcurrent>

#include <QCoroFuture>

#include <algorithm>
#include <numeric>
#include <vector>

namespace vantrel {

QString enumText(ColumnId id)
{
    switch (id) {
    case ColumnId::name: return QStringLiteral("ColumnId.name");
    case ColumnId::dateModified: return QStringLiteral("ColumnId.dateModified");
    case ColumnId::type: return QStringLiteral("ColumnId.type");
    case ColumnId::size: return QStringLiteral("ColumnId.size");
    case ColumnId::icon: return QStringLiteral("ColumnId.icon");
    }
    return {};
}

namespace {

// UTF-16 code unit order, no locale.
inline int compareText(const QString &a, const QString &b) { return QStringView(a).compare(QStringView(b)); }

// From this many entries a listing is ordered in slices on the thread pool, and arranged
// and released off the event loop: ordering 100,000 entries takes tens of milliseconds.
constexpr qsizetype kLargeListing = 16384;

struct Counts {
    int files = 0;
    int folders = 0;
    qint64 total = 0;
};

void countInto(Counts &c, const FileItemPtr *begin, const FileItemPtr *end)
{
    for (const FileItemPtr *p = begin; p != end; ++p) {
        const FileItem &e = **p;
        if (e.IsDir) {
            ++c.folders;
        } else {
            ++c.files;
            if (e.Size >= 0)
                c.total += e.Size;
        }
    }
}

// Counts the entries and orders them stably by `less` (entries that tie keep the order
// they came in). A large list is counted and sorted in slices on the thread pool, the
// calling thread taking part, and the slices are merged pairwise.
template <typename Less>
Counts countAndSort(FileItemPtr *base, qsizetype n, Less less)
{
    Counts counts;
    const int threads = std::clamp(QThread::idealThreadCount(), 1, 8);
    // rclone lists a folder by name, and most folders hold files only: an answer that is
    // in order already is left as it is (a stable sort would not move it either).
    if (std::is_sorted(base, base + n, less)) {
        countInto(counts, base, base + n);
        return counts;
    }
    if (n < kLargeListing || threads < 2) {
        countInto(counts, base, base + n);
        std::stable_sort(base, base + n, less);
        return counts;
    }
    int slices = 1;
    while (slices * 2 <= threads)
        slices *= 2;
    std::vector<qsizetype> bounds(static_cast<size_t>(slices) + 1);
    for (int i = 0; i <= slices; ++i)
        bounds[size_t(i)] = n * i / slices;
    std::vector<Counts> part(static_cast<size_t>(slices));
    std::vector<int> index(static_cast<size_t>(slices));
    std::iota(index.begin(), index.end(), 0);
    QtConcurrent::blockingMap(&sliceThreads(), index, [&](int i) {
        countInto(part[size_t(i)], base + bounds[size_t(i)], base + bounds[size_t(i) + 1]);
        std::stable_sort(base + bounds[size_t(i)], base + bounds[size_t(i) + 1], less);
    });
    for (int width = 1; width < slices; width *= 2) {
        std::vector<int> firsts;
        for (int i = 0; i + width < slices; i += 2 * width)
            firsts.push_back(i);
        QtConcurrent::blockingMap(&sliceThreads(), firsts, [&](int i) {
            std::inplace_merge(base + bounds[size_t(i)], base + bounds[size_t(i + width)],
                               base + bounds[size_t(std::min(i + 2 * width, slices))], less);
        });
    }
    for (const Counts &c : part) {
        counts.files += c.files;
        counts.folders += c.folders;
        counts.total += c.total;
    }
    return counts;
}

template <typename Less>
Counts countAndSort(FileItemList &items, Less less)
{
    return countAndSort(items.data(), items.size(), less);
}

// Folders first, each group stably by `less`: the order of one stable sort by (folder,
// less), but each group is ordered on its own, so a group in order already stays as it is.
template <typename Less>
Counts countAndSortFoldersFirst(FileItemList &items, Less less)
{
    FileItemPtr *base = items.data();
    FileItemPtr *end = base + items.size();
    FileItemPtr *files = std::stable_partition(base, end, [](const FileItemPtr &e) { return e->IsDir; });
    const Counts folders = countAndSort(base, files - base, less);
    Counts counts = countAndSort(files, end - files, less);
    counts.files += folders.files;
    counts.folders += folders.folders;
    counts.total += folders.total;
    return counts;
}

template <typename Less>
Counts countAndSortIn(FileItemList &items, Qt::SortOrder order, Less less)
{
    if (order == Qt::AscendingOrder)
        return countAndSort(items, [less](const FileItemPtr &a, const FileItemPtr &b) { return less(*a, *b); });
    return countAndSort(items, [less](const FileItemPtr &a, const FileItemPtr &b) { return less(*b, *a); });
}

Counts countAndOrder(FileItemList &items, std::optional<FileListSort> sort)
{
    if (!sort) {
        return countAndSortFoldersFirst(
            items, [](const FileItemPtr &a, const FileItemPtr &b) { return compareText(a->Name, b->Name) < 0; });
    }
    switch (sort->column) {
    case ColumnId::name:
        return countAndSortIn(items, sort->order,
                              [](const FileItem &a, const FileItem &b) { return compareText(a.Name, b.Name) < 0; });
    case ColumnId::dateModified:
        return countAndSortIn(items, sort->order, [](const FileItem &a, const FileItem &b) {
            return compareText(a.ModTime, b.ModTime) < 0;
        });
    case ColumnId::size:
        return countAndSortIn(items, sort->order, [](const FileItem &a, const FileItem &b) { return a.Size < b.Size; });
    case ColumnId::type: {
        // Folders first in both directions; the direction orders within each group.
        const bool ascending = sort->order == Qt::AscendingOrder;
        return countAndSortFoldersFirst(items, [ascending](const FileItemPtr &a, const FileItemPtr &b) {
            const int c = compareText(a->MimeType, b->MimeType);
            return ascending ? c < 0 : c > 0;
        });
    }
    case ColumnId::icon:
        break;
    }
    return countAndSort(items, [](const FileItemPtr &, const FileItemPtr &) { return false; });
}

// A load's answer as the list stores it: the parent row, then the ordered entries.
struct Arranged {
    FileItemList rows;
    Counts counts;
};

Arranged arrange(FileItemList entries, std::optional<FileListSort> sort, FileItemPtr parentRow)
{
    Arranged out;
    out.counts = countAndOrder(entries, sort);
    entries.prepend(std::move(parentRow));
    out.rows = std::move(entries);
    return out;
}

// Drops a large list's references on the thread pool: freeing 100,000 entries would hold
// the event loop for tens of milliseconds.
void release(FileItemList &&items)
{
    FileItemList dropped = std::move(items);
    if (dropped.size() >= kLargeListing)
        (void)QtConcurrent::run([dropped = std::move(dropped)]() mutable { dropped = {}; });
}

} // namespace

void orderFileItems(FileItemList &items, std::optional<FileListSort> sort) { countAndOrder(items, sort); }

FileItemPtr makeParentRow(const FileItemPtr &folder)
{
    const QString path = folder ? folder->Path : QString();
    return FileItem::makeFolder(folder ? folder->Remote : std::nullopt, getParentPath(path),
                                path.isEmpty() ? QStringLiteral(".") : QStringLiteral(".."));
}

bool isParentRow(const FileItemPtr &item)
{
    return item && !item->Parent && (item->Name == QLatin1String("..") || item->Name == QLatin1String("."));
}

QString fileListDate(const QString &modTime)
{
    if (modTime.isEmpty())
        return {};
    QDateTime t = QDateTime::fromString(modTime, Qt::ISODateWithMs);
    if (!t.isValid()) {
        // Nanoseconds are more than Qt reads: keep milliseconds.
        static const QRegularExpression fraction(QStringLiteral("(\\.\\d{3})\\d+"));
        QString cut = modTime;
        cut.replace(fraction, QStringLiteral("\\1"));
        cut.replace(QLatin1Char(' '), QLatin1Char('T'));
        t = QDateTime::fromString(cut, Qt::ISODateWithMs);
    }
    if (!t.isValid())
        return {};
    if (t.timeSpec() == Qt::OffsetFromUTC || t.timeSpec() == Qt::UTC || t.timeSpec() == Qt::TimeZone)
        t = t.toUTC();
    return t.toString(QStringLiteral("dd/MM/yyyy HH:mm"));
}

FileItemList desktopDropItems(const QStringList &paths)
{
    static const QRegularExpression driveRoot(QStringLiteral("^([A-Za-z]:)[\\\\/]"));
    QHash<QString, FileItemPtr> folders; // root + "\n" + folder path -> its folder item
    FileItemList out;
    for (const QString &original : paths) {
        if (original.isEmpty())
            continue;
        QString path = original;
        QString root;
        if (const auto m = driveRoot.match(path); m.hasMatch()) {
            // A Windows path: backslashes separate, and the drive's root reads "C:/".
            path.replace(QLatin1Char('\\'), QLatin1Char('/'));
            root = m.captured(1) + QLatin1Char('/');
            path = path.mid(3);
        } else if (path.startsWith(QLatin1Char('/'))) {
            root = QStringLiteral("/"); // elsewhere a backslash is part of a name
            path = path.mid(1);
        } else {
            continue; // not an absolute local path
        }
        while (path.endsWith(QLatin1Char('/')))
            path.chop(1);
        const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
        const QString name = slash < 0 ? path : path.mid(slash + 1);
        const QString parentPath = slash < 0 ? QString() : path.left(slash);
        if (name.isEmpty())
            continue; // a whole drive or "/": nothing to copy by name
        FileItemPtr &parent = folders[root + QLatin1Char('\n') + parentPath];
        if (!parent) {
            parent = FileItem::makeFolder(root, parentPath, parentPath.section(QLatin1Char('/'), -1));
            parent->ID = parentPath;
        }
        const QFileInfo info(original); // follows links
        auto item = std::make_shared<FileItem>();
        item->IsDir = info.isDir();
        item->Name = name;
        item->Path = parentPath.isEmpty() ? name : parentPath + QLatin1Char('/') + name;
        item->ID = item->Path;
        item->Remote = root;
        item->Parent = parent;
        if (item->IsDir) {
            item->Size = 0;
        } else {
            item->Size = info.exists() ? info.size() : -1;
            if (info.exists())
                item->ModTime = info.lastModified().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
        }
        out.append(item);
    }
    return out;
}

FileListRows::FileListRows(QObject *parent) : QObject(parent) {}

FileListRows::~FileListRows() { release(std::move(m_rows)); }

bool FileListRows::samePlace(const FileItemPtr &a, const FileItemPtr &b)
{
    if (!a || !b)
        return a == b;
    return a->Remote == b->Remote && a->Path == b->Path;
}

void FileListRows::setFolder(FileItemPtr folder)
{
    m_folder = std::move(folder);
    m_anchor.reset();
    m_current.reset();
    if (!m_selection.isEmpty()) {
        m_selection.clear();
        m_selected.clear();
        Q_EMIT selectionChanged();
    }
}

void FileListRows::setLoading(bool loading)
{
    if (m_loading == loading)
        return;
    m_loading = loading;
    Q_EMIT loadingChanged(loading);
}

void FileListRows::setRows(FileItemList rows)
{
    FileItemList old = std::exchange(m_rows, std::move(rows));
    m_current.reset(); // the rows it pointed at are gone or in another order
    Q_EMIT rowsReset();
    release(std::move(old)); // once the views have let go of them
}

void FileListRows::store(FileItemList rows, int files, int folders, qint64 totalSize)
{
    m_numFiles = files;
    m_numFolders = folders;
    m_totalSize = totalSize;
    setRows(std::move(rows));
}

void FileListRows::setEntries(FileItemList entries)
{
    Arranged a = arrange(std::move(entries), m_sort, makeParentRow(m_folder));
    store(std::move(a.rows), a.counts.files, a.counts.folders, a.counts.total);
}

QCoro::Task<bool> FileListRows::reload()
{
    QPointer<FileListRows> self(this);
    const quint64 load = ++m_loads;
    const FileItemPtr folder = m_folder;
    m_sort.reset();
    m_error.clear();
    setLoading(true);
    setRows({});
    ParsedListing listing = co_await fetchChildFileItemsOrError(folder, false);
    // Loads are not cancelled, but only the newest may show its answer: an older one that
    // lands last would show the folder as it was before (a file just uploaded missing).
    const auto current = [&] {
        return self && load == m_loads && (folder == m_folder || samePlace(folder, m_folder));
    };
    if (!current()) {
        release(std::move(listing.items));
        co_return false;
    }
    if (!listing.error.isEmpty()) {
        // Not an empty folder: no rows at all, and the view says why.
        m_error = listing.error;
        store({}, 0, 0, 0);
        setLoading(false);
        co_return true;
    }
    FileItemList entries = std::move(listing.items);
    if (entries.size() < kLargeListing) {
        setEntries(std::move(entries));
    } else {
        // A large listing is counted and ordered on the thread pool; the loading flag
        // stays set meanwhile.
        Arranged a = co_await QtConcurrent::run(arrange, std::move(entries), m_sort, makeParentRow(m_folder));
        if (!current()) {
            release(std::move(a.rows));
            co_return false;
        }
        store(std::move(a.rows), a.counts.files, a.counts.folders, a.counts.total);
    }
    setLoading(false);
    co_return true;
}

QCoro::Task<> FileListRows::sortBy(FileListSort sort)
{
    QPointer<FileListRows> self(this);
    if (m_rows.isEmpty()) {
        co_await reload();
        if (!self)
            co_return;
    }
    m_sort = sort;
    if (m_rows.size() <= kLargeListing) {
        FileItemList entries = m_rows;
        if (!entries.isEmpty() && isParentRow(entries.first()))
            entries.removeFirst();
        setEntries(std::move(entries));
        co_return;
    }
    // A large list is re-ordered on the thread pool (the copy of the rows is made there
    // too) while the loading flag is set. A load or sort begun meanwhile wins.
    const quint64 load = ++m_loads;
    setLoading(true);
    const bool dropParentRow = isParentRow(m_rows.first()); // read here: a click may rename it
    Arranged a = co_await QtConcurrent::run(
        [dropParentRow](FileItemList rows, FileListSort by, FileItemPtr parentRow) {
            if (dropParentRow)
                rows.removeFirst();
            return arrange(std::move(rows), by, std::move(parentRow));
        },
        m_rows, sort, makeParentRow(m_folder));
    if (!self) {
        release(std::move(a.rows));
        co_return;
    }
    if (load != m_loads) {
        release(std::move(a.rows));
        co_return;
    }
    store(std::move(a.rows), a.counts.files, a.counts.folders, a.counts.total);
    setLoading(false);
}

void FileListRows::clearSelection()
{
    if (m_selection.isEmpty())
        return;
    m_selection.clear();
    m_selected.clear();
    Q_EMIT selectionChanged();
}

void FileListRows::add(const FileItemPtr &item)
{
    if (!m_selected.contains(item.get())) {
        m_selected.insert(item.get());
        m_selection << item;
    }
}

bool FileListRows::remove(const FileItemPtr &item)
{
    if (!m_selected.remove(item.get()))
        return false;
    m_selection.removeOne(item);
    return true;
}

void FileListRows::selectRange(int from, int to)
{
    if (from > to)
        std::swap(from, to);
    from = std::max(from, 0);
    to = std::min(to, int(m_rows.size()) - 1);
    m_selection.clear();
    m_selected.clear();
    m_selection.reserve(std::max(0, to - from + 1));
    m_selected.reserve(std::max(0, to - from + 1));
    for (int i = from; i <= to; ++i) {
        const FileItemPtr &r = m_rows[i];
        if (isParentRow(r))
            continue;
        const qsizetype before = m_selected.size();
        m_selected.insert(r.get()); // one look-up: a row listed twice is selected once
        if (m_selected.size() != before)
            m_selection << r;
    }
}

FileItemPtr FileListRows::goUp(int row)
{
    FileItemPtr up = m_rows.value(row);
    // The parent row takes the name of the folder it stands for.
    const QString path = up->Path;
    up->Name = path.isEmpty() ? QStringLiteral("/") : path.section(QLatin1Char('/'), -1);
    if (path.isEmpty() && up->Remote && isLocalFs(up->Remote))
        up->Name = *up->Remote;
    return up;
}

FileItemPtr FileListRows::click(int row, bool ctrl, bool shift)
{
    const FileItemPtr item = m_rows.value(row);
    if (!item)
        return nullptr;
    if (isParentRow(item)) {
        if (item->Name == QLatin1String(".."))
            return goUp(row);
        return nullptr;
    }
    if (ctrl) {
        if (!remove(item))
            add(item);
    } else if (shift) {
        if (!m_anchor)
            return nullptr;
        selectRange(*m_anchor, row);
    } else {
        m_selection.clear();
        m_selected.clear();
        add(item);
        m_anchor = row;
    }
    m_current = row;
    Q_EMIT selectionChanged();
    return nullptr;
}

void FileListRows::moveCurrent(int row, bool shift, bool ctrl)
{
    if (m_rows.isEmpty())
        return;
    row = std::clamp(row, 0, int(m_rows.size()) - 1);
    const std::optional<int> from = m_current;
    m_current = row;
    if (ctrl) {
        Q_EMIT selectionChanged(); // the keyboard's row is drawn
        return;
    }
    if (shift) {
        // A range needs a start: the anchor, else the row the keyboard came from.
        if (!m_anchor)
            m_anchor = from.value_or(row);
        selectRange(*m_anchor, row);
    } else {
        m_selection.clear();
        m_selected.clear();
        if (!isParentRow(m_rows[row]))
            add(m_rows[row]);
        m_anchor = row;
    }
    Q_EMIT selectionChanged();
}

void FileListRows::toggleCurrent()
{
    const FileItemPtr item = m_current ? m_rows.value(*m_current) : nullptr;
    if (!item || isParentRow(item))
        return;
    if (!remove(item))
        add(item);
    Q_EMIT selectionChanged();
}

void FileListRows::selectAll()
{
    selectRange(0, int(m_rows.size()) - 1);
    Q_EMIT selectionChanged();
}

FileListRows::DoubleClick FileListRows::doubleClick(int row, FileItemPtr *folderOut)
{
    const FileItemPtr item = m_rows.value(row);
    if (!item || (isParentRow(item) && item->Name == QLatin1String(".")))
        return DoubleClick::nothing;
    if (isParentRow(item)) {
        *folderOut = goUp(row);
        return DoubleClick::openFolder;
    }
    *folderOut = item;
    return item->IsDir ? DoubleClick::openFolder : DoubleClick::download;
}

void FileListRows::toggleChecked(int row)
{
    const FileItemPtr item = m_rows.value(row);
    if (!item || isParentRow(item))
        return;
    if (!remove(item))
        add(item);
    Q_EMIT selectionChanged();
}

SelectAllState FileListRows::selectAllState() const
{
    if (m_selection.isEmpty())
        return SelectAllState::clear;
    if (m_rows.size() > 1 && m_selection.size() == m_rows.size() - 1)
        return SelectAllState::ticked;
    return SelectAllState::mixed;
}

void FileListRows::clickSelectAll()
{
    if (selectAllState() == SelectAllState::clear) {
        selectAll();
        return;
    }
    m_selection.clear();
    m_selected.clear();
    Q_EMIT selectionChanged();
}

FileItemList FileListRows::targets(const FileItemPtr &row) const
{
    if (!m_selection.isEmpty())
        return m_selection;
    if (row && !isParentRow(row))
        return {row};
    return {};
}

QList<FileMenuEntry> fileMenuEntries(const FileMenuSituation &s)
{
    const bool target = s.onRow || s.selected > 0;
    QList<FileMenuEntry> out;
    // Transfers to and from this machine hand its paths to the daemon: only the embedded one.
    if (target && !s.localRoot && s.embedded && s.targetsHaveParent)
        out << FileMenuEntry::download;
    if (!s.localRoot && s.embedded)
        out << FileMenuEntry::upload;
    if (target)
        out << FileMenuEntry::cut << FileMenuEntry::copy;
    if (s.clipboard > 0)
        out << FileMenuEntry::paste;
    if (target)
        out << FileMenuEntry::remove;
    if (s.onRow || s.selected == 1)
        out << FileMenuEntry::rename;
    out << FileMenuEntry::newFolder;
    if (s.onRow && s.localRoot && s.embedded)
        out << FileMenuEntry::openInExplorer;
    out << FileMenuEntry::reload;
    return out;
}

} // namespace vantrel
