#pragma once

#include "core/engine/api.h"

#include <QCoroTask>
#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

namespace vantrel {

// What one side of a two-way pair holds now, file by file, as rclone lists it with the
// job's filters, and the rule that says whether two copies of a file are the same.
struct FileState {
    qint64 size = -1;
    qint64 modTimeNs = 0; // nanoseconds since the epoch (UTC)
    QString hash;         // of the pair's common hash type, when it was read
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

struct SideListing {
    bool ok = false;
    bool missing = false; // the folder does not exist
    QString error;
    QHash<QString, FileState> files; // path below the side: its state
};
// Every file below fs, recursively, with the job's filters (operations/list; the answer
// is read off the GUI thread).
QCoro::Task<SideListing> listSide(QString fs, SyncJobOptions filters);
// The answer of operations/list read.
SideListing readSideListing(const QByteArray &answer);
// One file's hash of this type; none when it cannot be had.
QCoro::Task<std::optional<QString>> fileHash(QString fs, QString remote, QString hashType);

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
