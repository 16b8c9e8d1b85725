#pragma once

#include <QString>

#include <optional>

namespace vantrel {

// One run under way, noted beside the database for the processes that open it later: a
// history row says "running" for as long as the run lasts, and only this note tells
// whether a live process follows it, on which daemon and as which rclone job.
struct RunRecord {
    qint64 historyId = -1;
    qint64 pid = -1;
    QString daemon;
    qint64 daemonPid = -1;
    bool embedded = false; // the daemon this application started on this machine
    qint64 rcloneJobId = -1;
};

// The notes live in `folder`, or in the runtime folder's "vantrel-runs" when it is empty,
// one JSON file per history row of the open job database.
QString runRecordFile(const QString &folder, qint64 historyId);
void writeRunRecord(const QString &folder, const RunRecord &record);
// None when there is no note, or it names no process.
std::optional<RunRecord> readRunRecord(const QString &folder, qint64 historyId);
void removeRunRecord(const QString &folder, qint64 historyId);

} // namespace vantrel
