/*
 * Keeps the message port in the current AppState; a negative stored value reads as
 * kDefaultCommPort, while 0 passes through.
 */
#include "core/shell/comm_port.h"

#include "core/common/app_log.h"

namespace vantrel {

int commPort()
{
    const int port = AppState::current().commPort;
    return port < 0 ? kDefaultCommPort : port;
}

void setCommPort(int port) { AppState::current().commPort = port; }

} // namespace vantrel
