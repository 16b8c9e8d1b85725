/*
 * Converts a transferred-file record between JSON, text and a hash value, and works out how long
 * the transfer took. The conversions go through the same eight optional fields, so absent values
 * stay distinct from empty ones. getTransferTime feeds both stored time texts to
 * parseRfc3339Micros and formats the difference.
 */
#include "core/engine/transferred_item.h"

#include "core/engine/json_read.h"
#include "core/engine/record_hash.h"
#include "core/engine/record_text.h"

#include <QDate>
#include <QDateTime>
#include <QRegularExpression>
#include <QTime>

#include <cstdlib>

namespace vantrel {

using jsonread::valueOrAbsent;

std::optional<TransferredItem> TransferredItem::fromJson(const QJsonObject &json, QString *errorText)
{
    jsonread::Reader r(json, "TransferredItem");
    TransferredItem t;
    t.error = r.optText("error");
    t.name = r.optText("name");
    t.size = r.optInt("size");
    t.bytes = r.optInt("bytes");
    t.checked = r.optBool("checked");
    t.started_at = r.optText("started_at");
    t.completed_at = r.optText("completed_at");
    t.group = r.optText("group");
    return r.result(std::move(t), errorText);
}

OrderedJson TransferredItem::toJson() const
{
    OrderedJson o;
    o.add(QStringLiteral("error"), valueOrAbsent(error));
    o.add(QStringLiteral("name"), valueOrAbsent(name));
    o.add(QStringLiteral("size"), valueOrAbsent(size));
    o.add(QStringLiteral("bytes"), valueOrAbsent(bytes));
    o.add(QStringLiteral("checked"), valueOrAbsent(checked));
    o.add(QStringLiteral("started_at"), valueOrAbsent(started_at));
    o.add(QStringLiteral("completed_at"), valueOrAbsent(completed_at));
    o.add(QStringLiteral("group"), valueOrAbsent(group));
    return o;
}

QString TransferredItem::toString() const
{
    return RecordText("TransferredItem")
        .add("error", error)
        .add("name", name)
        .add("size", size)
        .add("bytes", bytes)
        .add("checked", checked)
        .add("started_at", started_at)
        .add("completed_at", completed_at)
        .add("group", group)
        .toString();
}

// Covers the fields that the defaulted operator== compares, so equal items hash alike. The hash
// must not take in anything that equality ignores.
size_t qHash(const TransferredItem &t, size_t seed)
{
    return RecordHash("TransferredItem", seed)
        .add(t.error).add(t.name).add(t.size).add(t.bytes).add(t.checked)
        .add(t.started_at).add(t.completed_at).add(t.group)
        .value();
}

std::optional<qint64> parseRfc3339Micros(const QString &text)
{
    // Group 7 holds the fraction digits, 8 a "Z", 9 the offset's sign, 10 and 11 its hours and
    // minutes.
    static const QRegularExpression re(QStringLiteral(
        "^(\\d{4})-(\\d{2})-(\\d{2})[Tt ](\\d{2}):(\\d{2}):(\\d{2})(?:\\.(\\d+))?(?:([Zz])|([+-])(\\d{2}):?(\\d{2}))$"));
    const auto m = re.match(text.trimmed());
    if (!m.hasMatch())
        return std::nullopt;
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
    // The pattern checks digit counts only; month 13 or hour 24 is refused here.
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    int offsetSeconds = 0;
    if (m.capturedLength(9)) {
        // Local time minus offset gives UTC: 10:00:00+02:00 has 7200 seconds taken off and becomes
        // 08:00:00 UTC.
        offsetSeconds = m.captured(10).toInt() * 3600 + m.captured(11).toInt() * 60;
        if (m.captured(9) == QLatin1String("-"))
            offsetSeconds = -offsetSeconds;
    }
    const QDateTime utc(date, time, Qt::UTC);
    qint64 micros = (utc.toMSecsSinceEpoch() - qint64(offsetSeconds) * 1000) * 1000;
    // Padding before cutting makes six digits of any fraction: ".5" gives 500000, ".123456789"
    // gives 123456, and no fraction gives 0.
    const QString fraction = (m.captured(7) + QStringLiteral("000000")).left(6);
    micros += fraction.toLongLong();
    return micros;
}

QString TransferredItem::getTransferTime() const
{
    if (!started_at || !completed_at)
        return {};
    const auto start = parseRfc3339Micros(*started_at);
    const auto end = parseRfc3339Micros(*completed_at);
    if (!start || !end)
        return {};
    const qint64 diff = *end - *start;
    // The sign is set aside so that division and remainder work on a positive number. A difference
    // of 3,725,900,000 microseconds is 3725 whole seconds, shown as "01:02:05"; with the times
    // swapped it is "-01:02:05".
    const qint64 totalSeconds = std::llabs(diff) / 1000000;
    const auto two = [](qint64 v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    const QString text = two(totalSeconds / 3600) + QLatin1Char(':') + two(totalSeconds / 60 % 60) + QLatin1Char(':')
        + two(totalSeconds % 60);
    return diff < 0 ? QLatin1Char('-') + text : text;
}

} // namespace vantrel
