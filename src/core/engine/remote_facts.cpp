/*
 * Reads what a remote can tell about its files and decides from it whether two copies count as the
 * same. remoteFacts() asks rclone for time precision and hash types, SameRule::of() reduces the
 * answers of two remotes to one rule, and that rule compares file states whose times are
 * nanoseconds, the unit parseRcloneTimeNs() produces.
 */
#include "core/engine/remote_facts.h"

#include "core/engine/api.h"
#include "core/engine/sync_start.h"

#include <QDate>
#include <QJsonArray>

#include <algorithm>
#include <cstdlib>

namespace vantrel {

namespace {

// Clears *ok on a missing or non-digit character and never sets it, so one flag can gather the
// outcome of several calls.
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
    // The test of ok and the length come first: they guarantee that the separator positions exist
    // before they are indexed.
    if (!ok || t.size() < 20 || t[4] != u'-' || t[7] != u'-' || (t[10] != u'T' && t[10] != u' ') || t[13] != u':'
        || t[16] != u':')
        return std::nullopt;
    qsizetype at = 19;
    qint64 nanos = 0;
    if (at < t.size() && t[at] == u'.') {
        ++at;
        int n = 0;
        while (at < t.size() && t[at].isDigit()) {
            // Digits after the ninth are skipped, not rounded.
            if (n < 9) {
                nanos = nanos * 10 + t[at].digitValue();
                ++n;
            }
            ++at;
        }
        // Pads a short fraction to nanoseconds: ".5" is read as 5 and becomes 500000000.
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
        // Local time is ahead of UTC for a positive offset, so this is subtracted below:
        // 10:00:00+02:00 gives 7200 and ends as 08:00 UTC.
        offsetSeconds = sign * (oh * 3600 + om * 60);
    } else {
        return std::nullopt;
    }
    if (at != t.size())
        return std::nullopt;
    const QDate date(year, month, day);
    // A leap second, 60, is accepted and counts as the first second of the next minute.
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
    // A missing, negative or too large precision leaves precisionNs empty. The limit sits just
    // under 100 years of 365 days, which are 3.1536e18 ns.
    if (precision.isDouble() && precision.toDouble() >= 0 && precision.toDouble() < kNotSupported)
        out.precisionNs = qint64(precision.toDouble());
    for (const QJsonValue &h : r.json.value(QStringLiteral("Hashes")).toArray())
        out.hashes << h.toString();
    co_return out;
}

SameRule SameRule::of(const RemoteFacts &one, const RemoteFacts &two)
{
    SameRule rule;
    // One side without times is enough to leave the rule without a precision, since there is
    // nothing to compare then.
    if (one.precisionNs && two.precisionNs)
        rule.precisionNs = std::max(*one.precisionNs, *two.precisionNs);
    // The first match in the order of `one` wins, so swapping the arguments can choose another
    // hash type.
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
    // The bound is inclusive and at least 1 ns. With precisions of 1 ns and 1 s the rule holds
    // 1000000000, so copies exactly one second apart still agree.
    return std::llabs(a.modTimeNs - b.modTimeNs) <= std::max<qint64>(*precisionNs, 1);
}

bool SameRule::same(const FileState &a, const FileState &b) const
{
    if (!sizeAndTimeAgree(a, b))
        return false;
    // Hashes are looked at only after size and time agree, so equal hashes do not make up for
    // differing times. With a hash missing on either side, the first test stands alone.
    if (!a.hash.isEmpty() && !b.hash.isEmpty())
        return a.hash == b.hash;
    return true;
}

} // namespace vantrel
