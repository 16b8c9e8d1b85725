#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>

namespace vantrel {

// One copy of a file as rclone lists it, and the rule that says whether two copies of a
// file are the same.
struct FileState {
    qint64 size = -1;
    qint64 modTimeNs = 0; // nanoseconds since the epoch (UTC)
    QString hash;         // of the two remotes' common hash type, when it was read
    bool operator==(const FileState &) const = default;
};

// rclone's time text ("2024-05-06T10:00:00.123456789+02:00", "...Z", "...+0000") in
// nanoseconds since the epoch; none when it cannot be read.
std::optional<qint64> parseRcloneTimeNs(QStringView text);

// What rclone says of a remote: how exactly it keeps modification times (none: it keeps
// none) and which hashes it can give.
struct RemoteFacts {
    bool ok = false;
    QString error;
    std::optional<qint64> precisionNs;
    QStringList hashes;
};
QCoro::Task<RemoteFacts> remoteFacts(QString fs);

// How two copies of one file are compared: their times agree within the coarser
// precision of the two remotes, and a hash both remotes give decides where one exists.
struct SameRule {
    std::optional<qint64> precisionNs; // none: a side keeps no modification times
    QString commonHash;                 // empty: the remotes share no hash
    // What rclone's own sync uses to decide a copy.
    static SameRule of(const RemoteFacts &one, const RemoteFacts &two);
    // Size and time agree (a side without times: size alone).
    bool sizeAndTimeAgree(const FileState &a, const FileState &b) const;
    // sizeAndTimeAgree, and the hashes agree where both were read.
    bool same(const FileState &a, const FileState &b) const;
};

} // namespace vantrel
