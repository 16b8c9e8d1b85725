#pragma once

#include <QCoroTask>

#include <optional>

namespace vantrel {

// rclone keeps the figures of a bounded number of job groups (its --max-stats-groups,
// 1000 unless set) and drops the oldest first, those of jobs still running included: the
// first copies of a paste of more files than that read "0 B / 0 B" while they go on, and
// end with no figures. Before a batch of jobs starts, the daemon in use is asked to keep
// room for the jobs this process follows and the batch, besides rclone's own 1000. What
// the daemon keeps is never lowered; a daemon that cannot tell or change it is left as it
// is, and the batch starts all the same.
class FiguresRoom {
public:
    static constexpr qint64 kRcloneKeeps = 1000;

    static QCoro::Task<void> makeRoomFor(qint64 batchSize);
};

} // namespace vantrel
