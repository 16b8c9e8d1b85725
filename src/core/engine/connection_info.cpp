/*
 * Carries a daemon's connection record between code, the editor and JSON. The saved fields and the
 * four editable texts are separate copies: the constructor and copy() refill the texts from the
 * fields, applyEditorTexts() goes the other way, and the plain setters change a field while its
 * text stays as it was. Code that sets the account and then needs it in the texts must therefore
 * refresh them, for example through copy().
 */
#include "core/engine/connection_info.h"

#include "core/engine/json_read.h"

#include <QJsonValue>

namespace vantrel {

ConnectionInfo::ConnectionInfo(Fields fields) : m(std::move(fields))
{
    // Runs the given name through the setter, so records built from Fields or by fromJson() also
    // hold "macos" for "darwin". The argument refers to m.os itself, but the conditional yields a
    // separate string before the assignment.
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
    // Unsaved edits in the other record's texts do not come along.
    m = other.m;
    resetTexts();
}

void ConnectionInfo::applyEditorTexts()
{
    m.displayName = m_texts.displayName;
    m.remoteAddress = m_texts.remoteAddress;
    m.userName = m_texts.userName;
    m.password = m_texts.password;
}

OrderedJson ConnectionInfo::toJson() const
{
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

// The first argument, the record's name, is dropped, so the text names just the key and what was
// expected of it.
QString connectionMessage(const char *, const char *key, const char *expected)
{
    return QStringLiteral("\"%1\" is not %2").arg(QLatin1String(key), QLatin1String(expected));
}

} // namespace

std::optional<ConnectionInfo> ConnectionInfo::fromJson(const QJsonObject &json, QString *error)
{
    jsonread::Reader r(json, "ConnectionInfo", connectionMessage);
    Fields f;
    // The fallback is the value f already has, so the defaults stand in one place, the Fields
    // initialisers: an absent "useAccount" gives true.
    f.isInternal = r.optBool("isInternal").value_or(f.isInternal);
    f.displayName = r.optText("displayName").value_or(f.displayName);
    f.remoteAddress = r.optText("remoteAddress").value_or(f.remoteAddress);
    f.userName = r.optText("userName").value_or(f.userName);
    f.password = r.optText("password").value_or(f.password);
    f.useAccount = r.optBool("useAccount").value_or(f.useAccount);
    f.os = r.optText("os").value_or(f.os);
    f.rcloneVersion = r.optText("rcloneVersion").value_or(f.rcloneVersion);
    if (!r.ok()) {
        if (error)
            *error = r.error();
        return std::nullopt;
    }
    // The match is exact, and any other name keeps the flag as it was read.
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

// Hashes the same eight fields that operator== compares, so equal records hash alike; a field
// added to one belongs in the other.
size_t qHash(const ConnectionInfo &info, size_t seed)
{
    const auto &f = info.fields();
    return qHashMulti(seed, f.isInternal, f.displayName, f.remoteAddress, f.userName, f.password,
                      f.useAccount, f.os, f.rcloneVersion);
}

} // namespace vantrel
