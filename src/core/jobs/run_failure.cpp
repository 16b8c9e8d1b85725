#include "core/jobs/run_failure.h"

#include "core/l10n/app_localizations.h"

#include <QStringList>

namespace vantrel {

namespace {

bool mentions(const QString &text, std::initializer_list<const char *> parts)
{
    for (const char *p : parts)
        if (text.contains(QLatin1String(p), Qt::CaseInsensitive))
            return true;
    return false;
}

} // namespace

QString runFailureText(const QString &rcloneError, RunEnd end, bool embedded)
{
    const QString why = rcloneError.trimmed();
    if (end == RunEnd::lost) {
        if (embedded)
            return QStringLiteral("rclone stopped during the run and was started again, so the run was cut short "
                                  "and its outcome is unknown. Run the job again to finish it.");
        return QStringLiteral("The connection to rclone was lost during the run (%1), so the run was cut short and "
                              "its outcome is unknown. Check that rclone runs and can be reached, then run the job "
                              "again.")
            .arg(why.isEmpty() ? QStringLiteral("no answer") : why);
    }
    if (mentions(why, {"connection refused", "remote host closed", "host not found", "timed out",
                       "network unreachable"}))
        return QStringLiteral("rclone could not be reached (%1). Check that rclone runs and can be reached, then "
                              "run the job again.")
            .arg(why);
    if (mentions(why, {"all files were changed"}))
        return QStringLiteral("rclone stopped the two-way run because every file on one side looked changed "
                              "(all files were changed); nothing was synchronised. This happens when a folder was "
                              "replaced or restored, or points somewhere else. Check that both folders of the job "
                              "are the right ones; if they are, turn on \"Force sync\" for one run.");
    if (mentions(why, {"too many deletes"}))
        return QStringLiteral("rclone stopped the two-way run because it would have deleted more than half of one "
                              "side's files (%1). Check that no folder is missing or unmounted; if the deletions "
                              "are wanted, turn on \"Force sync\" for one run.")
            .arg(why);
    if (mentions(why, {"prior lock file found"}))
        return QStringLiteral("Another run of this two-way job holds rclone's lock (%1). Wait until that run "
                              "ends; if none is going on, the lock was left by a run that was cut short.")
            .arg(why);
    if (mentions(why, {"bisync aborted", "must run --resync", "cannot find prior path1 or path2 listings",
                       "bisync critical error"}))
        return QStringLiteral("rclone could not finish the two-way run and no longer trusts its record of the "
                              "last run (%1). Run the job again from the job manager, which asks how to bring "
                              "the two sides together.")
            .arg(why);
    // A remote of the job, or one that it leads to, is gone from rclone's configuration.
    if (mentions(why, {"didn't find section in config file"}))
        return AppLocalizations::of().jobRemoteMissing(why);
    if (mentions(why, {"directory not found"}))
        return QStringLiteral("%1: a folder of the job does not exist (a disk or share may not be mounted). Check "
                              "the job's source and destination, then run it again.")
            .arg(why);
    return why;
}

} // namespace vantrel
