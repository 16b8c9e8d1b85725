/*
 * Checks a proposed remote name and reports the first fault found, in the order empty, character,
 * edge.
 */
#include "core/remotes/remote_name.h"

namespace vantrel {

RemoteNameCheck checkRemoteName(const QString &name)
{
    using Fault = RemoteNameCheck::Fault;
    if (name.isEmpty())
        return {Fault::empty, {}};
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t u = name[i].unicode();
        const bool allowed = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' ||
                             u == '-' || u == '.' || u == ' ';
        if (!allowed) // a character beyond the basic plane is two code units
            return {Fault::character, name.mid(i, name[i].isHighSurrogate() ? 2 : 1)};
    }
    // Runs last, so "-é" reports the character, not the edge; front() and back() rely on the empty
    // name having returned above.
    if (name.front() == QLatin1Char('-') || name.front() == QLatin1Char(' ') || name.back() == QLatin1Char(' '))
        return {Fault::edge, {}};
    return {};
}

} // namespace vantrel
