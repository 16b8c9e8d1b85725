#pragma once

#include "core/remotes/new_remote_controller.h"

#include <optional>

namespace vantrel::test {

// The alias backend of the daemon's catalogue, its target set to `target`.
inline std::optional<ProviderItem> aliasTo(const NewRemoteController &catalogue, const QString &target)
{
    for (const ProviderItem &p : catalogue.providers()) {
        if (p.name != QLatin1String("alias"))
            continue;
        ProviderItem out = p;
        for (Option &o : out.options)
            if (o.name == QLatin1String("remote"))
                o.text = target;
        return out;
    }
    return std::nullopt;
}

} // namespace vantrel::test
