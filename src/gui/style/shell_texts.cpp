/*
 * Ties texts to language changes, using one shared, silent notifier while no holder exists.
 */
#include "gui/style/shell_texts.h"

#include "core/l10n/app_localizations_notifier.h"
#include "gui/style/catalogue.h"

namespace vantrel {

Notifier &languageNotifier()
{
    if (auto *holder = AppLocalizationsNotifier::tryInstance())
        return *holder;
    static auto *none = new Notifier(); // no holder yet: nothing will change
    return *none;
}

void applyTexts(QObject *receiver, std::function<void()> apply)
{
    // Must run before the connect, which moves `apply` away and leaves it unusable here.
    apply();
    QObject::connect(&languageNotifier(), &Notifier::changed, receiver, [apply = std::move(apply)] { apply(); });
}

} // namespace vantrel
