/*
 * Guards the start of a one-way sync. The source's top level is listed first and the destination's
 * only when the source is known to be empty; the sync then starts unless the destination is known
 * to hold something. The message function afterwards turns the returned id and the refusal text
 * into one string, so both must come from the same start.
 */
#include "core/jobs/one_way_start.h"

#include "core/common/app_log.h"
#include "core/engine/connection_controller.h"
#include "core/engine/sync_start.h"
#include "core/jobs/run_failure.h"
#include "core/l10n/app_localizations.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <optional>

namespace vantrel {

namespace {

// Whether a folder lists no entry at all; none when it cannot be listed. Only its top
// level is listed, and an answer longer than an empty list's is not read.
QCoro::Task<std::optional<bool>> listsEmpty(QString fs)
{
    OrderedJson opt{{QStringLiteral("noModTime"), true}, {QStringLiteral("noMimeType"), true}};
    OrderedJson params{{QStringLiteral("fs"), fs}, {QStringLiteral("remote"), QString()}};
    params.add(QStringLiteral("opt"), std::move(opt));
    const RcRequest req{
        .path = QStringLiteral("operations/list"),
        .params = std::move(params),
        .name = QStringLiteral("listsEmpty"),
        .statusError = QStringLiteral("Failed to list a folder of the run."),
        .logLevel = QStringLiteral("info"),
        .channel = RcChannel::longHeld,
        .decodeJson = false,
    };
    const RcReply r = co_await API::request(req);
    if (!r.ok())
        co_return std::nullopt;
    // An empty answer such as {"list":[]} takes 11 bytes, so a longer body than this is taken to
    // hold entries; anything shorter is parsed to decide.
    if (r.body.size() > 64)
        co_return false;
    const QJsonValue list = QJsonDocument::fromJson(r.body).object().value(QStringLiteral("list"));
    // An absent or null list is unknown, not empty, so it cannot lead to a refusal.
    if (!list.isArray())
        co_return std::nullopt;
    co_return list.toArray().isEmpty();
}

} // namespace

QCoro::Task<int> startOneWayRun(QString srcFs, QString dstFs, QPointer<OperationLogSink> sink, SyncJobOptions options,
                                QString *refusal)
{
    const std::optional<bool> sourceEmpty = co_await listsEmpty(srcFs);
    if (sourceEmpty.value_or(false)) {
        const std::optional<bool> destinationEmpty = co_await listsEmpty(dstFs);
        // Only two definite answers refuse: an unlistable source counts as not empty above, an
        // unlistable destination as empty here.
        if (!destinationEmpty.value_or(true)) {
            appLogWarning(QStringLiteral("The source %1 lists nothing while %2 holds files: the run is refused")
                              .arg(srcFs, dstFs));
            *refusal = AppLocalizations::of().oneWaySourceEmpty();
            co_return kRefusedHere;
        }
    }
    co_return co_await startSyncRun(srcFs, dstFs, sink, options, refusal);
}

QString startRefusalText(int id, const QString &refusal)
{
    // The id decides, not the text: only this one comes with wording ready to show.
    if (id == kRefusedHere)
        return refusal;
    return QStringLiteral("rclone did not accept the run: ")
           + runFailureText(refusal.isEmpty() ? QStringLiteral("no reason given") : refusal, RunEnd::reported,
                            ConnectionController::onEmbedded());
}

} // namespace vantrel
