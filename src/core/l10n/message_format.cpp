/*
 * Fills texts in a single pass, so a marker character inside an argument is copied and not
 * replaced again.
 */
#include "core/l10n/message_format.h"

namespace vantrel::l10n {

QString formatMessage(QStringView text, std::initializer_list<QString> arguments)
{
    const auto argumentCount = qsizetype(arguments.size());
    QString out;
    out.reserve(text.size() + 16 * argumentCount);
    for (const QChar c : text) {
        // U+E001 gives index 1; 'A' gives a negative index and is copied.
        const qsizetype index = qsizetype(c.unicode()) - kArgumentMarker;
        if (index >= 0 && index < argumentCount)
            out += arguments.begin()[index];
        else
            out += c;
    }
    return out;
}

QString formatCounted(const QStringView *forms, qint64 count, std::initializer_list<QString> arguments)
{
    // Negative counts take forms[2] too.
    const int form = count == 0 ? 0 : count == 1 ? 1 : 2;
    return formatMessage(forms[form], arguments);
}

} // namespace vantrel::l10n
