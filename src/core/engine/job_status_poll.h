#pragma once

#include "core/engine/job_status.h"

namespace vantrel {

// One poll of job/status (API::pollJobStatus).
struct JobStatusPoll {
    JobStatus status;
    bool requestFailed = false; // no status could be read
    bool unknownJob = false;    // rclone answered "job not found"
};

} // namespace vantrel
