/*
 * Picks the catalogue of interface texts for a locale. The language alone decides, except for
 * Chinese, where the territory counts too. load() goes through lookupAppLocalizations() and puts
 * English in place of a miss, so it answers for any locale. The language list, both language
 * switches and the index table are separate, so a new language has to be entered in each.
 */
#include "core/l10n/app_localizations_lookup.h"

namespace vantrel {

QList<QLocale> AppLocalizationsDelegate::supportedLocales()
{
    return {QLocale(QLocale::German), QLocale(QLocale::English), QLocale(QLocale::Spanish),
            QLocale(QLocale::French), QLocale(QLocale::Japanese), QLocale(QLocale::Korean),
            QLocale(QLocale::Chinese), QLocale(QLocale::Chinese, QLocale::Taiwan)};
}

bool AppLocalizationsDelegate::isSupported(const QLocale &locale)
{
    // The territory is ignored: de_AT passes just as de_DE does.
    switch (locale.language()) {
    case QLocale::German:
    case QLocale::English:
    case QLocale::Spanish:
    case QLocale::French:
    case QLocale::Japanese:
    case QLocale::Korean:
    case QLocale::Chinese:
        return true;
    default:
        return false;
    }
}

AppLocalizations AppLocalizationsDelegate::load(const QLocale &locale)
{
    if (auto catalogue = lookupAppLocalizations(locale))
        return *catalogue;
    return AppLocalizationsEn();
}

std::optional<AppLocalizations> lookupAppLocalizations(const QLocale &locale, QString *error)
{
    // QLocale has already canonicalised the language (obsolete codes read as current ones).
    switch (locale.language()) {
    case QLocale::Chinese:
        // The script is not looked at: zh_HK gets the general Chinese catalogue, zh_TW its own.
        if (locale.territory() == QLocale::Taiwan)
            return AppLocalizationsZhTw();
        return AppLocalizationsZh();
    case QLocale::German:
        return AppLocalizationsDe();
    case QLocale::English:
        return AppLocalizationsEn();
    case QLocale::Spanish:
        return AppLocalizationsEs();
    case QLocale::French:
        return AppLocalizationsFr();
    case QLocale::Japanese:
        return AppLocalizationsJa();
    case QLocale::Korean:
        return AppLocalizationsKo();
    default:
        break;
    }
    // Written only on a miss and only if the caller passed a string; a hit leaves that string as
    // it was.
    if (error)
        *error = QStringLiteral("AppLocalizations.delegate failed to load unsupported locale \"%1\".")
                     .arg(locale.name());
    return std::nullopt;
}

QLocale uiLanguageLocale(int index)
{
    // The numbers are not positions in supportedLocales(): 1 is Korean here, English there. 0,
    // negative and unknown numbers give US English.
    switch (index) {
    case 1: return QLocale(QLocale::Korean, QLocale::SouthKorea);
    case 2: return QLocale(QLocale::French, QLocale::France);
    case 3: return QLocale(QLocale::German, QLocale::Germany);
    case 4: return QLocale(QLocale::Chinese, QLocale::China);
    case 5: return QLocale(QLocale::Chinese, QLocale::Taiwan);
    case 6: return QLocale(QLocale::Japanese, QLocale::Japan);
    case 7: return QLocale(QLocale::Spanish, QLocale::Spain);
    default: return QLocale(QLocale::English, QLocale::UnitedStates);
    }
}

} // namespace vantrel
