#pragma once

#include "core/engine/daemon_instance.h"

#include <QHash>
#include <QtGlobal>

namespace vantrel {

// One rclone job of one daemon. rclone numbers its jobs from 1 again in each new daemon,
// so a job id alone does not tell which run it is: every figure, record and row of a job
// is kept under its daemon's number (DaemonInstance) and its id.
struct RunKey {
    quint64 daemon = 0;
    qint64 job = -1;

    // The job of that id on the daemon in use.
    static RunKey onCurrent(qint64 job) { return {DaemonInstance::current(), job}; }
    // Whether the job's daemon is the one in use: only it may be asked about the job.
    bool onCurrentDaemon() const { return daemon == DaemonInstance::current(); }
    bool operator==(const RunKey &) const = default;
};

inline size_t qHash(const RunKey &key, size_t seed = 0) { return qHashMulti(seed, key.daemon, key.job); }

} // namespace vantrel
