/*
 * Sets a widget's texts at once and again whenever the language notifier signals a change, until
 * the receiver is destroyed.
 */
#include "shell/shell_texts.h"

#include "shell/catalogue.h"

namespace vantrel {

#if !__has_include("l10n/app_localizations_notifier.h")
Notifier &languageNotifier()
{
    static auto *n = new Notifier();
    return *n;
}
#endif

void applyTexts(QObject *receiver, std::function<void()> apply)
{
    apply();
    QObject::connect(&languageNotifier(), &Notifier::changed, receiver, [apply = std::move(apply)] { apply(); });
}

} // namespace vantrel
