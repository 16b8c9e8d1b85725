#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace vantrel {

// The options of rclone's mount command that the mount dialog edits.
struct MountOption {
    static std::optional<MountOption> fromJson(const QJsonObject &json);
    MountOption copy() const;

    bool allowOther = false;
    QString volumeName;
    bool networkMode = false;
    QString volumeNameText; // what the dialog edits and sends
};

// The VFS options that the mount dialog edits. Durations are nanoseconds, sizes bytes.
struct VFSOption {
    static std::optional<VFSOption> fromJson(const QJsonObject &json);
    VFSOption copy() const;
    void resetTexts();

    bool readOnly = false;
    qint64 dirCacheTime = 0;
    QString cacheMode;
    qint64 cacheMaxAge = 0;
    qint64 cacheMaxSize = 0; // -1: no limit
    qint64 dirPerms = 0;
    qint64 filePerms = 0;

    QString cacheMaxAgeText;
    QString cacheMaxSizeText;
    QString dirCacheTimeText;
    QString dirPermsText;
    QString filePermsText;
};

// rclone's mount and VFS defaults with its mount implementations.
struct MountOptions {
    // Reads "mount", "vfs" and "mountTypes"; none when one of them is missing or malformed.
    static std::optional<MountOptions> fromJson(const QJsonObject &json);
    MountOptions copy() const;

    MountOption mount;
    VFSOption vfs;
    QStringList mountTypes;
    QString selectedMountType;
    QStringList cacheModeChoices{QStringLiteral("off"), QStringLiteral("minimal"), QStringLiteral("writes"),
                                 QStringLiteral("full")};
    QString selectedCacheMode;
};

// rclone's cache mode from a number (0..3) or a name; anything else reads as "writes".
QString cacheModeName(const QJsonValue &value);

// Unit texts for the dialog: "5.00" minutes from nanoseconds; "100.00 MB" / "1.50 GB" from bytes.
QString minutesFromNanosecondsText(const QString &nanoseconds);
QString sizeFromBytesText(const QString &bytes);

} // namespace vantrel
