#pragma once

#include "support/rc_session.h"
#include "support/rclone_daemon.h"

#include <cstdio>

namespace vantrel::test {

// A benchmark's start: the daemon started over the folders made beforehand and selected
// as the current connection. Says on stderr why, when it cannot start.
inline bool startAndSelect(RcloneDaemon &daemon, RcSession &session)
{
    if (!daemon.start()) {
        std::fprintf(stderr, "daemon: %s\n", qPrintable(daemon.errorString()));
        return false;
    }
    session.select(daemon.url(), daemon.user(), daemon.password());
    return true;
}

} // namespace vantrel::test
