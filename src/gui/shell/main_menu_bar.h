#pragma once

#include <QAbstractButton>
#include <QIcon>
#include <QPointer>
#include <QWidget>

#include <functional>

class QHBoxLayout;
class QSettings;
class QStackedWidget;
class QVBoxLayout;

namespace vantrel {

class CustomMenuItem;

inline constexpr const char *kIsMenuVisibleKey = "isMenuVisible";

// One ribbon button: an outlined square with the icon and a label of at most two lines.
// A button whose screen does not exist yet has no action and shows disabled.
class RibbonButton : public QAbstractButton {
    Q_OBJECT
public:
    RibbonButton(const QIcon &icon, QWidget *parent = nullptr);
    void setRotateIcon(bool rotate);
    bool rotatesIcon() const { return m_rotate; }
    void setIconResource(const QIcon &icon);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;
    void enterEvent(QEnterEvent *) override;
    void leaveEvent(QEvent *) override;

private:
    QIcon m_icon;
    bool m_rotate = false;
    bool m_hovered = false;
};

// The application's menu: a strip of four tabs (Home, Remote, Settings, Help) and below it
// the ribbon of the selected tab. The ribbon is pinned (always shown) or unpinned (a click
// on a tab shows it until the user picks something); the pin state is kept in the
// preferences under "isMenuVisible".
class MainMenuBar : public QWidget {
    Q_OBJECT
public:
    // What the buttons open. An empty entry leaves its button disabled.
    struct Actions {
        std::function<void()> newWindow;
        std::function<void()> newRemote;
        std::function<void()> remoteManager;
        std::function<void()> mountManager;
        std::function<void()> jobManager;
        std::function<void()> connectionManager;
        std::function<void()> settings;
        std::function<void()> checkForUpdates;
        std::function<void()> homepage;
        std::function<void()> feedback;
        std::function<void()> about;
    };

    MainMenuBar(QSettings *prefs, int viewCount, std::function<void()> onToggleViewCount,
                std::function<void()> onUpdateExplorerLayout, QWidget *parent = nullptr);

    void setActions(Actions actions);
    void setViewCount(int viewCount);
    void setVerticalLayout(bool vertical);

    int selectedMenuIndex() const { return m_selected; }
    bool isMenuVisible() const { return m_pinned; }
    bool isMenuTemporarilyVisible() const { return m_temporary; }
    bool isRibbonShown() const;

    void selectMenu(int index);
    void toggleMenuVisibility();
    // A click on the empty part of a ribbon: hides a temporarily shown one.
    void clickEmptyArea();

    // The button of a label key ("newWindow") on the ribbon of `tab`.
    RibbonButton *button(int tab, const QString &labelKey) const;
    QAbstractButton *pinButton() const;
    CustomMenuItem *tab(int index) const;

protected:
    void changeEvent(QEvent *e) override;

private:
    QWidget *buildRibbon(int tab);
    RibbonButton *buildMenuButton(QHBoxLayout *row, const QString &key, const QString &icon,
                                  std::function<void()> *action, bool shouldRotateIcon = false);
    void addSeparator(QHBoxLayout *row);
    void press(std::function<void()> *action);
    void refresh();
    void applyTexts();
    void applyActions();

    QSettings *m_prefs;
    int m_viewCount;
    bool m_vertical = false;
    std::function<void()> m_onToggleViewCount;
    std::function<void()> m_onUpdateExplorerLayout;
    Actions m_actions;
    int m_selected = 0;
    bool m_pinned = true;
    bool m_temporary = false;

    QList<CustomMenuItem *> m_tabs;
    QStackedWidget *m_ribbons = nullptr;
    QWidget *m_ribbonArea = nullptr;
    QList<QPair<RibbonButton *, std::function<void()> *>> m_buttons;
    QList<QPointer<QAbstractButton>> m_pins;
};

} // namespace vantrel
