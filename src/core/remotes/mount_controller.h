#pragma once

#include "core/common/service_slot.h"
#include "core/engine/load_in_flight.h"
#include "core/remotes/mount_options.h"

#include <QCoroTask>
#include <QObject>

#include <optional>

namespace vantrel {

// rclone's mount and VFS defaults of the current connection; the mount dialog starts
// every mount from a copy of them.
class MountController : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    static MountController &instance() { return ServiceSlot<MountController>::get(); }

    // Unset until the first successful load; a failed load keeps what was held.
    const std::optional<MountOptions> &mountOptions() const { return m_mountOptions; }

    // A load of the same connection under way serves the call instead of a second one.
    QCoro::Task<void> init();
    QCoro::Task<void> fetchMountOptions();

Q_SIGNALS:
    void mountOptionsChanged();

private:
    std::optional<MountOptions> m_mountOptions;
    LoadsInFlight m_loads;
};

} // namespace vantrel
