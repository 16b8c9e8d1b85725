#include "core/explorer/folder_listing.h"
#include "core/engine/fetch_remote_list.h"

#include "core/common/app_log.h"
#include "core/common/precise_sleep.h"
#include "core/common/slice_threads.h"
#include "core/common/ordered_json.h"
#include "core/engine/api.h"
#include "core/engine/json_read.h"
#include "core/engine/rclone_paths.h"

#include <QCoroFuture>
#include <QCoroTimer>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <QtConcurrent>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <optional>
#include <limits>

#ifdef VANTREL_HAVE_SIMDJSON
#include <simdjson.h>
#endif

namespace vantrel {

namespace {

constexpr int kAttempts = 3;

std::atomic<int> g_childListingsUnderWay{0};
struct ChildListingUnderWay {
    ChildListingUnderWay() { ++g_childListingsUnderWay; }
    ~ChildListingUnderWay() { --g_childListingsUnderWay; }
    ChildListingUnderWay(const ChildListingUnderWay &) = delete;
    ChildListingUnderWay &operator=(const ChildListingUnderWay &) = delete;
};

// Answers above this size are read on a worker thread so the event loop keeps running.
constexpr qsizetype kWorkerThreshold = 64 * 1024;

void adopt(FileItem &item, const FileItemPtr &folder)
{
    item.Remote = folder->Remote;
    item.Parent = folder;
    if (!item.ID)
        item.ID = item.Path;
}

ParsedListing parseWithQtJson(const QByteArray &answer, const FileItemPtr &folder)
{
    ParsedListing out;
    QJsonParseError perr;
    const QJsonDocument doc = QJsonDocument::fromJson(answer, &perr);
    if (perr.error != QJsonParseError::NoError || !doc.isObject()) {
        out.error = QStringLiteral("Invalid listing answer: ") + perr.errorString();
        return out;
    }
    const QJsonValue list = doc.object().value(QStringLiteral("list"));
    if (!list.isArray()) {
        out.error = QStringLiteral("The listing answer has no list");
        return out;
    }
    const QJsonArray entries = list.toArray();
    out.items.reserve(entries.size());
    for (const QJsonValue &v : entries) {
        QString error;
        FileItemPtr item = v.isObject() ? FileItem::fromJson(v.toObject(), &error) : nullptr;
        if (!item) {
            out.items.clear();
            out.error = error.isEmpty() ? QStringLiteral("A listing entry is not an object") : error;
            return out;
        }
        adopt(*item, folder);
        out.items << item;
    }
    return out;
}

#ifdef VANTREL_HAVE_SIMDJSON
// The same reading rules as FileItem::fromJson, straight from simdjson's document:
// a 100,000-entry answer is about 20 MB, which QJsonDocument takes a third of a second
// to read.
class FastReader {
public:
    explicit FastReader(const FileItemPtr &folder) : m_folder(folder) {}

    ParsedListing read(const QByteArray &answer)
    {
        ParsedListing out;
        // One parser kept warm for the process: a fresh one touches tens of megabytes of
        // new memory for a large answer, which costs more than the parse itself. It holds
        // no state of a connection or window, so it stays a process resource rather than
        // a Services member. A listing read while another one holds it takes a parser of
        // its own.
        static std::mutex sharedLock;
        static simdjson::dom::parser shared;
        std::unique_lock<std::mutex> lock(sharedLock, std::try_to_lock);
        std::optional<simdjson::dom::parser> own;
        simdjson::dom::parser &parser = lock.owns_lock() ? shared : own.emplace();
        simdjson::dom::element doc;
        // The rc client leaves spare capacity after an answer's end: then the parser reads
        // it in place instead of copying it into a padded buffer of its own.
        const bool padded = answer.capacity() - answer.size() >= qsizetype(simdjson::SIMDJSON_PADDING);
        if (parser.parse(answer.constData(), size_t(answer.size()), !padded).get(doc) != simdjson::SUCCESS
            || !doc.is_object()) {
            out.error = QStringLiteral("Invalid listing answer");
            return out;
        }
        simdjson::dom::array list;
        if (doc[std::string_view("list")].get_array().get(list) != simdjson::SUCCESS) {
            out.error = QStringLiteral("The listing answer has no list");
            return out;
        }
        // Making the entries (texts, dates, shared pointers) costs far more than the
        // parse: a large listing is made in slices on several threads, in order. One core
        // is left to the event loop and the daemon: with every core making entries, a
        // two-core machine held the event loop for a quarter of a second.
        std::vector<simdjson::dom::element> entries;
        entries.reserve(list.size());
        for (simdjson::dom::element e : list)
            entries.push_back(e);
        const size_t count = entries.size();
        const size_t slices = count < kParallelFrom ? 1 : size_t(std::clamp(QThread::idealThreadCount() - 1, 1, 8));
        struct Slice {
            size_t begin = 0;
            size_t end = 0;
            FileItemList items;
            QString error;
        };
        std::vector<Slice> parts(slices);
        for (size_t i = 0; i < slices; ++i) {
            parts[i].begin = count * i / slices;
            parts[i].end = count * (i + 1) / slices;
        }
        const FileItemPtr &folder = m_folder;
        auto make = [&entries, &folder](Slice &slice) {
            FastReader reader(folder);
            slice.error = reader.readRange(entries, slice.begin, slice.end, slice.items);
        };
        if (slices == 1)
            make(parts[0]);
        else
            QtConcurrent::blockingMap(&sliceThreads(), parts, make);
        for (Slice &slice : parts) {
            if (!slice.error.isEmpty()) {
                out.items.clear();
                out.error = slice.error; // the first entry that cannot be read, as in order
                return out;
            }
        }
        out.items.reserve(qsizetype(count));
        for (Slice &slice : parts)
            out.items.append(std::move(slice.items));
        return out;
    }

    static constexpr size_t kParallelFrom = 8192;

    // Makes entries [begin, end); an error text for the first that cannot be read.
    QString readRange(const std::vector<simdjson::dom::element> &entries, size_t begin, size_t end, FileItemList &items)
    {
        items.reserve(qsizetype(end - begin));
        for (size_t i = begin; i < end; ++i) {
            simdjson::dom::object o;
            if (entries[i].get_object().get(o) != simdjson::SUCCESS)
                return QStringLiteral("A listing entry is not an object");
            FileItemPtr item = entry(o);
            if (!item)
                return m_error;
            adopt(*item, m_folder);
            items << std::move(item);
        }
        return {};
    }

private:
    static QString text(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

    // MIME types repeat across a listing: share one string per distinct value.
    QString mimeType(std::string_view s)
    {
        const QByteArray key = QByteArray::fromRawData(s.data(), qsizetype(s.size()));
        auto it = m_mimeTypes.constFind(key);
        if (it != m_mimeTypes.constEnd())
            return it.value();
        const QString value = text(s);
        m_mimeTypes.insert(QByteArray(s.data(), qsizetype(s.size())), value);
        return value;
    }

    bool fail(const char *key, const char *what)
    {
        if (m_error.isEmpty())
            m_error = QStringLiteral("FileItem: ") + QLatin1String(key) + QLatin1Char(' ') + QLatin1String(what);
        return false;
    }

    FileItemPtr entry(const simdjson::dom::object &o)
    {
        auto item = std::make_shared<FileItem>();
        bool seen[5] = {};
        bool ok = true;
        // Path, Name and ModTime are made together once the entry is read: see texts().
        std::string_view path;
        std::string_view name;
        std::string_view modTime;
        for (auto field : o) {
            const std::string_view key = field.key;
            const simdjson::dom::element v = field.value;
            const bool null = v.is_null();
            if (key == "Path") {
                ok = ok && requiredString(v, "Path", path, seen[0]);
            } else if (key == "Name") {
                ok = ok && requiredString(v, "Name", name, seen[1]);
            } else if (key == "Size") {
                if (null)
                    continue;
                if (!v.is_number()) {
                    ok = fail("Size", "has the wrong type");
                    continue;
                }
                item->Size = integerOf(v);
                seen[2] = true;
            } else if (key == "MimeType") {
                if (null)
                    continue;
                std::string_view s;
                if (v.get_string().get(s) != simdjson::SUCCESS) {
                    ok = fail("MimeType", "has the wrong type");
                    continue;
                }
                item->MimeType = mimeType(s);
                seen[3] = true;
            } else if (key == "ModTime") {
                ok = ok && requiredString(v, "ModTime", modTime, seen[4]);
            } else if (key == "IsDir") {
                if (null)
                    continue;
                bool b = false;
                if (v.get_bool().get(b) != simdjson::SUCCESS) {
                    ok = fail("IsDir", "has the wrong type");
                    continue;
                }
                item->IsDir = b;
                m_seenIsDir = true;
            } else if (key == "ID") {
                ok = ok && optionalString(v, "ID", item->ID);
            } else if (key == "Remote") {
                ok = ok && optionalString(v, "Remote", item->Remote);
            } else if (key == "DisplayName") {
                ok = ok && optionalString(v, "DisplayName", item->DisplayName);
            } else if (key == "Dirty") {
                if (null)
                    continue;
                bool b = false;
                if (v.get_bool().get(b) != simdjson::SUCCESS)
                    ok = fail("Dirty", "has the wrong type");
                else
                    item->Dirty = b;
            } else if (key == "Parent") {
                // Not part of rclone's answer; read it by the general reader when present.
                if (null)
                    continue;
                QString error;
                const QJsonDocument nested = QJsonDocument::fromJson(QByteArray::fromStdString(simdjson::minify(v)));
                item->Parent = nested.isObject() ? FileItem::fromJson(nested.object(), &error) : nullptr;
                if (!item->Parent)
                    ok = fail("Parent", "cannot be read");
            }
        }
        const char *names[5] = {"Path", "Name", "Size", "MimeType", "ModTime"};
        for (int i = 0; i < 5; ++i)
            if (!seen[i])
                ok = fail(names[i], "is missing");
        if (!m_seenIsDir)
            ok = fail("IsDir", "is missing");
        m_seenIsDir = false;
        if (!ok)
            return nullptr;
        texts(*item, path, name, modTime);
        return item;
    }

    static bool isAscii(std::string_view s)
    {
        for (const char c : s)
            if (static_cast<unsigned char>(c) >= 0x80)
                return false;
        return true;
    }

    // A view of `length` units of `whole` from `offset`, sharing its buffer. Qt's strings
    // may begin anywhere in their buffer (that is how they prepend in place): the view
    // counts as one more holder, so a change to any of them copies first, and a view that
    // outlives the others may grow into the space they held.
    static QString viewOf(const QString &whole, qsizetype offset, qsizetype length)
    {
        QString::DataPointer d = whole.data_ptr();
        d.setBegin(d.data() + offset);
        d.size = length;
        return QString(std::move(d));
    }

    // Path, Name and ModTime of an entry in one buffer rather than three: a large listing
    // spends most of its time in the allocator and on fresh pages. The buffer holds
    // "Path\0ModTime" when Name ends Path (as in every rclone answer), else
    // "Path\0Name\0ModTime"; each text ends with a terminator as Qt keeps it. Texts that are
    // not plain ASCII, or empty, are made one by one as before.
    void texts(FileItem &item, std::string_view path, std::string_view name, std::string_view modTime)
    {
        if (path.empty() || name.empty() || modTime.empty() || !isAscii(path) || !isAscii(name) || !isAscii(modTime)) {
            item.Path = text(path);
            item.Name = text(name);
            item.ModTime = text(modTime);
            return;
        }
        const bool nameEndsPath = name.size() <= path.size() && path.substr(path.size() - name.size()) == name;
        const qsizetype pathAt = 0;
        const qsizetype nameAt = nameEndsPath ? qsizetype(path.size() - name.size()) : qsizetype(path.size()) + 1;
        const qsizetype timeAt = nameAt + qsizetype(name.size()) + 1;
        QString whole(timeAt + qsizetype(modTime.size()), Qt::Uninitialized);
        char16_t *out = reinterpret_cast<char16_t *>(whole.data());
        const auto widen = [out](qsizetype at, std::string_view s) {
            for (size_t i = 0; i < s.size(); ++i)
                out[at + qsizetype(i)] = char16_t(static_cast<unsigned char>(s[i]));
            out[at + qsizetype(s.size())] = u'\0';
        };
        widen(pathAt, path);
        if (!nameEndsPath)
            widen(nameAt, name);
        widen(timeAt, modTime);
        item.Path = viewOf(whole, pathAt, qsizetype(path.size()));
        item.Name = viewOf(whole, nameAt, qsizetype(name.size()));
        item.ModTime = viewOf(whole, timeAt, qsizetype(modTime.size()));
    }

    bool requiredString(const simdjson::dom::element &v, const char *key, std::string_view &out, bool &seen)
    {
        if (v.is_null())
            return true;
        std::string_view s;
        if (v.get_string().get(s) != simdjson::SUCCESS)
            return fail(key, "has the wrong type");
        out = s;
        seen = true;
        return true;
    }

    bool optionalString(const simdjson::dom::element &v, const char *key, std::optional<QString> &out)
    {
        if (v.is_null())
            return true;
        std::string_view s;
        if (v.get_string().get(s) != simdjson::SUCCESS)
            return fail(key, "has the wrong type");
        out = text(s);
        return true;
    }

    static qint64 integerOf(const simdjson::dom::element &v)
    {
        int64_t i = 0;
        if (v.get_int64().get(i) == simdjson::SUCCESS)
            return i;
        uint64_t u = 0;
        if (v.get_uint64().get(u) == simdjson::SUCCESS)
            return std::numeric_limits<qint64>::max();
        double d = 0;
        if (v.get_double().get(d) != simdjson::SUCCESS)
            return 0;
        return jsonread::truncatedInteger(d);
    }

    const FileItemPtr &m_folder;
    QHash<QByteArray, QString> m_mimeTypes;
    QString m_error;
    bool m_seenIsDir = false;
};
#endif

} // namespace

ParsedListing parseListing(const QByteArray &answer, const FileItemPtr &folder, ListingReader reader)
{
#ifdef VANTREL_HAVE_SIMDJSON
    if (reader == ListingReader::fastest)
        return FastReader(folder).read(answer);
#endif
    return parseWithQtJson(answer, folder);
}

QString listingFs(const QString &remote, bool dropboxBusiness)
{
    if (isLocalRootName(remote))
        return remote;
    QString fs = remote.endsWith(QLatin1Char(':')) ? remote : remote + QLatin1Char(':');
    if (dropboxBusiness)
        fs += QLatin1Char('/');
    return fs;
}

bool isDropboxBusiness(const QString &remote)
{
    auto *list = ServiceSlot<FetchRemoteList>::tryGet();
    if (!list)
        return false;
    const QString name = remote.endsWith(QLatin1Char(':')) ? remote.chopped(1) : remote;
    const RemoteItem item = list->getRemoteItem(name);
    if (item.type != QLatin1String("dropbox"))
        return false;
    const auto option = item.getOption(QStringLiteral("dropbox_business"));
    return option && option->toString() == QLatin1String("true");
}

QCoro::Task<FileItemList> fetchChildFileItems(FileItemPtr folder, bool dirsOnly)
{
    ChildListing listing = co_await listChildFileItems(std::move(folder), dirsOnly);
    co_return std::move(listing.items);
}

QCoro::Task<ParsedListing> fetchChildFileItemsOrError(FileItemPtr folder, bool dirsOnly)
{
    ChildListing listing = co_await listChildFileItems(std::move(folder), dirsOnly);
    if (listing.outcome != ChildListing::Outcome::listed) {
        QString reason = listing.reason.isEmpty() ? listing.error : listing.reason;
        co_return ParsedListing{.items = {}, .error = reason.isEmpty() ? QStringLiteral("Request abandoned") : reason};
    }
    co_return ParsedListing{.items = std::move(listing.items), .error = {}};
}

int childListingsUnderWay() { return g_childListingsUnderWay; }

QCoro::Task<ChildListing> listChildFileItems(FileItemPtr folder, bool dirsOnly, std::function<bool()> stillWanted)
{
    const ChildListingUnderWay counted;
    ChildListing out;
    if (!folder || !folder->Remote) {
        out.error = QStringLiteral("No remote to list");
        co_return out;
    }
    // Whoever asked (the view of the folder) bounds every attempt: once it is gone the
    // attempt under way is given up and none follows.
    const QPointer<QObject> waiter = RcWaiterScope::current();
    const bool waited = waiter;

    OrderedJson body;
    body.add(QStringLiteral("fs"), listingFs(*folder->Remote, isDropboxBusiness(*folder->Remote)));
    body.add(QStringLiteral("remote"), folder->Path);
    if (dirsOnly) {
        OrderedJson opt;
        opt.add(QStringLiteral("showOrigIDs"), true);
        opt.add(QStringLiteral("dirsOnly"), true);
        body.add(QStringLiteral("opt"), opt);
    }

    std::chrono::milliseconds delay{1000};
    const std::chrono::milliseconds maxDelay{5000};
    for (int attempt = 1; attempt <= kAttempts && !(waited && !waiter); ++attempt) {
        if (attempt > 1 && stillWanted && !stillWanted())
            break;
        // Our own log lines below; the request helper writes none for this call. A large
        // folder takes seconds to answer: the long-held channel keeps the one-second
        // monitoring polls from queueing behind it.
        const RcRequest request{
            .path = QStringLiteral("operations/list"),
            .params = body,
            .channel = RcChannel::longHeld,
            .decodeJson = false,
            .waiter = waiter,
        };
        RcReply reply = co_await API::request(request);
        QString error;
        out.outcome = ChildListing::Outcome::failed;
        if (reply.outcome == RcReply::Outcome::status) {
            if (reply.status == 404)
                out.outcome = ChildListing::Outcome::missing;
            appLogDebug(QStringLiteral("responseString: ") + reply.text());
            error = QStringLiteral("Failed to load file items: ") + QString::number(reply.status) + QStringLiteral(", ")
                + folder->Path;
            const QJsonValue said = QJsonDocument::fromJson(reply.body).object().value(QStringLiteral("error"));
            out.reason = said.isString() && !said.toString().isEmpty()
                ? said.toString()
                : QStringLiteral("rclone answered with status ") + QString::number(reply.status);
        } else if (reply.outcome == RcReply::Outcome::exception) {
            error = reply.error;
            out.reason = error;
            // No daemon to ask: another attempt would find none either.
            if (error == API::kNoConnection) {
                out.error = error;
                co_return out;
            }
        } else {
            ParsedListing parsed;
            if (reply.body.size() > kWorkerThreshold)
                // The answer goes with the task, so it is also freed off the event loop.
                parsed = co_await QtConcurrent::run(parseListing, std::move(reply.body), folder,
                                                    ListingReader::fastest);
            else
                parsed = parseListing(reply.body, folder);
            if (parsed.error.isEmpty()) {
                out.items = std::move(parsed.items);
                out.outcome = ChildListing::Outcome::listed;
                out.error.clear();
                out.reason.clear();
                co_return out;
            }
            error = parsed.error;
            out.reason = error;
        }
        appLogDebug(QStringLiteral("fetchChildFileItems - An error occurred: ") + error);
        out.error = error;
        if (attempt < kAttempts && !(waited && !waiter)) {
            co_await preciseSleep(delay);
            delay = std::min(delay * 2, maxDelay);
        }
    }
    co_return out;
}

QCoro::Task<ChildListing> listFolderTree(FileItemPtr folder)
{
    ChildListing out;
    if (!folder || !folder->Remote) {
        out.error = QStringLiteral("No remote to list");
        co_return out;
    }
    OrderedJson opt;
    opt.add(QStringLiteral("recurse"), true);
    OrderedJson body;
    body.add(QStringLiteral("fs"), listingFs(*folder->Remote, isDropboxBusiness(*folder->Remote)));
    body.add(QStringLiteral("remote"), folder->Path);
    body.add(QStringLiteral("opt"), opt);
    const RcRequest request{
        .path = QStringLiteral("operations/list"),
        .params = body,
        .channel = RcChannel::longHeld,
        .decodeJson = false,
        .waiter = RcWaiterScope::current(),
    };
    RcReply reply = co_await API::request(request);
    if (reply.outcome == RcReply::Outcome::success) {
        // A tree is rarely small: read it off the event loop whatever its size.
        ParsedListing parsed =
            co_await QtConcurrent::run(parseListing, std::move(reply.body), folder, ListingReader::fastest);
        if (parsed.error.isEmpty()) {
            out.items = std::move(parsed.items);
            out.outcome = ChildListing::Outcome::listed;
            co_return out;
        }
        out.error = parsed.error;
    } else if (reply.outcome == RcReply::Outcome::status) {
        if (reply.status == 404)
            out.outcome = ChildListing::Outcome::missing;
        out.error = QStringLiteral("Failed to load the folder tree: ") + QString::number(reply.status)
            + QStringLiteral(", ") + folder->Path;
    } else {
        out.error = reply.error;
    }
    appLogDebug(QStringLiteral("listFolderTree - ") + out.error);
    co_return out;
}

} // namespace vantrel
