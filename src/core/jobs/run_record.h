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
    QString started;       // the process's start mark (ProcessControl::startMark); empty in older notes
    QString host;          // the machine and process space of pid (runRecordHost)
    QString daemon;
    qint64 daemonPid = -1;
    bool embedded = false; // the daemon this application started on that machine
    qint64 rcloneJobId = -1;

    bool operator==(const RunRecord &) const = default;
};

// The folder of the notes: `folder` when it is set, else ".vantrel-runs" beside the open
// job database.
QString runRecordFolder(const QString &folder);
// This machine and process space: its name, its machine id and, where the system has one,
// its pid namespace. Process ids of a note of another host say nothing here.
QString runRecordHost();

// Sets the note's process to this one: its id, start mark and host.
void noteThisProcess(RunRecord &record);
// Whether the note's process is this one, or a live process of this machine: a pid that
// another process has taken since (one with another start mark) is no longer the note's.
bool runRecordIsThisProcess(const RunRecord &record);
bool runRecordProcessAlive(const RunRecord &record);

struct RunRecordClaim {
    bool made = false;
    std::optional<RunRecord> held; // the note the stored job has already, when it can be read
    QString error;                 // the note cannot be written (not held): why
};
// Makes the note of a run that starts (its key chosen here for an unstored job). Not made
// when the stored job has a note already, or when the folder cannot be written.
RunRecordClaim claimRunRecord(const QString &folder, RunRecord &record);
void writeRunRecord(const QString &folder, const RunRecord &record);
void removeRunRecord(const QString &folder, const RunRecord &record);

// A note that its process left behind, taken away from its name by one process.
struct TakenRunRecord {
    std::optional<RunRecord> note; // as its process left it; none when it cannot be read
    QString file;                  // where it lies now, under the taker's own name
};
// Takes away the note of `key` that the caller found left behind (`dead`: as read, none
// when it could not be read), so that of all the processes that found it exactly one
// settles it: it is renamed to a name of the taker's own (of the renames of one file one
// succeeds), and `taker` is made in its place at once, so that the others see the job
// held while the note is settled. None when another process took it first, or when what
// was there had changed since it was read (a note made since: put back).
std::optional<TakenRunRecord> takeOverRunRecord(const QString &folder, const QString &key,
                                                const std::optional<RunRecord> &dead, const RunRecord &taker);
// The taken note once settled: `putBack` (its run was left as it is) puts it in the place
// of the taker's note again; the taken file goes in any case.
void releaseRunRecord(const QString &folder, const TakenRunRecord &taken, bool putBack);

// Every note of the open job database that can be read.
QList<RunRecord> readRunRecords(const QString &folder);
// The note of a history row; none when no note names it.
std::optional<RunRecord> readRunRecord(const QString &folder, qint64 historyId);
// The note of a stored job's run.
std::optional<RunRecord> readJobRunRecord(const QString &folder, qint64 jobId);
QString runRecordFile(const QString &folder, const QString &key);

} // namespace vantrel
