#pragma once

namespace vantrel {

// The port of the main window's message server. The main window starts from the
// default and records the port it bound; a client window takes it from its command line.
inline constexpr int kDefaultCommPort = 13542;

// Kept with the window's id and key in the window process's AppState.
int commPort();
void setCommPort(int port);

} // namespace vantrel
