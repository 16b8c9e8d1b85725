// The output of a dry run (rclone's JSON log) read by collectDryRunResult, and the lines
// of its result block.
#include "fuzz/fuzz_support.h"

#include "core/jobs/dry_run.h"

using namespace vantrel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const DryRunResult result = DryRun::collectDryRunResult(fuzz::text(data, size));
    const QStringList lines = DryRun::resultLines(result, QStringLiteral("remote:dst"));
    fuzz::check(lines.size() == 5, "a result block has its five lines");
    for (const QString &line : lines)
        fuzz::check(!line.contains(QLatin1String("nan")) && !line.contains(QLatin1String("inf")),
                    "a result line shows figures", line);
    return 0;
}
