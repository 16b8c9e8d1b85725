/*
 * Raises the daemon's MaxStatsGroups when it is too low for the jobs about to start. makeRoomFor
 * works out the need, reads the present value through keptGroups and sends a second request only
 * if that value falls short. It has to be awaited before the batch starts to be of use to its
 * first jobs.
 */
#include "core/jobs/figures_room.h"

#include "core/common/app_log.h"
#include "core/common/service_slot.h"
#include "core/engine/api.h"
#include "core/jobs/job_status_notifier.h"

#include <QJsonObject>

namespace vantrel {

namespace {

const QString kField = QStringLiteral("MaxStatsGroups");

// How many groups the daemon keeps; none when it cannot tell.
QCoro::Task<std::optional<qint64>> keptGroups()
{
    // Only the main block: others carry the daemon's own account.
    OrderedJson params{{QStringLiteral("blocks"), QStringLiteral("main")}};
    const RcRequest req{
        .path = QStringLiteral("options/get"),
        .params = std::move(params),
        .name = QStringLiteral("keptGroups"),
        .statusError = QStringLiteral("Failed to read the daemon's options."),
    };
    const RcReply r = co_await API::request(req);
    if (!r.ok())
        co_return std::nullopt;
    const QJsonValue v = r.json.value(QStringLiteral("main")).toObject().value(kField);
    // A missing or non-numeric value is treated like a failed request, and the caller then changes
    // nothing.
    if (!v.isDouble())
        co_return std::nullopt;
    co_return qint64(v.toDouble());
}

} // namespace

QCoro::Task<void> FiguresRoom::makeRoomFor(qint64 batchSize)
{
    const JobStatusNotifier *monitor = ServiceSlot<JobStatusNotifier>::tryGet();
    const qint64 followed = monitor ? monitor->registeredRuns().size() : 0;
    // With 20 runs followed and a batch of 1500, 2520 are wanted: a daemon keeping 1000 is raised
    // to that, one keeping 3000 is left alone.
    const qint64 wanted = followed + batchSize + kRcloneKeeps;
    const std::optional<qint64> kept = co_await keptGroups();
    if (!kept || *kept >= wanted)
        co_return;
    QJsonObject main;
    main.insert(kField, wanted);
    OrderedJson params{{QStringLiteral("main"), main}};
    const RcRequest req{
        .path = QStringLiteral("options/set"),
        .params = std::move(params),
        .name = QStringLiteral("makeRoomFor"),
        .statusError = QStringLiteral("Failed to raise the daemon's count of job figures kept."),
    };
    const RcReply r = co_await API::request(req);
    if (r.ok())
        appLogInfo(QStringLiteral("rclone keeps the figures of %1 jobs from now on (was %2)").arg(wanted).arg(*kept));
}

} // namespace vantrel
