#pragma once

#include "core/engine/operation_log_sink.h"
#include "core/jobs/job.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

namespace vantrel {

class DialogOverlay;

// Runs a stored job by hand: records the usage event "run_sync", starts the job and each
// further destination in rclone, then shows the started notice over `context` (or, when
// rclone refused the start, the failure with its reason; a run that failed at once shows
// only its error notice). Answers whether it started.
QCoro::Task<bool> runSyncAndShowDialog(QWidget *context, Job job, QList<Job> childJobs,
                                       QPointer<OperationLogSink> ref, bool withResync = false);

} // namespace vantrel
