#pragma once

#include "core/engine/stats_item.h"
#include "core/jobs/two_way_recovery.h"

#include <QHash>
#include <QJsonObject>
#include <QSet>

#include <QString>
#include <QStringList>

#include <optional>

namespace vantrel {

// How a two-way run ended, read from rclone's log of it.
struct TwoWayRunOutcome {
    bool success = false;  // rclone said "Bisync successful" and its command ended well
    QString reason;        // why it did not succeed, in plain words, with what to do
    QString rcloneLine;    // rclone's own words, for the Log
    std::optional<StatsItem> stats; // the run's last figures
    QStringList conflicts;          // files changed on both sides: both versions kept
    bool noRecord = false;          // rclone found no record of a complete run: a resync is needed
};

// The copies a run's log tells of: those bisync queued ("Queue copy to PathN - <path>")
// and those it reported done ("Copied ..."). A queued copy that was not reported done
// may have been cut off: a run cut short leaves the file it was writing under its own
// name, part of its size.
struct TwoWayCopies {
    QHash<QString, int> queued; // file: the side it is copied to
    QSet<QString> done;
    QSet<QString> started; // seen among the figures' "transferring"
    // One log line; path1 and path2 are the sides as bisync names them ("/a/b/").
    void read(const QJsonObject &line, const QString &path1, const QString &path2);
    // Queued and not done; with startedOnly, only those seen under way (while a run
    // lasts, the rest have not begun).
    QList<InFlightCopy> unfinished(bool startedOnly) const;
};

// What rclone's refusals and aborts mean for the user, and the texts of a run that does
// not start.
namespace TwoWayOutcome {

// The log: rclone's JSON lines, and its plain last words ("Failed to bisync: ...").
TwoWayRunOutcome read(const QString &log, bool commandFailed);
// The base of the pair's files that rclone set aside because a side listed empty; empty
// when the log says nothing of it.
QString emptySideBase(const QString &log);

QString needsChoiceText();
// What the user reads of files changed on both sides, whose two versions the run kept.
QString conflictText(const QStringList &files);
QString noteNotWrittenText(const QString &file);

} // namespace TwoWayOutcome

} // namespace vantrel
