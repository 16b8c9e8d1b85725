#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace vantrel {

// The user-interface language. The setting stores a value's position, so the order of
// the values is part of the stored format: append, never reorder.
enum class UILanguage { english, korean, french, german, chineseSimplified, chineseTraditional, japanese, spanish };

const QList<UILanguage> &allUILanguages();
QString displayName(UILanguage language);                      // "Chinese Simplified"
QString toString(UILanguage language);                         // "UILanguage.chineseSimplified"
std::optional<UILanguage> uiLanguageFromDisplayName(const QString &name);
std::optional<UILanguage> uiLanguageFromIndex(int index);
int indexOf(UILanguage language);

// The embedded rclone's log level; its text is what --log-level takes and what the
// settings store.
enum class RcloneLogLevel { debug, info, notice, error };

const QList<RcloneLogLevel> &allRcloneLogLevels();
QString rcloneLogLevelText(RcloneLogLevel level);              // "DEBUG"
QString toString(RcloneLogLevel level);                        // "RcloneLogLevel.debug"
std::optional<RcloneLogLevel> rcloneLogLevelFromText(const QString &text);

} // namespace vantrel
