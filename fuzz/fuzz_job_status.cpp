// A job/status answer read by JobStatus::fromJson.
#include "fuzz/fuzz_support.h"

#include "core/engine/job_status.h"

using namespace vantrel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const auto o = fuzz::object(data, size);
    if (!o)
        return 0;
    // A refusal passes only with an error text; without one readExplained aborts.
    const auto status = fuzz::readExplained(JobStatus::fromJson, *o, "a refused status names why");
    if (status) {
        (void)qHash(*status);
        // Catches a field that is unequal to itself, as a NaN double would be.
        fuzz::check(*status == *status, "a status equals itself");
    }
    return 0;
}
