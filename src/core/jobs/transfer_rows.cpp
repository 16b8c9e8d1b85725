/*
 * Builds the flat row lists behind three job tables: running jobs, completed jobs and the log. In
 * the first two a job row is followed by its file rows while the job is expanded. A change of the
 * source leads to recompute(), which builds the whole list anew and passes it to replaceRows()
 * with a test for when an old and a new row are the same. User actions go the other way: a row
 * number becomes a RunKey, the source is changed, and its notice brings the new rows. The registry
 * supplies what the source's items lack, such as type, paths and visibility.
 */
#include "core/jobs/transfer_rows.h"

#include "core/common/readable_file_size.h"
#include "core/engine/rclone_paths.h"
#include "core/jobs/core_transferred_notifier.h"
#include "core/jobs/job_group_registry.h"
#include "core/jobs/job_stats_by_job_id_notifier.h"
#include "core/jobs/two_way_pair.h"
#include "core/l10n/app_localizations_notifier.h"

#include <algorithm>
#include <cmath>

namespace vantrel {

namespace {

// A path without "/" is returned whole; one that ends in "/" gives an empty text.
QString lastComponent(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? path : path.mid(slash + 1);
}

// rclone's fs texts of a local root ("//x", ":local:x") show without their first mark.
QString shownPath(const QString &text)
{
    // One character goes, no more: "//x" becomes "/x" and ":local:x" becomes "local:x".
    if (text.startsWith(QLatin1String("//")) || text.startsWith(QLatin1Char(':')))
        return text.mid(1);
    return text;
}

// A file's place relative to its job's location. rclone names a file from its fs's root,
// and on a local root ("/", "C:/") that name has no leading slash while the location has.
QString relativeToJob(const QString &location, const QString &fileName)
{
    // For location "local:/home/a" and file "home/a/b.txt" the part after the first colon is
    // "/home/a"; without its slash it is "home/a", which the file name does start with. In the
    // other cases the location is passed on whole, remote name included.
    const qsizetype colon = location.indexOf(QLatin1Char(':'));
    const QString prefix = colon < 0 ? location : location.mid(colon + 1);
    if (prefix.startsWith(QLatin1Char('/')) && !fileName.startsWith(QLatin1Char('/')))
        return removePrefix(prefix.mid(1), fileName);
    return removePrefix(location, fileName);
}

// The same job (of the same daemon) or the same file of it.
template <typename Row>
bool sameJobOrFile(const Row &a, const Row &b)
{
    // isChild is compared too, because a job row and its file rows share job and daemon.
    return a.jobId == b.jobId && a.daemon == b.daemon && a.isChild == b.isChild && a.fileName == b.fileName;
}

// The rclone job of a job row; job 0 for a file row or a row that is not there.
template <typename Row>
RunKey jobOfRow(const QList<Row> &rows, int row)
{
    // Covers -1 and numbers past the end, so callers need no range check of their own; they test
    // for job 0 and may index the rows after that.
    if (row < 0 || row >= rows.size() || rows[row].isChild)
        return {0, 0};
    return {rows[row].daemon, rows[row].jobId};
}

// The source and destination remote names of a job row, empty where the registry has none.
template <typename Row>
std::pair<QString, QString> remotesOfJobRow(const QList<Row> &rows, int row, const JobGroupRegistry &registry)
{
    const RunKey run = jobOfRow(rows, row);
    if (run.job == 0)
        return {};
    const QString key = JobGroupRegistry::keyFor(run);
    return {registry.getJobGroupSrcRemote(key).value_or(QString()),
            registry.getJobGroupDstRemote(key).value_or(QString())};
}

} // namespace

QString displaySpeed(double bytesPerSecond)
{
    if (bytesPerSecond >= 1048576.0)
        return QString::number(bytesPerSecond / 1048576.0, 'f', 2) + QStringLiteral(" MB/s");
    if (bytesPerSecond >= 1024.0)
        return QString::number(bytesPerSecond / 1024.0, 'f', 2) + QStringLiteral(" kB/s");
    return QString::number(bytesPerSecond, 'f', 2) + QStringLiteral(" B/s");
}

QString sourceCellText(const QString &typeName, const QString &srcRemotePath, const QString &fileName, bool isChild)
{
    const QString text = shownPath(srcRemotePath);
    // A job row shows its location; a file row shows the file's place below it, or for an upload
    // just the file's name.
    if (!isChild)
        return text;
    if (typeName == QLatin1String("Upload"))
        return lastComponent(fileName);
    return relativeToJob(text, fileName);
}

QString destinationCellText(const QString &typeName, const QString &dstRemotePath, const QString &fileName,
                            bool isChild)
{
    const QString text = shownPath(dstRemotePath);
    // Tested before isChild because for these types both kinds of row are cut from the destination
    // path: with "local:/home/a/f.txt" the file row shows "f.txt" and the job row the folder above
    // it.
    if (typeName == QLatin1String("Download") || typeName == QLatin1String("Rename"))
        return isChild ? lastComponent(text) : getParentPath(text);
    if (!isChild)
        return text;
    if (typeName == QLatin1String("Delete"))
        return QStringLiteral("(Delete)");
    if (typeName == QLatin1String("Copy") || typeName == QLatin1String("Move") || typeName == QLatin1String("Upload"))
        return QStringLiteral("(New)");
    // What is left are file rows of other types, shown by their place below the destination.
    return relativeToJob(text, fileName);
}

QString JobStatsItemContent::receivedSize() const { return readableFileSize(transferredBytes); }
QString JobStatsItemContent::displaySize() const { return readableFileSize(sizeBytes); }

double JobStatsItemContent::getProgress() const
{
    // A size of 0 would divide by zero; the clamp keeps the value within 0 to 1 when more bytes
    // were moved than the size says.
    return sizeBytes == 0 ? 0.0 : std::clamp(double(transferredBytes) / double(sizeBytes), 0.0, 1.0);
}

QString JobStatsItemContent::displayPercentage() const
{
    if (sizeBytes == 0)
        return QStringLiteral("0%");
    // Unlike getProgress() this is not clamped: 150 bytes of 100 give "150.0%".
    return QString::number(double(transferredBytes) * 100.0 / double(sizeBytes), 'f', 1) + QLatin1Char('%');
}

QString JobStatsItemContent::getRemainingTime() const
{
    const qint64 remaining = sizeBytes - transferredBytes;
    // Written as !(x > 0) so that a NaN speed also ends here, before the division.
    if (remaining < 0 || !(bytesPerSecond > 0))
        return formatDurationHms(0);
    // Rounded down to whole seconds: 1000 bytes left at 300 B/s are 3 seconds.
    return formatDurationHms(qint64(std::floor(double(remaining) / bytesPerSecond)));
}

QString TransferredJobContent::getFormattedStartTime() const
{
    return startTime.isValid() ? startTime.toLocalTime().toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")) : QString();
}

QString TransferredJobContent::getFiles() const
{
    // Two zero counts mean nothing was transferred or planned, as for a file that was merely
    // checked.
    if (filesDone == 0 && filesTotal == 0)
        return QStringLiteral("-");
    return QString::number(filesDone) + QLatin1Char('/') + QString::number(filesTotal);
}

QString TransferredJobContent::displaySize() const
{
    // File rows are copies of their job row and still carry its groupBytes, so isChild decides
    // which size counts.
    const qint64 v = isChild ? fileBytes : groupBytes;
    return v == 0 ? QStringLiteral("0") : readableFileSize(v);
}

QString skippedLinksText(const QStringList &links)
{
    return AppLocalizations::of().symlinksSkipped(TwoWayPair::fileList(links));
}

// The first reason that applies wins: for a job, cut short, then its own failure text, then
// errors, then skipped links. A job with a failure text and two failed files therefore shows the
// text. A file row looks at its own error and nothing else.
QString TransferredJobContent::statusText() const
{
    if (isChild)
        return error.isEmpty() ? QStringLiteral("Success") : error;
    if (cutShort) {
        const AppLocalizationsNotifier *l = AppLocalizationsNotifier::tryInstance();
        return l ? l->value().runCutShort() : QStringLiteral("Cut short: rclone stopped during the run");
    }
    if (!jobFailure.isEmpty())
        return jobFailure;
    if (jobErrors > 0 || endedInError)
        return QStringLiteral("Error");
    return skippedLinks.isEmpty() ? QStringLiteral("Success") : skippedLinksText(skippedLinks);
}

RowSource<JobStatsItemJobId> liveStatsSource(JobStatsByJobIdNotifier &stats)
{
    // The callbacks hold the notifier by reference, so it must outlive the source. The empty last
    // member means that running jobs offer no removal.
    return {&stats, [&stats] { return stats.value(); }, [&stats](RunKey run) { stats.toggleExpand(run); }, {}};
}

RowSource<TransferredJob> completedSource(CoreTransferredNotifier &transferred)
{
    return {&transferred, [&transferred] { return transferred.value(); },
            [&transferred](RunKey run) { transferred.toggleExpand(run); },
            [&transferred](const TransferredJob &job) {
                // The record goes along with the key, since after a lost daemon two jobs can share
                // a key.
                transferred.removeTransferredItem(job.run(), job.jobGroupInfo.get());
            }};
}

TransferringRows::TransferringRows(RowSource<JobStatsItemJobId> source, JobGroupRegistry &registry, QObject *parent,
                                   int intervalMs)
    : JobTableRows(parent), m_source(std::move(source)), m_registry(registry), m_intervalMs(intervalMs)
{
    m_deferred.setSingleShot(true);
    connect(&m_deferred, &QTimer::timeout, this, &TransferringRows::recompute);
    connect(m_source.changes, &Notifier::changed, this, &TransferringRows::onChanged);
    // Fills the rows at once and starts the clock that onChanged() measures from.
    recompute();
}

bool TransferringRows::sourceEmpty() const { return m_source.items().isEmpty(); }

void TransferringRows::onChanged()
{
    // Limits rebuilds to one per interval without losing the last change. With 1000 ms and a
    // rebuild at 0, a change at 200 starts the timer for 800 ms, one at 500 finds it running, and
    // the rebuild at 1000 reads the source as it is then.
    if (m_lastComputed.isValid() && m_lastComputed.elapsed() < m_intervalMs) {
        if (!m_deferred.isActive())
            m_deferred.start(int(m_intervalMs - m_lastComputed.elapsed()));
        return;
    }
    recompute();
}

void TransferringRows::recompute()
{
    // A direct rebuild also covers a deferred one, which would otherwise repeat it.
    m_deferred.stop();
    m_lastComputed.start();
    ++m_recomputations;
    QList<JobStatsItemContent> next;
    const QList<JobStatsItemJobId> items = m_source.items();
    for (const JobStatsItemJobId &item : items) {
        const QString key = JobGroupRegistry::keyFor(item.run());
        std::shared_ptr<const JobGroupInfo> info = m_registry.getJobGroupInfo(key);
        // A job without a record is still listed; it is left out only when its record says so.
        if (info && !info->jobGroupVisible)
            continue;
        const double speed = m_registry.calculateSpeed(key, item.stats);
        JobStatsItemContent job;
        job.jobId = item.jobId;
        job.daemon = item.daemon;
        job.typeName = m_registry.getJobGroupTypeName(key);
        job.srcRemotePath = m_registry.getJobGroupSrcRemotePath(key);
        job.dstRemotePath = m_registry.getJobGroupDstRemotePath(key);
        job.transferredBytes = item.stats.bytes.value_or(0);
        job.sizeBytes = item.stats.totalBytes.value_or(0);
        job.bytesPerSecond = speed;
        job.expanded = item.expanded;
        next << job;
        if (!item.expanded || !item.stats.transferring)
            continue;
        const QList<TransferringItem> &files = *item.stats.transferring;
        for (const TransferringItem &f : files) {
            // Starts from the job row, so the file keeps its job, daemon, type and paths, which
            // the cell texts and sameJobOrFile() need.
            JobStatsItemContent file = job;
            file.transferredBytes = f.bytes.value_or(0);
            file.sizeBytes = f.size;
            file.fileName = f.name;
            // A single file has the job's speed, so both rows show the same number; with several,
            // the speed reported for the file is used.
            file.bytesPerSecond = files.size() == 1 ? speed : f.speed.value_or(0);
            file.isChild = true;
            file.expanded = true;
            next << file;
        }
    }
    // Bytes and speed are left out, so a row whose progress moved is still the same row; a job
    // opened or closed counts as another one.
    replaceRows(m_rows, std::move(next), [](const JobStatsItemContent &a, const JobStatsItemContent &b) {
        return sameJobOrFile(a, b) && a.expanded == b.expanded;
    });
}

std::pair<QString, QString> TransferringRows::remotesOfRow(int row) const { return remotesOfJobRow(m_rows, row, m_registry); }

void TransferringRows::toggleExpand(int row)
{
    // A file row gives job 0 and does nothing. The rows are not touched here; they follow when the
    // source reports the change.
    if (const RunKey run = jobOfRow(m_rows, row); run.job != 0)
        m_source.toggleExpand(run);
}

CompletedRows::CompletedRows(RowSource<TransferredJob> source, JobGroupRegistry &registry, QObject *parent)
    : JobTableRows(parent), m_source(std::move(source)), m_registry(registry)
{
    // Connected straight to recompute(), with no interval as for the running jobs.
    connect(m_source.changes, &Notifier::changed, this, &CompletedRows::recompute);
    recompute();
}

bool CompletedRows::sourceEmpty() const { return m_source.items().isEmpty(); }

void CompletedRows::recompute()
{
    QList<TransferredJobContent> next;
    const QList<TransferredJob> items = m_source.items();
    for (const TransferredJob &tj : items) {
        // The row's own record: after a lost daemon the same key may name a new job.
        std::shared_ptr<const JobGroupInfo> info = tj.jobGroupInfo;
        if (!info)
            info = m_registry.getJobGroupInfo(JobGroupRegistry::keyFor(tj.run()));
        if (info && !info->jobGroupVisible)
            continue;
        TransferredJobContent job;
        job.jobId = tj.jobId;
        job.daemon = tj.daemon;
        // A plain pointer that does not keep the record alive; the item's shared_ptr does. It
        // stays null when the registry had to help out, and remotesOfRow() then asks the registry
        // too.
        job.record = tj.jobGroupInfo.get();
        job.typeName = info ? jobGroupTypeLabel(info->type) : QStringLiteral("None");
        job.srcRemotePath = info ? sourceRemotePath(*info) : QString();
        job.dstRemotePath = info ? destinationRemotePath(*info) : QString();
        // What arrived, not what was queued: a job cut short moved fewer.
        job.groupBytes = info ? info->bytes : 0;
        job.startTime = info ? info->startTime : QDateTime();
        const double spent = info ? timeSpent(*info) : 0;
        job.elapsedTime = formatDurationHms(qint64(std::floor(spent)));
        // The bytes moved, not those planned: a stopped job moved fewer in its time.
        job.bytesPerSecond = spent > 0 ? double(info->bytes) / spent : 0;
        job.expanded = tj.expanded;
        job.endedInError = info && info->endedInError;
        job.cutShort = info && info->cutShort;
        // Counts failed checks as well, so they turn the status to "Error"; failedFiles below
        // leaves them out because they were no transfers.
        job.jobErrors = int(std::count_if(tj.transferredItems.begin(), tj.transferredItems.end(),
                                          [](const TransferredItem &t) { return t.error && !t.error->isEmpty(); }));
        // rclone leaves a transfer that failed out of its totals (2 of 2 where one of three
        // failed): the files that failed count in the total, never among those done.
        const qint64 failedFiles = std::count_if(tj.transferredItems.begin(), tj.transferredItems.end(),
                                                 [](const TransferredItem &t) {
                                                     return t.error && !t.error->isEmpty() && !t.checked.value_or(false);
                                                 });
        const qint64 done = info ? info->transfers : 0;
        // With 2 done of 2 in rclone's totals and one failed file, the total is max(2, 2 + 1) = 3
        // and the row shows "2/3". A job cut short at 1 of 5 with one failed file keeps 5, as
        // max(5, 1 + 1).
        job.filesTotal = std::max(info ? info->totalTransfers : 0, done + failedFiles);
        job.filesDone = std::min(done, job.filesTotal - failedFiles);
        job.jobFailure = info ? info->failure.value_or(QString()) : QString();
        job.skippedLinks = info ? info->skippedLinks : QStringList();
        next << job;
        if (!tj.expanded)
            continue;
        for (const TransferredItem &t : tj.transferredItems) {
            TransferredJobContent file = job;
            file.fileBytes = t.bytes.value_or(0);
            file.elapsedTime = t.getTransferTime();
            const std::optional<qint64> start = t.started_at ? parseRfc3339Micros(*t.started_at) : std::nullopt;
            const std::optional<qint64> end = t.completed_at ? parseRfc3339Micros(*t.completed_at) : std::nullopt;
            // Both times are needed. Microseconds are cut to whole milliseconds first: 1500900
            // become 1500 ms, or 1.5 s, and 3000 bytes then give 2000 B/s. Less than a millisecond
            // counts as 0 and gives speed 0.
            const double seconds = start && end ? double((*end - *start) / 1000) / 1000.0 : 0;
            file.bytesPerSecond = seconds > 0 ? double(t.size.value_or(0)) / seconds : 0;
            file.error = t.error.value_or(QString());
            file.fileName = t.name.value_or(QString());
            file.isChild = true;
            file.expanded = false;
            // The copy also brought the job's results, which do not belong to a single file.
            file.jobErrors = 0;
            file.jobFailure.clear();
            file.skippedLinks.clear();
            file.cutShort = false;
            const bool transferred = !t.checked.value_or(false);
            // A file that was checked but not transferred gets 0 and 0, which getFiles() shows as
            // "-".
            file.filesTotal = file.filesDone = transferred ? 1 : 0;
            next << file;
        }
    }
    // The record is part of the comparison, so a new job that reuses a lost daemon's key is not
    // taken for the old row.
    replaceRows(m_rows, std::move(next), [](const TransferredJobContent &a, const TransferredJobContent &b) {
        return sameJobOrFile(a, b) && a.record == b.record && a.expanded == b.expanded;
    });
}

std::pair<QString, QString> CompletedRows::remotesOfRow(int row) const
{
    // Also makes sure that the row exists and is a job row before m_rows is indexed below.
    if (jobOfRow(m_rows, row).job == 0)
        return {};
    // The record the row was built from: the registry no longer has a lost daemon's.
    if (const JobGroupInfo *record = m_rows[row].record)
        return {record->srcRemote, record->dstRemote};
    return remotesOfJobRow(m_rows, row, m_registry);
}

void CompletedRows::toggleExpand(int row)
{
    if (const RunKey run = jobOfRow(m_rows, row); run.job != 0)
        m_source.toggleExpand(run);
}

void CompletedRows::removeJob(int row)
{
    const RunKey run = jobOfRow(m_rows, row);
    if (run.job == 0 || !m_source.remove)
        return;
    // The row chosen, by its daemon and record.
    const JobGroupInfo *record = m_rows[row].record;
    // The source removes a whole TransferredJob, which the row does not hold, so it is looked up
    // again. Key and record must both match, because the key alone can fit two rows.
    for (const TransferredJob &tj : m_source.items())
        if (tj.run() == run && tj.jobGroupInfo.get() == record) {
            m_source.remove(tj);
            // Leaves at once: the removal may already have rebuilt m_rows through the source's
            // notice.
            return;
        }
}

LogRows::LogRows(JobStateLogNotifier &log, QObject *parent) : JobTableRows(parent), m_log(log)
{
    connect(&m_log, &JobStateLogNotifier::changed, this, &LogRows::recompute);
    recompute();
}

QString LogRows::messageText(const JobStateLogItem &item)
{
    // A message stored with the item wins; the general texts are for items without one, in English
    // when no localizations exist.
    if (!item.message.isEmpty())
        return item.message;
    const AppLocalizationsNotifier *l = AppLocalizationsNotifier::tryInstance();
    switch (item.operationStatus) {
    case OperationStatus::success:
        return l ? l->value().operationSuccess(item.jobType)
                 : item.jobType + QStringLiteral(" request completed successfully.");
    case OperationStatus::failed:
        return l ? l->value().operationFailed(item.jobType) : item.jobType + QStringLiteral(" request failed.");
    default:
        return l ? l->value().operationException(item.jobType)
                 : item.jobType + QStringLiteral(" request could not be made.");
    }
}

void LogRows::sortByTime(Qt::SortOrder order)
{
    // Stays in force for later log changes. Until the first call it is unset and the rows keep the
    // log's own order.
    m_order = order;
    recompute();
}

void LogRows::recompute()
{
    QList<JobStateLogItem> next = m_log.value();
    if (m_order) {
        const bool ascending = *m_order == Qt::AscendingOrder;
        // Stable, so entries with the same timestamp keep the log's order in both directions.
        std::stable_sort(next.begin(), next.end(), [ascending](const JobStateLogItem &a, const JobStateLogItem &b) {
            return ascending ? a.timestampUs < b.timestampUs : a.timestampUs > b.timestampUs;
        });
    }
    // The log is replaced as a whole, without replaceRows(). The two signals must enclose the
    // assignment so that listeners learn of the reset before the old rows go.
    Q_EMIT aboutToReset();
    m_rows = std::move(next);
    Q_EMIT wasReset();
}

} // namespace vantrel
