/*
 * Records a usage event for a hand-started job, awaits the job runner, and shows the notice it
 * returns over the originating widget.
 */
#include "gui/jobs/run_sync.h"

#include "core/common/ordered_json.h"
#include "core/jobs/job_runner.h"
#include "core/usage/usage_data_collector.h"
#include "gui/style/catalogue.h"
#include "gui/widgets/dialog_helpers.h"

namespace vantrel {

QCoro::Task<bool> runSyncAndShowDialog(QWidget *context, Job job, QList<Job> childJobs,
                                       QPointer<OperationLogSink> ref, bool withResync)
{
    if (job.isEmpty())
        co_return false;
    OrderedJson params;
    params.add(QStringLiteral("src"), job.srcRemote())
        .add(QStringLiteral("dst"), job.dstRemote())
        .add(QStringLiteral("1_to_n"), !childJobs.isEmpty());
    UsageDataCollector::instance().logEvent(QStringLiteral("run_sync"), params);

    // The widget may be destroyed while the coroutine is suspended. The guarded pointer then reads
    // null and the notice is skipped, yet the caller still gets the start result.
    QPointer<QWidget> window(context);
    const RunStartNotice notice = co_await JobRunner::runSyncAndShowDialog(job, childJobs, ref, withResync);
    if (window && notice.show)
        showAlertDialog(window, notice.title, notice.message, [] { return l10n().close(); });
    co_return notice.started;
}

} // namespace vantrel
