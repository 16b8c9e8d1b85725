// rclone's coloured terminal text read by AnsiParser, in two pieces (colours carry over
// from one parse to the next), in the light and the dark theme.
#include "fuzz/fuzz_support.h"

#include "core/common/ansi_parser.h"

using namespace vantrel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString input = fuzz::text(data, size);
    const qsizetype cut = size > 0 ? qsizetype(data[0]) % (input.size() + 1) : 0;
    for (bool dark : {false, true}) {
        AnsiParser parser(dark);
        parser.parse(input.left(cut));
        const qsizetype before = parser.spans().size();
        parser.parse(input.mid(cut));
        fuzz::check(parser.spans().size() >= before, "spans only grow");
        qsizetype shown = 0;
        for (const AnsiSpan &span : parser.spans())
            shown += span.text.size();
        fuzz::check(shown <= input.size(), "spans show no more than the text");
    }
    return 0;
}
