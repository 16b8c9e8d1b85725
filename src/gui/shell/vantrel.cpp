/*
 * Builds and places the frameless root window of a process. The constructor takes the theme from
 * the preference store before it makes the page, and followSettings then passes on later changes
 * when there is a settings controller. Closing, whether asked by the window system or by the page,
 * runs through requestClose. Sizes written by resizeEvent are read back by placeMainWindow, which
 * positionMainWindow calls when the window still has to be placed.
 */
#include "gui/shell/vantrel.h"

#include "core/common/app_log.h"
#include "core/l10n/app_localizations_lookup.h"
#include "core/l10n/app_localizations_notifier.h"
#include "core/shell/app_version.h"
#include "gui/shell/main_page.h"
#include "core/common/service_slot.h"
#include "core/settings/settings_controller.h"
#include "gui/style/theme.h"
#include "gui/widgets/wheel_guard.h"
#include "core/shell/window_geometry.h"

#include <QApplication>
#include <QCloseEvent>
#include <QScreen>
#include <QLayout>
#include <QVBoxLayout>

namespace vantrel {

Vantrel::Vantrel(PreferenceStore *prefs, bool isMainWindow, QWidget *parent)
    : QWidget(parent), m_prefs(prefs), m_isMainWindow(isMainWindow)
{
    setObjectName(QStringLiteral("vantrelWindow"));
    installWheelGuard();
    setWindowTitle(QStringLiteral("Vantrel ") + appVersion());
    setWindowIcon(QIcon(QStringLiteral(":/assets/images/app_icon.svg")));
    // Our own title bar; a client window has no taskbar entry.
    Qt::WindowFlags flags = Qt::Window | Qt::FramelessWindowHint;
    if (!isMainWindow)
        flags |= Qt::Tool;
    setWindowFlags(flags);
    setMinimumSize(kMinimumWindowSize);
    // Comes before MainPage is made, so that its widgets find the right theme while they are
    // built.
    applyThemeSettings();
    if (auto *settings = ServiceSlot<SettingsController>::tryGet())
        followSettings(*settings, this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_page = new MainPage(prefs, isMainWindow, this);
    layout->addWidget(m_page);
    m_page->setCloseAction([this] { requestClose(); });
}

// Without a preference store the blue theme colour, the system mode and English are used. With
// one, the language goes to the theme as a locale and also to the localisation notifier, if that
// exists.
void Vantrel::applyThemeSettings()
{
    QRgb colour = kBlueThemeColor;
    ThemeMode mode = ThemeMode::system;
    QLocale locale = uiLanguageLocale(UILanguage::english);
    if (m_prefs) {
        colour = Prefs::themeColor.get(*m_prefs).argb;
        mode = Prefs::themeMode.get(*m_prefs);
        const UILanguage language = Prefs::uiLanguage.get(*m_prefs);
        locale = uiLanguageLocale(language);
        if (auto *holder = AppLocalizationsNotifier::tryInstance())
            holder->setUiLanguage(int(language));
    }
    ThemeController::instance().apply(colour, mode, locale);
}

void Vantrel::followSettings(SettingsController &settings, QObject *context)
{
    QObject::connect(&settings, &Notifier::changed, context, [&settings] {
        const SettingsState &s = settings.state();
        ThemeController &theme = ThemeController::instance();
        // The signal does not tell which setting changed, so these three values are compared
        // first; an unrelated change then leaves the theme alone.
        if (theme.themeColor() != s.themeColor.argb || theme.mode() != s.themeMode || theme.locale() != s.locale)
            theme.apply(s.themeColor.argb, s.themeMode, s.locale);
    });
    QObject::connect(&settings, &SettingsController::localeChangeRequested, context, [](const QLocale &locale) {
        if (auto *holder = AppLocalizationsNotifier::tryInstance())
            holder->setLocale(locale);
    });
}

void Vantrel::requestClose()
{
    if (m_closeHandler)
        m_closeHandler();
    else
        QApplication::quit();
}

void Vantrel::closeEvent(QCloseEvent *event)
{
    // The close request becomes our close handling; the window itself stays until it decides.
    event->ignore();
    requestClose();
}

void Vantrel::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Client windows do not save their size, and a size received while hidden, such as the one
    // placeMainWindow sets before the first show, is not stored as the user's choice.
    if (!m_isMainWindow || !m_prefs || !isVisible())
        return;
    // Many resize steps in a row reach the file as one write.
    const QSize s = storedWindowSize(size());
    Prefs::windowWidth.set(*m_prefs, double(s.width()));
    Prefs::windowHeight.set(*m_prefs, double(s.height()));
}

void Vantrel::placeMainWindow()
{
    m_placed = true;
    std::optional<QSize> saved;
    // A width without a height, or the reverse, counts as no saved size.
    if (m_prefs && Prefs::windowWidth.isStored(*m_prefs) && Prefs::windowHeight.isStored(*m_prefs))
        saved = QSize(qRound(Prefs::windowWidth.get(*m_prefs)), qRound(Prefs::windowHeight.get(*m_prefs)));
    QScreen *screen = QGuiApplication::primaryScreen();
    const QRect display = screen ? screen->availableGeometry() : QRect(0, 0, 1920, 1080);
    const QSize size = initialWindowSize(saved, display.size());
    if (isMaximized() || isMinimized() || isFullScreen())
        showNormal();
    resize(size);
    // Centred, but never with the title bar above the display: a window taller than the
    // display would otherwise open with no way to grab it.
    QPoint topLeft = display.center() - QPoint(size.width() / 2, size.height() / 2);
    // On a 1920x1040 area at (0, 0), center() is (959, 519), so a 1200x800 window goes to (359,
    // 119). A height of 1200 would give 519 - 600 = -81, which is raised to 0.
    topLeft.setX(std::max(topLeft.x(), display.left()));
    topLeft.setY(std::max(topLeft.y(), display.top()));
    move(topLeft);
    // Styling, layout and the native window are done here, ahead of show(); winId() is called for
    // its effect of creating the native window.
    ensurePolished();
    if (layout())
        layout()->activate();
    winId();
}

void Vantrel::positionMainWindow()
{
    if (!m_placed || isMaximized() || isMinimized() || isFullScreen())
        placeMainWindow();
    show();
    raise();
    activateWindow();
}

} // namespace vantrel
