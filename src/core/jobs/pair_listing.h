#pragma once

#include "core/engine/api.h"
#include "core/engine/remote_facts.h"

#include <QCoroTask>
#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

namespace vantrel {

// What one side of a two-way pair holds now, file by file, as rclone lists it with the
// job's filters.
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
// Reads the hashes of these files on both sides, several at once, into the two listings
// (await it at once: they are the caller's). A hash that cannot be read stays empty.
QCoro::Task<void> readHashes(QString path1Fs, QString path2Fs, QStringList names, QString hashType,
                             SideListing &one, SideListing &two);

} // namespace vantrel
