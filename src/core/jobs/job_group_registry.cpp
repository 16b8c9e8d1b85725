/*
 * Holds one shared record per rclone job and derives display texts and speeds from it. A record
 * enters through addJobGroupInfo(), takes its figures from updateFromStats(), and is marked
 * finished before release() or dropOldFinished() may discard it. Whether somebody still shows a
 * record is read from the shared pointer's use count, so a pointer kept longer than needed also
 * keeps the record. There is no locking, so calls must not overlap across threads.
 */
#include "core/jobs/job_group_registry.h"

#include "core/common/app_log.h"
#include "core/engine/rclone_paths.h"
#include "core/engine/job_status.h"
#include "core/engine/stats_item.h"

#include <algorithm>
#include <cmath>

namespace vantrel {

// 3725 seconds give "01:02:05" and 360000 give "100:00:00"; a negative value counts as 0.
QString formatDurationHms(qint64 seconds)
{
    if (seconds < 0)
        seconds = 0;
    const auto two = [](qint64 v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    return two(seconds / 3600) + QLatin1Char(':') + two((seconds / 60) % 60) + QLatin1Char(':') + two(seconds % 60);
}

QString formatElapsedSeconds(double seconds)
{
    if (!(seconds > 0)) // negative or NaN
        seconds = 0;
    if (seconds < 59.995) // what would not round up to "60.00 s"
        return QString::number(seconds, 'f', 2) + QStringLiteral(" s");
    // The cap keeps infinity and huge values within what qint64 can hold, as converting them
    // directly would be undefined.
    return formatDurationHms(qint64(std::round(std::min(seconds, 1e15))));
}

// Success needs all three: a success flag that is present and true, no error text, and no counted
// errors. The job's own text wins over the count, so a "successful" job with 3 errors and no text
// yields "3 errors". A missing flag counts as failure.
std::optional<QString> jobFailure(const JobStatus &status, qint64 statsErrors)
{
    const QString error = status.error().value_or(QString());
    if (status.success().value_or(false) && error.isEmpty() && statsErrors <= 0)
        return std::nullopt;
    if (!error.isEmpty())
        return error;
    if (statsErrors > 0)
        return statsErrors == 1 ? QStringLiteral("1 error") : QStringLiteral("%1 errors").arg(statsErrors);
    return QStringLiteral("rclone reported the job as failed");
}

QCoro::Task<void> JobGroupRegistry::addJobGroupInfo(QString key, QString srcRemote, QString srcPath,
                                                    QString dstRemote, QString dstPath, JobGroupType type,
                                                    QDateTime startTime, bool jobGroupVisible)
{
    auto info = std::make_shared<JobGroupInfo>(JobGroupInfo{
        .group = key,
        .srcRemote = srcRemote,
        .srcPath = srcPath,
        .dstRemote = dstRemote,
        .dstPath = dstPath,
        .type = type,
        .startTime = startTime,
        .jobGroupVisible = jobGroupVisible,
        .speedCalculator = SpeedCalculator(m_clock),
    });
    m_groups.insert(key, std::move(info));
    // A replaced record's key may still be in m_finished. The new record is unfinished, so this
    // call takes the key out, and a later markFinished() does not list it twice.
    dropOldFinished();
    co_return;
}

void JobGroupRegistry::markFinished(const QString &key)
{
    const auto it = m_groups.constFind(key);
    // Returning for a record already finished keeps each key in m_finished once and in the order
    // of the first report.
    if (it == m_groups.constEnd() || (*it)->finished)
        return;
    (*it)->finished = true;
    m_finished.push_back(key);
    dropOldFinished();
}

void JobGroupRegistry::release(const QString &key)
{
    const auto it = m_groups.find(key);
    // A count of 1 is the registry's own pointer. The caller must have dropped its pointer first,
    // or the record stays until a later trim.
    if (it != m_groups.end() && (*it)->finished && it->use_count() == 1) {
        m_groups.erase(it);
        std::erase(m_finished, key);
    }
}

void JobGroupRegistry::closeAll()
{
    // Set before the clearing, because holders of a record go on reading the flag after it has
    // left the registry.
    for (const auto &info : std::as_const(m_groups))
        info->finished = true;
    m_groups.clear();
    m_finished.clear();
}

// Trims the finished records nobody holds to kKeepFinished, oldest first. Held ones are neither
// counted nor removed: with 103 unheld and 4 held, the three oldest unheld go and 104 remain.
void JobGroupRegistry::dropOldFinished()
{
    // Keys whose record went or was replaced by a running job's are skipped.
    std::erase_if(m_finished, [this](const QString &key) {
        const auto it = m_groups.constFind(key);
        return it == m_groups.constEnd() || !(*it)->finished;
    });
    qsizetype unheld = 0;
    for (const QString &key : m_finished)
        unheld += m_groups.value(key).use_count() == 2 ? 1 : 0; // the registry's and this copy
    for (auto it = m_finished.begin(); it != m_finished.end() && unheld > kKeepFinished;) {
        // This looks at the stored pointer without copying it, so here an unheld record has a
        // count of 1, not 2. The find cannot miss, as keys without a record were removed above.
        const auto group = m_groups.find(*it);
        if (group->use_count() == 1) {
            m_groups.erase(group);
            it = m_finished.erase(it);
            --unheld;
        } else {
            ++it;
        }
    }
}

void JobGroupRegistry::setJobGroupJobManagerJobId(const QString &key, qint64 jobId)
{
    if (const auto info = getJobGroupInfo(key))
        info->jobManagerJobId = jobId;
}

// Part seconds are cut off, so 59.9 shows as "00:00:59"; an unknown key gives "00:00:00".
QString JobGroupRegistry::getJobGroupTransferTime(const QString &key) const
{
    const auto info = getJobGroupInfo(key);
    return formatDurationHms(info ? qint64(std::floor(timeSpent(*info))) : 0);
}

QString JobGroupRegistry::getJobGroupTypeName(const QString &key) const
{
    const auto info = getJobGroupInfo(key);
    return info ? jobGroupTypeLabel(info->type) : QStringLiteral("None");
}

// nullopt means there is no record, while an empty string means a record without a source remote.
std::optional<QString> JobGroupRegistry::getJobGroupSrcRemote(const QString &key) const
{
    const auto info = getJobGroupInfo(key);
    if (!info)
        return std::nullopt;
    if (!info->srcRemote.isEmpty())
        appLogDebug(QStringLiteral("getJobGroupSrcRemote = ") + info->srcRemote);
    return info->srcRemote;
}

std::optional<QString> JobGroupRegistry::getJobGroupDstRemote(const QString &key) const
{
    const auto info = getJobGroupInfo(key);
    if (!info)
        return std::nullopt;
    if (!info->dstRemote.isEmpty())
        appLogDebug(QStringLiteral("getJobGroupDstRemote = ") + info->dstRemote);
    return info->dstRemote;
}

namespace {
// "remote" and "a/b" give "remote:a/b", and an empty path gives the remote alone. For a local root
// the two are simply joined, so the separator has to be part of one of them.
QString joinRemotePath(const QString &remote, const QString &path)
{
    if (path.isEmpty())
        return remote;
    if (isLocalFs(remote))
        return remote + path;
    return remote + QLatin1Char(':') + path;
}
} // namespace

QString sourceRemotePath(const JobGroupInfo &info) { return joinRemotePath(info.srcRemote, info.srcPath); }
QString destinationRemotePath(const JobGroupInfo &info) { return joinRemotePath(info.dstRemote, info.dstPath); }

QString JobGroupRegistry::getJobGroupSrcRemotePath(const QString &key) const
{
    const auto info = getJobGroupInfo(key);
    return info ? sourceRemotePath(*info) : QString();
}

QString JobGroupRegistry::getJobGroupDstRemotePath(const QString &key) const
{
    const auto info = getJobGroupInfo(key);
    return info ? destinationRemotePath(*info) : QString();
}

double JobGroupRegistry::calculateSpeed(const QString &key, const StatsItem &stats)
{
    const auto info = getJobGroupInfo(key);
    if (!info)
        return 0;
    const qint64 bytes = stats.bytes.value_or(0);
    const qint64 total = stats.totalBytes.value_or(0);
    // Implausible figures give 0 and are kept from the speed calculator. A missing total counts as
    // 0, so it also ends here once bytes have moved.
    if (total < bytes || bytes < 0)
        return 0;
    // Fed even when the single file's speed is returned below, so that the calculator has no gap
    // when more files start.
    info->speedCalculator.update(bytes);
    if (stats.transferring && stats.transferring->size() == 1)
        return stats.transferring->first().speed.value_or(0);
    return info->speedCalculator.currentSpeed;
}

void JobGroupRegistry::updateFromStats(RunKey run, const StatsItem &stats)
{
    const auto info = getJobGroupInfo(keyFor(run));
    if (!info)
        return;
    // Applied before the check for the errors count, so the other figures are taken over even when
    // that one is missing.
    applyStats(*info, stats);
    if (!stats.errors)
        appLogDebug(QStringLiteral("Error fetching job status for job %1: the statistics carry no errors count").arg(run.job));
}

void JobGroupRegistry::applyStats(JobGroupInfo &info, const StatsItem &stats)
{
    info.transferTime = stats.transferTime.value_or(info.transferTime);
    info.totalBytes = stats.totalBytes.value_or(info.totalBytes);
    info.bytes = stats.bytes.value_or(info.bytes);
    info.transfers = stats.transfers.value_or(info.transfers);
    info.totalTransfers = stats.totalTransfers.value_or(info.totalTransfers);
    info.errors = stats.errors.value_or(info.errors);
}

double timeSpent(const JobGroupInfo &info) { return info.transferTime > 0 ? info.transferTime : info.runTime; }

} // namespace vantrel
