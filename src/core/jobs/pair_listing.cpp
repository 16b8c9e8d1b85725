#include "core/jobs/pair_listing.h"

#include "core/common/app_log.h"
#include "core/engine/sync_start.h"

#include <QCoroFuture>
#include <QDate>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtConcurrent>

#include <cstdlib>

namespace vantrel {

namespace {

int digits(QStringView s, qsizetype at, int n, bool *ok)
{
    int v = 0;
    for (int i = 0; i < n; ++i) {
        if (at + i >= s.size() || !s[at + i].isDigit()) {
            *ok = false;
            return 0;
        }
        v = v * 10 + s[at + i].digitValue();
    }
    return v;
}

} // namespace

std::optional<qint64> parseRcloneTimeNs(QStringView t)
{
    // 2024-05-06T10:00:00[.fraction](Z|+02:00|+0200)
    bool ok = true;
    const int year = digits(t, 0, 4, &ok);
    const int month = digits(t, 5, 2, &ok);
    const int day = digits(t, 8, 2, &ok);
    const int hour = digits(t, 11, 2, &ok);
    const int minute = digits(t, 14, 2, &ok);
    const int second = digits(t, 17, 2, &ok);
    if (!ok || t.size() < 20 || t[4] != u'-' || t[7] != u'-' || (t[10] != u'T' && t[10] != u' ') || t[13] != u':'
        || t[16] != u':')
        return std::nullopt;
    qsizetype at = 19;
    qint64 nanos = 0;
    if (at < t.size() && t[at] == u'.') {
        ++at;
        int n = 0;
        while (at < t.size() && t[at].isDigit()) {
            if (n < 9) {
                nanos = nanos * 10 + t[at].digitValue();
                ++n;
            }
            ++at;
        }
        for (; n < 9; ++n)
            nanos *= 10;
    }
    qint64 offsetSeconds = 0;
    if (at < t.size() && (t[at] == u'Z' || t[at] == u'z')) {
        ++at;
    } else if (at < t.size() && (t[at] == u'+' || t[at] == u'-')) {
        const int sign = t[at] == u'-' ? -1 : 1;
        ++at;
        const int oh = digits(t, at, 2, &ok);
        at += 2;
        if (at < t.size() && t[at] == u':')
            ++at;
        const int om = digits(t, at, 2, &ok);
        at += 2;
        if (!ok)
            return std::nullopt;
        offsetSeconds = sign * (oh * 3600 + om * 60);
    } else {
        return std::nullopt;
    }
    if (at != t.size())
        return std::nullopt;
    const QDate date(year, month, day);
    if (!date.isValid() || hour > 23 || minute > 59 || second > 60)
        return std::nullopt;
    const qint64 days = QDate(1970, 1, 1).daysTo(date);
    const qint64 secs = days * 86400 + hour * 3600 + minute * 60 + second - offsetSeconds;
    return secs * 1'000'000'000 + nanos;
}

QCoro::Task<RemoteFacts> remoteFacts(QString fs)
{
    const RcRequest req{
        .path = QStringLiteral("operations/fsinfo"),
        .params = {{QStringLiteral("fs"), fs}},
        .name = QStringLiteral("remoteFacts"),
        .statusError = QStringLiteral("Failed to read what the remote keeps."),
    };
    const RcReply r = co_await API::request(req);
    RemoteFacts out;
    if (!r.ok()) {
        out.error = rcFailureText(r);
        co_return out;
    }
    out.ok = true;
    const QJsonValue precision = r.json.value(QStringLiteral("Precision"));
    // rclone says "no times" with a precision of ModTimeNotSupported (100 years and more).
    constexpr double kNotSupported = 3.15e18;
    if (precision.isDouble() && precision.toDouble() >= 0 && precision.toDouble() < kNotSupported)
        out.precisionNs = qint64(precision.toDouble());
    for (const QJsonValue &h : r.json.value(QStringLiteral("Hashes")).toArray())
        out.hashes << h.toString();
    co_return out;
}

SideListing readSideListing(const QByteArray &answer)
{
    SideListing out;
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(answer, &err);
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
        failed.missing = r.status == 404 || failed.error.contains(QStringLiteral("directory not found"));
        co_return failed;
    }
    // A large folder's answer takes a while to read: not on the GUI thread. The future is a
    // named local: g++ 12 destroys a temporary in the awaited operand twice, and with it the
    // lambda's copy of the answer.
    const QByteArray body = r.body;
    QFuture<SideListing> reading = QtConcurrent::run([body] { return readSideListing(body); });
    SideListing read = co_await reading;
    co_return read;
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
    const QString hash = r.json.value(QStringLiteral("item")).toObject().value(QStringLiteral("Hashes")).toObject().value(hashType).toString();
    if (hash.isEmpty())
        co_return std::nullopt;
    co_return hash;
}

SameRule SameRule::of(const RemoteFacts &one, const RemoteFacts &two)
{
    SameRule rule;
    if (one.precisionNs && two.precisionNs)
        rule.precisionNs = std::max(*one.precisionNs, *two.precisionNs);
    for (const QString &h : one.hashes)
        if (two.hashes.contains(h)) {
            rule.commonHash = h;
            break;
        }
    return rule;
}

bool SameRule::sizeAndTimeAgree(const FileState &a, const FileState &b) const
{
    if (a.size != b.size)
        return false;
    if (!precisionNs)
        return true;
    return std::llabs(a.modTimeNs - b.modTimeNs) <= std::max<qint64>(*precisionNs, 1);
}

bool SameRule::same(const FileState &a, const FileState &b) const
{
    if (!sizeAndTimeAgree(a, b))
        return false;
    if (!a.hash.isEmpty() && !b.hash.isEmpty())
        return a.hash == b.hash;
    return true;
}

} // namespace vantrel
