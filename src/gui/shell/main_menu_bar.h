#pragma once

#include "gui/shell/ribbon_button.h"

#include <QAbstractButton>
#include <QFont>
#include <QIcon>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <chrono>
#include <functional>

class QGraphicsOpacityEffect;
class QHBoxLayout;
class QVariantAnimation;
class QStackedWidget;
class QVBoxLayout;

namespace vantrel {

class CustomMenuItem;
class PreferenceStore;

// The application's menu: a strip of four tabs (Home, Remote, Settings, Help) and below it
// the ribbon of the selected tab. The ribbon is pinned (always shown) or unpinned (a click
// on a tab shows it until the user picks something); the pin state is kept in the
// preferences under "isMenuVisible".
class MainMenuBar : public QWidget {
    Q_OBJECT
public:
    // Showing and hiding the ribbon fades it in or out while its height grows from or
    // shrinks to the top.
    static constexpr std::chrono::milliseconds kAnimationDuration{200};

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

    MainMenuBar(PreferenceStore *prefs, int viewCount, std::function<void()> onToggleViewCount,
                std::function<void()> onUpdateExplorerLayout, QWidget *parent = nullptr);

    void setActions(Actions actions);
    void setViewCount(int viewCount);
    void setVerticalLayout(bool vertical);

    int selectedMenuIndex() const { return m_selected; }
    bool isMenuVisible() const { return m_pinned; }
    bool isMenuTemporarilyVisible() const { return m_temporary; }
    bool isRibbonShown() const;
    // The ribbon with its divider, as it is on the screen (also while it fades).
    QWidget *ribbonArea() const { return m_ribbonArea; }
    bool isAnimating() const;
    QVariantAnimation *animation() const { return m_animation; }
    // 0 shows and hides at once.
    void setAnimationDuration(std::chrono::milliseconds duration) { m_duration = duration; }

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
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *buildRibbon(int tab);
    RibbonButton *buildMenuButton(QHBoxLayout *row, const QString &key, const QString &icon,
                                  std::function<void()> *action, bool shouldRotateIcon = false);
    void addSeparator(QHBoxLayout *row);
    void press(std::function<void()> *action);
    void refresh();
    void showOrHideRibbon(bool shown);
    void applyTexts();
    void applyActions();

    PreferenceStore *m_prefs;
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
    QWidget *m_ribbonArea = nullptr;  // clips the ribbon to its animated height
    QWidget *m_ribbonContent = nullptr;
    QGraphicsOpacityEffect *m_fade = nullptr;
    QVariantAnimation *m_animation = nullptr;
    std::chrono::milliseconds m_duration = kAnimationDuration;
    bool m_areaShown = true;
    qreal m_progress = 1.0; // 0 hidden, 1 shown
    QList<QPair<RibbonButton *, std::function<void()> *>> m_buttons;
    QList<QPointer<QAbstractButton>> m_pins;
};

} // namespace vantrel
