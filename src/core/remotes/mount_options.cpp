/*
 * Turns rclone's JSON defaults into the values and editable texts of the mount dialog, and formats
 * raw numbers as minutes or sizes. MountOptions::fromJson hands "mount" and "vfs" to the two
 * smaller readers and gives a result only if both succeed. Numbers are kept twice, as values and
 * as texts; the copy methods rebuild the texts from the values, so edits made in one copy do not
 * carry into the next.
 */
#include "core/remotes/mount_options.h"

#include "core/engine/json_read.h"

#include <QJsonArray>

#include <cmath>

namespace vantrel {

namespace {

bool readBool(const QJsonObject &o, const char *key, bool *out)
{
    // A missing key reads as undefined, which is not a bool, so it fails like a wrong type does,
    // and *out keeps its old value.
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isBool())
        return false;
    *out = v.toBool();
    return true;
}

// A whole number: a JSON number with no fractional part (rclone sends int64 values).
bool readInteger(const QJsonObject &o, const char *key, qint64 *out)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isDouble())
        return false;
    // JSON numbers arrive as doubles: 3600000000000 passes, 1.5 differs from its truncation and is
    // refused.
    const double d = v.toDouble();
    if (d != std::trunc(d))
        return false;
    *out = jsonread::truncatedInteger(v); // saturates beyond the range of qint64
    return true;
}

} // namespace

QString cacheModeName(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    if (value.isDouble()) {
        // toInt(-1) yields -1 for a number that is not a whole int, so 2.5 takes the default
        // branch and ends as "writes", not as mode 2.
        switch (value.toInt(-1)) {
        case 0: return QStringLiteral("off");
        case 1: return QStringLiteral("minimal");
        case 2: return QStringLiteral("writes");
        case 3: return QStringLiteral("full");
        default: break;
        }
    }
    return QStringLiteral("writes");
}

std::optional<MountOption> MountOption::fromJson(const QJsonObject &json)
{
    MountOption m;
    if (!readBool(json, "AllowOther", &m.allowOther))
        return std::nullopt;
    const QJsonValue name = json.value(QLatin1String("VolumeName"));
    if (!name.isString())
        return std::nullopt;
    m.volumeName = name.toString();
    // NetworkMode is the one optional field: absent or null leaves it false, but a value of
    // another type rejects the whole object.
    const QJsonValue net = json.value(QLatin1String("NetworkMode"));
    if (net.isBool())
        m.networkMode = net.toBool();
    else if (!net.isUndefined() && !net.isNull())
        return std::nullopt;
    m.volumeNameText = m.volumeName;
    return m;
}

MountOption MountOption::copy() const
{
    MountOption c = *this;
    // The text restarts from the stored name, so whatever was typed into the source object is
    // dropped.
    c.volumeNameText = volumeName;
    return c;
}

std::optional<VFSOption> VFSOption::fromJson(const QJsonObject &json)
{
    VFSOption v;
    // Reading stops at the first field that fails, and the partly filled v is discarded with it.
    if (!readBool(json, "ReadOnly", &v.readOnly) || !readInteger(json, "DirCacheTime", &v.dirCacheTime)
        || !readInteger(json, "CacheMaxAge", &v.cacheMaxAge) || !readInteger(json, "CacheMaxSize", &v.cacheMaxSize)
        || !readInteger(json, "DirPerms", &v.dirPerms) || !readInteger(json, "FilePerms", &v.filePerms))
        return std::nullopt;
    // The cache mode cannot make the read fail, since cacheModeName has a fallback for a missing
    // or odd value.
    v.cacheMode = cacheModeName(json.value(QLatin1String("CacheMode")));
    v.resetTexts();
    return v;
}

// Must run after the numeric fields change, or the dialog shows old texts. The numbers are written
// in decimal and in raw units, so permissions of 511 give "511" and not the octal form.
void VFSOption::resetTexts()
{
    cacheMaxAgeText = QString::number(cacheMaxAge);
    cacheMaxSizeText = QString::number(cacheMaxSize);
    dirCacheTimeText = QString::number(dirCacheTime);
    dirPermsText = QString::number(dirPerms);
    filePermsText = QString::number(filePerms);
}

VFSOption VFSOption::copy() const
{
    VFSOption c = *this;
    c.resetTexts();
    return c;
}

std::optional<MountOptions> MountOptions::fromJson(const QJsonObject &json)
{
    const QJsonValue mount = json.value(QLatin1String("mount"));
    const QJsonValue vfs = json.value(QLatin1String("vfs"));
    const QJsonValue types = json.value(QLatin1String("mountTypes"));
    if (!mount.isObject() || !vfs.isObject() || !types.isArray())
        return std::nullopt;
    auto m = MountOption::fromJson(mount.toObject());
    auto v = VFSOption::fromJson(vfs.toObject());
    if (!m || !v)
        return std::nullopt;
    MountOptions o;
    o.mount = std::move(*m);
    o.vfs = std::move(*v);
    for (const QJsonValue &t : types.toArray()) {
        // One entry that is not a string rejects the whole answer, rather than giving a shortened
        // list of mount types.
        if (!t.isString())
            return std::nullopt;
        o.mountTypes.append(t.toString());
    }
    return o;
}

MountOptions MountOptions::copy() const
{
    // The copy starts from a fresh object, so selectedMountType and selectedCacheMode come out
    // empty, whatever was selected in the source.
    MountOptions c;
    c.mount = mount.copy();
    c.vfs = vfs.copy();
    c.mountTypes = mountTypes;
    return c;
}

QString minutesFromNanosecondsText(const QString &nanoseconds)
{
    if (nanoseconds.isEmpty())
        return QString();
    bool ok = false;
    // Text that is no qint64 counts as 0 and shows as "0.00"; only empty text stays empty.
    // 300000000000 divided by 60000000000 gives "5.00".
    qint64 n = nanoseconds.toLongLong(&ok);
    if (!ok)
        n = 0;
    return QString::number(double(n) / 60'000'000'000.0, 'f', 2);
}

QString sizeFromBytesText(const QString &bytes)
{
    if (bytes.isEmpty())
        return QString();
    bool ok = false;
    qint64 n = bytes.toLongLong(&ok);
    if (!ok)
        n = 0;
    // The unit is chosen from the value in MB: 104857600 bytes are 100 MB and stay "100.00 MB",
    // while 1610612736 bytes are 1536 MB, reach the 1024 limit and become "1.50 GB".
    const double mb = double(n) / 1048576.0;
    if (mb >= 1024.0)
        return QString::number(mb / 1024.0, 'f', 2) + QStringLiteral(" GB");
    return QString::number(mb, 'f', 2) + QStringLiteral(" MB");
}

} // namespace vantrel
