#include "core/engine/connection_info.h"

#include <QJsonValue>

namespace vantrel {

ConnectionInfo::ConnectionInfo(Fields fields) : m(std::move(fields))
{
    setOs(m.os);
    resetTexts();
}

void ConnectionInfo::setOs(const QString &os)
{
    m.os = os == QLatin1String("darwin") ? QStringLiteral("macos") : os;
}

void ConnectionInfo::resetTexts()
{
    m_texts = EditableTexts{m.displayName, m.remoteAddress, m.userName, m.password};
}

void ConnectionInfo::copy(const ConnectionInfo &other)
{
    m = other.m;
    resetTexts();
}

OrderedJson ConnectionInfo::toJson()
{
    m.displayName = m_texts.displayName;
    m.remoteAddress = m_texts.remoteAddress;
    m.userName = m_texts.userName;
    m.password = m_texts.password;
    return OrderedJson{
        {QStringLiteral("isInternal"), m.isInternal},
        {QStringLiteral("displayName"), m.displayName},
        {QStringLiteral("remoteAddress"), m.remoteAddress},
        {QStringLiteral("userName"), m.userName},
        {QStringLiteral("password"), QString()},
        {QStringLiteral("useAccount"), m.useAccount},
        {QStringLiteral("os"), m.os},
        {QStringLiteral("rcloneVersion"), m.rcloneVersion},
    };
}

namespace {

bool readText(const QJsonObject &json, const QString &key, QString &out, QString *error)
{
    const QJsonValue v = json.value(key);
    if (v.isUndefined() || v.isNull())
        return true;
    if (!v.isString()) {
        if (error)
            *error = QStringLiteral("\"%1\" is not a text").arg(key);
        return false;
    }
    out = v.toString();
    return true;
}

bool readBool(const QJsonObject &json, const QString &key, bool &out, QString *error)
{
    const QJsonValue v = json.value(key);
    if (v.isUndefined() || v.isNull())
        return true;
    if (!v.isBool()) {
        if (error)
            *error = QStringLiteral("\"%1\" is not a boolean").arg(key);
        return false;
    }
    out = v.toBool();
    return true;
}

} // namespace

std::optional<ConnectionInfo> ConnectionInfo::fromJson(const QJsonObject &json, QString *error)
{
    Fields f;
    QString os;
    const bool ok = readBool(json, QStringLiteral("isInternal"), f.isInternal, error)
        && readText(json, QStringLiteral("displayName"), f.displayName, error)
        && readText(json, QStringLiteral("remoteAddress"), f.remoteAddress, error)
        && readText(json, QStringLiteral("userName"), f.userName, error)
        && readText(json, QStringLiteral("password"), f.password, error)
        && readBool(json, QStringLiteral("useAccount"), f.useAccount, error)
        && readText(json, QStringLiteral("os"), f.os, error)
        && readText(json, QStringLiteral("rcloneVersion"), f.rcloneVersion, error);
    if (!ok)
        return std::nullopt;
    if (f.displayName == kEmbeddedName)
        f.isInternal = true;
    return ConnectionInfo(std::move(f));
}

bool operator==(const ConnectionInfo &a, const ConnectionInfo &b)
{
    const auto &x = a.m;
    const auto &y = b.m;
    return x.isInternal == y.isInternal && x.displayName == y.displayName
        && x.remoteAddress == y.remoteAddress && x.userName == y.userName
        && x.password == y.password && x.useAccount == y.useAccount && x.os == y.os
        && x.rcloneVersion == y.rcloneVersion;
}

size_t qHash(const ConnectionInfo &info, size_t seed)
{
    const auto &f = info.fields();
    return qHashMulti(seed, f.isInternal, f.displayName, f.remoteAddress, f.userName, f.password,
                      f.useAccount, f.os, f.rcloneVersion);
}

} // namespace vantrel
