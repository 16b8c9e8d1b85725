#pragma once

#include "core/common/service_slot.h"
#include "core/engine/api.h"
#include "core/engine/connection_controller.h"
#include "core/engine/connection_info.h"

namespace vantrel::test {

// A registered connection controller whose current connection a test points at a
// daemon (real or canned); the rc client follows it.
class RcSession {
public:
    RcSession() = default;
    ~RcSession()
    {
        m_controller.setSelectedConnection(std::nullopt);
        API::updateConnectionInfo();
    }

    void select(const QString &url, const QString &user = {}, const QString &password = {}, bool internal = false)
    {
        ConnectionInfo c({.isInternal = internal,
                          .displayName = QStringLiteral("test"),
                          .remoteAddress = url,
                          .userName = user,
                          .password = password,
                          .useAccount = !user.isEmpty(),
                          .os = QStringLiteral("linux")});
        m_controller.setSelectedConnection(c);
        API::updateConnectionInfo();
    }

    ConnectionController &controller() { return m_controller; }

private:
    ConnectionController m_controller;
    ServiceRegistration<ConnectionController> m_slot{&m_controller};
};

} // namespace vantrel::test
