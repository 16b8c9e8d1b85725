// A job's stored configJson read by JobConfig::read: any text gives a configuration or
// an error naming the key, and what is read and written back reads as the same text.
#include "fuzz/fuzz_support.h"

#include "core/jobs/job_config.h"

using namespace vantrel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const JobConfig::Read read = JobConfig::read(fuzz::text(data, size));
    (void)read.config.runError();
    (void)read.config.rcloneExcludeRules();
    const QByteArray written = read.config.toJson();
    const JobConfig::Read again = JobConfig::read(QString::fromUtf8(written));
    fuzz::check(again.ok(), "a written configuration reads without error", again.error);
    fuzz::check(again.config.toJson() == written, "a written configuration reads as itself",
                QString::fromUtf8(written) + QStringLiteral(" / ") + QString::fromUtf8(again.config.toJson()));
    return 0;
}
