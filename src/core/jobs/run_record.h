#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace vantrel {

// One run under way, noted beside the job database for every process that opens it, on
// this machine or another one sharing the folder: a history row says "running" for as
// long as the run lasts, and only its note tells whether a live process follows it, on
// which daemon and as which rclone job.
//
// The note is made when the run is asked for, before its checks and before its history
// row exists (historyId -1 until then), and goes when the run has ended. A stored job has
// one note at most, made exclusively: of all the windows that start the job at the same
// time one gets it, and the others see that the job runs. Each change replaces the whole
// file at once (written beside it, then renamed), so a reader never finds it half written.
struct RunRecord {
    QString key;           // names the note: "job<id>" for a stored job, else unique to the run
    qint64 jobId = -1;
    qint64 historyId = -1; // -1 while the run starts
    qint64 pid = -1;
    QString host;          // the machine and process space of pid (runRecordHost)
    QString daemon;
    qint64 daemonPid = -1;
    bool embedded = false; // the daemon this application started on that machine
    qint64 rcloneJobId = -1;
};

// The folder of the notes: `folder` when it is set, else ".vantrel-runs" beside the open
// job database.
QString runRecordFolder(const QString &folder);
// This machine and process space: its name, its machine id and, where the system has one,
// its pid namespace. Process ids of a note of another host say nothing here.
QString runRecordHost();

// Makes the note of a run that starts (its key chosen here for an unstored job). False
// when the stored job has a note already: `*held` then holds it when it can be read.
bool claimRunRecord(const QString &folder, RunRecord &record, std::optional<RunRecord> *held = nullptr);
void writeRunRecord(const QString &folder, const RunRecord &record);
void removeRunRecord(const QString &folder, const RunRecord &record);

// Every note of the open job database that can be read.
QList<RunRecord> readRunRecords(const QString &folder);
// The note of a history row; none when no note names it.
std::optional<RunRecord> readRunRecord(const QString &folder, qint64 historyId);
// The note of a stored job's run.
std::optional<RunRecord> readJobRunRecord(const QString &folder, qint64 jobId);
QString runRecordFile(const QString &folder, const QString &key);

} // namespace vantrel
