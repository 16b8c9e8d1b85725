#pragma once

#include <QWidget>

#include <functional>

namespace vantrel {

class CommClient;
class MainPage;
class PreferenceStore;
class SettingsController;

// The root view of every window process: a frameless window in the theme, mode and
// language of the settings, hosting the main page. The main window saves its size as the
// user resizes it; a close request goes to the close handling instead of closing at once.
class Vantrel : public QWidget {
    Q_OBJECT
public:
    Vantrel(PreferenceStore *prefs, bool isMainWindow, QWidget *parent = nullptr);

    MainPage *mainPage() const { return m_page; }
    bool isMainWindow() const { return m_isMainWindow; }
    // What closing the window does (the tray notice and the close of the window process).
    void setCloseHandler(std::function<void()> handler) { m_closeHandler = std::move(handler); }
    void requestClose();
    // Applies the theme settings from the preference store.
    void applyThemeSettings();
    // Keeps the theme and the language of the views in step with the settings store, so
    // that a change in the settings dialog shows at once in every open view, while
    // `context` lives.
    static void followSettings(SettingsController &settings, QObject *context);
    // Sizes and centres the window and makes its native window, without showing it (so
    // that the show itself is quick); positionMainWindow does this first unless done.
    void placeMainWindow();
    // Sizes, centres and shows the window.
    void positionMainWindow();

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    PreferenceStore *m_prefs;
    bool m_placed = false;
    bool m_isMainWindow;
    MainPage *m_page;
    std::function<void()> m_closeHandler;
};

} // namespace vantrel
