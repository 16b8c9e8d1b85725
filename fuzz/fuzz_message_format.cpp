// The catalogue's message formats: a text with argument markers (U+E000 + n) filled by
// formatMessage and formatCounted. Each marker is replaced by its argument once, and
// markers inside an argument are shown as they are, never expanded again.
#include "fuzz/fuzz_support.h"

#include "core/l10n/message_format.h"

using namespace vantrel;

namespace {

QString expected(QStringView text, const QList<QString> &args)
{
    QString out;
    for (const QChar c : text) {
        const int n = int(c.unicode()) - int(l10n::kArgumentMarker);
        out += (n >= 0 && n < args.size()) ? args[n] : QString(c);
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Bytes 0x01..0x04 stand for markers 0..3, so that short inputs reach them.
    QString input = fuzz::text(data, size);
    for (QChar &c : input)
        if (c.unicode() >= 1 && c.unicode() <= 4)
            c = QChar(char16_t(l10n::kArgumentMarker + c.unicode() - 1));
    const QList<QString> p = fuzz::parts(input, 6);
    const QList<QString> args{p[3], p[4], p[5]};
    const QString message = l10n::formatMessage(p[0], {args[0], args[1], args[2]});
    fuzz::check(message == expected(p[0], args), "each marker shows its argument once", message);

    const QStringView forms[3] = {p[0], p[1], p[2]};
    const qint64 counts[] = {0, 1, 2, -1, std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::min()};
    for (qint64 count : counts) {
        const QString counted = l10n::formatCounted(forms, count, {args[0], args[1]});
        const int form = count == 0 ? 0 : count == 1 ? 1 : 2;
        fuzz::check(counted == expected(forms[form], {args[0], args[1]}), "a count picks its form", counted);
    }
    return 0;
}
