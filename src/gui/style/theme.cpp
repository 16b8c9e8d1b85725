/*
 * Turns a preset colour, a brightness and a locale into an AppTheme and hands it to Qt.
 * ThemeController::apply() resolves the mode to a brightness, lets createTheme() pick colours and
 * fonts, sets the application's palette and font, and then emits changed(), upon which listeners
 * read currentTheme() again. The platform's palette is captured in the controller's constructor,
 * because the system mode judges brightness from it and apply() overwrites the live one. The
 * contrast functions at the end work on plain colours and use no theme state.
 */
#include "gui/style/theme.h"

#include "gui/style/app_style.h"
#include "gui/style/gui_state.h"

#include <QApplication>
#include <QGuiApplication>
#include <QStyleHints>
#include <QWidget>

#include <cmath>

// Stands outside the namespace because Q_INIT_RESOURCE declares an external function; inside
// vantrel that declaration would name a symbol that does not exist.
static void initGuiResources() { Q_INIT_RESOURCE(resources); }

namespace vantrel {

namespace {

// Takes the five colours in which presets differ and fills in the rest alike for all. The
// initialiser is positional and every field is a QRgb, so reordering ThemeColorScheme would swap
// colours without a compile error.
ThemeColorScheme scheme(QRgb lightPrimary, QRgb lightSecondary, QRgb lightOnSurface, QRgb darkPrimary,
                        QRgb darkSecondary)
{
    return ThemeColorScheme{lightPrimary, 0xFFFFFFFF, lightSecondary, 0xFF000000, 0xFFECECEC, lightOnSurface,
                            0xFFBDBDBD, darkPrimary, 0xFFECECEC, darkSecondary, 0xFFFFFFFF, 0xFF1E1E1E,
                            0xFF424242, 0xFFBDBDBD};
}

constexpr QRgb kRedAccent200 = 0xFFFF5252;

// The palette that the platform gave before ours replaced it.
QPalette &systemPalette()
{
    // Filled on the first call and kept as a copy, so that call has to come before
    // QApplication::setPalette(); a later one would capture our own theme.
    static QPalette p = QGuiApplication::palette();
    return p;
}

} // namespace

const std::map<QRgb, ThemeColorScheme> &themeColorSchemes()
{
    // The key only identifies a preset and need not be a colour it draws with: 0xFFFF9800 selects
    // a light primary of 0xFFFF9012.
    static const std::map<QRgb, ThemeColorScheme> table{
        {0xFFFF9800, scheme(0xFFFF9012, 0xFFF5BE43, 0xFF545B64, 0xFFF57C00, 0xFFFFA726)}, // orange
        {0xFF2196F3, scheme(0xFF42A5F5, 0xFF90CAF9, 0xFF424242, 0xFF1976D2, 0xFF42A5F5)}, // blue
        {0xFFF44336, scheme(0xFFEF5350, 0xFFEF9A9A, 0xFF424242, 0xFFD32F2F, 0xFFEF5350)}, // red
        {0xFF9C27B0, scheme(0xFFAB47BC, 0xFFCE93D8, 0xFF424242, 0xFF7B1FA2, 0xFFAB47BC)}, // purple
        {0xFF00BCD4, scheme(0xFF26C6DA, 0xFF80DEEA, 0xFF424242, 0xFF0097A7, 0xFF26C6DA)}, // cyan
        {0xFF4CAF50, scheme(0xFF4CAF50, 0xFFA5D6A7, 0xFF424242, 0xFF388E3C, 0xFF66BB6A)}, // green
        {0xFFFFEB3B, scheme(0xFFFBC02D, 0xFFFFEB3B, 0xFF424242, 0xFFF57F17, 0xFFFBC02D)}, // yellow
    };
    return table;
}

QStringList getFontFamiliesForLocale(const QLocale &locale)
{
    QString cjk;
    switch (locale.language()) {
    case QLocale::Japanese: cjk = QStringLiteral("Noto Sans CJK JP"); break;
    case QLocale::Korean: cjk = QStringLiteral("Noto Sans CJK KR"); break;
    case QLocale::Chinese:
        // Taiwan or the traditional script selects TC, so a traditional-script locale of another
        // territory gets it too; other Chinese locales get SC.
        cjk = locale.territory() == QLocale::Taiwan || locale.script() == QLocale::TraditionalChineseScript
            ? QStringLiteral("Noto Sans CJK TC")
            : QStringLiteral("Noto Sans CJK SC");
        break;
    default: cjk = QStringLiteral("Noto Sans CJK SC"); break;
    }
    // Qt tries the families in order for each character, so Latin text comes from Noto Sans and
    // the CJK family serves only what that lacks.
    return {QStringLiteral("Noto Sans"), cjk, QStringLiteral("DejaVu Sans")};
}

QString getFontFamilyForLocale(const QLocale &locale) { return getFontFamiliesForLocale(locale).first(); }

const LogViewerColors &logViewerColors()
{
    static const LogViewerColors colors{
        .background = QColor::fromRgba(0xFF212121),
        .card = QColor::fromRgba(0xFF313131),
        .text = QColor(Qt::white),
        .time = QColor::fromRgba(0xFF9E9E9E),
        .verbose = QColor::fromRgba(0xFFFFEB3B),
        .error = QColor::fromRgba(0xFFEF5350),
        .warning = QColor::fromRgba(0xFFFFA726),
        .info = QColor::fromRgba(0xFF64B5F6),
        .other = QColor::fromRgba(0xFFBDBDBD),
    };
    return colors;
}

// Depends on its arguments alone and changes nothing in the application, so the constructor can
// use it as well as apply().
AppTheme createTheme(QRgb themeColor, Brightness brightness, const QLocale &locale)
{
    const auto &table = themeColorSchemes();
    auto it = table.find(themeColor);
    // An unknown colour falls back to the blue preset. That entry has to stay in the table, since
    // the iterator is dereferenced without another check.
    if (it == table.end())
        it = table.find(kBlueThemeColor);
    const ThemeColorScheme &s = it->second;
    AppTheme t;
    t.brightness = brightness;
    const bool dark = brightness == Brightness::dark;
    t.primary = QColor::fromRgba(dark ? s.darkPrimary : s.lightPrimary);
    t.onPrimary = QColor::fromRgba(dark ? s.darkOnPrimary : s.lightOnPrimary);
    t.secondary = QColor::fromRgba(dark ? s.darkSecondary : s.lightSecondary);
    t.onSecondary = QColor::fromRgba(dark ? s.darkOnSecondary : s.lightOnSecondary);
    t.error = t.onError = QColor::fromRgba(kRedAccent200);
    t.surface = QColor::fromRgba(dark ? s.darkSurface : s.lightSurface);
    t.onSurface = QColor::fromRgba(dark ? s.darkOnSurface : s.lightOnSurface);
    t.onSecondaryFixed = QColor::fromRgba(dark ? s.darkOnSecondaryFixed : s.lightOnSecondaryFixed);
    t.background = QColor::fromRgba(dark ? 0xFF121212 : 0xFFFFFFFF);
    t.onBackground = QColor::fromRgba(dark ? 0xFFFFFFFF : 0xFF000000);
    t.badgeBackground = t.primary;
    t.badgeText = QColor::fromRgba(dark ? 0xFFECECEC : 0xFFFFFFFF);
    t.divider = QColor::fromRgba(0xFFBDBDBD);
    // This and the next lines reuse roles assigned above and must stay below them. In the light
    // theme the box takes its white from onPrimary; in the dark one onPrimary's 0xFFECECEC becomes
    // the text on it.
    t.dialogBox = dark ? QColor::fromRgba(0xFF2A2A2A) : t.onPrimary;
    t.onDialogBox = dark ? t.onPrimary : t.onSurface;
    t.panel = dark ? QColor::fromRgba(0xFF262626) : t.background;
    t.mutedText = QColor::fromRgba(dark ? 0xFFBDBDBD : 0xFF757575);
    t.hint = QColor::fromRgba(0xFF9E9E9E);
    t.tabFrame = dark ? QColor::fromRgba(0xFF616161) : kGrey300;
    t.card = QColor::fromRgba(dark ? 0xFF303030 : 0xFFFAFAFA);
    t.strongIcon = QColor::fromRgba(dark ? 0xFFE0E0E0 : 0xFF424242);
    t.link = QColor::fromRgba(0xFF1E88E5);
    t.raisedBox = QColor::fromRgba(dark ? 0xFF424242 : 0xFFFFFFFF);
    t.fontFamilies = getFontFamiliesForLocale(locale);
    t.fontFamily = t.fontFamilies.first();
    return t;
}

QPalette AppTheme::palette() const
{
    QPalette p;
    const QColor text = onSecondary; // plain text in dialogs and views
    p.setColor(QPalette::Window, surface);
    p.setColor(QPalette::WindowText, text);
    // lighter(140) multiplies the HSV value by 1.4, which lifts the dark 0x12 to about 0x19.
    p.setColor(QPalette::Base, isDark() ? background.lighter(140) : background);
    p.setColor(QPalette::AlternateBase, isDark() ? QColor(0x2A, 0x2A, 0x2A) : QColor(0xF5, 0xF5, 0xF5));
    p.setColor(QPalette::Text, onBackground);
    p.setColor(QPalette::PlaceholderText, onSecondaryFixed);
    p.setColor(QPalette::Button, onPrimary);
    // Buttons are light in both themes, as onPrimary is 0xFFECECEC even in the dark one, so their
    // text has to be dark in both.
    p.setColor(QPalette::ButtonText, isDark() ? QColor(0x21, 0x21, 0x21) : onSurface);
    p.setColor(QPalette::BrightText, error);
    p.setColor(QPalette::Highlight, primary);
    p.setColor(QPalette::HighlightedText, QColor(Qt::white));
    p.setColor(QPalette::ToolTipBase, isDark() ? QColor(0x42, 0x42, 0x42) : QColor(0x61, 0x61, 0x61));
    p.setColor(QPalette::ToolTipText, QColor(Qt::white));
    p.setColor(QPalette::Link, primary);
    // In the light theme this and Midlight both end at white, since 0xEC times 1.15 already
    // exceeds 255; in the dark one 0x1E becomes about 0x27 and 0x22.
    p.setColor(QPalette::Light, surface.lighter(130));
    p.setColor(QPalette::Midlight, surface.lighter(115));
    p.setColor(QPalette::Mid, divider);
    p.setColor(QPalette::Dark, onSecondaryFixed.darker(130));
    p.setColor(QPalette::Shadow, QColor(0, 0, 0, 90));
    // setColor() without a group fills every group, so the disabled shades have to come after the
    // general ones or they would be overwritten.
    p.setColor(QPalette::Disabled, QPalette::WindowText, onSecondaryFixed);
    p.setColor(QPalette::Disabled, QPalette::Text, onSecondaryFixed);
    p.setColor(QPalette::Disabled, QPalette::ButtonText, onSecondaryFixed);
    return p;
}

QPalette AppTheme::dialogBoxPalette() const
{
    QPalette p;
    p.setColor(QPalette::Window, dialogBox);
    p.setColor(QPalette::WindowText, onDialogBox);
    // The light box is white like the application's Base, so the other roles stay unset and are
    // inherited.
    if (!isDark()) {
        p.setColor(QPalette::Disabled, QPalette::WindowText, onSecondaryFixed);
        return p;
    }
    const QColor muted = QColor::fromRgba(0xFF8A8A8A);
    // Fields a step lighter than the box, so that they and the check boxes stand out.
    p.setColor(QPalette::Base, QColor::fromRgba(0xFF363636));
    p.setColor(QPalette::AlternateBase, QColor::fromRgba(0xFF3C3C3C));
    p.setColor(QPalette::Text, onDialogBox);
    p.setColor(QPalette::PlaceholderText, muted);
    // Buttons in the dark box are dark with light text, the reverse of palette(), so Button and
    // ButtonText have to change together.
    p.setColor(QPalette::Button, QColor::fromRgba(0xFF3A3A3A));
    p.setColor(QPalette::ButtonText, onDialogBox);
    p.setColor(QPalette::Light, QColor::fromRgba(0xFF4A4A4A));
    p.setColor(QPalette::Midlight, QColor::fromRgba(0xFF404040));
    p.setColor(QPalette::Mid, QColor::fromRgba(0xFF5C5C5C));
    p.setColor(QPalette::Dark, QColor::fromRgba(0xFF141414));
    p.setColor(QPalette::Shadow, QColor(0, 0, 0, 160));
    p.setColor(QPalette::Highlight, primary);
    p.setColor(QPalette::HighlightedText, QColor(Qt::white));
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, QColor::fromRgba(0xFF707070));
    // A disabled field sinks below the box instead of rising above it: 0x26 against the box's 0x2A
    // and an enabled field's 0x36.
    p.setColor(QPalette::Disabled, QPalette::Base, QColor::fromRgba(0xFF262626));
    p.setColor(QPalette::Disabled, QPalette::Button, QColor::fromRgba(0xFF303030));
    return p;
}

// A size or weight of zero or less, as by default, is left unset, so the font keeps the
// application's value for it.
QFont AppTheme::font(qreal pointSize, int weight) const
{
    QFont f;
    f.setFamilies(fontFamilies);
    if (pointSize > 0)
        f.setPointSizeF(pointSize);
    if (weight > 0)
        f.setWeight(QFont::Weight(weight));
    return f;
}

// Builds a light theme so that theme() is usable before the first apply(). The application's
// palette stays untouched and no signal is sent.
ThemeController::ThemeController()
{
    initGuiResources();
    systemPalette(); // remember the platform's palette before ours replaces it
    m_theme = createTheme(m_color, Brightness::light, m_locale);
}

ThemeController &ThemeController::instance() { return GuiState::current().theme; }

ScreenOpeners &ScreenOpeners::current() { return GuiState::current().openers; }

Brightness ThemeController::systemBrightness()
{
    // Reads the captured copy, not the live palette: after apply() that holds our own surface, and
    // a dark theme would make the system look dark.
    const QColor window = systemPalette().color(QPalette::Window);
    return window.lightness() < 128 ? Brightness::dark : Brightness::light;
}

void ThemeController::apply(QRgb themeColor, Mode mode, const QLocale &locale)
{
    // Keeps the colour as requested, even where createTheme() falls back to blue, so themeColor()
    // returns what was passed in.
    m_color = themeColor;
    m_mode = mode;
    m_locale = locale;
    const Brightness b = mode == Mode::system ? systemBrightness()
                       : mode == Mode::dark   ? Brightness::dark
                                              : Brightness::light;
    m_theme = createTheme(themeColor, b, locale);
    // Without a QApplication there is no widget style, palette or font to set; the theme is still
    // built and announced.
    if (qobject_cast<QApplication *>(QCoreApplication::instance())) {
        installAppStyle();
        QApplication::setPalette(m_theme.palette());
        // Starts from the current application font, so only the families change and its size and
        // weight survive.
        QFont f = QApplication::font();
        f.setFamilies(m_theme.fontFamilies);
        QApplication::setFont(f);
    }
    // Comes last because directly connected slots run inside this call and read m_theme and the
    // new palette. It is sent on every call, even when nothing differs.
    Q_EMIT changed();
}

void followOnSecondaryText(QWidget *w)
{
    auto apply = [w] {
        // Starts from the widget's own palette so that its other roles are kept. WindowText serves
        // labels, Text serves text views.
        QPalette p = w->palette();
        p.setColor(QPalette::WindowText, currentTheme().onSecondary);
        p.setColor(QPalette::Text, currentTheme().onSecondary);
        w->setPalette(p);
    };
    apply();
    // With `w` as the context object, Qt drops the connection when the widget is destroyed, so the
    // captured pointer is not used afterwards.
    QObject::connect(&ThemeController::instance(), &ThemeController::changed, w, apply);
}

namespace {
double luminance(const QColor &c)
{
    // Undoes the sRGB curve before weighting, since luminance adds up only in linear light: a
    // channel of 0.5 counts as about 0.21. The weights sum to 1, so white gives 1 and black 0.
    const auto channel = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}
} // namespace

double contrastRatio(const QColor &a, const QColor &b)
{
    const double la = luminance(a), lb = luminance(b);
    // Taking the larger value on top makes the order of arguments irrelevant. The 0.05 keeps the
    // divisor above zero and caps the ratio at 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor withContrast(const QColor &colour, std::initializer_list<QColor> grounds, double ratio)
{
    // The mean below divides by the number of grounds, so an empty list has to leave here.
    if (grounds.size() == 0)
        return colour;
    double ground = 0;
    for (const QColor &g : grounds)
        ground += luminance(g);
    // Around a luminance of 0.18 white and black contrast about equally: 1.05 / 0.23 = 4.57
    // against 0.23 / 0.05 = 4.6. Below it white has more room, above it black.
    const QColor away = ground / double(grounds.size()) < 0.18 ? QColor(Qt::white) : QColor(Qt::black);
    const auto enough = [&](const QColor &c) {
        for (const QColor &g : grounds)
            if (contrastRatio(c, g) < ratio)
                return false;
        return true;
    };
    QColor c = colour;
    // Each step mixes from the original colour, not from the previous step, so t = 1 lands exactly
    // on white or black. With t = 0.25 a channel of 0.4 moves towards white to 0.55. If no step
    // reaches the ratio, that pure white or black is returned.
    for (int step = 1; step <= 20 && !enough(c); ++step) {
        const double t = step / 20.0;
        c = QColor::fromRgbF(float(colour.redF() + (away.redF() - colour.redF()) * t),
                             float(colour.greenF() + (away.greenF() - colour.greenF()) * t),
                             float(colour.blueF() + (away.blueF() - colour.blueF()) * t));
    }
    return c;
}

} // namespace vantrel
