/*
 * Builds operation-log entries and keeps them in memory. The free function forwards to a sink; in
 * the notifier both logging calls end in addLog, which completes the entry's summary, puts it at
 * the front and then signals the change. Nothing here limits the list's length; clear() empties
 * it.
 */
#include "core/jobs/job_state_log.h"

#include <chrono>

namespace vantrel {

QString JobStateLogItem::timestampText() const
{
    const QDateTime t = timestamp();
    // QDateTime holds only milliseconds, so the fraction comes from timestampUs itself; a
    // remainder of 45 prints as "000045".
    const qint64 micros = ((timestampUs % 1'000'000) + 1'000'000) % 1'000'000;
    return t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.")) + QStringLiteral("%1").arg(micros, 6, 10, QLatin1Char('0'));
}

void JobStateLogItem::summarize()
{
    const QStringView all(details);
    // A final newline opens no further line: "a\nb" and "a\nb\n" both count 2.
    lineCount = all.isEmpty() ? 0 : all.count(QLatin1Char('\n')) + (all.endsWith(QLatin1Char('\n')) ? 0 : 1);
    // "a\n" is one line yet not complete, since a summary holds no line break.
    complete = lineCount <= 1 && all.size() <= kSummaryChars && !all.contains(QLatin1Char('\n'));
    if (complete) {
        summary = details;
        return;
    }
    summary.clear();
    qsizetype pos = 0;
    // Blank lines add no text but use up one of the kSummaryLines turns.
    for (int lines = 0; lines < kSummaryLines && pos < all.size() && summary.size() < kSummaryChars; ++lines) {
        qsizetype end = all.indexOf(QLatin1Char('\n'), pos);
        if (end < 0)
            end = all.size();
        const QStringView line = all.mid(pos, end - pos).trimmed();
        if (!line.isEmpty()) {
            if (!summary.isEmpty())
                summary += QStringLiteral("  ");
            // The separator may have used up the room left; a negative count would make left()
            // return the whole line.
            summary += line.left(std::max<qsizetype>(0, kSummaryChars - summary.size()));
        }
        pos = end + 1;
    }
}

void JobStateLogNotifier::addLog(const JobStateLogItem &item)
{
    QList<JobStateLogItem> next;
    next.reserve(m_items.size() + 1);
    next.append(item);
    // A summary already set by the caller is kept.
    if (next.first().summary.isEmpty())
        next.first().summarize();
    next.append(m_items);
    m_items = std::move(next);
    Q_EMIT changed();
}

void JobStateLogNotifier::clear()
{
    m_items.clear();
    Q_EMIT changed();
}

void JobStateLogNotifier::addJobStateLog(const QString &eventType, const QString &jobType, OperationStatus status,
                                         const QString &details)
{
    addOwnMessageLog(eventType, jobType, status, QString(), details);
}

void JobStateLogNotifier::addOwnMessageLog(const QString &eventType, const QString &jobType, OperationStatus status,
                                           const QString &message, const QString &details)
{
    using namespace std::chrono;
    JobStateLogItem item;
    item.timestampUs = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    item.eventType = eventType;
    item.jobType = jobType;
    item.operationStatus = status;
    item.details = details;
    item.message = message;
    addLog(item);
}

void addJobStateLog(OperationLogSink *ref, const QString &eventType, const QString &jobType,
                    OperationStatus status, const QString &details)
{
    if (ref)
        ref->addJobStateLog(eventType, jobType, status, details);
}

} // namespace vantrel
