#pragma once

#include "core/engine/api.h"

namespace vantrel {

// The start of a one-way run. rclone syncs a source that lists no entry at all by
// deleting everything at the destination, and calls that a success (an unmounted disk or
// share, a source emptied by mistake): such a run is refused here and nothing is sent
// (kRefusedHere, the reason in *refusal). Otherwise, and where a folder cannot be
// listed (rclone then says what it finds), rclone's sync is started as startSyncRun does.
constexpr int kRefusedHere = -2;
QCoro::Task<int> startOneWayRun(QString srcFs, QString dstFs, QPointer<OperationLogSink> sink, SyncJobOptions options,
                                QString *refusal);

// Why a run that did not start did not: the refusal of our own as it stands, rclone's in
// plain words.
QString startRefusalText(int id, const QString &refusal);

} // namespace vantrel
