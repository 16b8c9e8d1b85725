/*
 * Translates preference enumerations to the texts stored for them and to locales, and finds values
 * again from text. The lookups from text compare against the forward functions' own output, so
 * both directions share one spelling, and unknown text gives no value, leaving the fallback to the
 * caller.
 */
#include "core/settings/preference_values.h"

namespace vantrel {

QString enumText(ExplorerViewLayout layout)
{
    return layout == ExplorerViewLayout::vertical ? QStringLiteral("ExplorerViewLayout.vertical")
                                                  : QStringLiteral("ExplorerViewLayout.horizontal");
}

QString themeModeName(ThemeMode mode)
{
    // There is no default label, so compilers can warn when a new mode is left out. A value
    // outside the enumeration ends as "system".
    switch (mode) {
    case ThemeMode::light:
        return QStringLiteral("light");
    case ThemeMode::dark:
        return QStringLiteral("dark");
    case ThemeMode::system:
        break;
    }
    return QStringLiteral("system");
}

std::optional<ThemeMode> themeModeFromName(const QString &text)
{
    // A new mode must be added to this list as well, or its stored name will not read back. "Dark"
    // matches dark; " dark" does not, as the text is not trimmed.
    for (ThemeMode m : {ThemeMode::system, ThemeMode::light, ThemeMode::dark})
        if (text.compare(themeModeName(m), Qt::CaseInsensitive) == 0)
            return m;
    return std::nullopt;
}

QLocale uiLanguageLocale(UILanguage language)
{
    switch (language) {
    case UILanguage::korean:
        return QLocale(QLocale::Korean, QLocale::SouthKorea);
    case UILanguage::french:
        return QLocale(QLocale::French, QLocale::France);
    case UILanguage::german:
        return QLocale(QLocale::German, QLocale::Germany);
    // Both Chinese variants share a language, so the script is given explicitly to tell simplified
    // from traditional.
    case UILanguage::chineseSimplified:
        return QLocale(QLocale::Chinese, QLocale::SimplifiedChineseScript, QLocale::China);
    case UILanguage::chineseTraditional:
        return QLocale(QLocale::Chinese, QLocale::TraditionalChineseScript, QLocale::Taiwan);
    case UILanguage::japanese:
        return QLocale(QLocale::Japanese, QLocale::Japan);
    case UILanguage::spanish:
        return QLocale(QLocale::Spanish, QLocale::Spain);
    case UILanguage::english:
        break;
    }
    // English and any value not listed above end here.
    return QLocale(QLocale::English, QLocale::UnitedStates);
}

std::optional<RcloneLogLevel> rcloneLogLevelFromName(const QString &text)
{
    // The level texts are the value names in upper case.
    for (RcloneLogLevel level : allRcloneLogLevels())
        if (text.compare(rcloneLogLevelText(level), Qt::CaseInsensitive) == 0)
            return level;
    // An empty or unknown text ends here, and the preference codec then uses its fallback.
    return std::nullopt;
}

} // namespace vantrel
