/*
 * Runs one copy of the selected compare rows through the transfer queue and turns the queue's
 * totals into status text, progress and a phase. start() plans the copies and queues them; from
 * then on each change of the queue leads to follow(), which recomputes what is shown, marks ended
 * rows and emits changed(). The phase goes from start to transferring to finish, and leave() takes
 * a finished session back to none. Cancelling only sets a flag and tells the queue, so the end of
 * the run still arrives through follow().
 */
#include "core/compare/compare_copy_session.h"

#include "core/common/app_log.h"
#include "core/common/readable_file_size.h"
#include "core/jobs/transfer_rows.h"
#include "core/l10n/app_localizations.h"
#include "core/usage/usage_data_collector.h"

#include <cmath>

namespace vantrel {

namespace {

const AppLocalizations &texts() { return AppLocalizations::of(); }

} // namespace

CompareCopySession::CompareCopySession(CompareRows *rows, TransferItemsNotifier *queue,
                                       QPointer<OperationLogSink> logSink, QObject *parent)
    : QObject(parent), m_rows(rows), m_queue(queue), m_logSink(std::move(logSink))
{
    if (m_queue)
        connect(m_queue, &Notifier::changed, this, [this] {
            // The queue can change outside a run too, and such changes must not touch this
            // session's figures.
            if (running())
                follow();
        });
    // "Preparing copy" counts its dots while no byte has arrived.
    m_dotTimer.setInterval(1000);
    connect(&m_dotTimer, &QTimer::timeout, this, [this] {
        // Cycles through 0, 1, 2, 3 and back to 0. The timer keeps ticking in every phase, but
        // refreshes the text only in the start phase.
        m_dots = (m_dots + 1) % 4;
        if (m_phase == TransferState::start)
            follow();
    });
    m_dotTimer.start();
}

QString CompareCopySession::speedText() const
{
    // Uses the figures from the last follow(), so it is as current as the last changed().
    return texts().speed() + QStringLiteral(": ") + displaySpeed(m_speed) + QStringLiteral(", ") + texts().timeLeft()
        + QStringLiteral(": ") + remainingTime(m_total, m_received, m_speed);
}

bool CompareCopySession::start(FileOperationType direction, const QString &leftRemote, const QString &rightRemote,
                               const QString &leftRoot, const QString &rightRoot)
{
    // A refused start leaves the queue and the earlier result untouched and logs no event.
    if (running() || !m_queue || m_rows->selectedCount() == 0)
        return false;
    UsageDataCollector::instance().logEvent(direction == FileOperationType::copyToRight
                                                ? QStringLiteral("compare_copy_to_right")
                                                : QStringLiteral("compare_copy_to_left"));
    // Earlier items go first, because follow() takes its totals from the whole queue.
    m_queue->clearTransferItems();
    int outside = 0;
    const QList<TransferItem> copies = m_rows->planCopies(direction, leftRemote, rightRemote, leftRoot, rightRoot,
                                                          &outside);
    if (outside > 0)
        appLogError(QStringLiteral("Compare copy: ") + QString::number(outside)
                    + QStringLiteral(" file(s) not under their compare root were not copied"));
    // Reset before queueing, or an earlier cancel would make follow() report this run's errors as
    // cancelled.
    m_cancelled = false;
    for (const TransferItem &t : copies)
        m_queue->addTransferItem(m_logSink, t);
    // The start phase needs at least one queued item. The follow() after it emits changed() in
    // either case.
    if (m_queue && !m_queue->value().transferItems.isEmpty())
        m_phase = TransferState::start;
    follow();
    return true;
}

void CompareCopySession::cancel()
{
    if (!m_queue)
        return;
    // Set first: copies that had not started yet end within the call, and they end cancelled.
    m_cancelled = true;
    m_queue->cancelTransferring();
}

void CompareCopySession::leave()
{
    if (running())
        return;
    // Done before the phase check, so items left in the queue are also cleared when hide() has
    // already set the phase to none.
    if (m_queue && !m_queue->value().transferItems.isEmpty())
        m_queue->clearShownItems();
    if (m_phase != TransferState::finish)
        return;
    m_phase = TransferState::none;
    m_cancelled = false;
    m_status.clear();
    m_progressText.clear();
    m_progress = m_speed = 0;
    m_total = m_received = 0;
    Q_EMIT changed();
}

// Only the phase changes; the status, the figures and the queue stay as they are.
void CompareCopySession::hide() { setPhase(TransferState::none); }

void CompareCopySession::setPhase(TransferState phase)
{
    if (m_phase == phase)
        return;
    m_phase = phase;
    Q_EMIT changed();
}

void CompareCopySession::follow()
{
    if (!running() || !m_queue) {
        Q_EMIT changed();
        return;
    }
    const TransferItemsInfo &info = m_queue->value();
    m_total = info.totalSize;
    m_received = info.totalReceivedSize;
    m_speed = info.totalSpeed;
    m_progress = m_total > 0 ? double(m_received) / double(m_total) : 0;
    // The percentage is cut, not rounded: 999 of 1000 bytes shows 99%, so 100% appears only once
    // all bytes are in. A total of 0 skips the division.
    const QString percent = m_total > 0
        ? QString::number(qint64(double(m_received) * 100 / double(m_total))) + QLatin1Char('%')
        : QStringLiteral("0%");
    // The complete count includes failed items, which is why successes are worked out as total
    // minus errors: 5 ended items with 2 errors start the status with "3/5, 2".
    const bool allEnded = info.totalCompleteCount == info.totalCount;
    if (allEnded) {
        m_rows->clearSelection();
        if (info.totalErrorCount < 1)
            m_status = QString::number(info.totalCompleteCount) + QLatin1Char('/') + QString::number(info.totalCount)
                + QLatin1Char(' ') + texts().copied() + QLatin1Char('.');
        else
            m_status = QString::number(info.totalCount - info.totalErrorCount) + QLatin1Char('/')
                + QString::number(info.totalCount) + QStringLiteral(", ") + QString::number(info.totalErrorCount)
                + QLatin1Char(' ') + (m_cancelled ? texts().cancel() : texts().errors()) + QLatin1Char('.');
    } else {
        // Names the item in progress rather than the number done: with 2 of 5 complete it passes 3
        // and 5.
        m_status = texts().copyingItems(std::min(info.totalCount, info.totalCompleteCount + 1), info.totalCount)
            + QLatin1Char('.');
    }
    if (m_rows->applyEndedCopies(info, m_cancelled))
        Q_EMIT rowsMarked();
    // A run that ends without receiving a byte must also leave the preparing text, hence the
    // second condition. In that case the phase moves on to finish below before changed() is
    // emitted.
    if (m_received > 0 || allEnded) {
        m_phase = TransferState::transferring;
        m_progressText = percent + QLatin1Char('(') + readableFileSize(m_received) + QLatin1Char('/')
            + readableFileSize(m_total) + QStringLiteral(") ") + texts().completed() + QLatin1Char('.');
    } else {
        m_progressText = QStringLiteral("Preparing copy") + QString(m_dots, QLatin1Char('.'));
    }
    if (allEnded)
        m_phase = TransferState::finish;
    Q_EMIT changed();
}

// Gives hours, minutes and seconds: 8000 bytes left at 2 per second is 4000 seconds, shown as
// 01:06:40. Without a positive speed, or with more received than the total, it gives 00:00:00.
// Hours do not wrap at 24.
QString CompareCopySession::remainingTime(qint64 total, qint64 received, double speed)
{
    qint64 seconds = 0;
    if (received <= total && speed > 0)
        seconds = qint64(std::floor(double(total - received) / speed));
    const auto two = [](qint64 n) { return QString::number(n).rightJustified(2, QLatin1Char('0')); };
    return two(seconds / 3600) + QLatin1Char(':') + two(seconds / 60 % 60) + QLatin1Char(':') + two(seconds % 60);
}

} // namespace vantrel
