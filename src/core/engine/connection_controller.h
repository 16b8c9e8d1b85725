#pragma once

#include "common/notifier.h"
#include "common/service_slot.h"
#include "engine/connection_info.h"

#include <optional>

namespace vantrel {

// The process-wide registry of rclone connections and the current one. Every rc call
// goes to the current connection, and operating-system differences in paths and mounts
// follow the OS its daemon reported, not the machine we run on.
class ConnectionController : public Notifier {
    Q_OBJECT
public:
    using Notifier::Notifier;

    static ConnectionController &instance() { return ServiceSlot<ConnectionController>::get(); }
    static ConnectionController *tryInstance() { return ServiceSlot<ConnectionController>::tryGet(); }

    const std::optional<ConnectionInfo> &selectedConnection() const { return m_selected; }

    // Replaces the current connection and notifies watchers. It does not refresh the rc
    // client: callers that switch connections follow it with API::updateConnectionInfo().
    void setSelectedConnection(std::optional<ConnectionInfo> connection);

    // From the current connection's reported OS; all false when there is none.
    bool isWindows() const { return osIs(QStringLiteral("windows")); }
    bool isMacOS() const { return osIs(QStringLiteral("macos")); }
    bool isLinux() const { return osIs(QStringLiteral("linux")); }
    bool isIOS() const { return osIs(QStringLiteral("ios")); }
    bool isAndroid() const { return osIs(QStringLiteral("android")); }

private:
    bool osIs(const QString &os) const { return m_selected && m_selected->os() == os; }

    std::optional<ConnectionInfo> m_selected;
};

} // namespace vantrel
