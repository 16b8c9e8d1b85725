#pragma once

#include "core/engine/api.h"

namespace vantrel {

// The start calls of sync runs (API::syncSyncJob and API::syncBisyncJob) that also tell
// why rclone did not take the run: rclone's job id, or -1 with rclone's reason in
// *refusal when it is given (the caller awaits the call, so the text outlives it).
QCoro::Task<int> startSyncRun(QString srcFs, QString dstFs, QPointer<OperationLogSink> sink, SyncJobOptions options,
                              QString *refusal);
QCoro::Task<int> startBisyncRun(QString path1Fs, QString path2Fs, QPointer<OperationLogSink> sink,
                                SyncJobOptions options, QString *refusal);

// rclone's `command` with its arguments through core/command as an rc job of its own: no
// write time-out of the rc server holds it, job/stop ends its process, and job/status
// gives its whole output at its end ("output" "error" and "result").
QCoro::Task<int> startCommandJob(QString command, QStringList arguments, QPointer<OperationLogSink> sink,
                                 QString *refusal);

// The "_filter" block of a run's call: the job's age, size and exclude rules.
OrderedJson syncFilterBlock(const SyncJobOptions &options);

// Why a call failed, in rclone's words where it gave any: the answer's "error", else the
// status or the transport's failure.
QString rcFailureText(const RcReply &reply);

} // namespace vantrel
