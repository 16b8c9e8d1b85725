/*
 * Turns rclone's job status answer into a value object and back, and gives it a text form,
 * equality and a hash. Reading fills a separate set of fields and builds the status once all of
 * them have passed, so a wrong type yields an error and no half-read status. Just the id is
 * required; the other fields stay none when missing or null, and are written back as null. A new
 * field has to be added to reading, writing, text, equality and hash alike.
 */
#include "core/engine/job_status.h"

#include <QHashFunctions>
#include <QJsonDocument>
#include <QJsonValue>

#include <cmath>
#include <limits>

namespace vantrel {

namespace {

// Treats a missing key and an explicit null alike, so what toJson writes for an unset field is
// read back as unset.
bool present(const QJsonValue &v) { return !v.isUndefined() && !v.isNull(); }

void fail(QString *error, const QString &key, const char *what)
{
    if (error)
        *error = QStringLiteral("JobStatus: \"%1\" is not %2").arg(key, QLatin1String(what));
}

// True means "no objection", not "found": for an absent key `out` is left as it was, and false is
// kept for a wrong type.
bool readText(const QJsonObject &json, const QString &key, std::optional<QString> &out, QString *error)
{
    const QJsonValue v = json.value(key);
    if (!present(v))
        return true;
    if (!v.isString()) {
        fail(error, key, "a text");
        return false;
    }
    out = v.toString();
    return true;
}

bool readBool(const QJsonObject &json, const QString &key, std::optional<bool> &out, QString *error)
{
    const QJsonValue v = json.value(key);
    if (!present(v))
        return true;
    if (!v.isBool()) {
        fail(error, key, "a boolean");
        return false;
    }
    out = v.toBool();
    return true;
}

QString textOf(const std::optional<QString> &v) { return v ? *v : QStringLiteral("null"); }
QString textOf(const std::optional<bool> &v)
{
    return v ? (*v ? QStringLiteral("true") : QStringLiteral("false")) : QStringLiteral("null");
}
QString textOf(const std::optional<QJsonObject> &v)
{
    return v ? QString::fromUtf8(QJsonDocument(*v).toJson(QJsonDocument::Compact)) : QStringLiteral("null");
}

template <typename T>
QJsonValue jsonOf(const std::optional<T> &v)
{
    return v ? QJsonValue(*v) : QJsonValue(QJsonValue::Null);
}

} // namespace

std::optional<JobStatus> JobStatus::fromJson(const QJsonObject &json, QString *error)
{
    Fields f;
    const QJsonValue id = json.value(QStringLiteral("id"));
    const double idValue = id.toDouble(std::nan(""));
    // The range is tested before the cast, since converting a double that does not fit an int is
    // undefined. Fractions are cut off: 7.9 becomes 7. The limit is the same on both sides, so
    // 2147483647 passes and -2147483648 does not.
    if (!id.isDouble() || !std::isfinite(idValue)
        || std::abs(std::trunc(idValue)) > double(std::numeric_limits<int>::max())) {
        fail(error, QStringLiteral("id"), "a number");
        return std::nullopt;
    }
    f.id = int(std::trunc(idValue));

    const QJsonValue output = json.value(QStringLiteral("output"));
    if (present(output)) {
        if (!output.isObject()) {
            fail(error, QStringLiteral("output"), "an object");
            return std::nullopt;
        }
        f.output = output.toObject();
    }
    // The chain stops at the first key that fails, so *error names that one and is not overwritten
    // by a later key.
    const bool ok = readText(json, QStringLiteral("startTime"), f.startTime, error)
        && readText(json, QStringLiteral("endTime"), f.endTime, error)
        && readBool(json, QStringLiteral("finished"), f.finished, error)
        && readBool(json, QStringLiteral("success"), f.success, error)
        && readText(json, QStringLiteral("error"), f.error, error)
        && readText(json, QStringLiteral("group"), f.group, error);
    if (!ok)
        return std::nullopt;
    return JobStatus(std::move(f));
}

OrderedJson JobStatus::toJson() const
{
    return OrderedJson{
        {QStringLiteral("id"), m.id},
        {QStringLiteral("startTime"), jsonOf(m.startTime)},
        {QStringLiteral("endTime"), jsonOf(m.endTime)},
        {QStringLiteral("finished"), jsonOf(m.finished)},
        {QStringLiteral("success"), jsonOf(m.success)},
        {QStringLiteral("error"), jsonOf(m.error)},
        {QStringLiteral("group"), jsonOf(m.group)},
        {QStringLiteral("output"), jsonOf(m.output)},
    };
}

QString JobStatus::toString() const
{
    // One arg() call with all the texts replaces the markers in a single pass; in chained calls a
    // "%1" inside an error message would be taken for a marker.
    return QStringLiteral("JobStatus(id: %1, startTime: %2, endTime: %3, finished: %4, success: %5, "
                          "error: %6, group: %7, output: %8)")
        .arg(QString::number(m.id), textOf(m.startTime), textOf(m.endTime), textOf(m.finished),
             textOf(m.success), textOf(m.error), textOf(m.group), textOf(m.output));
}

bool operator==(const JobStatus &a, const JobStatus &b)
{
    const auto &x = a.m;
    const auto &y = b.m;
    return x.id == y.id && x.startTime == y.startTime && x.endTime == y.endTime && x.finished == y.finished
        && x.success == y.success && x.error == y.error && x.group == y.group && x.output == y.output;
}

size_t qHash(const JobStatus &s, size_t seed)
{
    // None and an empty text hash alike although == tells them apart. That is allowed: equal
    // values must share a hash, different ones may. A flag becomes -1, 0 or 1 for none, false or
    // true.
    const auto text = [](const std::optional<QString> &v) { return v ? *v : QString(); };
    const auto flag = [](const std::optional<bool> &v) { return v ? int(*v) : -1; };
    const QByteArray output = s.output() ? QJsonDocument(*s.output()).toJson(QJsonDocument::Compact) : QByteArray();
    return qHashMulti(seed, s.id(), text(s.startTime()), text(s.endTime()), flag(s.finished()),
                      flag(s.success()), text(s.error()), text(s.group()), output);
}

} // namespace vantrel
