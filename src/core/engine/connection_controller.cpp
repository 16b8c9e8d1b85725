#include "engine/connection_controller.h"

namespace vantrel {

void ConnectionController::setSelectedConnection(std::optional<ConnectionInfo> connection)
{
    m_selected = std::move(connection);
    notify();
}

} // namespace vantrel
