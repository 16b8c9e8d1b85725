/*
 * Lists the files of each side of a two-way pair and adds hashes to chosen ones. listSide asks
 * rclone for one side and has readSideListing parse the raw answer on a worker thread; readHashes
 * then works on two such listings, asking fileHash for each name on both sides. A listing that
 * fails carries an error text, while a hash that cannot be read leaves its entry as it was.
 */
#include "core/jobs/pair_listing.h"

#include "core/common/app_log.h"
#include "core/engine/sync_start.h"

#include <QCoroFuture>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtConcurrent>

#include <vector>

namespace vantrel {

SideListing readSideListing(const QByteArray &answer)
{
    SideListing out;
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(answer, &err);
    // Without this check an unreadable answer would look the same as a side that holds no files.
    if (err.error != QJsonParseError::NoError || !doc.isObject() || !doc.object().value(QStringLiteral("list")).isArray()) {
        out.error = QStringLiteral("rclone's listing could not be read");
        return out;
    }
    const QJsonArray list = doc.object().value(QStringLiteral("list")).toArray();
    out.files.reserve(list.size());
    for (const QJsonValue &v : list) {
        const QJsonObject o = v.toObject();
        if (o.value(QStringLiteral("IsDir")).toBool())
            continue;
        FileState f;
        // A missing size becomes -1, which keeps it apart from an empty file's 0; an unreadable
        // time becomes 0.
        f.size = qint64(o.value(QStringLiteral("Size")).toDouble(-1));
        f.modTimeNs = parseRcloneTimeNs(o.value(QStringLiteral("ModTime")).toString()).value_or(0);
        out.files.insert(o.value(QStringLiteral("Path")).toString(), f);
    }
    out.ok = true;
    return out;
}

QCoro::Task<SideListing> listSide(QString fs, SyncJobOptions filters)
{
    OrderedJson opt{{QStringLiteral("recurse"), true},
                    {QStringLiteral("filesOnly"), true},
                    {QStringLiteral("noMimeType"), true}};
    OrderedJson params{{QStringLiteral("fs"), fs}, {QStringLiteral("remote"), QString()}};
    params.add(QStringLiteral("opt"), std::move(opt));
    // The filters are applied by rclone, so an excluded file is absent from the listing just like
    // one that does not exist.
    params.add(QStringLiteral("_filter"), syncFilterBlock(filters));
    const RcRequest req{
        .path = QStringLiteral("operations/list"),
        .params = std::move(params),
        .name = QStringLiteral("listSide"),
        .statusError = QStringLiteral("Failed to list a side of the two-way pair."),
        .channel = RcChannel::longHeld,
        .decodeJson = false,
    };
    const RcReply r = co_await API::request(req);
    if (!r.ok()) {
        SideListing failed;
        failed.error = rcFailureText(r);
        // Sets a folder that is not there apart from other failures, by the status or by rclone's
        // wording.
        failed.missing = r.status == 404 || failed.error.contains(QStringLiteral("directory not found"));
        co_return failed;
    }
    // A large folder's answer takes a while to read: not on the GUI thread.
    SideListing parsed = co_await QtConcurrent::run(readSideListing, r.body);
    co_return parsed;
}

QCoro::Task<std::optional<QString>> fileHash(QString fs, QString remote, QString hashType)
{
    OrderedJson opt{{QStringLiteral("showHash"), true}};
    opt.add(QStringLiteral("hashTypes"), QJsonArray{hashType});
    OrderedJson params{{QStringLiteral("fs"), fs}, {QStringLiteral("remote"), remote}};
    params.add(QStringLiteral("opt"), std::move(opt));
    const RcRequest req{
        .path = QStringLiteral("operations/stat"),
        .params = std::move(params),
        .name = QStringLiteral("fileHash"),
        .statusError = QStringLiteral("Failed to read a file's hash."),
        .channel = RcChannel::longHeld,
    };
    const RcReply r = co_await API::request(req);
    if (!r.ok())
        co_return std::nullopt;
    // An absent item or hash type falls through the chain as an empty string, which is returned as
    // no hash.
    const QString hash = r.json.value(QStringLiteral("item")).toObject().value(QStringLiteral("Hashes")).toObject().value(hashType).toString();
    if (hash.isEmpty())
        co_return std::nullopt;
    co_return hash;
}

// Both listings are held by reference across the waits, so they must outlive the task. The names
// should already be in both: the subscript below adds an entry for one that is not.
QCoro::Task<void> readHashes(QString path1Fs, QString path2Fs, QStringList names, QString hashType,
                             SideListing &one, SideListing &two)
{
    constexpr qsizetype kAtOnce = 8;
    for (qsizetype from = 0; from < names.size(); from += kAtOnce) {
        const qsizetype to = std::min(names.size(), from + kAtOnce);
        std::vector<QCoro::Task<std::optional<QString>>> reads;
        for (qsizetype i = from; i < to; ++i) {
            // A QCoro task starts when called, so up to 16 requests are under way before the first
            // is awaited. Twenty names go in batches of 8, 8 and 4.
            reads.push_back(fileHash(path1Fs, names[i], hashType));
            reads.push_back(fileHash(path2Fs, names[i], hashType));
        }
        for (size_t k = 0; k < reads.size(); ++k) {
            const std::optional<QString> hash = co_await reads[k];
            // Even positions belong to the first side, odd ones to the second: with from at 8, k =
            // 5 is names[10] on the second side.
            if (hash)
                (k % 2 == 0 ? one : two).files[names[from + qsizetype(k / 2)]].hash = *hash;
        }
    }
}

} // namespace vantrel
