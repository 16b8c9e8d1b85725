#include "core/compare/folder_comparator.h"

#include "core/common/app_log.h"
#include "core/compare/compare_paths.h"
#include "core/engine/api.h"
#include "core/engine/file_item.h"
#include "core/engine/rclone_paths.h"
#include "core/explorer/folder_listing.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QSet>
#include <QCoroFuture>
#include <QtConcurrent>

#include <algorithm>
#include <coroutine>
#include <vector>

namespace vantrel {

QString toString(FileComparisonType type)
{
    static const char *const names[] = {"copyToRight", "none", "copyToLeft", "equal", "notEqual"};
    return QStringLiteral("FileComparisonType.") + QLatin1String(names[int(type)]);
}

bool sameFile(const CompactFileItem &a, const CompactFileItem &b, const SameRule &rule)
{
    // A time rclone did not give (or that cannot be read) counts as the epoch, as in the
    // two-way listings.
    const auto state = [](const CompactFileItem &e) {
        return FileState{e.Size, parseRcloneTimeNs(e.ModTime).value_or(0), {}};
    };
    if (a.Size != b.Size)
        return false;
    // The same text is the same time: most files of a tree read alike, unparsed.
    if (!rule.precisionNs || a.ModTime == b.ModTime)
        return true;
    return rule.sizeAndTimeAgree(state(a), state(b));
}

CompareItem::CompareItem(std::optional<CompactFileItem> left, std::optional<CompactFileItem> right, bool dir,
                         const SameRule &rule)
    : leftItem(std::move(left)), rightItem(std::move(right)), type(FileComparisonType::none), isDir(dir)
{
    if (leftItem && !rightItem && !leftItem->IsDir)
        type = FileComparisonType::copyToRight;
    else if (!leftItem && rightItem && !rightItem->IsDir)
        type = FileComparisonType::copyToLeft;
    else if (leftItem && rightItem && !leftItem->IsDir && !rightItem->IsDir)
        type = leftItem->Name == rightItem->Name && sameFile(*leftItem, *rightItem, rule) ? FileComparisonType::equal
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
    // Some folder of the current walk, a root included, could not be listed.
    bool listingFailed = false;
    // How the current walk compares two files of one name, and whether that is by size
    // alone (known once the two roots' facts are in).
    SameRule rule;
    bool sizeAlone = false;
    int inFlight = kListingsInFlight;
    bool treeListings = true;
    // Gives up the listings of the walk under way (set while one runs).
    std::function<void()> abandon;
    // Raised by every stop: a walk belongs to the run it started in, so a reset for the
    // next run never revives a walk that was stopped while a listing was in flight.
    quint64 run = 0;
};

namespace {

using StatePtr = std::shared_ptr<FolderComparator::State>;

bool ended(const StatePtr &state, quint64 run)
{
    return state->stopped || state->run != run;
}

struct SideListing {
    QList<CompactFileItem> entries;
    ChildListing::Outcome outcome = ChildListing::Outcome::listed;
};

FileItemPtr folderItem(const QString &remote, const QString &path)
{
    return FileItem::makeFolder(remote, path);
}

QCoro::Task<SideListing> listSide(QString remote, QString path, std::function<bool()> stillWanted = {})
{
    const FileItemPtr folder = folderItem(remote, path);
    const ChildListing listing = co_await listChildFileItems(folder, false, std::move(stillWanted));
    SideListing out;
    out.outcome = listing.outcome;
    out.entries.reserve(listing.items.size());
    for (const FileItemPtr &e : listing.items)
        out.entries << CompactFileItem{e->ID.value_or(e->Path), e->Name, e->IsDir, e->Size, e->ModTime, e->Path, path};
    co_return out;
}

// Whether rclone lists `a` before `b` in one folder: by path in code point order (the byte
// order of UTF-8), a folder before a file of the same path.
bool listedBefore(const CompactFileItem &a, const CompactFileItem &b)
{
    // UTF-16 units in code point order: surrogates above the rest of the basic plane.
    const auto rank = [](char16_t c) -> int { return c >= 0xD800 ? (c < 0xE000 ? c + 0x2000 : c - 0x800) : c; };
    const qsizetype n = std::min(a.Path.size(), b.Path.size());
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t x = a.Path[i].unicode();
        const char16_t y = b.Path[i].unicode();
        if (x != y)
            return rank(x) < rank(y);
    }
    if (a.Path.size() != b.Path.size())
        return a.Path.size() < b.Path.size();
    return a.IsDir && !b.IsDir;
}

// A tree listing as the levels a listing of each folder would give: folder path -> its
// entries in rclone's order of one folder, with the folder as ParentPath. Every folder of
// the tree has a level (an empty one too). None when an entry does not sit in a folder of
// the tree by its Path and Name: then the tree cannot stand in for the levels.
using TreeLevels = QHash<QString, QList<CompactFileItem>>;
std::optional<TreeLevels> levelsOfTree(const FileItemList &items, const QString &root)
{
    TreeLevels levels;
    levels.insert(root, {});
    for (const FileItemPtr &e : items)
        if (e->IsDir)
            levels.insert(e->Path, {});
    for (const FileItemPtr &e : items) {
        const QString &path = e->Path;
        const QString &name = e->Name;
        const qsizetype cut = path.size() - name.size();
        if (name.isEmpty() || !path.endsWith(name) || (cut != 0 && (cut < 2 || path[cut - 1] != QLatin1Char('/'))))
            return std::nullopt;
        const QString parent = path.left(std::max<qsizetype>(cut - 1, 0));
        const auto level = levels.find(parent);
        if (level == levels.end())
            return std::nullopt;
        level->append(CompactFileItem{e->ID.value_or(e->Path), e->Name, e->IsDir, e->Size, e->ModTime, e->Path, parent});
    }
    for (QList<CompactFileItem> &level : levels)
        std::stable_sort(level.begin(), level.end(), listedBefore);
    return levels;
}

// A folder and everything below it, as levels; none when it could not be listed whole.
QCoro::Task<std::optional<TreeLevels>> listTree(QObject *waiter, QString remote, QString path)
{
    // The scope only spans the start: the request takes its waiter before it suspends.
    QCoro::Task<ChildListing> pending = [&] {
        RcWaiterScope scope(waiter);
        return listFolderTree(folderItem(remote, path));
    }();
    ChildListing listing = co_await std::move(pending);
    if (listing.outcome != ChildListing::Outcome::listed)
        co_return std::nullopt;
    co_return co_await QtConcurrent::run(levelsOfTree, std::move(listing.items), path);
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

// A folder row's name: its path below the compare root. A path rclone lists outside the
// root is shown as listed rather than cut somewhere.
QString folderRowName(const QString &path, const QString &root)
{
    return pathBelowRoot(path, root).value_or(path);
}

// Resumes a coroutine from the event loop, so a listing that ends never runs the walk
// inside its own frame.
void resumeLater(std::coroutine_handle<> h)
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), [h] { h.resume(); }, Qt::QueuedConnection);
}

// Hands a coroutine to the event loop and resumes it from there.
struct YieldToLoop {
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) { resumeLater(h); }
    void await_resume() const noexcept {}
};

// The listings of one walk, started ahead of it. Every folder a listing reveals is wanted
// with a key of its place in the walk (the child positions from the root), and the
// nearest wanted folder is started whenever fewer than the limit are in flight.
//
// A folder found by a listing of one level is listed with everything below it in one
// request (rclone walks the tree with its own checkers), whose levels then stand ready
// for the walk. A tree that cannot be listed whole (a folder in it cannot be read) is
// listed level by level instead, each subfolder again as a tree, so the walk sees the
// levels, their order and their failures as one listing per folder would give them.
class ListingAhead : public std::enable_shared_from_this<ListingAhead> {
public:
    ListingAhead(StatePtr state, quint64 run) : m_state(std::move(state)), m_run(run) { m_slice.start(); }

    // Nothing more starts, and the listings in flight are given up.
    void cancel()
    {
        m_cancelled = true;
        m_waiter.reset();
    }
    // Lists this folder by its level alone (unless it started already).
    void withoutTree(int side, const QString &path)
    {
        const std::shared_ptr<Entry> e = m_entries.value(keyOf(side, path));
        if (e && !e->started)
            e->tree = false;
    }

    // The walk waits for this folder now: it goes before anything only listed ahead.
    void urge(int side, const QString &path)
    {
        const std::shared_ptr<Entry> e = m_entries.value(keyOf(side, path));
        if (e && !e->started) {
            e->key.clear();
            pump();
        }
    }

    // The first rows are out: from now on folders are listed ahead of the walk.
    void prime()
    {
        if (m_primed)
            return;
        m_primed = true;
        pump();
    }
    bool stopped() const { return m_cancelled || ended(m_state, m_run); }
    // Bounds every request of the walk: gone with a cancel.
    QObject *waiter() const { return m_waiter.get(); }

    // Announces a folder the walk will ask for; `tree` lists everything below it at once.
    void want(int side, const QString &path, const QList<int> &key, bool tree = false)
    {
        const QString k = keyOf(side, path);
        if (m_entries.contains(k))
            return;
        auto e = std::make_shared<Entry>();
        e->side = side;
        e->path = path;
        e->key = key;
        e->tree = tree;
        m_entries.insert(k, e);
        m_pending.push_back(e);
        pump();
    }

    struct Entry {
        int side = 0;
        QString path;
        QList<int> key;
        bool tree = false;
        bool started = false;
        bool counted = false; // started by a listing of its own, counted in m_unread
        bool done = false;
        SideListing result;
        std::vector<std::coroutine_handle<>> waiters;
    };

    struct Awaiter {
        std::shared_ptr<Entry> entry;
        bool await_ready() const noexcept;
        void await_suspend(std::coroutine_handle<> h);
        SideListing await_resume() const { return entry->result; }
    };

    // The listing of a folder the walk has reached; it is started now when it was not.
    QCoro::Task<SideListing> take(int side, QString path)
    {
        auto self = shared_from_this();
        const QString k = keyOf(side, path);
        std::shared_ptr<Entry> e = m_entries.value(k);
        if (!e) {
            want(side, path, {});
            e = m_entries.value(k);
        }
        urge(side, path);
        if (!e->done) {
            Awaiter wait{e}; // g++ 12 cannot take a braced list inside co_await
            co_await wait;
            m_slice.start();
        } else if (m_slice.elapsed() >= kSliceMs) {
            // Levels listed ahead are walked without waiting: the event loop gets its turn
            // between slices of the walk.
            co_await YieldToLoop{};
            m_slice.start();
        }
        m_entries.remove(k);
        if (e->counted)
            --m_unread;
        SideListing out = std::move(e->result);
        pump();
        co_return out;
    }

private:
    static QString keyOf(int side, const QString &path) { return QString::number(side) + QLatin1Char('|') + path; }

    // Starts wanted listings while the in-flight limit allows, nearest in walk order first.
    // The ones the walk waits for (their key is empty) always go first; the others only
    // once the first rows are out, so that those share the daemon with no listing ahead,
    // and while fewer than kReadAhead wait unwalked.
    void pump()
    {
        const int limit = std::max(1, m_state->inFlight);
        while (!stopped() && m_running < limit && !m_pending.empty()) {
            size_t best = 0;
            for (size_t i = 1; i < m_pending.size(); ++i)
                if (keyBefore(m_pending[i]->key, m_pending[best]->key))
                    best = i;
            std::shared_ptr<Entry> e = m_pending[best];
            if (!e->key.isEmpty() && (!m_primed || m_unread >= kReadAhead))
                return;
            m_pending.erase(m_pending.begin() + qsizetype(best));
            e->started = true;
            e->counted = true;
            ++m_running;
            ++m_unread;
            run(shared_from_this(), e);
        }
    }

    static bool keyBefore(const QList<int> &a, const QList<int> &b)
    {
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
    }

    static void finish(const std::shared_ptr<Entry> &e, SideListing listing)
    {
        e->result = std::move(listing);
        e->started = true;
        e->done = true;
        for (std::coroutine_handle<> h : std::exchange(e->waiters, {}))
            resumeLater(h);
    }

    // A level a tree listing gave, ready before the walk asks for it.
    void adopt(int side, const QString &path, QList<CompactFileItem> entries)
    {
        const QString k = keyOf(side, path);
        std::shared_ptr<Entry> e = m_entries.value(k);
        if (e && e->started)
            return; // listed on its own already
        if (e) {
            m_pending.erase(std::remove(m_pending.begin(), m_pending.end(), e), m_pending.end());
        } else {
            e = std::make_shared<Entry>();
            e->side = side;
            e->path = path;
            m_entries.insert(k, e);
        }
        finish(e, SideListing{std::move(entries), ChildListing::Outcome::listed});
    }

    static QCoro::Task<void> run(std::shared_ptr<ListingAhead> self, std::shared_ptr<Entry> e)
    {
        const QString remote = e->side == 0 ? self->m_state->srcRemote : self->m_state->dstRemote;
        if (e->tree) {
            std::optional<TreeLevels> tree = co_await listTree(self->m_waiter.get(), remote, e->path);
            --self->m_running;
            if (tree) {
                SideListing own{tree->take(e->path), ChildListing::Outcome::listed};
                for (auto it = tree->begin(); it != tree->end(); ++it)
                    self->adopt(e->side, it.key(), std::move(it.value()));
                finish(e, std::move(own));
            } else if (self->stopped()) {
                finish(e, SideListing{{}, ChildListing::Outcome::failed});
            } else {
                // This folder level by level, its subfolders again as trees.
                e->tree = false;
                e->started = false;
                e->counted = false;
                --self->m_unread;
                const bool awaited = !e->waiters.empty();
                if (awaited)
                    e->key.clear();
                self->m_pending.push_back(e);
                self->pump();
                co_return;
            }
            self->pump();
            co_return;
        }
        const std::weak_ptr<ListingAhead> weak = self;
        const auto stillWanted = [weak] {
            const auto ahead = weak.lock();
            return ahead && !ahead->stopped();
        };
        // The scope only spans the start: the listing takes its waiter before it suspends.
        QCoro::Task<SideListing> pending = [&] {
            RcWaiterScope scope(self->m_waiter.get());
            return listSide(remote, e->path, stillWanted);
        }();
        SideListing listing = co_await std::move(pending);
        --self->m_running;
        // The folders below are wanted next, in the order the walk takes them.
        if (listing.outcome == ChildListing::Outcome::listed && !self->stopped()) {
            FolderTable folders;
            for (const CompactFileItem &c : uniqueById(listing.entries))
                if (c.IsDir)
                    folders.put(c);
            for (int i = 0; i < folders.names.size(); ++i) {
                QList<int> key = e->key;
                key << i;
                self->want(e->side, childPath(e->path, folders.names[i]), key, self->m_state->treeListings);
            }
        }
        finish(e, std::move(listing));
        self->pump();
    }

    static constexpr int kReadAhead = 64; // listings started and not yet walked
    static constexpr qint64 kSliceMs = 10;

    StatePtr m_state;
    quint64 m_run;
    // Waits for every listing of the walk: gone with a cancel, which gives them up.
    std::unique_ptr<QObject> m_waiter = std::make_unique<QObject>();
    QElapsedTimer m_slice; // since the walk last gave the event loop a turn
    bool m_cancelled = false;
    int m_running = 0;
    int m_unread = 0;
    bool m_primed = false;
    QHash<QString, std::shared_ptr<Entry>> m_entries;
    std::vector<std::shared_ptr<Entry>> m_pending;
};

bool ListingAhead::Awaiter::await_ready() const noexcept { return entry->done; }
void ListingAhead::Awaiter::await_suspend(std::coroutine_handle<> h) { entry->waiters.push_back(h); }

using AheadPtr = std::shared_ptr<ListingAhead>;

struct Level {
    QList<CompactFileItem> left;
    QList<CompactFileItem> right;
    bool failed = false;
};

// Both sides' listings of one folder. A side is absent when its path is; a root that
// does not exist is an empty folder, any other folder that cannot be listed fails.
QCoro::Task<std::optional<Level>> takeLevel(StatePtr state, quint64 run, AheadPtr ahead,
                                            std::optional<QString> leftPath, std::optional<QString> rightPath,
                                            bool root)
{
    if (ended(state, run))
        co_return std::nullopt;
    if (leftPath)
        ahead->want(0, *leftPath, {});
    if (rightPath)
        ahead->want(1, *rightPath, {});
    // Both sides at once.
    if (leftPath)
        ahead->urge(0, *leftPath);
    if (rightPath)
        ahead->urge(1, *rightPath);
    Level level;
    const auto failedOutcome = [root](ChildListing::Outcome o) {
        return o == ChildListing::Outcome::failed || (o == ChildListing::Outcome::missing && !root);
    };
    if (leftPath) {
        SideListing l = co_await ahead->take(0, *leftPath);
        if (ended(state, run))
            co_return std::nullopt;
        level.failed = level.failed || failedOutcome(l.outcome);
        state->listingFailed = state->listingFailed || failedOutcome(l.outcome);
        level.left = uniqueById(l.entries);
    }
    if (rightPath) {
        SideListing r = co_await ahead->take(1, *rightPath);
        if (ended(state, run))
            co_return std::nullopt;
        level.failed = level.failed || failedOutcome(r.outcome);
        state->listingFailed = state->listingFailed || failedOutcome(r.outcome);
        level.right = uniqueById(r.entries);
    }
    co_return level;
}

CompareItemPtr makeRow(const StatePtr &state, std::optional<CompactFileItem> l, std::optional<CompactFileItem> r,
                       bool dir, bool failed)
{
    auto row = std::make_shared<CompareItem>(std::move(l), std::move(r), dir, state->rule);
    if (failed) {
        row->listingFailed = true;
        row->isError = true;
    }
    return row;
}

// One folder level, whose listings are in `level`, and everything below it. False when
// the walk has to end (stopped, or the listener cancelled).
QCoro::Task<bool> walk(StatePtr state, quint64 run, AheadPtr ahead, std::optional<QString> leftPath,
                       std::optional<QString> rightPath, Level level, const CompareBatchSink &sink)
{
    const QList<CompactFileItem> &left = level.left;
    const QList<CompactFileItem> &right = level.right;
    const bool failed = level.failed;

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
            batch << makeRow(state, l, std::nullopt, false, failed);
            continue;
        }
        const CompactFileItem *other = nullptr;
        const CompactFileItem *alike = nullptr;
        for (qsizetype i : same) {
            const CompactFileItem &r = right[i];
            const bool sameAsLeft = sameFile(l, r, state->rule);
            if (!sameAsLeft && !other)
                other = &r;
            if (sameAsLeft && !alike)
                alike = &r;
        }
        if (other)
            batch << makeRow(state, l, *other, false, failed);
        if (alike)
            batch << makeRow(state, l, *alike, false, failed);
    }
    for (const CompactFileItem &r : right) {
        if (r.IsDir)
            rightFolders.put(r);
        else if (!leftFileNames.contains(r.Name))
            batch << makeRow(state, std::nullopt, r, false, failed);
    }
    // A stop from the listener of the folder row above: the folder's rows stay unsent.
    if (ended(state, run))
        co_return false;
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
            l->Name = folderRowName(l->Path, state->srcPath);
            leftChild = childPath(*leftPath, name);
        }
        if (rightFolders.entries.contains(name)) {
            r = rightFolders.entries.value(name);
            r->Name = folderRowName(r->Path, state->dstPath);
            rightChild = childPath(*rightPath, name);
        }
        // The folder row waits for the folder's own listings, so it can show whether they
        // failed; they were usually listed ahead.
        std::optional<Level> child = co_await takeLevel(state, run, ahead, leftChild, rightChild, false);
        if (!child)
            co_return false;
        child->failed = child->failed || failed;
        if (!sink(CompareBatch{makeRow(state, std::move(l), std::move(r), true, child->failed)}))
            co_return false;
        const bool walked = co_await walk(state, run, ahead, leftChild, rightChild, std::move(*child), sink);
        if (!walked)
            co_return false;
    }
    co_return true;
}

// What rclone says of the remote of one compare root, bounded by `waiter`.
QCoro::Task<RemoteFacts> rootFacts(QObject *waiter, QString remote, QString path)
{
    // The scope only spans the start: the request takes its waiter before it suspends.
    QCoro::Task<RemoteFacts> pending = [&] {
        RcWaiterScope scope(waiter);
        return remoteFacts(makeFsString(remote, path).first);
    }();
    RemoteFacts facts = co_await std::move(pending);
    if (!facts.ok)
        appLogWarning(QStringLiteral("Compare: what %1:%2 keeps cannot be read (%3); files are compared by size alone")
                          .arg(remote, path, facts.error));
    co_return facts;
}

QCoro::Task<void> walkTree(StatePtr state, std::optional<QString> leftPath, std::optional<QString> rightPath,
                           CompareBatchSink sink)
{
    const quint64 run = state->run;
    state->listingFailed = false;
    state->rule = SameRule{};
    state->sizeAlone = false;
    auto ahead = std::make_shared<ListingAhead>(state, run);
    const std::weak_ptr<ListingAhead> weak = ahead;
    state->abandon = [weak] {
        if (const auto a = weak.lock())
            a->cancel();
    };
    if (leftPath)
        leftPath = normalisedComparePath(*leftPath);
    if (rightPath)
        rightPath = normalisedComparePath(*rightPath);
    // The precisions are asked while the roots are listed; files pair up only when both
    // sides are there.
    std::optional<QCoro::Task<RemoteFacts>> leftFacts;
    std::optional<QCoro::Task<RemoteFacts>> rightFacts;
    if (leftPath && rightPath) {
        leftFacts.emplace(rootFacts(ahead->waiter(), state->srcRemote, *leftPath));
        rightFacts.emplace(rootFacts(ahead->waiter(), state->dstRemote, *rightPath));
    }
    std::optional<Level> level = co_await takeLevel(state, run, ahead, leftPath, rightPath, true);
    if (leftFacts) {
        const RemoteFacts left = co_await std::move(*leftFacts);
        const RemoteFacts right = co_await std::move(*rightFacts);
        if (!ended(state, run)) {
            // A side that cannot say compares as one without times.
            if (left.ok && right.ok)
                state->rule = SameRule::of(left, right);
            state->sizeAlone = !state->rule.precisionNs;
        }
    }
    if (level) {
        // Roots without files: the first rows are the first folder's, which then waits for
        // that folder's level alone rather than for its whole tree.
        const auto isFile = [](const CompactFileItem &e) { return !e.IsDir; };
        if (std::none_of(level->left.begin(), level->left.end(), isFile)
            && std::none_of(level->right.begin(), level->right.end(), isFile)) {
            const auto firstDir = [](const QList<CompactFileItem> &entries) {
                const auto it = std::find_if(entries.begin(), entries.end(), [](const CompactFileItem &e) { return e.IsDir; });
                return it == entries.end() ? std::optional<QString>() : std::optional<QString>(it->Name);
            };
            if (const std::optional<QString> name = firstDir(level->left) ? firstDir(level->left) : firstDir(level->right)) {
                if (leftPath)
                    ahead->withoutTree(0, childPath(*leftPath, *name));
                if (rightPath)
                    ahead->withoutTree(1, childPath(*rightPath, *name));
            }
        }
    }
    if (level) {
        const CompareBatchSink first = [ahead, &sink](const CompareBatch &batch) {
            const bool goOn = sink(batch);
            if (goOn)
                ahead->prime();
            return goOn;
        };
        co_await walk(state, run, ahead, leftPath, rightPath, std::move(*level), first);
    }
    ahead->cancel();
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

bool FolderComparator::listingFailed() const { return m_state->listingFailed; }

bool FolderComparator::comparedBySizeAlone() const { return m_state->sizeAlone; }

void FolderComparator::setFolderPath(const QString &srcPath, const QString &dstPath)
{
    m_state->srcPath = srcPath;
    m_state->dstPath = dstPath;
}

void FolderComparator::setListingsInFlight(int count)
{
    m_state->inFlight = std::max(1, count);
}

void FolderComparator::reset()
{
    m_state->stopped = false;
}

void FolderComparator::stop()
{
    m_state->stopped = true;
    ++m_state->run;
    if (const std::function<void()> abandon = std::exchange(m_state->abandon, {}))
        abandon();
}

void FolderComparator::setTreeListings(bool on)
{
    m_state->treeListings = on;
}

QCoro::Task<QList<CompactFileItem>> FolderComparator::fetchFileList(const QString &remote, const QString &path)
{
    if (m_state->stopped)
        co_return QList<CompactFileItem>();
    SideListing listing = co_await listSide(remote, normalisedComparePath(path));
    co_return listing.entries;
}

QCoro::Task<void> FolderComparator::compareFolders(std::optional<QString> leftPath,
                                                   std::optional<QString> rightPath, CompareBatchSink sink)
{
    return walkTree(m_state, std::move(leftPath), std::move(rightPath), std::move(sink));
}

} // namespace vantrel
