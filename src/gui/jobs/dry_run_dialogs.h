#pragma once

#include "core/common/ansi_parser.h"
#include "core/engine/operation_log_sink.h"
#include "core/jobs/dry_run.h"
#include "core/jobs/job.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace vantrel {

class DialogOverlay;

// The dialogs of a dry run: the progress notice while rclone works, the result with one
// block per destination, the details of one block's log, and the notice of a failure.
class DryRunDialogs {
public:
    // Dry-runs the job and its child jobs over `context`'s window: the progress notice,
    // then the result dialog, or the rich-text notice when a destination failed, or
    // nothing once the user cancelled. Completes when the dry run is over (the result or
    // the notice is open then). An empty job does nothing.
    static QCoro::Task<> dryRunSync(QWidget *context, Job job, QList<Job> childJobs,
                                    QPointer<OperationLogSink> ref);

    // "Dry run - Sync Job" or "Dry run - Bi-directional Sync Job" in the current language.
    static QString progressTitle(bool twoWay);
    // Not closed by a click outside; Cancel calls `onCancel`, then closes it.
    static DialogOverlay *showProgressDialog(QWidget *context, bool twoWay, std::function<void()> onCancel);
    // One block per result, paired with the setup of the same position.
    static DialogOverlay *showResultDialog(QWidget *context, const QList<DryRunResult> &results,
                                           const QList<DryRunSetup> &setups);
    // One block's log lines in their colours.
    static DialogOverlay *showDetailsDialog(QWidget *context, const QStringList &logDetails);
    // What the failure notice shows: the log lines of the destination that failed, then
    // the failure in red.
    static QList<AnsiSpan> failureSpans(const DryRunOutcome &outcome, bool isDark);
};

} // namespace vantrel
