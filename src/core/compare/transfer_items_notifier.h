#pragma once

#include "core/common/async_mutex.h"
#include "core/common/lifetime.h"
#include "core/common/notifier.h"
#include "core/common/service_slot.h"
#include "core/compare/folder_comparator.h"
#include "core/engine/file_item.h"
#include "core/engine/file_operation_type.h"
#include "core/engine/operation_log_sink.h"
#include "core/jobs/speed_calculator.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QHash>
#include <QSet>

#include <deque>
#include <memory>
#include <optional>

namespace vantrel {

class JobStatsByJobIdNotifier;
class JobStatusNotifier;
class JobStatus;

// The two sides of one compare copy.
struct CompareTransferItem {
    FileItemPtr srcItem; // left: the file (copy to the right) or the destination folder
    FileItemPtr dstItem; // right: the destination folder (copy to the right) or the file
    FileComparisonType comparisonType = FileComparisonType::copyToRight;
};
using CompareTransferItemPtr = std::shared_ptr<const CompareTransferItem>;

// One queued copy. Values; `item` compares by identity.
struct TransferItem {
    qint64 jobid = 0; // 0 until the job has started
    CompareTransferItemPtr item;
    int index = 0; // the copied row's position in the dialog's shown rows
    bool isCompleted = false;
    bool isSuccess = true;
    qint64 receivedByte = 0;
    qint64 size = 0;
    FileOperationType operationType = FileOperationType::copyToRight;

    TransferItem copyWith(std::optional<qint64> jobid = {}, std::optional<bool> isCompleted = {},
                          std::optional<bool> isSuccess = {}) const;
    QString toString() const;
    bool operator==(const TransferItem &) const = default;
};
size_t qHash(const TransferItem &item, size_t seed = 0);

// The published state of the queue.
struct TransferItemsInfo {
    QList<TransferItem> transferItems;
    double totalSpeed = 0;
    int totalCount = 0;
    int totalCompleteCount = 0;
    qint64 totalSize = 0;
    qint64 totalReceivedSize = 0;
    int totalErrorCount = 0;

    TransferItemsInfo copyWith(QList<TransferItem> items, std::optional<int> totalCount = {},
                               std::optional<int> totalCompleteCount = {}, std::optional<qint64> totalSize = {},
                               std::optional<qint64> totalReceivedSize = {}, std::optional<double> totalSpeed = {},
                               std::optional<int> totalErrorCount = {}) const;
    // Empties the list and zeroes the totals of this value (nothing is published).
    void clear();
};

// The compare dialog's transfer phase.
enum class TransferState { none, start, transferring, finish };
// "TransferState." followed by the value's name.
QString toString(TransferState state);

// The process-wide queue of compare copies: each copy is one monitored rclone job
// started through the explorer's file operations, at most four run at once, each ends
// when job monitoring reports its end (the one source of "finished"), and the list with
// its totals is published on every change.
class TransferItemsNotifier : public Notifier {
    Q_OBJECT
public:
    static constexpr int kMaxRunning = 4;

    // Listens to the live job statistics of `stats` and to the ends of jobs that `monitor`
    // reports (the registered ones when null).
    explicit TransferItemsNotifier(JobStatsByJobIdNotifier *stats = nullptr, JobStatusNotifier *monitor = nullptr,
                                   QObject *parent = nullptr);
    ~TransferItemsNotifier() override;
    static TransferItemsNotifier &instance() { return ServiceSlot<TransferItemsNotifier>::get(); }

    const TransferItemsInfo &value() const { return m_info; }
    int activeCount() const { return int(m_active.size()); }
    int waitingCount() const { return int(m_queue.size()); }

    // Adds the copy and runs the queue; ends when this run has started what it can.
    QCoro::Task<void> addTransferItem(QPointer<OperationLogSink> ref, TransferItem item);
    // Forgets every copy; running jobs go on but are no longer shown.
    void clearTransferItems();
    // Empties the published list and its totals; queued and running copies go on unlisted.
    void clearShownItems();
    // Stops every running copy and marks every unfinished one failed.
    QCoro::Task<void> cancelTransferring();

private:
    QCoro::Task<void> processQueue();
    QCoro::Task<void> startFileTransfer(TransferItem item);
    void onJobFinished(qint64 jobId, const JobStatus &status);
    void updateTransferItems();
    void recountAndPublish(QList<TransferItem> items);
    void publish(TransferItemsInfo info);
    // Where an added item stands in the list (-1 once it is gone).
    qsizetype positionOf(const TransferItem &item) const;
    // Replaces one listed item, its totals with it, and publishes.
    void replaceAt(qsizetype at, const TransferItem &next);

    TransferItemsInfo m_info;
    QHash<const CompareTransferItem *, qsizetype> m_positions; // of the items added since the last clearing
    std::deque<TransferItem> m_queue;
    QSet<qint64> m_active;
    AsyncMutex m_lock;
    SpeedCalculator m_speed;
    QPointer<OperationLogSink> m_ref;
    QPointer<JobStatsByJobIdNotifier> m_stats;
    QPointer<JobStatusNotifier> m_monitor;
    Lifetime m_life; // a cancel ends the run of every start under way
};

} // namespace vantrel
