/*
 * Keeps the locale and its catalogue as a pair and replaces both before notifying, so a view that
 * reads value() on the signal gets the new texts. A stored position passes through
 * uiLanguageLocale into setLocale.
 */
#include "core/l10n/app_localizations_notifier.h"

#include "core/common/app_log.h"
#include "core/common/service_slot.h"
#include "core/l10n/app_localizations_lookup.h"

namespace vantrel {

AppLocalizationsNotifier::AppLocalizationsNotifier(QObject *parent)
    : Notifier(parent), m_locale(uiLanguageLocale(0)), m_catalogue(AppLocalizationsEn())
{
}

AppLocalizationsNotifier::~AppLocalizationsNotifier() = default;

AppLocalizationsNotifier &AppLocalizationsNotifier::instance()
{
    return ServiceSlot<AppLocalizationsNotifier>::get();
}

AppLocalizationsNotifier *AppLocalizationsNotifier::tryInstance()
{
    return ServiceSlot<AppLocalizationsNotifier>::tryGet();
}

void AppLocalizationsNotifier::setLocale(const QLocale &locale)
{
    if (locale == m_locale)
        return;
    // Looked up before either member is written: a refused locale leaves the old pair whole and
    // notifies nobody.
    QString error;
    auto catalogue = lookupAppLocalizations(locale, &error);
    if (!catalogue) {
        appLogWarning(error);
        return;
    }
    m_locale = locale;
    m_catalogue = *catalogue;
    notify();
}

void AppLocalizationsNotifier::setUiLanguage(int index)
{
    setLocale(uiLanguageLocale(index));
}

const AppLocalizations &AppLocalizations::of()
{
    if (const auto *holder = AppLocalizationsNotifier::tryInstance())
        return holder->value();
    // Static, so the returned reference stays valid while no holder exists.
    static const AppLocalizationsEn english;
    return english;
}

} // namespace vantrel
