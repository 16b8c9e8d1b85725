#pragma once

#include "core/common/service_slot.h"
#include "core/engine/operation_log_sink.h"
#include "core/engine/operation_status.h"

#include <QDateTime>
#include <QList>
#include <QString>

namespace vantrel {

// One entry of the operation log.
struct JobStateLogItem {
    qint64 timestampUs = 0; // local wall-clock time, microseconds since the epoch
    QString eventType;      // "INFO" or "ERROR"
    QString jobType;        // the operation word ("Copy", "Sync", "getVersion")
    OperationStatus operationStatus = OperationStatus::success;
    QString details;
    QString message; // the entry's own words (a run's end); empty: how its request went
    // What a row shows of the details, made once when the entry is logged: the first
    // lines, on one line and at most kSummaryChars long, so that a row costs the same
    // whatever its details hold (a dry run's log can be tens of megabytes). `complete`
    // when it is the details themselves; `lineCount` counts the details' lines.
    static constexpr int kSummaryLines = 3;
    static constexpr int kSummaryChars = 500;
    QString summary;
    qsizetype lineCount = 0;
    bool complete = true;
    void summarize();

    QDateTime timestamp() const { return QDateTime::fromMSecsSinceEpoch(timestampUs / 1000); }
    // "yyyy-MM-dd HH:mm:ss.ffffff" in local time.
    QString timestampText() const;
};

// The operation log of one window process: every operation the application asked rclone
// for on behalf of a view, newest first. It is the sink the rc calls write to.
class JobStateLogNotifier : public OperationLogSink {
    Q_OBJECT
public:
    using OperationLogSink::OperationLogSink;
    static JobStateLogNotifier &instance() { return ServiceSlot<JobStateLogNotifier>::get(); }

    const QList<JobStateLogItem> &value() const { return m_items; }
    void addLog(const JobStateLogItem &item);
    void clear();

    void addJobStateLog(const QString &eventType, const QString &jobType, OperationStatus status,
                        const QString &details) override;
    void addOwnMessageLog(const QString &eventType, const QString &jobType, OperationStatus status,
                          const QString &message, const QString &details) override;

Q_SIGNALS:
    void changed();

private:
    QList<JobStateLogItem> m_items;
};

// Stamps an entry with the current local time and hands it to the sink; without a sink
// nothing is written.
void addJobStateLog(OperationLogSink *ref, const QString &eventType, const QString &jobType,
                    OperationStatus status, const QString &details);

} // namespace vantrel
