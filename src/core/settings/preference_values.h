#pragma once

#include "core/common/app_log.h"
#include "core/common/ui_language.h"

#include <QLocale>
#include <QString>

#include <optional>

namespace vantrel {

// The inner layout of every explorer panel, kept by the settings as its index.
enum class ExplorerViewLayout { horizontal, vertical };
QString enumText(ExplorerViewLayout layout); // "ExplorerViewLayout.horizontal"

// Follow the system's brightness, or always light or dark.
enum class ThemeMode { system, light, dark };
QString themeModeName(ThemeMode mode); // "system", "light", "dark"
// The mode whose name matches the text ignoring case.
std::optional<ThemeMode> themeModeFromName(const QString &text);

// The locale a language selects (language and country).
QLocale uiLanguageLocale(UILanguage language);
// The level whose name matches the text ignoring case ("NOTICE", "notice").
std::optional<RcloneLogLevel> rcloneLogLevelFromName(const QString &text);

// A 32-bit ARGB colour as the settings keep it.
struct ThemeColor {
    quint32 argb = 0xFF2196F3;
    int alpha() const { return int((argb >> 24) & 0xFF); }
    int red() const { return int((argb >> 16) & 0xFF); }
    int green() const { return int((argb >> 8) & 0xFF); }
    int blue() const { return int(argb & 0xFF); }
    bool operator==(const ThemeColor &) const = default;
};

} // namespace vantrel
