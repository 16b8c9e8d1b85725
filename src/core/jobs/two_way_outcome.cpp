/*
 * Reads the log of a two-way rclone run and works out how it ended, which files changed on both
 * sides and which copies may be incomplete. The whole-log `read` goes line by line, keeps the last
 * figures and gathers the errors; only for a run that did not succeed does it hand those to
 * `explain`, where the first known reason wins. `TwoWayCopies` is instead fed one parsed line at a
 * time and compares its collections by file name relative to a side's root, so `unfinished` can be
 * asked between lines.
 */
#include "core/jobs/two_way_outcome.h"

#include "core/common/json_strings.h"
#include "core/jobs/two_way_pair.h"
#include "core/l10n/app_localizations.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>

namespace vantrel::TwoWayOutcome {

namespace {

// 1 or 2: the side rclone's "Path1" or "Path2" names.
int sideNumber(const QString &pathN) { return pathN.endsWith(QLatin1Char('1')) ? 1 : 2; }

// rclone's reason in plain words, or empty when it is none of the known ones.
QString explain(const QString &line)
{
    const AppLocalizations &t = AppLocalizations::of();
    // "too many deletes (>50%, 6 of 10) on Path2" captures 50, 6, 10 and Path2, and the text then
    // gets them as 6, 10, side 2, 50.
    static const QRegularExpression tooMany(QStringLiteral("too many deletes \\(>(\\d+)%, (\\d+) of (\\d+)\\) on (Path[12])"));
    if (const QRegularExpressionMatch m = tooMany.match(line); m.hasMatch())
        return t.twoWayTooManyDeletes(m.captured(2).toLongLong(), m.captured(3).toLongLong(), sideNumber(m.captured(4)),
                                      m.captured(1).toLongLong());
    static const QRegularExpression allChanged(QStringLiteral("all files were changed on (Path[12])"));
    if (const QRegularExpressionMatch m = allChanged.match(line); m.hasMatch())
        return t.twoWayAllChanged(sideNumber(m.captured(1)));
    static const QRegularExpression empty(QStringLiteral("[Ee]mpty current (Path[12]) listing"));
    if (const QRegularExpressionMatch m = empty.match(line); m.hasMatch())
        return t.twoWayEmptySide(sideNumber(m.captured(1)));
    if (line.contains(QStringLiteral("modification time support is missing")))
        return t.twoWayNoModTimes();
    // The tests run in order and the first hit decides, so a line that has both a lock message and
    // "Must run --resync" is told as a lock.
    if (const QString lock = TwoWayPair::priorLockFile(line); !lock.isEmpty())
        return t.twoWayLockHeld(lock);
    if (line.contains(QStringLiteral("cannot find prior Path1 or Path2 listings"))
        || line.contains(QStringLiteral("Must run --resync")))
        return t.twoWayNeedsChoice();
    // The empty result makes `read` try the next line it gathered.
    return {};
}

} // namespace

} // namespace vantrel::TwoWayOutcome

namespace vantrel {

void TwoWayCopies::read(const QJsonObject &line, const QString &path1, const QString &path2)
{
    const QJsonValue stats = line.value(QStringLiteral("stats"));
    if (stats.isObject()) {
        // Names are only added here, so a file that has since left the figures still counts as
        // started.
        for (const QJsonValue &t : stats.toObject().value(QStringLiteral("transferring")).toArray())
            started.insert(t.toObject().value(QStringLiteral("name")).toString());
        return;
    }
    const QString msg = line.value(QStringLiteral("msg")).toString();
    if (msg.startsWith(QLatin1String("Copied"))) {
        done.insert(line.value(QStringLiteral("object")).toString());
        return;
    }
    static const QString marker = QStringLiteral("Queue copy to Path");
    const qsizetype at = msg.indexOf(marker);
    // The marker must be followed by at least one character, since the side's digit is read from
    // there next.
    if (at < 0 || at + marker.size() >= msg.size())
        return;
    const int to = msg[at + marker.size()] == QLatin1Char('1') ? 1 : 2;
    const qsizetype dash = msg.indexOf(QStringLiteral(" - "), at);
    if (dash < 0)
        return;
    const QString target = msg.mid(dash + 3);
    // With path2 "/b/", the target "/b/docs/x.txt" is kept as "docs/x.txt" for side 2. The root
    // needs its final slash, or the name would start with one and not match the relative names in
    // `done` and `started`. A target outside the root is dropped.
    const QString &root = to == 1 ? path1 : path2;
    if (!root.isEmpty() && target.startsWith(root))
        queued.insert(target.mid(root.size()), to);
}

QList<InFlightCopy> TwoWayCopies::unfinished(bool startedOnly) const
{
    QList<InFlightCopy> out;
    for (auto it = queued.cbegin(); it != queued.cend(); ++it)
        if (!done.contains(it.key()) && (!startedOnly || started.contains(it.key())))
            out << InFlightCopy{it.key(), it.value()};
    // QHash gives its keys in no fixed order; sorting by name makes the result repeatable.
    std::sort(out.begin(), out.end(), [](const InFlightCopy &a, const InFlightCopy &b) { return a.name < b.name; });
    return out;
}

} // namespace vantrel

namespace vantrel::TwoWayOutcome {

TwoWayRunOutcome read(const QString &log, bool commandFailed)
{
    TwoWayRunOutcome out;
    bool succeeded = false;
    QStringList errors;
    QString plain;
    for (const QString &row : log.split(QLatin1Char('\n'))) {
        const QString line = row.trimmed();
        if (line.isEmpty())
            continue;
        if (!line.startsWith(QLatin1Char('{'))) {
            // rclone's plain last words: "2024/05/06 10:00:00 Failed to bisync: too many deletes".
            static const QRegularExpression stamp(QStringLiteral("^\\d{4}/\\d{2}/\\d{2} \\d{2}:\\d{2}:\\d{2}(\\.\\d+)? "));
            // Each plain line replaces the one before, so only the last survives to the end.
            plain = QString(line).remove(stamp);
            continue;
        }
        const QList<std::optional<QJsonObject>> objects = extractJsonObjects(line);
        if (objects.isEmpty() || !objects.first())
            continue;
        const QJsonObject &o = *objects.first();
        const QJsonValue stats = o.value(QStringLiteral("stats"));
        // Later figures overwrite earlier ones, and they are returned for failed runs too.
        if (stats.isObject())
            out.stats = StatsItem::fromJson(stats.toObject());
        const QString msg = o.value(QStringLiteral("msg")).toString();
        static const QString both = QStringLiteral("New or changed in both paths");
        if (const qsizetype at = msg.indexOf(both); at >= 0) {
            const qsizetype dash = msg.indexOf(QStringLiteral(" - "), at);
            if (dash >= 0)
                out.conflicts << msg.mid(dash + 3);
        }
        // An error line that carries figures is not gathered, as its message is the statistics
        // text and not a reason.
        if (msg == QLatin1String("Bisync successful"))
            succeeded = true;
        else if (o.value(QStringLiteral("level")).toString() == QLatin1String("error") && !stats.isObject())
            errors << msg;
    }
    // Both signs are needed: the success message does not count when the command itself failed. A
    // successful run returns with its figures and conflicts, but with `reason` and `rcloneLine`
    // empty even if errors were logged.
    out.success = succeeded && !commandFailed;
    if (out.success)
        return out;
    // The plain last words go after the logged errors, so an error that `explain` knows takes
    // precedence over them.
    QStringList said = errors;
    if (!plain.isEmpty())
        said << plain;
    out.rcloneLine = said.join(QStringLiteral("; "));
    for (const QString &line : std::as_const(said)) {
        out.reason = explain(line);
        if (!out.reason.isEmpty())
            break;
    }
    // The flag rests on equal texts: `explain` and `needsChoiceText` must keep using the same
    // message. It has to be set before the fallback below fills an empty reason.
    out.noRecord = out.reason == needsChoiceText();
    if (out.reason.isEmpty())
        out.reason = said.isEmpty() ? AppLocalizations::of().twoWayNoOutcome()
                                    : AppLocalizations::of().twoWayNotSucceeded(said.first());
    return out;
}

QString emptySideBase(const QString &log)
{
    // This searches the raw log, where the quote that closes the JSON string ends the path. A path
    // "/w/s.path1.lst-new" found here gives the base "/w/s".
    static const QRegularExpression empty(QStringLiteral("Empty current Path[12] listing[^\"]*: (/[^\"]*)\""));
    const QRegularExpressionMatch m = empty.match(log);
    return m.hasMatch() ? TwoWayPair::baseFromError(m.captured(1)) : QString();
}

QString needsChoiceText() { return AppLocalizations::of().twoWayNeedsChoice(); }

QString conflictText(const QStringList &files) { return AppLocalizations::of().twoWayConflict(TwoWayPair::fileList(files)); }

QString noteNotWrittenText(const QString &file) { return AppLocalizations::of().twoWayNoteNotWritten(file); }

} // namespace vantrel::TwoWayOutcome
