/*
 * Converts rclone's transfer statistics between JSON and records, and gives the records a text
 * form and a hash. TransferringItem spells out its fields in each function, while StatsItem drives
 * its functions from two macro lists, with "transferring" handled by hand between them where order
 * matters. A new scalar in StatsItem needs its member and one list entry; a new field in
 * TransferringItem has to be added to every function here.
 */
#include "core/engine/stats_item.h"

#include "core/engine/json_read.h"
#include "core/engine/record_hash.h"
#include "core/engine/record_text.h"

#include <QJsonArray>

namespace vantrel {

using jsonread::valueOrAbsent;

// ---- TransferringItem

std::optional<TransferringItem> TransferringItem::fromJson(const QJsonObject &json, QString *error)
{
    jsonread::Reader r(json, "TransferringItem");
    TransferringItem t;
    t.bytes = r.optInt("bytes");
    t.eta = r.optInt("eta");
    t.group = r.optText("group");
    t.name = r.text("name");
    t.percentage = r.optInt("percentage");
    t.size = r.integer("size");
    t.speed = r.optReal("speed");
    t.speedAvg = r.optReal("speedAvg");
    // The one optional key stored as a plain value: absent and false become the same, and toJson()
    // writes false for both.
    t.isWaiting = r.optBool("isWaiting").value_or(false);
    // The reads above report their problems to the reader, and this call turns them into the
    // record or the failure with its text.
    return r.result(std::move(t), error);
}

OrderedJson TransferringItem::toJson() const
{
    OrderedJson o;
    o.add(QStringLiteral("bytes"), valueOrAbsent(bytes));
    o.add(QStringLiteral("eta"), valueOrAbsent(eta));
    o.add(QStringLiteral("group"), valueOrAbsent(group));
    o.add(QStringLiteral("name"), name);
    o.add(QStringLiteral("percentage"), valueOrAbsent(percentage));
    o.add(QStringLiteral("size"), size);
    o.add(QStringLiteral("speed"), valueOrAbsent(speed));
    o.add(QStringLiteral("speedAvg"), valueOrAbsent(speedAvg));
    o.add(QStringLiteral("isWaiting"), isWaiting);
    return o;
}

QString TransferringItem::toString() const
{
    return RecordText("TransferringItem")
        .add("bytes", bytes)
        .add("eta", eta)
        .add("group", group)
        .add("name", name)
        .add("percentage", percentage)
        .add("size", size)
        .add("speed", speed)
        .add("speedAvg", speedAvg)
        .add("isWaiting", isWaiting)
        .toString();
}

// Takes in every field that the defaulted operator== compares; leaving one out would keep the hash
// valid but make collisions likelier.
size_t qHash(const TransferringItem &t, size_t seed)
{
    return RecordHash("TransferringItem", seed)
        .add(t.bytes).add(t.eta).add(t.group).add(t.name).add(t.percentage)
        .add(t.size).add(t.speed).add(t.speedAvg).add(t.isWaiting)
        .value();
}

// ---- StatsItem
// Every scalar field in declaration order, with its reader.
#define VANTREL_STATS_SCALARS_A(X)                                                                  \
    X(bytes, optInt) X(checks, optInt) X(deletedDirs, optInt) X(deletes, optInt)                    \
    X(elapsedTime, optReal) X(errors, optInt) X(eta, optInt) X(fatalError, optBool)                 \
    X(renames, optInt) X(retryError, optBool) X(serverSideCopies, optInt)                           \
    X(serverSideCopyBytes, optInt) X(serverSideMoveBytes, optInt) X(serverSideMoves, optInt)        \
    X(speed, optReal) X(totalBytes, optInt) X(totalChecks, optInt) X(totalTransfers, optInt)        \
    X(transferTime, optReal)
// "transferring" stands between these two groups.
#define VANTREL_STATS_SCALARS_B(X) X(transfers, optInt)

std::optional<StatsItem> StatsItem::fromJson(const QJsonObject &json, QString *error)
{
    jsonread::Reader r(json, "StatsItem");
    StatsItem s;
// #field makes the member's name the JSON key, so renaming a member changes what is read and
// written. X(speed, optReal) becomes s.speed = r.optReal("speed"). The other macros take the
// reader too, but ignore it.
#define READ(field, reader) s.field = r.reader(#field);
    VANTREL_STATS_SCALARS_A(READ)
    VANTREL_STATS_SCALARS_B(READ)
#undef READ
    if (const auto list = r.raw("transferring")) {
        // Reached only when the reader hands back a value for the key; otherwise transferring
        // stays absent.
        if (!list->isArray()) {
            r.fail(QStringLiteral("transferring has the wrong type"));
        } else {
            QList<TransferringItem> items;
            for (const QJsonValue &v : list->toArray()) {
                QString itemError;
                // itemError stays empty for an element that is no object, which is how the message
                // below tells that case from a failed field.
                const auto item = v.isObject() ? TransferringItem::fromJson(v.toObject(), &itemError) : std::nullopt;
                if (!item) {
                    // One bad element is reported as a failure of the whole record, and the
                    // elements after it are not read.
                    r.fail(QStringLiteral("transferring: ") + (itemError.isEmpty() ? QStringLiteral("not an object") : itemError));
                    break;
                }
                items << *item;
            }
            // An empty array gives a list that is present but empty, which differs from an absent
            // one in comparison, text and hash.
            s.transferring = items;
        }
    }
    return r.result(std::move(s), error);
}

OrderedJson StatsItem::toJson() const
{
    OrderedJson o;
#define WRITE(field, reader) o.add(QStringLiteral(#field), valueOrAbsent(field));
    VANTREL_STATS_SCALARS_A(WRITE)
    if (transferring) {
        // The array is put together as text because each item's toJson() fixes its key order;
        // passing the items through QJsonObject would sort their keys. Two items give
        // "[{...},{...}]" and none gives "[]".
        QByteArray list("[");
        for (int i = 0; i < transferring->size(); ++i) {
            if (i)
                list += ',';
            list += transferring->at(i).toJson().toJson();
        }
        list += ']';
        o.addRaw(QStringLiteral("transferring"), list);
    } else {
        // An absent list is written as a null value, not as "[]".
        o.add(QStringLiteral("transferring"), QJsonValue());
    }
    VANTREL_STATS_SCALARS_B(WRITE)
#undef WRITE
    return o;
}

QString StatsItem::toString() const
{
    RecordText t("StatsItem");
// The members are named without an object here, so this macro works only inside a member function;
// HASH below needs the s. prefix because qHash is a free function.
#define TEXT(field, reader) t.add(#field, field);
    VANTREL_STATS_SCALARS_A(TEXT)
    t.add("transferring", transferring);
    VANTREL_STATS_SCALARS_B(TEXT)
#undef TEXT
    return t.toString();
}

size_t qHash(const StatsItem &s, size_t seed)
{
    RecordHash h("StatsItem", seed);
#define HASH(field, reader) h.add(s.field);
    // The list is hashed between the two groups, the same place it has in the text and the JSON.
    // Moving it would change the hash values, though equal records would still match.
    VANTREL_STATS_SCALARS_A(HASH)
    h.add(s.transferring);
    VANTREL_STATS_SCALARS_B(HASH)
#undef HASH
    return h.value();
}

} // namespace vantrel
