#pragma once

#include "core/explorer/explorer_panel_state.h"

#include <QHash>
#include <QWidget>

class QGridLayout;
class QHBoxLayout;
class QStackedWidget;
class QToolButton;

namespace vantrel {

class CustomTabItem;
class ExplorerView;

// The width of each tab of a strip: 150, or an equal share of the panel (less the "+"
// button) when that many do not fit.
qreal explorerTabWidth(qreal panelWidth, int tabCount);

// One explorer panel: its strip of tabs with the "+" button over the shown tab's body,
// or, without tabs, a card per remote (or an invitation to add storage).
class ExplorerPanelView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kStripHeight = 32;
    static constexpr int kAddButtonWidth = 32;

    ExplorerPanelView(int panelIndex, bool isFirstPanel, QWidget *parent = nullptr);
    ~ExplorerPanelView() override;

    ExplorerPanelViewState *state() const { return m_state; }
    QList<CustomTabItem *> tabItems() const { return m_items; }
    QList<QWidget *> remoteCards() const { return m_cards; }
    QToolButton *addButton() const { return m_add; }
    // The body of a tab (by its key), or null.
    QWidget *tabBody(quint64 key) const { return m_bodies.value(key); }
    QWidget *shownBody() const;
    // The explorer pane of a tab (by its key), or null.
    ExplorerView *pane(quint64 key) const;
    // The panel count changed: the panes redraw their toolbars.
    void refreshToolbars();
    // Opens the "+" menu (or, with no remote, asks for the new-remote wizard).
    void openAddMenu();

Q_SIGNALS:
    void newRemoteRequested();

protected:
    void resizeEvent(QResizeEvent *) override;
    void paintEvent(QPaintEvent *) override;

private:
    void rebuild();
    void rebuildStrip();
    void rebuildEmptyBody();
    // Puts the remote cards in as many columns as the width gives (2 to 4).
    void placeCards();
    int cardColumns() const;

    ExplorerPanelViewState *m_state;
    QWidget *m_strip;
    QHBoxLayout *m_stripRow;
    QToolButton *m_add;
    QList<CustomTabItem *> m_items;
    QStackedWidget *m_stack;
    QWidget *m_emptyBody;
    QHash<quint64, QWidget *> m_bodies;
    QGridLayout *m_cardGrid = nullptr;
    QList<QWidget *> m_cards;
    int m_cardColumns = 0;
};

} // namespace vantrel
