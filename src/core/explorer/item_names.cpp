/*
 * Tests the name in a fixed order and returns the first refusal; only the whole names "." and ".."
 * are refused, and an empty name passes.
 */
#include "core/explorer/item_names.h"

namespace vantrel {

QString refusedItemName(const QString &name, bool windowsDaemon)
{
    if (name == QLatin1String(".") || name == QLatin1String(".."))
        return QStringLiteral("\".\" and \"..\" cannot be used as names.");
    if (name.contains(QLatin1Char('/')))
        return QStringLiteral("A name cannot contain \"/\".");
    if (windowsDaemon && name.contains(QLatin1Char('\\')))
        return QStringLiteral("A name cannot contain \"\\\".");
    return {};
}

} // namespace vantrel
