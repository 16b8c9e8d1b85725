#pragma once

#include "core/jobs/pair_listing.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace vantrel {

// bisync's record of the last complete run of a pair, one side's file: a first line
// "# bisync listing v1 from <time>", then a line per file:
//   -  <size> <hash type>:<hash> - <modtime RFC 3339 with ns> "<name>"
// Lines that are kept are written back as they were read.
struct BisyncListing {
    QString header;
    QStringList order;                    // names in the file's order, removed ones too
    QSet<QString> dropped;                // removed names still standing in order
    QHash<QString, QString> lines;        // name: the line as read or as written anew
    QHash<QString, FileState> entries;    // name: size and time of the line
    QString offset = QStringLiteral("+0000"); // the zone the file's times are written in

    static std::optional<BisyncListing> read(const QByteArray &text);
    QByteArray text() const;
    bool has(const QString &name) const { return lines.contains(name); }
    void set(const QString &name, const FileState &state);
    void remove(const QString &name);
};

// One bisync listing line for a file in this state.
QString bisyncListingLine(const QString &name, const FileState &state, const QString &offset);
// Go's quoting of a name ("%q"), as bisync writes it, and back.
QString goQuoted(const QString &name);
std::optional<QString> goUnquoted(QStringView quoted);

// A file the cut-short run was copying when it was last seen, and the side it was written to.
struct InFlightCopy {
    QString name;
    int toPath = 0; // 1 or 2
    bool operator==(const InFlightCopy &) const = default;
};

// What a run cut short leaves, mended so that the next plain bisync does what a complete
// run from the last complete run's state would have done:
// - a file that is the same on both sides now (copied by the cut-short run, or changed
//   alike on both) is unchanged on both: no conflict, no copy;
// - a file gone from both sides is forgotten: its deletion was carried;
// - a copy the run left cut off counts as the side that did not change, so the whole
//   copy of the other side is copied over it again;
// - anything else is left to bisync: a change on one side is carried, a deletion is
//   carried within bisync's own 50 % limit, a file changed on both sides differently is a
//   conflict whose two versions bisync keeps.
struct RecoveryPlan {
    BisyncListing path1;
    BisyncListing path2;
    int madeSame = 0;     // files the same on both sides whose records were brought up to date
    int forgotten = 0;    // files gone from both sides
    QStringList cutOff;   // cut-off copies that the run copies again
    bool changed() const { return madeSame > 0 || forgotten > 0 || !cutOff.isEmpty(); }
};

// The files whose sameness only their hashes can tell: on both sides, size and time
// agreeing, and changed since the last complete run on at least one side.
QStringList filesToHash(const BisyncListing &prior1, const BisyncListing &prior2, const SideListing &now1,
                        const SideListing &now2, const SameRule &rule);

RecoveryPlan planRecovery(const BisyncListing &prior1, const BisyncListing &prior2, const SideListing &now1,
                          const SideListing &now2, const SameRule &rule, const QList<InFlightCopy> &inFlight);

} // namespace vantrel
