#pragma once

#include "core/jobs/pair_listing.h"
#include "core/l10n/app_localizations.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace vantrel {

// What a resync of a two-way pair would do, worked out before it runs. A resync makes both
// sides the union: the files only on Path 2 are copied to Path 1, then Path 1 is copied to
// Path 2, so a file that differs ends up as Path 1's copy on both sides and nothing is
// deleted. The person who starts one is told exactly that, file by file, and the run
// starts only if the sides are still as they were told.

// One file of the pair and its version on each side (none: that side has no such file).
struct ResyncFile {
    QString path;
    std::optional<FileState> path1;
    std::optional<FileState> path2;
    bool operator==(const ResyncFile &) const = default;
};

struct ResyncPreview {
    QString path1Fs;
    QString path2Fs;
    QString error; // why the sides could not be read; then nothing else is known
    bool path1Missing = false; // the folder does not exist
    bool path2Missing = false;
    // Each group in path order.
    QList<ResyncFile> onlyInPath1; // would be copied to Path 2
    QList<ResyncFile> onlyInPath2; // would be copied to Path 1
    QList<ResyncFile> differing;   // Path 1's copy would replace Path 2's
    QList<ResyncFile> same;        // left as they are

    bool ok() const { return error.isEmpty(); }
    qsizetype path1Files() const { return onlyInPath1.size() + differing.size() + same.size(); }
    qsizetype path2Files() const { return onlyInPath2.size() + differing.size() + same.size(); }
};

// The files on both sides whose size and time agree, where the rule has a common hash:
// their hashes tell whether they are the same.
QStringList filesToHash(const SideListing &path1, const SideListing &path2, const SameRule &rule);
// The two listings (with the hashes read into them) sorted into the preview's groups. A
// listing that failed because its folder is missing counts as an empty side; any other
// failure is the preview's error.
ResyncPreview sortForResync(const QString &path1Fs, const SideListing &path1, const QString &path2Fs,
                            const SideListing &path2, const SameRule &rule);
// Lists both sides with the job's filters and reads both remotes' facts (all at once),
// then the hashes that decide (filesToHash), and sorts the files.
QCoro::Task<ResyncPreview> previewResync(QString path1Fs, QString path2Fs, SyncJobOptions filters);

// Why the run is a resync.
enum class ResyncReason { firstRun, recordGone };

// The question asked before a resync: why it is one, what it would copy and replace (the
// first few files of each group with their sizes and times, local time), a line for an
// empty or missing side, and what each answer does. changedSinceAsked: the sides changed
// after the same question was shown, so it is asked again.
QString resyncQuestion(const ResyncPreview &preview, ResyncReason why, const AppLocalizations &texts,
                       bool changedSinceAsked = false);
// The first few files of each group the question names.
constexpr int kResyncFilesNamed = 5;

// What differs between the preview a person was shown and one taken when they answered.
struct ResyncChanges {
    bool sides = false;  // a side appeared or went, or only one of the two could be read
    QStringList files;   // changed, appeared or gone on either side, in path order
    bool any() const { return sides || !files.isEmpty(); }
};
ResyncChanges resyncChanges(const ResyncPreview &shown, const ResyncPreview &fresh);

} // namespace vantrel
