#include "core/shell/comm_port.h"

namespace vantrel {

namespace {
int g_commPort = kDefaultCommPort;
}

int commPort() { return g_commPort; }
void setCommPort(int port) { g_commPort = port; }

} // namespace vantrel
