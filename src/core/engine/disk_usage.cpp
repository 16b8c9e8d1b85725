/*
 * Turns rclone's disk usage answer into a record and back, and gives the record a text and a hash.
 * Reading goes through one Reader, which gathers the failures and at the end yields either the
 * record or the error.
 */
#include "core/engine/disk_usage.h"

#include "core/engine/json_read.h"
#include "core/engine/record_hash.h"
#include "core/engine/record_text.h"

namespace vantrel {

std::optional<DiskUsage> DiskUsage::fromJson(const QJsonObject &json, QString *error)
{
    jsonread::Reader r(json, "DiskUsage");
    DiskUsage d;
    d.dir = r.text("dir");
    const auto info = r.raw("info");
    if (!info) {
        r.fail(QStringLiteral("info is missing"));
    } else if (!info->isObject()) {
        r.fail(QStringLiteral("info has the wrong type"));
    } else {
        const QJsonObject o = info->toObject();
        for (auto it = o.begin(); it != o.end(); ++it) {
            if (!it.value().isDouble()) {
                r.fail(QStringLiteral("info.") + it.key() + QStringLiteral(" is not a number"));
                // One bad figure refuses the whole answer, so the rest need not be read.
                break;
            }
            // The map holds qint64, so a figure cannot keep a fraction.
            d.info.insert(it.key(), jsonread::truncatedInteger(it.value()));
        }
    }
    return r.result(std::move(d), error);
}

OrderedJson DiskUsage::toJson() const
{
    // This local hides the member of the same name, hence this->info in the loop.
    QJsonObject info;
    for (auto it = this->info.cbegin(); it != this->info.cend(); ++it)
        info.insert(it.key(), it.value());
    OrderedJson o;
    o.add(QStringLiteral("dir"), dir);
    o.add(QStringLiteral("info"), info);
    return o;
}

QString DiskUsage::toString() const { return RecordText("DiskUsage").add("dir", dir).add("info", info).toString(); }

// Covers both members that the defaulted operator== compares.
size_t qHash(const DiskUsage &d, size_t seed) { return RecordHash("DiskUsage", seed).add(d.dir).add(d.info).value(); }

} // namespace vantrel
