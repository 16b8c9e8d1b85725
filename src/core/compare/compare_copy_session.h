#pragma once

#include "core/compare/compare_rows.h"
#include "core/compare/transfer_items_notifier.h"
#include "core/engine/file_operation_type.h"
#include "core/engine/operation_log_sink.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

namespace vantrel {

// The copies of one compare dialog as its transfer bar shows them. It queues the copies of
// the selected rows in the transfer queue, follows the queue through the phases (start
// until a byte arrives, transferring, finish once every copy has ended), marks the rows of
// ended copies and keeps the bar's texts and figures. Every change of phase, text or
// figure is announced through changed(); the queue's shown list is emptied only here.
class CompareCopySession : public QObject {
    Q_OBJECT
public:
    CompareCopySession(CompareRows *rows, TransferItemsNotifier *queue, QPointer<OperationLogSink> logSink,
                       QObject *parent = nullptr);

    TransferState phase() const { return m_phase; }
    // Copies are under way: the dialog's other controls wait.
    bool running() const { return m_phase == TransferState::start || m_phase == TransferState::transferring; }
    bool cancelled() const { return m_cancelled; }

    // The transfer bar: its middle text, its right text, its left text and the progress (0 to 1).
    QString statusText() const { return m_status; }
    QString progressText() const { return m_progressText; }
    QString speedText() const;
    double progress() const { return m_progress; }

    // Queues a copy of every selected row that can go in `direction`, from one compare root
    // to the other. False, with nothing changed, while copies run or nothing is selected.
    bool start(FileOperationType direction, const QString &leftRemote, const QString &rightRemote,
               const QString &leftRoot, const QString &rightRoot);
    // Stops the running copies; they end failed and are reported as cancelled.
    void cancel();
    // A row was pressed while no copy runs: a finished transfer is left (the bar gives way
    // to the status line, its texts and figures are cleared) and the queue's list emptied.
    void leave();
    // The bar gives way to the status line with its texts kept (a reload, a close).
    void hide();

    // "hh:mm:ss" of what is left at this speed; zero when it cannot be told.
    static QString remainingTime(qint64 total, qint64 received, double speed);

Q_SIGNALS:
    void changed();
    // Ended copies changed their rows.
    void rowsMarked();

private:
    void follow();
    void setPhase(TransferState phase);

    CompareRows *m_rows;
    QPointer<TransferItemsNotifier> m_queue;
    QPointer<OperationLogSink> m_logSink;
    QTimer m_dotTimer;
    TransferState m_phase = TransferState::none;
    bool m_cancelled = false;
    int m_dots = 0;
    QString m_status;
    QString m_progressText;
    double m_progress = 0;
    double m_speed = 0;
    qint64 m_total = 0;
    qint64 m_received = 0;
};

} // namespace vantrel
