// rc calls of mounts, and the nudge to rclone's sign-in listener.
#include "core/engine/api.h"

#include "core/common/app_log.h"
#include "core/engine/mount_point.h"
#include "core/engine/rclone_paths.h"

#include <QCoroNetworkReply>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <memory>

namespace vantrel {

// Makes two calls one after the other and merges them into one object with "mount", "vfs" and
// "mountTypes". If the first fails the result is empty; if the second fails the options are still
// returned, with an empty list of types.
QCoro::Task<QJsonObject> API::fetchMountOptions()
{
    appLogDebug(QStringLiteral("fetchMountOptions : url = ") + serverURL() + QStringLiteral("/options/get"));
    const RcRequest req{
        .path = QStringLiteral("options/get"),
        .name = QStringLiteral("fetchMountOptions"),
        .statusError = QStringLiteral("Failed to fetch mount options."),
    };
    // Taken before the first co_await: what follows a suspension is resumed from the event loop,
    // where the caller's scope is no longer the current one.
    const QPointer<QObject> waiter = RcWaiterScope::current();
    // A QPointer is null both when there was no waiter and when the waiter has been destroyed.
    // This flag, taken while it is still certain, tells the two apart after the wait.
    const bool waited = waiter;
    const RcReply r = co_await API::request(req);
    if (!r.ok())
        co_return QJsonObject{};
    // options/get also answers blocks that hold secrets (the "rc" blocks carry the
    // daemon's own account): keep only what the mount dialog uses.
    QJsonObject options;
    for (const char *block : {"mount", "vfs"}) {
        const QJsonValue v = r.json.value(QLatin1String(block));
        if (v.isUndefined())
            continue;
        // A missing block is skipped, but one of the wrong type discards the whole result, so the
        // caller gets either well-formed blocks or nothing.
        if (!v.isObject()) {
            appLogError(QStringLiteral("fetchMountOptions - Error: \"%1\" is not an object").arg(QLatin1String(block)));
            co_return QJsonObject{};
        }
        options.insert(QLatin1String(block), v);
    }
    // The waiter went away during the first call, so the second isn't sent. Without a waiter from
    // the start, waited is false and the work goes on.
    if (waited && !waiter)
        co_return QJsonObject{};
    // The lambda limits the scope to the start of the call. A QCoro task runs at once up to its
    // first suspension, so fetchMountTypes starts under the waiter, and the scope is closed again
    // before the co_await below. Held across that wait, it would also be current for unrelated
    // code running meanwhile.
    QCoro::Task<QJsonObject> typesTask = [&] {
        RcWaiterScope scope(waiter);
        return fetchMountTypes();
    }();
    const QJsonObject types = co_await std::move(typesTask);
    options.insert(QStringLiteral("mountTypes"), types.value(QStringLiteral("mountTypes")));
    co_return options;
}

// A failure gives the same shape as an answer, with an empty list, so the caller can read
// "mountTypes" without a test.
QCoro::Task<QJsonObject> API::fetchMountTypes()
{
    const RcRequest req{
        .path = QStringLiteral("mount/types"),
        .name = QStringLiteral("fetchMountTypes"),
        .statusError = QStringLiteral("Failed to fetch fetchMountTypes."),
        .check = [](const QJsonObject &answer) {
            return answer.value(QStringLiteral("mountTypes")).isArray() ? QString()
                                                                          : QStringLiteral("\"mountTypes\" is not a list");
        },
    };
    const RcReply r = co_await API::request(req);
    if (r.ok())
        co_return r.json;
    co_return QJsonObject{{QStringLiteral("mountTypes"), QJsonArray{}}};
}

// Mounts fs at mountPoint and returns whether rclone accepted it. reason is optional and is
// written on failure only, after the wait, so its target must outlive the task. The longHeld
// channel is used because a mount may take long to answer.
QCoro::Task<bool> API::mount(QString fs, QString mountPoint, QString mountType, QJsonObject mountOpt,
                             QJsonObject vfsOpt, QPointer<OperationLogSink> sink, QString *reason)
{
    OrderedJson params{{QStringLiteral("fs"), fs},
                       {QStringLiteral("mountPoint"), mountPoint},
                       {QStringLiteral("mountType"), mountType},
                       {QStringLiteral("mountOpt"), mountOpt},
                       {QStringLiteral("vfsOpt"), vfsOpt}};
    const RcRequest req{
        .path = QStringLiteral("mount/mount"),
        .params = std::move(params),
        .name = QStringLiteral("mount"),
        .statusError = QStringLiteral("Failed to mount/mount."),
        .jobType = QStringLiteral("Mount"),
        .sink = sink,
        .successDetails = RcSuccessDetails::none,
        .channel = RcChannel::longHeld,
        .decodeJson = false,
    };
    const RcReply r = co_await API::request(req);
    if (r.outcome == RcReply::Outcome::status)
        appLogError(QStringLiteral("body: ") + r.text());
    // Tries the most precise source first: the transport error if no answer came, then rclone's
    // "error" text, then the raw body if it has no such text.
    if (reason && !r.ok()) {
        // rclone's error answer: {"error": "...", "input": {...}, "status": 500, ...}
        const QJsonValue error = QJsonDocument::fromJson(r.body).object().value(QStringLiteral("error"));
        *reason = r.outcome == RcReply::Outcome::exception ? r.error
                  : error.isString()                       ? error.toString()
                                                           : r.text();
    }
    co_return r.ok();
}

// Unmounts one mount point. The request gets neither sink nor jobType, since the switch below
// writes the log entries itself; adding them would risk a second entry for the same event.
QCoro::Task<bool> API::unmount(QString mountPoint, QPointer<OperationLogSink> sink)
{
    const RcRequest req{
        .path = QStringLiteral("mount/unmount"),
        .params = {{QStringLiteral("mountPoint"), mountPoint}},
        .name = QStringLiteral("unmount"),
        .statusError = QStringLiteral("Failed to mount/unmount."),
        .channel = RcChannel::longHeld,
        .decodeJson = false,
    };
    const RcReply r = co_await API::request(req);
    // The entries are written here: a refused unmount carries the bare status.
    switch (r.outcome) {
    case RcReply::Outcome::success:
        API::addJobStateLog(sink, QStringLiteral("INFO"), QStringLiteral("Unmount"), OperationStatus::success, QString());
        // The mount point is forgotten only after rclone confirmed the unmount; after a failure it
        // may still be mounted and stays listed. The instance may not exist, hence the test.
        if (SyncItemsInfo *info = SyncItemsInfo::tryInstance())
            info->removeMountPoint(mountPoint);
        break;
    case RcReply::Outcome::status:
        API::addJobStateLog(sink, QStringLiteral("ERROR"), QStringLiteral("Unmount"), OperationStatus::failed,
                            QString::number(r.status));
        break;
    case RcReply::Outcome::exception:
        API::addJobStateLog(sink, QStringLiteral("ERROR"), QStringLiteral("Unmount"), OperationStatus::exception, r.error);
        break;
    }
    co_return r.ok();
}

// Sends no parameters, as rclone then releases every mount of the daemon. Here the request carries
// sink and jobType, unlike in unmount.
QCoro::Task<bool> API::unmountAllActiveMounts(QPointer<OperationLogSink> sink)
{
    const RcRequest req{
        .path = QStringLiteral("mount/unmountall"),
        .name = QStringLiteral("unmountAllActiveMounts"),
        .statusError = QStringLiteral("Failed to mount/unmountall."),
        .jobType = QStringLiteral("Unmount"),
        .sink = sink,
        .successDetails = RcSuccessDetails::none,
        .channel = RcChannel::longHeld,
        .decodeJson = false,
    };
    const RcReply r = co_await API::request(req);
    // The list is cleared as a whole only on success. After a failure it is left alone, since this
    // answer doesn't tell which mounts are gone.
    if (r.ok())
        if (SyncItemsInfo *info = SyncItemsInfo::tryInstance())
            info->removeMountPoints();
    co_return r.ok();
}

namespace {
// Used as the request's check: an empty text accepts the answer, anything else says what is wrong
// with it. An empty list is valid and means no mounts.
QString checkMountList(const QJsonObject &answer)
{
    const QJsonValue list = answer.value(QStringLiteral("mountPoints"));
    if (!list.isArray())
        return QStringLiteral("\"mountPoints\" is not a list");
    for (const QJsonValue &v : list.toArray()) {
        // An entry that isn't an object becomes an empty one here, so it fails the next test for
        // lack of "Fs" and needs no test of its own.
        const QJsonObject e = v.toObject();
        if (!e.value(QStringLiteral("Fs")).isString() || !e.value(QStringLiteral("MountPoint")).isString())
            return QStringLiteral("a mount entry lacks \"Fs\" or \"MountPoint\"");
    }
    return {};
}
} // namespace

// Returns an empty list both when nothing is mounted and when the request failed, so the result
// alone doesn't prove that there are no mounts.
QCoro::Task<QList<MountPoint>> API::fetchMountList()
{
    const RcRequest req{
        .path = QStringLiteral("mount/listmounts"),
        .name = QStringLiteral("fetchMountList"),
        .statusError = QStringLiteral("Failed to mount/listmounts."),
        .check = checkMountList,
    };
    const RcReply r = co_await API::request(req);
    QList<MountPoint> out;
    if (!r.ok())
        co_return out;
    for (const QJsonValue &v : r.json.value(QStringLiteral("mountPoints")).toArray()) {
        const QJsonObject e = v.toObject();
        // "Fs" and "MountPoint" were tested by checkMountList. "MountedOn" was not, so it is an
        // empty text when the answer lacks it.
        out.append(MountPoint{e.value(QStringLiteral("Fs")).toString(), e.value(QStringLiteral("MountPoint")).toString(),
                              e.value(QStringLiteral("MountedOn")).toString()});
    }
    co_return out;
}

// Sends one GET and writes what comes back to the log. The task has no result, so the caller
// learns just that the attempt is over.
QCoro::Task<void> API::getRequestOnAuthWebServer()
{
    // Not an rc call (a GET to rclone's sign-in listener, no account): a manager of its
    // own for this one rare request, gone with its reply.
    auto manager = std::make_unique<QNetworkAccessManager>();
    QNetworkRequest nr(QUrl(QStringLiteral("http://127.0.0.1:53682/")));
    // A redirect is taken as the answer itself, so this request doesn't go on to another address.
    nr.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QPointer<QNetworkReply> reply = manager->get(nr);
    co_await qCoro(reply.data()).waitForFinished();
    // The reply can be destroyed during the wait, which sets the QPointer to null; reading it
    // without this test would then crash.
    if (!reply)
        co_return;
    // The status attribute exists only if an HTTP answer arrived. A 404 thus counts as answered
    // and its body is logged, while a refused connection has no status and its error text is
    // logged instead.
    const bool answered = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
    if (answered)
        appLogError(QString::fromUtf8(reply->readAll()));
    else
        appLogError(QStringLiteral("getRequestOnAuthWebServer - Error: ") + reply->errorString());
}

} // namespace vantrel
