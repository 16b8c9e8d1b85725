#pragma once

#include "core/jobs/two_way_recovery.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <optional>

namespace vantrel {

class ProcessControl;

// What this application keeps of a two-way pair between runs, and what it reads of
// rclone's own files for it.
//
// The note: every run notes its pair before rclone starts, and only a run that rclone
// says succeeded removes it; meanwhile it records the daemons and bisync processes that
// ran it on this machine and the copies in flight at the last figures. A note found
// before a run says the last run ended early.
//
// rclone's files: bisync keeps the last complete run's listings and, while it runs, a lock
// file holding its process id, in its work folder under a name made of the two paths.
namespace TwoWayPair {

struct Note {
    QString host;
    QList<qint64> daemonPids;  // embedded daemons that ran the pair since its last good run
    QList<qint64> commandPids; // bisync processes that ran it
    QList<InFlightCopy> inFlight;
    QString base;              // bisync's files of the pair, without their endings (when known)
    bool needsChoiceTold = false; // the user was told that the pair waits for their choice
};

QString noteFile(const QString &path1Fs, const QString &path2Fs);
std::optional<Note> readNote(const QString &path1Fs, const QString &path2Fs);
// Replaces the note whole; false when it cannot be written.
bool writeNote(const QString &path1Fs, const QString &path2Fs, const Note &note);
void removeNote(const QString &path1Fs, const QString &path2Fs);
// This machine's name, as notes record it.
QString thisHost();

// bisync's work folder on this machine for a daemon that runs with this environment:
// rclone's cache folder ($XDG_CACHE_HOME, else ~/.cache) followed by rclone/bisync.
QString defaultWorkdir();

// What bisync's session name is made of: the path as rclone's file system gives it
// ("/abs/path/" for a local folder, "remote:root/" otherwise), with an alias followed to
// what it stands for (asks the daemon for the remote's settings). Empty when unknown.
QCoro::Task<QString> bisyncPath(QString fs);
// bisync's session name of two such paths: "tmp_a..remote_b".
QString sessionName(const QString &path1, const QString &path2);

// The base of bisync's files that an error line names ("... listing: <base>.path2.lst-new").
QString baseFromError(const QString &line);

// The lock file that rclone's error names ("prior lock file found: <file>"), or empty.
QString priorLockFile(const QString &error);
// The process id a lock file holds; 0 when it cannot be read.
qint64 lockOwner(const QString &file);
// Whether a process is an rclone bisync of these two paths (its command line says so).
bool isBisyncOf(const ProcessControl &processes, qint64 pid, const QString &path1Fs, const QString &path2Fs);

enum class Lock { stale, held, foreign, unreadable };
// stale: the lock names a daemon or bisync process that this application started for
// the pair (the note says so) and that is gone; held: its process still runs; foreign: no
// run of this application on this machine left it.
Lock lockState(const QString &file, const std::optional<Note> &note, const ProcessControl &processes);
QString lockText(const QString &file, Lock state);

// "a.txt, b.txt, c.txt and 7 more".
QString fileList(const QStringList &files, int shown = 5);

} // namespace TwoWayPair

} // namespace vantrel
