/*
 * Awaits one side's figure from rclone before looking up the notifier; if there is none then, the
 * figure is dropped.
 */
#include "core/compare/compare_retrieving_notifier.h"

#include "core/engine/api.h"

namespace vantrel {

QCoro::Task<void> addCompareFileCount(QString fs)
{
    const std::optional<qint64> count = co_await API::getTotalSize(fs);
    if (count)
        if (auto *notifier = ServiceSlot<CompareRetrievingNotifier>::tryGet())
            notifier->addFileCount(*count);
}

} // namespace vantrel
