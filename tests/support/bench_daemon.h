#pragma once

#include "core/common/service_slot.h"
#include "core/engine/rclone_paths.h"
#include "support/rc_session.h"
#include "support/rclone_daemon.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <cstdio>
#include <functional>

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

// The first line of a benchmark's main, before its application object: widgets are drawn
// offscreen unless a platform is named, and rclone's account is never switched off.
inline void prepareBenchProcess()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qunsetenv("RCLONE_RC_NO_AUTH");
}

// `count` files in `folder` (made first): file i is named name(i) and holds size(i) bytes.
// Says on stderr why, when one cannot be written.
inline bool writeFiles(const QString &folder, int count, const std::function<QString(int)> &name,
                       const std::function<int(int)> &size)
{
    QDir().mkpath(folder);
    for (int i = 0; i < count; ++i) {
        QFile f(folder + QLatin1Char('/') + name(i));
        if (!f.open(QIODevice::WriteOnly)) {
            std::fprintf(stderr, "cannot write into %s\n", qPrintable(folder));
            return false;
        }
        f.write(QByteArray(size(i), 'x'));
    }
    return true;
}

// A benchmark's connection: its daemon started and selected as the current connection,
// with the pane locations' record registered.
class BenchSession {
public:
    bool start(RcloneDaemon &daemon) { return startAndSelect(daemon, m_session); }

private:
    RcSession m_session;
    SyncItemsInfo m_syncItems;
    ServiceRegistration<SyncItemsInfo> m_syncItemsSlot{&m_syncItems};
};

} // namespace vantrel::test
