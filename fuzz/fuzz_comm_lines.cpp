// The framing of window messages: a byte stream cut into chunks (sizes from the input's
// first byte) fed to CommLineBuffer. Whatever the chunks, the messages are the stream's
// lines, trimmed, blank ones skipped, up to the first line longer than the limit; from
// there on the buffer reports the overflow and gives nothing more.
#include "fuzz/fuzz_support.h"

#include "core/shell/comm_message.h"

using namespace vantrel;

namespace {

struct Expected {
    QStringList lines;
    bool overflow = false;
};

Expected reference(const QByteArray &stream)
{
    Expected e;
    qsizetype start = 0;
    for (;;) {
        const qsizetype nl = stream.indexOf('\n', start);
        const qsizetype length = (nl < 0 ? stream.size() : nl) - start;
        if (length > CommLineBuffer::kMaxLineLength) {
            e.overflow = true;
            return e;
        }
        if (nl < 0)
            return e;
        const QString line = QString::fromLatin1(stream.constData() + start, length).trimmed();
        if (!line.isEmpty())
            e.lines << line;
        start = nl + 1;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    // Long lines from short inputs: "\x01" followed by a count byte repeats the next byte.
    QByteArray stream;
    for (size_t i = 1; i < size; ++i) {
        if (data[i] == 1 && i + 2 < size) {
            stream.append(qsizetype(data[i + 1]) * 64, char(data[i + 2]));
            i += 2;
        } else {
            stream.append(char(data[i]));
        }
    }
    const qsizetype chunk = 1 + qsizetype(data[0]) * 37;
    CommLineBuffer buffer;
    QStringList got;
    for (qsizetype at = 0; at < stream.size(); at += chunk) {
        got += buffer.feed(stream.mid(at, chunk));
        if (buffer.overflow())
            break;
    }
    const Expected want = reference(stream);
    fuzz::check(got == want.lines, "the messages are the stream's lines, however it was cut",
                QStringLiteral("%1 lines / %2 expected").arg(got.size()).arg(want.lines.size()));
    fuzz::check(buffer.overflow() == want.overflow, "an overlong line is reported however it was cut");
    return 0;
}
