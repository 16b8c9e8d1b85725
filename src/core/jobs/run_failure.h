#pragma once

#include <QString>

namespace vantrel {

// How a run's end reached us: rclone reported it, or the rclone job was lost (its daemon
// stopped answering, or answered that it no longer knows the job).
enum class RunEnd { reported, lost };

// The text of a failed run's notice, in words a user can act on: rclone's reason, what it
// means, and what to do next. `embedded`: the daemon is the one this application starts
// again by itself. A reason with nothing known to add is given as rclone gave it.
QString runFailureText(const QString &rcloneError, RunEnd end, bool embedded);

} // namespace vantrel
