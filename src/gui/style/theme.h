#pragma once

#include <initializer_list>

#include "core/common/app_log.h"
#include "core/settings/preference_values.h"

#include <QColor>
#include <QFont>
#include <QLocale>
#include <QObject>
#include <QPalette>

#include <map>

namespace vantrel {

// The colours of one theme preset, seven for the light and seven for the dark theme.
struct ThemeColorScheme {
    QRgb lightPrimary, lightOnPrimary, lightSecondary, lightOnSecondary, lightSurface, lightOnSurface,
        lightOnSecondaryFixed;
    QRgb darkPrimary, darkOnPrimary, darkSecondary, darkOnSecondary, darkSurface, darkOnSurface,
        darkOnSecondaryFixed;
};

inline constexpr QRgb kBlueThemeColor = 0xFF2196F3;

// The seven presets, keyed by the preset's base colour (ARGB, as the setting stores it).
const std::map<QRgb, ThemeColorScheme> &themeColorSchemes();

// The colour roles of one theme. Widgets take their colours from here (or from the
// application palette made of it), never from literals.
struct AppTheme {
    Brightness brightness = Brightness::light;
    QColor primary, onPrimary, secondary, onSecondary, error, onError, surface, onSurface,
        onSecondaryFixed, background, onBackground, badgeBackground, badgeText, divider;
    QString fontFamily;
    QStringList fontFamilies; // fontFamily first, then the fallbacks

    // The rounded box that holds a dialog's body and the text on it: white with the
    // on-surface text in the light theme, a grey a step above the surface with light
    // text in the dark one.
    QColor dialogBox, onDialogBox;

    // What views draw for themselves: the body of a framed panel, text of lesser weight
    // (empty-state lines, status), hints and placeholders, the frame of a tab's body,
    // the fill of an invitation card, icons drawn on the window, links, a raised box.
    QColor panel, mutedText, hint, tabFrame, card, strongIcon, link, raisedBox;

    bool isDark() const { return brightness == Brightness::dark; }
    QPalette palette() const;
    // The colours of what stands in a dialog box (fields, lists, buttons, check boxes),
    // drawn for the box's colour; roles it does not set are inherited.
    QPalette dialogBoxPalette() const;
    QFont font(qreal pointSize = -1, int weight = -1) const;
};

// Fixed greys of the common controls.
inline const QColor kGrey50 = QColor::fromRgba(0xFFFAFAFA);
inline const QColor kGrey100 = QColor::fromRgba(0xFFF5F5F5);
inline const QColor kGrey300 = QColor::fromRgba(0xFFE0E0E0);
inline const QColor kGrey400 = QColor::fromRgba(0xFFBDBDBD);
inline const QColor kGrey800 = QColor::fromRgba(0xFF424242);
inline const QColor kGrey900 = QColor::fromRgba(0xFF212121);

// The log viewer's look of its own, dark in every theme: its background, the card of
// an entry, message and time text, and the colour of each level's name.
struct LogViewerColors {
    QColor background, card, text, time, verbose, error, warning, info, other;
};
const LogViewerColors &logViewerColors();

AppTheme createTheme(QRgb themeColor, Brightness brightness, const QLocale &locale);

// One family for the text of every locale, with Noto Sans CJK behind it for Japanese,
// Korean and Chinese (the variant that draws that language's glyph forms).
QString getFontFamilyForLocale(const QLocale &locale);
QStringList getFontFamiliesForLocale(const QLocale &locale);

// The theme in force in this window process.
class ThemeController : public QObject {
    Q_OBJECT
public:
    using Mode = ThemeMode; // the mode the settings keep

    // The window process's controller (a member of its GuiState).
    static ThemeController &instance();
    ThemeController();

    const AppTheme &theme() const { return m_theme; }
    Mode mode() const { return m_mode; }
    QRgb themeColor() const { return m_color; }
    QLocale locale() const { return m_locale; }

    // Builds the theme and applies palette and font to the whole application.
    void apply(QRgb themeColor, Mode mode, const QLocale &locale);
    // The operating system's brightness, for the system mode.
    static Brightness systemBrightness();

Q_SIGNALS:
    void changed();

private:
    AppTheme m_theme;
    Mode m_mode = Mode::system;
    QRgb m_color = kBlueThemeColor;
    QLocale m_locale;
};

inline const AppTheme &currentTheme() { return ThemeController::instance().theme(); }

// Text of `w` (labels and text views) in the theme's on-secondary colour, as notices
// show theirs, now and after every change of theme.
void followOnSecondaryText(QWidget *w);

// The contrast of two opaque colours by their relative luminance, from 1 (alike) to 21
// (black on white).
double contrastRatio(const QColor &a, const QColor &b);
// `colour` moved away from its grounds (towards white on dark ones, black on light ones)
// until it shows with at least `ratio` against every one of them; unchanged when it does.
QColor withContrast(const QColor &colour, std::initializer_list<QColor> grounds, double ratio = 4.5);

} // namespace vantrel
