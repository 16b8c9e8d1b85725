/*
 * Runs compare copies as a bounded queue of jobs and publishes a list of them with totals. An
 * added item is appended to both the published list and m_queue; processQueue takes items from the
 * front while a slot is free, and startFileTransfer turns each into a job whose id goes into
 * m_active. From then on two signals drive it: changed job statistics refresh received bytes, and
 * a job's end completes the item, frees its slot and runs the queue again. m_queue, m_active and
 * the published list are separate, so emptying the list alone leaves the copies going. Coroutines
 * check their lifetime tokens after waiting, before touching members.
 */
#include "core/compare/transfer_items_notifier.h"

#include "core/common/app_log.h"
#include "core/engine/api.h"
#include "core/engine/job_status.h"
#include "core/jobs/file_operation.h"
#include "core/jobs/job_stats_by_job_id_notifier.h"
#include "core/jobs/job_status_notifier.h"

#include <QDateTime>
#include <QHash>

namespace vantrel {

namespace {

QString itemText(const FileItemPtr &item)
{
    // An item without a Remote gives a leading colon, as in ":docs/a.txt".
    if (!item)
        return QStringLiteral("null");
    return item->Remote.value_or(QString()) + QLatin1Char(':') + item->Path;
}

QString boolText(bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); }

} // namespace

// An empty optional keeps the current value, so copyWith({}, true, false) marks an item completed
// and failed while its job id and received bytes stay.
TransferItem TransferItem::copyWith(std::optional<qint64> newJobid, std::optional<bool> newIsCompleted,
                                    std::optional<bool> newIsSuccess) const
{
    TransferItem t = *this;
    t.jobid = newJobid.value_or(jobid);
    t.isCompleted = newIsCompleted.value_or(isCompleted);
    t.isSuccess = newIsSuccess.value_or(isSuccess);
    return t;
}

QString TransferItem::toString() const
{
    const QString itemString = item ? QStringLiteral("CompareTransferItem(srcItem: ") + itemText(item->srcItem)
                                          + QStringLiteral(", dstItem: ") + itemText(item->dstItem)
                                          + QStringLiteral(", comparisonType: ")
                                          + vantrel::toString(item->comparisonType) + QLatin1Char(')')
                                    : QStringLiteral("null");
    return QStringLiteral("TransferItem(jobid: ") + QString::number(jobid) + QStringLiteral(", item: ") + itemString
           + QStringLiteral(", index: ") + QString::number(index) + QStringLiteral(", isCompleted: ")
           + boolText(isCompleted) + QStringLiteral(", receivedByte: ") + QString::number(receivedByte)
           + QStringLiteral(", size: ") + QString::number(size) + QStringLiteral(", isSuccess: ") + boolText(isSuccess)
           + QStringLiteral(", operationType: ") + vantrel::toString(operationType) + QLatin1Char(')');
}

// Hashes the same eight fields that the defaulted operator== compares, with `item` by pointer in
// both, so equal values hash equally. A change to a field changes the hash, so a stored key must
// not be edited.
size_t qHash(const TransferItem &t, size_t seed)
{
    return qHashMulti(seed, t.jobid, quintptr(t.item.get()), t.index, t.isCompleted, t.isSuccess, t.receivedByte,
                      t.size, int(t.operationType));
}

// The list is always replaced, but totals not passed are carried over, not derived from the new
// list; recountAndPublish does that.
TransferItemsInfo TransferItemsInfo::copyWith(QList<TransferItem> items, std::optional<int> count,
                                              std::optional<int> completeCount, std::optional<qint64> size,
                                              std::optional<qint64> receivedSize, std::optional<double> speed,
                                              std::optional<int> errorCount) const
{
    TransferItemsInfo i;
    i.transferItems = std::move(items);
    i.totalCount = count.value_or(totalCount);
    i.totalCompleteCount = completeCount.value_or(totalCompleteCount);
    i.totalSize = size.value_or(totalSize);
    i.totalReceivedSize = receivedSize.value_or(totalReceivedSize);
    i.totalSpeed = speed.value_or(totalSpeed);
    i.totalErrorCount = errorCount.value_or(totalErrorCount);
    return i;
}

void TransferItemsInfo::clear() { *this = TransferItemsInfo{}; }

QString toString(TransferState state)
{
    switch (state) {
    case TransferState::none: return QStringLiteral("TransferState.none");
    case TransferState::start: return QStringLiteral("TransferState.start");
    case TransferState::transferring: return QStringLiteral("TransferState.transferring");
    case TransferState::finish: return QStringLiteral("TransferState.finish");
    }
    // Reached only by a value outside the enumerators. Without a default case the compiler can
    // warn when a new state has no text.
    return {};
}

TransferItemsNotifier::TransferItemsNotifier(JobStatsByJobIdNotifier *stats, JobStatusNotifier *monitor,
                                             QObject *parent)
    : Notifier(parent),
      m_stats(stats ? stats : ServiceSlot<JobStatsByJobIdNotifier>::tryGet()),
      m_monitor(monitor ? monitor : ServiceSlot<JobStatusNotifier>::tryGet())
{
    if (m_stats)
        connect(m_stats, &Notifier::changed, this, &TransferItemsNotifier::updateTransferItems);
    // Without a monitor no end arrives, so slots in m_active are freed only by clearing or
    // cancelling.
    if (m_monitor)
        connect(m_monitor, &JobStatusNotifier::jobFinished, this, &TransferItemsNotifier::onJobFinished);
}

TransferItemsNotifier::~TransferItemsNotifier() = default;

void TransferItemsNotifier::publish(TransferItemsInfo info)
{
    m_info = std::move(info);
    notify();
}

// Recounts the totals except totalCount, which is kept from m_info, so callers pass an edited copy
// of the current list with the same number of items. Waiting copies do not count as errors because
// isSuccess starts out true.
void TransferItemsNotifier::recountAndPublish(QList<TransferItem> items)
{
    TransferItemsInfo info = m_info.copyWith(std::move(items));
    info.totalCompleteCount = 0;
    info.totalErrorCount = 0;
    info.totalReceivedSize = 0;
    info.totalSize = 0;
    for (const TransferItem &t : std::as_const(info.transferItems)) {
        info.totalCompleteCount += t.isCompleted ? 1 : 0;
        info.totalErrorCount += t.isSuccess ? 0 : 1;
        info.totalReceivedSize += t.receivedByte;
        info.totalSize += t.size;
    }
    m_speed.update(info.totalReceivedSize);
    info.totalSpeed = m_speed.currentSpeed;
    publish(std::move(info));
}

// Tries the remembered position first and falls back to a linear search. The equality check is
// needed because one pointer added twice keeps only its latest position, and because the entry may
// have changed. All fields must match, so an outdated copy of an item gives -1.
qsizetype TransferItemsNotifier::positionOf(const TransferItem &item) const
{
    const QList<TransferItem> &items = m_info.transferItems;
    const auto it = m_positions.constFind(item.item.get());
    if (it != m_positions.constEnd() && *it < items.size() && items[*it] == item)
        return *it;
    return items.indexOf(item);
}

void TransferItemsNotifier::replaceAt(qsizetype at, const TransferItem &next)
{
    // The totals follow the one item that changed: a queue of 100,000 copies is not
    // counted again for each start.
    TransferItem &t = m_info.transferItems[at];
    // Adds new minus old: an unfinished item that fails gives 1 - 0 for both the completed and the
    // error count. The old entry must be overwritten only after these four lines.
    m_info.totalCompleteCount += int(next.isCompleted) - int(t.isCompleted);
    m_info.totalErrorCount += int(!next.isSuccess) - int(!t.isSuccess);
    m_info.totalReceivedSize += next.receivedByte - t.receivedByte;
    m_info.totalSize += next.size - t.size;
    t = next;
    m_speed.update(m_info.totalReceivedSize);
    m_info.totalSpeed = m_speed.currentSpeed;
    notify();
}

QCoro::Task<void> TransferItemsNotifier::addTransferItem(QPointer<OperationLogSink> ref, TransferItem item)
{
    // One sink serves the whole queue: a waiting copy starts with the sink from the latest call.
    m_ref = ref;
    // Appended in place: copying the list for each added copy made a large plan quadratic.
    m_positions.insert(item.item.get(), m_info.transferItems.size());
    // The position was taken before this append, so it is the item's index: the third copy gets 2.
    m_info.transferItems.append(item);
    m_info.totalCount += 1;
    m_info.totalSize += item.size;
    notify();
    m_queue.push_back(item);
    co_await processQueue();
}

void TransferItemsNotifier::clearTransferItems()
{
    m_positions.clear();
    publish(TransferItemsInfo{});
    m_queue.clear();
    // Ends of jobs still running are ignored from here on, because onJobFinished looks them up in
    // this set.
    m_active.clear();
    m_speed.start(QDateTime::currentDateTime());
}

// Leaves m_queue and m_active alone: a later start finds no position and updates no entry, while a
// later end still frees its slot and starts the next copy.
void TransferItemsNotifier::clearShownItems()
{
    m_positions.clear();
    publish(TransferItemsInfo{});
}

QCoro::Task<void> TransferItemsNotifier::processQueue()
{
    const Lifetime::Token alive = m_life.alive();
    // Held across the whole loop, because a start waits before its id reaches m_active. Without
    // it, two callers could both see 3 active jobs and bring the number to 5.
    AsyncMutex::Guard guard = co_await m_lock.lock();
    if (!alive)
        co_return;
    // Both conditions are read again each round, since a cancel or clear may empty the queue
    // during a start.
    while (m_active.size() < kMaxRunning && !m_queue.empty()) {
        TransferItem next = m_queue.front();
        m_queue.pop_front();
        co_await startFileTransfer(std::move(next));
        if (!alive)
            co_return;
    }
}

QCoro::Task<void> TransferItemsNotifier::startFileTransfer(TransferItem item)
{
    const Lifetime::Token alive = m_life.alive();
    // Ended by cancelTransferring while this object lives on, so it is tested separately from
    // `alive`.
    const Lifetime::Token notCancelled = m_life.currentRun();
    const bool toLeft = item.item && item.item->comparisonType == FileComparisonType::copyToLeft;
    // A copy to the left takes its file from dstItem and its folder from srcItem; otherwise the
    // roles are swapped.
    FileItemPtr file = item.item ? (toLeft ? item.item->dstItem : item.item->srcItem) : nullptr;
    FileItemPtr folder = item.item ? (toLeft ? item.item->srcItem : item.item->dstItem) : nullptr;
    // Stays -1 when a side is missing, which takes the same failure path as a copy that did not
    // start.
    int id = -1;
    if (file && folder) {
        const FileItemList files{file};
        const QPointer<OperationLogSink> ref = m_ref;
        id = co_await FileOperation::copyFileItems(ref, files, folder);
        if (!alive)
            co_return;
    }
    if (!notCancelled) {
        // Cancelled while the start was under way: the item is already marked failed.
        if (id > 0)
            co_await API::cancelJob(id);
        co_return;
    }
    // Looked up after the wait, as the list may have been cleared or grown. The entry still equals
    // `item`, since statistics and job ends change only entries that have a job id.
    const qsizetype at = positionOf(item);
    if (id <= 0) {
        // The copy never started: nothing will finish it, so it ends here as failed.
        if (at >= 0)
            replaceAt(at, item.copyWith({}, true, false));
        co_return;
    }
    // Job monitoring reports the end (its polls start a turn of the event loop later at the
    // earliest, so the end cannot come before this).
    m_active.insert(id);
    if (at >= 0) {
        m_info.transferItems[at] = item.copyWith(id);
        notify();
    }
}

// A status without a success value counts as failed, as does one with a non-empty error text.
void TransferItemsNotifier::onJobFinished(qint64 jobId, const JobStatus &status)
{
    if (!m_active.contains(jobId))
        return; // not a copy of this queue, or cancelled and forgotten
    // A job whose end could not be read (monitoring gave up on it) reports an error.
    const bool success = status.success().value_or(false) && status.error().value_or(QString()).isEmpty();
    QList<TransferItem> items = m_info.transferItems;
    for (TransferItem &t : items) {
        if (!t.isCompleted && t.jobid == jobId) {
            t.isCompleted = true;
            // Failed copies also count as fully received, so the received total can reach
            // totalSize.
            t.receivedByte = t.size;
            t.isSuccess = success;
        }
    }
    recountAndPublish(std::move(items));
    m_active.remove(jobId);
    processQueue();
}

void TransferItemsNotifier::updateTransferItems()
{
    if (!m_stats)
        return;
    QHash<qint64, qint64> bytesByJob;
    for (const JobStatsItemJobId &row : m_stats->value())
        bytesByJob.insert(row.jobId, row.stats.bytes.value_or(0));
    QList<TransferItem> items = m_info.transferItems;
    for (TransferItem &t : items) {
        // Finished items are skipped so that late statistics cannot overwrite the full size set at
        // their end.
        if (t.isCompleted || t.jobid <= 0)
            continue;
        const auto it = bytesByJob.constFind(t.jobid);
        if (it == bytesByJob.constEnd())
            continue;
        // With size 100, a count of 150 shows 50 and 200 shows 0, while exactly 100 stays 100.
        qint64 received = *it;
        // rclone may count a retried file twice; an empty or sizeless file shows 0.
        if (received > t.size)
            received = t.size > 0 ? received % t.size : 0;
        t.receivedByte = received;
    }
    recountAndPublish(std::move(items));
}

QCoro::Task<void> TransferItemsNotifier::cancelTransferring()
{
    const Lifetime::Token alive = m_life.alive();
    // Comes before the first wait, so a start under way sees the cancel when it resumes and
    // cancels its own job.
    m_life.endRuns();
    // Empty the queue first, so no job ending meanwhile starts a waiting copy.
    m_queue.clear();
    // Ids are collected first because the list can change while each cancel is awaited.
    QList<qint64> running;
    for (const TransferItem &t : std::as_const(m_info.transferItems))
        if (!t.isCompleted && t.jobid > 0)
            running << t.jobid;
    for (qint64 id : std::as_const(running)) {
        co_await API::cancelJob(id);
        if (!alive)
            co_return;
    }
    // Cleared again for copies added during the waits; the loop below marks them failed too. A job
    // that ended meanwhile is already completed and keeps its result.
    m_queue.clear();
    m_active.clear();
    QList<TransferItem> items = m_info.transferItems;
    for (TransferItem &t : items)
        if (!t.isCompleted)
            t = t.copyWith({}, true, false);
    recountAndPublish(std::move(items));
}

} // namespace vantrel
