#pragma once

#include "core/common/ordered_json.h"

#include <QHashFunctions>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace vantrel {

// One rclone daemon the application can drive: its address, its account and what the
// daemon reported about itself.
//
// Beside the stored fields each record carries four editable texts (display name,
// address, user name, password) that the connection editor binds its fields to. The
// connection test reads the address and account from them, and applyEditorTexts()
// makes them the fields when the editor's record is saved. A C++ copy keeps the texts;
// copy() takes only the fields and makes fresh texts from them.
class ConnectionInfo {
public:
    static inline const QString kDefaultAddress = QStringLiteral("http://127.0.0.1:5572");
    static inline const QString kEmbeddedName = QStringLiteral("Embedded Rclone");
    static inline const QString kNotAvailable = QStringLiteral("N/A");

    // Construction by name: ConnectionInfo({.displayName = "Home", .useAccount = false})
    struct Fields {
        bool isInternal = false;
        QString displayName;
        QString remoteAddress = kDefaultAddress;
        QString userName;
        QString password;
        bool useAccount = true;
        QString os;
        QString rcloneVersion;
    };

    struct EditableTexts {
        QString displayName;
        QString remoteAddress;
        QString userName;
        QString password;
    };

    ConnectionInfo() : ConnectionInfo(Fields{}) {}
    explicit ConnectionInfo(Fields fields);

    bool isInternal() const { return m.isInternal; }
    const QString &displayName() const { return m.displayName; }
    const QString &remoteAddress() const { return m.remoteAddress; }
    const QString &userName() const { return m.userName; }
    const QString &password() const { return m.password; }
    bool useAccount() const { return m.useAccount; }
    const QString &os() const { return m.os; }
    const QString &rcloneVersion() const { return m.rcloneVersion; }
    const Fields &fields() const { return m; }

    void setIsInternal(bool v) { m.isInternal = v; }
    void setDisplayName(const QString &v) { m.displayName = v; }
    void setRemoteAddress(const QString &v) { m.remoteAddress = v; }
    void setUserName(const QString &v) { m.userName = v; }
    void setPassword(const QString &v) { m.password = v; }
    void setUseAccount(bool v) { m.useAccount = v; }
    // rclone reports macOS as "darwin"; it is kept as "macos".
    void setOs(const QString &os);
    void setRcloneVersion(const QString &v) { m.rcloneVersion = v; }

    EditableTexts &texts() { return m_texts; }
    const EditableTexts &texts() const { return m_texts; }

    // Takes the fields of another record and makes fresh editable texts from them.
    void copy(const ConnectionInfo &other);

    // The editor's texts become the fields (display name, address, user name, password).
    void applyEditorTexts();

    // The eight keys of the fields in their fixed order. "password" is always written
    // empty: passwords live in the credential store, never in preference texts.
    OrderedJson toJson() const;

    // Each key takes its default when absent or null; a record named "Embedded Rclone"
    // is internal whatever "isInternal" says. A value of the wrong type fails the read
    // (std::nullopt, with the reason in *error).
    static std::optional<ConnectionInfo> fromJson(const QJsonObject &json, QString *error = nullptr);

    // The eight fields count; the editable texts do not.
    friend bool operator==(const ConnectionInfo &a, const ConnectionInfo &b);
    friend bool operator!=(const ConnectionInfo &a, const ConnectionInfo &b) { return !(a == b); }

private:
    void resetTexts();

    Fields m;
    EditableTexts m_texts;
};

size_t qHash(const ConnectionInfo &info, size_t seed = 0);

} // namespace vantrel
