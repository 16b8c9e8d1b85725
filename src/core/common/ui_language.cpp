/*
 * Translates languages and log levels to and from text through two constant tables. Going from a
 * value to text indexes the table directly, while going from text to a value scans it and gives
 * nullopt without a match. The lists of all values are built from the same tables and share their
 * order.
 */
#include "core/common/ui_language.h"

namespace vantrel {

namespace {
// `name` is the identifier that toString() writes; `display` is the text that displayName() gives
// and the reverse lookup compares.
struct LanguageRow {
    UILanguage value;
    const char *name;
    const char *display;
};
// Row order must match the enumerators, because row() uses the value as index: french is 2 and so
// needs the third row. A new language needs its row at the same position, or lookups give another
// language's names or run past the table.
constexpr LanguageRow kLanguages[] = {
    {UILanguage::english, "english", "English"},
    {UILanguage::korean, "korean", "Korean"},
    {UILanguage::french, "french", "French"},
    {UILanguage::german, "german", "German"},
    {UILanguage::chineseSimplified, "chineseSimplified", "Chinese Simplified"},
    {UILanguage::chineseTraditional, "chineseTraditional", "Chinese Traditional"},
    {UILanguage::japanese, "japanese", "Japanese"},
    {UILanguage::spanish, "spanish", "Spanish"},
};

struct LevelRow {
    RcloneLogLevel value;
    const char *name;
    const char *text;
};
// The same rule holds here: notice is 2 and sits in the third row.
constexpr LevelRow kLevels[] = {
    {RcloneLogLevel::debug, "debug", "DEBUG"},
    {RcloneLogLevel::info, "info", "INFO"},
    {RcloneLogLevel::notice, "notice", "NOTICE"},
    {RcloneLogLevel::error, "error", "ERROR"},
};

// There is no range check, so a number from outside has to pass uiLanguageFromIndex() before it is
// used as a language.
const LanguageRow &row(UILanguage l) { return kLanguages[int(l)]; }
const LevelRow &row(RcloneLogLevel l) { return kLevels[int(l)]; }
} // namespace

const QList<UILanguage> &allUILanguages()
{
    // Built on the first call and then shared by reference for the rest of the process.
    static const QList<UILanguage> all = [] {
        QList<UILanguage> l;
        for (const auto &r : kLanguages)
            l << r.value;
        return l;
    }();
    return all;
}

QString displayName(UILanguage language) { return QString::fromLatin1(row(language).display); }
QString toString(UILanguage language) { return QStringLiteral("UILanguage.") + QLatin1String(row(language).name); }
int indexOf(UILanguage language) { return int(language); }

std::optional<UILanguage> uiLanguageFromDisplayName(const QString &name)
{
    // The comparison is exact and case-sensitive: "Korean" is found, "korean" is not.
    for (const auto &r : kLanguages)
        if (name == QLatin1String(r.display))
            return r.value;
    return std::nullopt;
}

std::optional<UILanguage> uiLanguageFromIndex(int index)
{
    // With eight rows, 0 to 7 are accepted, while -1 and 8 give nullopt.
    if (index < 0 || index >= int(std::size(kLanguages)))
        return std::nullopt;
    return kLanguages[index].value;
}

const QList<RcloneLogLevel> &allRcloneLogLevels()
{
    static const QList<RcloneLogLevel> all = [] {
        QList<RcloneLogLevel> l;
        for (const auto &r : kLevels)
            l << r.value;
        return l;
    }();
    return all;
}

QString rcloneLogLevelText(RcloneLogLevel level) { return QString::fromLatin1(row(level).text); }
QString toString(RcloneLogLevel level) { return QStringLiteral("RcloneLogLevel.") + QLatin1String(row(level).name); }

std::optional<RcloneLogLevel> rcloneLogLevelFromText(const QString &text)
{
    // Matches the upper-case text only, so "debug" gives nullopt.
    for (const auto &r : kLevels)
        if (text == QLatin1String(r.text))
            return r.value;
    return std::nullopt;
}

} // namespace vantrel
