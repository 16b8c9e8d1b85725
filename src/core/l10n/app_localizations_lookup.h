#pragma once

#include "core/l10n/app_localizations.h"

#include <QLocale>
#include <QString>

#include <optional>

namespace vantrel {

// Through this the view layer loads the catalogue of a locale. Loading is immediate: the
// texts are compiled in, nothing is read or awaited.
struct AppLocalizationsDelegate {
    // The supported locales, in this order: de, en, es, fr, ja, ko, zh, zh_TW.
    static QList<QLocale> supportedLocales();
    // True for the languages de, en, es, fr, ja, ko and zh, whatever the region.
    static bool isSupported(const QLocale &locale);
    // The catalogue lookupAppLocalizations gives; English for an unsupported locale
    // (which isSupported keeps callers from asking for).
    static AppLocalizations load(const QLocale &locale);
};

// zh with region TW: Traditional Chinese; otherwise the catalogue of the language code
// (zh with any other region or none: Simplified Chinese). An unsupported language gives
// nothing and, in *error, a text naming the locale.
std::optional<AppLocalizations> lookupAppLocalizations(const QLocale &locale, QString *error = nullptr);

// The locale of a stored language setting: 0 en_US, 1 ko_KR, 2 fr_FR, 3 de_DE, 4 zh_CN,
// 5 zh_TW, 6 ja_JP, 7 es_ES. Any other position reads as English.
QLocale uiLanguageLocale(int index);

} // namespace vantrel
