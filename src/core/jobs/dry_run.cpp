/*
 * Runs rclone's dry-run command for a job and its children one after another and condenses each
 * JSON log into figures and messages. dryRunSync drives the rest: prepareSyncSetup turns a job
 * into the command's arguments, collectDryRunResult reads the output, and result and setup are
 * appended together so that they pair up by position. The first destination that fails ends the
 * loop and leaves the results gathered before it in place, whereas a stop discards them. m_stopped
 * is looked at around the awaited calls and is not set back to false here, so a cancelled object
 * stays cancelled.
 */
#include "core/jobs/dry_run.h"

#include "core/common/app_log.h"
#include "core/common/json_strings.h"
#include "core/common/readable_file_size.h"
#include "core/engine/json_read.h"
#include "core/engine/rclone_paths.h"
#include "core/jobs/job_config.h"
#include "core/jobs/job_group_registry.h"
#include "core/jobs/job_runner.h"
#include "core/jobs/two_way_run.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace vantrel {

// Writes to *error only on failure, so the caller passes a valid pointer to an empty string and
// tests that string afterwards. The setup returned with an error is still at its defaults and must
// not be run.
DryRunSetup DryRun::prepareSyncSetup(const Job &job, QString *error)
{
    DryRunSetup s;
    const JobConfig::Read read = JobConfig::read(job.configJson());
    if (!read.ok()) {
        *error = read.error;
        return s;
    }
    const QString invalid = read.config.runError();
    if (!invalid.isEmpty()) {
        *error = invalid;
        return s;
    }
    s.srcFs = makeFsString(job.srcRemote(), job.srcPath()).first;
    s.dstFs = makeFsString(job.dstRemote(), job.dstPath()).first;
    s.isBisync = job.isTwoWay();
    s.options = JobRunner::syncOptions(read.config, s.isBisync, false);
    return s;
}

// Reads the log in one pass. An error found anywhere marks the whole result, and later objects do
// not clear it, but reading goes on so that the messages after it are still collected.
DryRunResult DryRun::collectDryRunResult(const QString &log)
{
    DryRunResult r;
    for (const std::optional<QJsonObject> &read : extractJsonObjects(log)) {
        // A piece that gave no object counts as an error, because the figures or messages it held
        // would otherwise be missing unnoticed.
        if (!read) {
            r.error = true;
            continue;
        }
        const QJsonObject &o = *read;
        if (o.contains(QStringLiteral("level"))) {
            if (o.contains(QStringLiteral("msg"))) {
                // rclone names the file apart from the message; put it in front, as its
                // text log does, or "Skipped copy" says nothing about which file.
                const QString msg = o.value(QStringLiteral("msg")).toString();
                const QString object = o.value(QStringLiteral("object")).toString();
                r.logDetails << (object.isEmpty() ? msg : object + QStringLiteral(": ") + msg);
            }
            if (o.value(QStringLiteral("level")).toString() == QLatin1String("error"))
                r.error = true;
        }
        // Not an alternative to the message branch above: one log object can carry both a message
        // and the stats.
        if (o.value(QStringLiteral("stats")).isObject()) {
            const QJsonObject st = o.value(QStringLiteral("stats")).toObject();
            // Saturating: a figure beyond the range of qint64 must not be undefined.
            auto n = [&st](const char *key) { return jsonread::truncatedInteger(st.value(QLatin1String(key))); };
            // Assigned, not added: the stats are running totals, so the last object wins. Bytes of
            // 100 and then 250 leave 250, not 350.
            r.bytes = n("bytes");
            r.transfers = n("transfers");
            r.totalFiles = n("totalTransfers");
            r.deletedDirs = n("deletedDirs");
            r.deletes = n("deletes");
            r.totalChecks = n("totalChecks");
            r.elapsedTime = st.value(QStringLiteral("elapsedTime")).toDouble(0.0);
        }
    }
    return r;
}

QStringList DryRun::resultLines(const DryRunResult &r, const QString &dstFs)
{
    // With no files the division would give NaN, so the share is set to 0. With 3 transfers of 8
    // files it is 37.5, and the line below reads "3/8(37.5%) files will be transferred".
    const double share = r.totalFiles == 0 ? 0.0 : double(r.transfers) / double(r.totalFiles) * 100.0;
    return {
        QStringLiteral("On the '") + dstFs + QLatin1Char('\''),
        readableFileSize(r.bytes) + QStringLiteral(" will be transferred"),
        QStringLiteral("%1 files, %2 dirs will be deleted").arg(r.deletes).arg(r.deletedDirs),
        QStringLiteral("%1/%2(%3%) files will be transferred").arg(r.transfers).arg(r.totalFiles).arg(share, 0, 'f', 1),
        QStringLiteral("Elapsed Time: ") + formatElapsedSeconds(r.elapsedTime),
    };
}

// The arguments are taken by value because the coroutine goes on after the caller's own copies may
// be gone. An empty job ends as cancelled, not as failed.
QCoro::Task<DryRunOutcome> DryRun::dryRunSync(Job job, QList<Job> childJobs, QPointer<OperationLogSink> ref)
{
    DryRunOutcome out;
    if (job.isEmpty()) {
        out.state = DryRunOutcome::State::cancelled;
        co_return out;
    }
    // This object can be destroyed while a call is awaited. The pointer then turns null, so
    // members are read through it and not through `this`.
    QPointer<DryRun> self(this);
    // A stop (or the end of its owner) while a call was under way ends the dry run with no result.
    const auto stopped = [&] {
        if (self && !self->m_stopped)
            return false;
        out.state = DryRunOutcome::State::cancelled;
        out.results.clear();
        return true;
    };
    QList<Job> all{job};
    all += childJobs;
    for (const Job &j : all) {
        if (stopped())
            co_return out;
        QString error;
        // `error` is new for each destination, since a successful setup leaves it untouched. If
        // the second of three jobs fails here, the outcome is failed and still holds the first
        // job's result.
        const DryRunSetup setup = prepareSyncSetup(j, &error);
        if (!error.isEmpty()) {
            out.state = DryRunOutcome::State::failed;
            out.error = error;
            co_return out;
        }
        // The command must read the daemon's own remotes; the default configuration could
        // hold other ones under the same names.
        const std::optional<QString> configPath = co_await API::commandConfigPath();
        if (stopped())
            co_return out;
        if (!configPath) {
            out.state = DryRunOutcome::State::failed;
            out.error = QStringLiteral("The dry run of %1 cannot run: the daemon's configuration file is unknown (it "
                                       "is on another machine, or its rclone is too old to tell)")
                            .arg(setup.dstFs);
            co_return out;
        }
        // Declared outside the branch so that the turn of a two-way pair is held while the command
        // runs and is given up when this pass of the loop ends. Inside the branch it would be
        // released before the command starts. A one-way job leaves it empty.
        AsyncMutex::Guard turn;
        if (setup.isBisync) {
            turn = co_await TwoWayRun::dryRunTurn(setup.srcFs, setup.dstFs);
            // No bisync of the pair that an earlier run left may run beside the dry run.
            const QString blocked = co_await TwoWayRun::clearPair(setup.srcFs, setup.dstFs);
            if (!blocked.isEmpty()) {
                out.state = DryRunOutcome::State::failed;
                out.error = blocked;
                co_return out;
            }
        }
        if (stopped())
            co_return out;
        const CoreCommandResult command = co_await API::runSyncJobWithCoreCommand(
            setup.srcFs, setup.dstFs, ref, setup.options, *configPath, setup.isBisync, true);
        // Tested before the command's result, so a run stopped meanwhile ends as cancelled even
        // when the command failed.
        if (stopped())
            co_return out;
        appLogDebug(command.output);
        const QString trimmed = command.output.trimmed();
        if (!command.ok()) {
            // rclone's own messages say what went wrong; the failure names the outcome.
            out.state = DryRunOutcome::State::failed;
            out.errorLines = collectDryRunResult(trimmed).logDetails;
            // Both texts go in with one arg call, so a "%2" within the destination's name is not
            // taken for a placeholder.
            out.error = QStringLiteral("The dry run of %1 failed: %2").arg(setup.dstFs, command.error);
            co_return out;
        }
        if (trimmed.isEmpty()) {
            // A failed call answers nothing: that is no "nothing to do".
            out.state = DryRunOutcome::State::failed;
            out.error = QStringLiteral("rclone gave no answer for %1 (see the operation log)").arg(setup.dstFs);
            co_return out;
        }
        const DryRunResult result = collectDryRunResult(trimmed);
        // A command that ended well can still have logged an error, so its log decides too.
        if (result.error) {
            out.state = DryRunOutcome::State::failed;
            out.errorLines = result.logDetails;
            out.error = QStringLiteral("rclone reported an error for %1").arg(setup.dstFs);
            co_return out;
        }
        out.results << result;
        out.setups << setup;
    }
    co_return out;
}

} // namespace vantrel
