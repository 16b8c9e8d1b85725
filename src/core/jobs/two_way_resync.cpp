/*
 * Works out what a resync would do to a pair of paths and words it as a question to the user.
 * previewResync lists both sides, learns which hash they share, has the needed hashes read and
 * lets sortForResync put the files into four groups. resyncQuestion turns that preview into text,
 * and resyncChanges compares the preview that was shown with a fresh one. A preview with an error
 * has no groups filled, so both of them check ok() before they use the groups.
 */
#include "core/jobs/two_way_resync.h"

#include "core/common/readable_file_size.h"

#include <QDateTime>
#include <QHash>

#include <algorithm>
#include <vector>

namespace vantrel {

namespace {

// Hashes read at once (each is one rc call per side, and the remote reads the whole file).

void sortByPath(QList<ResyncFile> &files)
{
    // Compares character codes, so "B.txt" comes before "a.txt". The order decides which files a
    // group names and which it only counts.
    std::sort(files.begin(), files.end(), [](const ResyncFile &a, const ResyncFile &b) { return a.path < b.path; });
}

QString shownTime(qint64 ns)
{
    // For display only: the rest below a second is dropped, so two versions that differ by less
    // can show the same time.
    return QDateTime::fromMSecsSinceEpoch(ns / 1'000'000, Qt::UTC)
        .toLocalTime()
        .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString fileLine(const QString &path, const FileState &v, const AppLocalizations &t)
{
    return QStringLiteral("\u2022 ") + t.resyncFileLine(path, readableFileSize(v.size), shownTime(v.modTimeNs));
}

// Needs a file that exists on both sides, as those in differing do; path1 and path2 are read
// without a check.
QString replacedLines(const ResyncFile &f, const AppLocalizations &t)
{
    return QStringLiteral("\u2022 ") + f.path + QStringLiteral("\n   ")
        + t.resyncReplacedVersions(readableFileSize(f.path1->size), shownTime(f.path1->modTimeNs),
                                   readableFileSize(f.path2->size), shownTime(f.path2->modTimeNs));
}

// A group's heading, its first files and how many more there are.
template <typename Line>
QString group(const QString &heading, const QList<ResyncFile> &files, const AppLocalizations &t, Line line)
{
    QStringList lines{heading};
    for (qsizetype i = 0; i < std::min<qsizetype>(files.size(), kResyncFilesNamed); ++i)
        lines << line(files[i]);
    // The rest is only counted: with three files more than kResyncFilesNamed, the last line speaks
    // of 3 more.
    if (files.size() > kResyncFilesNamed)
        lines << t.resyncMoreFiles(files.size() - kResyncFilesNamed);
    return lines.join(u'\n');
}

// sortForResync puts a path into one group only, so no insert replaces another file's entry.
QHash<QString, ResyncFile> byPath(const ResyncPreview &p)
{
    QHash<QString, ResyncFile> out;
    for (const QList<ResyncFile> *g : {&p.onlyInPath1, &p.onlyInPath2, &p.differing, &p.same})
        for (const ResyncFile &f : *g)
            out.insert(f.path, f);
    return out;
}

// The same version of a file, or both without it. A hash counts only where both were read.
bool sameVersion(const std::optional<FileState> &a, const std::optional<FileState> &b)
{
    if (a.has_value() != b.has_value())
        return false;
    if (!a)
        return true;
    // Size and time are compared exactly, not through a SameRule, since both states describe the
    // same side at two moments. A hash read only once does not make a version differ.
    return a->size == b->size && a->modTimeNs == b->modTimeNs
        && (a->hash.isEmpty() || b->hash.isEmpty() || a->hash == b->hash);
}

} // namespace

// Names just the files whose size and time agree, because the others are told apart without
// reading a hash. With no common hash the list is empty and size and time have to decide.
QStringList filesToHash(const SideListing &path1, const SideListing &path2, const SameRule &rule)
{
    QStringList out;
    if (rule.commonHash.isEmpty())
        return out;
    for (auto it = path1.files.cbegin(); it != path1.files.cend(); ++it) {
        const auto other = path2.files.constFind(it.key());
        if (other != path2.files.cend() && rule.sizeAndTimeAgree(it.value(), other.value()))
            out << it.key();
    }
    out.sort();
    return out;
}

ResyncPreview sortForResync(const QString &path1Fs, const SideListing &path1, const QString &path2Fs,
                            const SideListing &path2, const SameRule &rule)
{
    ResyncPreview p;
    p.path1Fs = path1Fs;
    p.path2Fs = path2Fs;
    // A missing side is not an error: the preview goes on, and the files of the other side land in
    // its "only in" group. Any other failed listing ends the preview below.
    p.path1Missing = !path1.ok && path1.missing;
    p.path2Missing = !path2.ok && path2.missing;
    QStringList errors;
    if (!path1.ok && !path1.missing)
        errors << path1Fs + QStringLiteral(": ") + path1.error;
    if (!path2.ok && !path2.missing)
        errors << path2Fs + QStringLiteral(": ") + path2.error;
    // Returns before any sorting, as a side that could not be read would make the other side's
    // files look as if they existed there alone.
    if (!errors.isEmpty()) {
        p.error = errors.join(QStringLiteral("; "));
        return p;
    }
    for (auto it = path1.files.cbegin(); it != path1.files.cend(); ++it) {
        const auto other = path2.files.constFind(it.key());
        if (other == path2.files.cend())
            p.onlyInPath1.append({it.key(), it.value(), std::nullopt});
        else if (rule.same(it.value(), other.value()))
            p.same.append({it.key(), it.value(), other.value()});
        else
            p.differing.append({it.key(), it.value(), other.value()});
    }
    // Files on both sides were placed by the loop above, so only those that path 1 lacks are left.
    for (auto it = path2.files.cbegin(); it != path2.files.cend(); ++it)
        if (!path1.files.contains(it.key()))
            p.onlyInPath2.append({it.key(), std::nullopt, it.value()});
    for (QList<ResyncFile> *g : {&p.onlyInPath1, &p.onlyInPath2, &p.differing, &p.same})
        sortByPath(*g);
    return p;
}

// The parameters are taken by value because the coroutine still uses them after it has been
// suspended.
QCoro::Task<ResyncPreview> previewResync(QString path1Fs, QString path2Fs, SyncJobOptions filters)
{
    // The four requests go out together; each task runs to its first suspension as it is made.
    QCoro::Task<SideListing> listing1 = listSide(path1Fs, filters);
    QCoro::Task<SideListing> listing2 = listSide(path2Fs, filters);
    QCoro::Task<RemoteFacts> facts1 = remoteFacts(path1Fs);
    QCoro::Task<RemoteFacts> facts2 = remoteFacts(path2Fs);
    // Since all four already run, awaiting them in turn takes about as long as the slowest one.
    // The two listings are not const because readHashes is handed them later.
    SideListing one = co_await listing1;
    SideListing two = co_await listing2;
    const RemoteFacts remote1 = co_await facts1;
    const RemoteFacts remote2 = co_await facts2;
    // Without the facts of both remotes there is no rule to compare by, so the listings go unused.
    // When both failed, only path 1's error is told.
    if (!remote1.ok || !remote2.ok) {
        ResyncPreview failed;
        failed.path1Fs = path1Fs;
        failed.path2Fs = path2Fs;
        failed.error = remote1.ok ? path2Fs + QStringLiteral(": ") + remote2.error
                                  : path1Fs + QStringLiteral(": ") + remote1.error;
        co_return failed;
    }
    const SameRule rule = SameRule::of(remote1, remote2);

    // A hash that cannot be read leaves the file to its size and time, as rclone's own
    // sync decides it.
    const QStringList paths = filesToHash(one, two, rule);
    // Has to finish before sortForResync, whose rule looks at the hashes in one and two.
    co_await readHashes(path1Fs, path2Fs, paths, rule.commonHash, one, two);
    co_return sortForResync(path1Fs, one, path2Fs, two, rule);
}

QString resyncQuestion(const ResyncPreview &p, ResyncReason why, const AppLocalizations &t, bool changedSinceAsked)
{
    QStringList parts;
    if (changedSinceAsked)
        parts << t.resyncChangedSinceAsked();
    parts << (why == ResyncReason::firstRun ? t.resyncFirstRun() : t.resyncRecordGone());
    parts << t.resyncPaths(p.path1Fs, p.path2Fs) << t.resyncWhatItDoes();
    // Without a comparison there are no groups to show; the user gets the error and still the
    // choices.
    if (!p.ok()) {
        parts << t.resyncSidesUnread(p.error) << t.resyncChoices();
        return parts.join(QStringLiteral("\n\n"));
    }

    QStringList sides;
    if (p.path1Missing)
        sides << t.resyncPath1Missing();
    if (p.path2Missing)
        sides << t.resyncPath2Missing();
    // A missing side does not count as empty here, so it is not reported twice. With path 1 empty
    // and path 2 missing, only the line about path 2 is shown.
    const bool path1Empty = !p.path1Missing && p.path1Files() == 0;
    const bool path2Empty = !p.path2Missing && p.path2Files() == 0;
    if (path1Empty && path2Empty)
        sides << t.resyncBothEmpty();
    else if (path1Empty && !p.path2Missing)
        sides << t.resyncPath1Empty(p.path2Files());
    else if (path2Empty && !p.path1Missing)
        sides << t.resyncPath2Empty(p.path1Files());
    if (!sides.isEmpty())
        parts << sides.join(u'\n');

    // Each of these reads its side without a check and therefore fits only its own group: onPath1
    // needs path1 set, onPath2 needs path2, and replaced needs both.
    const auto onPath1 = [&t](const ResyncFile &f) { return fileLine(f.path, *f.path1, t); };
    const auto onPath2 = [&t](const ResyncFile &f) { return fileLine(f.path, *f.path2, t); };
    const auto replaced = [&t](const ResyncFile &f) { return replacedLines(f, t); };
    if (!p.onlyInPath1.isEmpty())
        parts << group(t.resyncOnlyInPath1(p.onlyInPath1.size()), p.onlyInPath1, t, onPath1);
    if (!p.onlyInPath2.isEmpty())
        parts << group(t.resyncOnlyInPath2(p.onlyInPath2.size()), p.onlyInPath2, t, onPath2);
    if (!p.differing.isEmpty())
        parts << group(t.resyncDiffering(p.differing.size()), p.differing, t, replaced);
    // With 12 equal files and nothing else the text says that there is nothing to copy; with 3
    // files only in path 1 besides, it gives the 12 as the same. With no files at all neither line
    // appears.
    const bool copiesNothing = p.onlyInPath1.isEmpty() && p.onlyInPath2.isEmpty() && p.differing.isEmpty();
    if (copiesNothing && !p.same.isEmpty())
        parts << t.resyncNothingToCopy(p.same.size());
    else if (!p.same.isEmpty())
        parts << t.resyncSame(p.same.size());
    parts << t.resyncChoices();
    return parts.join(QStringLiteral("\n\n"));
}

ResyncChanges resyncChanges(const ResyncPreview &shown, const ResyncPreview &fresh)
{
    ResyncChanges out;
    // Filled in even when a preview failed, so a side that has become unreadable, or readable
    // again, still shows as a change.
    out.sides = shown.ok() != fresh.ok() || shown.path1Missing != fresh.path1Missing
        || shown.path2Missing != fresh.path2Missing;
    if (!shown.ok() || !fresh.ok())
        return out;
    const QHash<QString, ResyncFile> before = byPath(shown);
    const QHash<QString, ResyncFile> now = byPath(fresh);
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        const auto after = now.constFind(it.key());
        // Catches files that are gone and files with a new version on either side. A file that
        // moved to another group with both versions unchanged is not listed.
        if (after == now.cend() || !sameVersion(it->path1, after->path1) || !sameVersion(it->path2, after->path2))
            out.files << it.key();
    }
    // Adds the files that are new since the question was shown; those known before were judged
    // above, so no path is listed twice.
    for (auto it = now.cbegin(); it != now.cend(); ++it)
        if (!before.contains(it.key()))
            out.files << it.key();
    out.files.sort();
    return out;
}

} // namespace vantrel
