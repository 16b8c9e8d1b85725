/*
 * Replaces the held mount and VFS defaults with the daemon's current ones. Both entry points end
 * in one request; the stored value changes and the signal fires only after the whole answer has
 * been read.
 */
#include "core/remotes/mount_controller.h"

#include "core/common/app_log.h"
#include "core/engine/api.h"

#include <QPointer>

namespace vantrel {

QCoro::Task<void> MountController::init()
{
    return m_loads.run(API::connectionKey(), [this] { return fetchMountOptions(); });
}

QCoro::Task<void> MountController::fetchMountOptions()
{
    // The controller may be destroyed while the request is awaited, so self is tested before a
    // member is touched.
    QPointer<MountController> self(this);
    const QJsonObject answer = co_await API::fetchMountOptions();
    if (!self || answer.isEmpty())
        co_return;
    auto options = MountOptions::fromJson(answer);
    if (!options) {
        appLogDebug(QStringLiteral("fetchMountOptions - Error: the mount or VFS options cannot be read"));
        co_return;
    }
    m_mountOptions = std::move(*options);
    Q_EMIT mountOptionsChanged();
}

} // namespace vantrel
