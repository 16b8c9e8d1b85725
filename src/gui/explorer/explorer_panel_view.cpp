/*
 * Shows one explorer panel: a strip of tabs above a stack that holds one body per tab plus a page
 * for when there are no tabs. The panel state is the source of truth: clicks and menu choices go
 * to it, its change signal leads to rebuild(), and the widgets are brought in line with its tabs
 * and selected index. Bodies are kept by tab key and outlive a rebuild, while strip items and
 * remote cards are thrown away and made afresh. Replaced widgets are released with deleteLater(),
 * because a rebuild may start inside one of their own handlers. A resize changes only widths and
 * card columns where it can.
 */
#include "gui/explorer/explorer_panel_view.h"

#include "core/engine/fetch_remote_list.h"
#include "gui/widgets/remote_icon.h"
#include "core/settings/settings_controller.h"
#include "gui/style/catalogue.h"
#include "gui/style/frame.h"
#include "gui/style/shell_texts.h"
#include "gui/style/theme.h"
#include "gui/widgets/custom_tab_item.h"
#include "gui/explorer/explorer_view.h"
#include "gui/widgets/remote_card.h"

#include <QCoreApplication>
#include <QEnterEvent>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QSet>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace vantrel {

// The width is tested with the button included. On a 700 wide panel, four tabs need 4 * 150 + 32 =
// 632 and keep 150, while five would need 782 and get (700 - 32) / 5 = 133.6 each. There is no
// lower limit. The test for no tabs comes first and also keeps the division from meeting a zero.
qreal explorerTabWidth(qreal panelWidth, int tabCount)
{
    constexpr qreal kTab = 150;
    if (tabCount <= 0 || tabCount * kTab + ExplorerPanelView::kAddButtonWidth <= panelWidth)
        return kTab;
    return (panelWidth - ExplorerPanelView::kAddButtonWidth) / tabCount;
}

namespace {

// Asks for the image at twice the size and marks the pixmap with ratio 2, so it takes up `size`
// logical pixels and stays sharp on dense screens. A remote without an image gives a null icon,
// which openAddMenu() tests for to put a question mark in its place.
QIcon remoteIcon(const RemoteItem &item, int size)
{
    const QImage image = remoteIconImage(item, size * 2);
    if (image.isNull())
        return {};
    QPixmap pm = QPixmap::fromImage(image);
    pm.setDevicePixelRatio(2);
    return QIcon(pm);
}

// A plus sign of the given size in the given colour.
QIcon plusIcon(int size, const QColor &colour)
{
    // The ratio is set only after painting, so the coordinates here are real pixels of the doubled
    // pixmap. For size 15 that is a 30 pixel square with strokes running from 3 to 27, and the pen
    // of 3 shows as 1.5 logical pixels.
    QPixmap pm(size * 2, size * 2);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(colour, 3, Qt::SolidLine, Qt::RoundCap));
    const qreal e = pm.width();
    p.drawLine(QPointF(e / 2, 3), QPointF(e / 2, e - 3));
    p.drawLine(QPointF(3, e / 2), QPointF(e - 3, e / 2));
    p.end();
    pm.setDevicePixelRatio(2);
    return QIcon(pm);
}

// A grey question mark for a remote without an icon.
QIcon unknownIcon(int size)
{
    QPixmap pm(size * 2, size * 2);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(currentTheme().hint);
    QFont f = p.font();
    // Measured in doubled pixels too: size 25 gives a 50 pixel square and a 46 pixel font.
    f.setPixelSize(size * 2 - 4);
    f.setBold(true);
    p.setFont(f);
    p.drawText(pm.rect(), Qt::AlignCenter, QStringLiteral("?"));
    p.end();
    pm.setDevicePixelRatio(2);
    return QIcon(pm);
}

// The body of one tab: its explorer pane inside a thin grey frame.
class TabBody : public QWidget {
public:
    TabBody(ExplorerPanelViewState *state, const ExplorerTabViewContent &tab, QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("explorerTab%1").arg(tab.key));
        auto *layout = new QVBoxLayout(this);
        // The one pixel margin keeps the pane off the edge where paintEvent() draws the frame;
        // without it the child would cover the line.
        layout->setContentsMargins(1, 1, 1, 1);
        const SettingsController *settings = SettingsController::tryInstance();
        // Without a settings controller the pane falls back to the horizontal layout.
        const ExplorerViewLayout viewLayout = settings ? settings->state().explorerViewLayout
                                                       : ExplorerViewLayout::horizontal;
        // The callbacks below are stored in the pane and outlive this constructor's `tab`
        // reference, so they hold a copy of the key and a guarded pointer to the state, and do
        // nothing once the state is gone.
        QPointer<ExplorerPanelViewState> owner(state);
        const quint64 key = tab.key;
        ExplorerView::Tab paneTab{
            .roots = tab.rootRemoteItems,
            .displayNames = tab.rootDisplayNames,
            .panelIndex = tab.panelIndex,
            .tabKey = key,
            .onSelectedFolder = [owner, key](const FileItemPtr &folder) {
                if (owner)
                    owner->handleSelectedItemChanged(key, folder);
            },
            .onClose = [owner, key] {
                // Closing destroys this pane: leave the button's handler first.
                QTimer::singleShot(0, owner, [owner, key] {
                    if (owner)
                        owner->removeTab(key);
                });
            },
        };
        m_pane = new ExplorerView(viewLayout, std::move(paneTab), this);
        layout->addWidget(m_pane);
    }

    ExplorerView *pane() const { return m_pane; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setPen(QPen(currentTheme().tabFrame, 1));
        // The half pixel inset puts the one pixel pen on pixel centres. In a body 200 wide the
        // line runs from 0.5 to 199.5 and fills columns 0 and 199 exactly, rather than being cut
        // off at the right and bottom.
        p.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    }

private:
    ExplorerView *m_pane;
};

// The invitation shown when there is no remote at all: a picture and "Add your Storage"
// on a light card that darkens under the pointer.
class AddStorageCard : public QWidget {
public:
    AddStorageCard(std::function<void()> onClick, QWidget *parent) : QWidget(parent), m_onClick(std::move(onClick))
    {
        setObjectName(QStringLiteral("addYourStorage"));
        setCursor(Qt::PointingHandCursor);
        setFixedSize(260, 240);
        const QString file = QCoreApplication::applicationDirPath() + QStringLiteral("/assets/images/add_your_storage.png");
        // A missing file leaves the pixmap null, and paintEvent() then draws the plus instead.
        if (QFile::exists(file))
            m_picture = QPixmap(file);
    }

protected:
    void enterEvent(QEnterEvent *) override
    {
        m_hover = true;
        update();
    }
    void leaveEvent(QEvent *) override
    {
        m_hover = false;
        update();
    }
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        // The click counts on release and only inside the card, so letting go of the button
        // outside it does nothing.
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && m_onClick)
            m_onClick();
    }
    void paintEvent(QPaintEvent *) override
    {
        const AppTheme &t = currentTheme();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor fill = t.card;
        if (m_hover)
            fill = fill.darker(108);
        p.setPen(QPen(t.hint, 1));
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        // On the fixed 260 by 240 card the picture starts at x = 50 and ends at y = 176, just
        // above the caption band that begins at 180. A change to the card's size has to keep these
        // numbers in step.
        const QRect pic((width() - 160) / 2, 16, 160, 160);
        if (!m_picture.isNull())
            p.drawPixmap(pic, m_picture);
        else
            tintedIconPlaceholder(p, pic);
        // the caption is a faint grey on the light card, faint white on the dark one
        QColor text = t.isDark() ? t.onBackground : t.hint;
        text.setAlpha(t.isDark() ? 0x4D : 0x4C);
        p.setPen(text);
        QFont f = currentTheme().font();
        f.setPixelSize(20);
        f.setBold(true);
        p.setFont(f);
        p.drawText(QRect(0, 180, width(), 48), Qt::AlignCenter, QStringLiteral("Add your Storage"));
    }

private:
    // Without the picture beside the program: a large plus in the card's grey.
    static void tintedIconPlaceholder(QPainter &p, const QRect &r)
    {
        p.save();
        QColor plus = currentTheme().hint;
        plus.setAlpha(0x80);
        p.setPen(QPen(plus, 6, Qt::SolidLine, Qt::RoundCap));
        const QPointF c = QRectF(r).center();
        p.drawLine(c - QPointF(0, 40), c + QPointF(0, 40));
        p.drawLine(c - QPointF(40, 0), c + QPointF(40, 0));
        p.restore();
    }

    std::function<void()> m_onClick;
    QPixmap m_picture;
    bool m_hover = false;
};

} // namespace

// The state is a child of this widget, so it lives as long as the panel. The closing rebuild()
// needs the strip, its row, the button, the stack and the empty page, so these are made first.
ExplorerPanelView::ExplorerPanelView(int panelIndex, bool isFirstPanel, QWidget *parent)
    : QWidget(parent), m_state(new ExplorerPanelViewState(panelIndex, isFirstPanel, nullptr, this))
{
    setObjectName(QStringLiteral("explorerPanel%1").arg(panelIndex));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_strip = new QWidget(this);
    m_strip->setObjectName(QStringLiteral("explorerTabStrip"));
    m_strip->setFixedHeight(kStripHeight);
    m_stripRow = new QHBoxLayout(m_strip);
    m_stripRow->setContentsMargins(4, 2, 4, 0);
    m_stripRow->setSpacing(0);
    m_add = new QToolButton(m_strip);
    m_add->setObjectName(QStringLiteral("addTabButton"));
    m_add->setAutoRaise(true);
    // The row has a top margin of 2, so a button 2 lower than the strip fills the rest of it. It
    // joins the row only in rebuildStrip(), which has to keep it behind the last tab.
    m_add->setFixedSize(kAddButtonWidth, kStripHeight - 2);
    m_add->setIconSize(QSize(15, 15));
    m_add->setToolTip(QStringLiteral("Add remote"));
    m_add->setStyleSheet(QStringLiteral("QToolButton{border:none;background:transparent;}"));
    connect(m_add, &QToolButton::clicked, this, &ExplorerPanelView::openAddMenu);
    layout->addWidget(m_strip);

    m_stack = new QStackedWidget(this);
    m_emptyBody = new QWidget(m_stack);
    m_emptyBody->setObjectName(QStringLiteral("explorerNoTabs"));
    // rebuildEmptyBody() casts this page's layout to a grid and refills it, so the grid has to
    // exist before the first rebuild.
    new QGridLayout(m_emptyBody);
    m_stack->addWidget(m_emptyBody);
    layout->addWidget(m_stack, 1);

    connect(m_state, &Notifier::changed, this, &ExplorerPanelView::rebuild);
    connect(m_state, &ExplorerPanelViewState::newRemoteRequested, this, &ExplorerPanelView::newRemoteRequested);
    connect(&ThemeController::instance(), &ThemeController::changed, this, &ExplorerPanelView::rebuild);
    if (auto *settings = SettingsController::tryInstance())
        connect(settings, &Notifier::changed, this, &ExplorerPanelView::rebuild);
    // A change in the remotes touches only the empty page; while tabs are open the handler returns
    // at once.
    if (auto *remotes = ServiceSlot<FetchRemoteList>::tryGet())
        connect(remotes, &Notifier::changed, this, &ExplorerPanelView::rebuildEmptyBody);
    applyTexts(this, [this] { rebuild(); });
    rebuild();
}

ExplorerPanelView::~ExplorerPanelView() = default;

QWidget *ExplorerPanelView::shownBody() const { return m_stack->currentWidget(); }

ExplorerView *ExplorerPanelView::pane(quint64 key) const
{
    // The cast holds because rebuild() puts nothing but TabBody objects into the hash. An unknown
    // key gives a null pointer, which stays null through the cast.
    auto *body = static_cast<TabBody *>(m_bodies.value(key));
    return body ? body->pane() : nullptr;
}

void ExplorerPanelView::refreshToolbars()
{
    for (QWidget *body : std::as_const(m_bodies))
        static_cast<TabBody *>(body)->pane()->refreshToolbar();
}

// Brings the widgets in line with the state in two passes: first a body for each new key, then
// removal of bodies whose key is gone. If tabs 3, 5 and 8 become 3, 8 and 9, a body is made for 9,
// the one for 5 goes, and 3 and 8 keep their panes with whatever they were showing.
void ExplorerPanelView::rebuild()
{
    // Bodies follow the tabs by key: a tab keeps its body while others open and close.
    QSet<quint64> live;
    for (const ExplorerTabViewContent &t : m_state->tabs()) {
        live.insert(t.key);
        if (!m_bodies.contains(t.key)) {
            auto *body = new TabBody(m_state, t, m_stack);
            m_bodies.insert(t.key, body);
            m_stack->addWidget(body);
        }
    }
    for (auto it = m_bodies.begin(); it != m_bodies.end();) {
        if (!live.contains(it.key())) {
            // Taken out of the stack now, deleted later: the rebuild may have been set off from
            // within this body's pane. erase() returns the next entry, so the iterator is advanced
            // by hand only in the other branch.
            m_stack->removeWidget(it.value());
            it.value()->deleteLater();
            it = m_bodies.erase(it);
        } else {
            ++it;
        }
    }
    const QList<ExplorerTabViewContent> &tabs = m_state->tabs();
    const int selected = m_state->selectedIndex();
    // An index outside the list, such as -1, selects the empty page.
    if (selected >= 0 && selected < tabs.size())
        m_stack->setCurrentWidget(m_bodies.value(tabs[selected].key));
    else {
        rebuildEmptyBody();
        m_stack->setCurrentWidget(m_emptyBody);
    }
    rebuildStrip();
    update();
}

void ExplorerPanelView::rebuildStrip()
{
    // The button is reused, so it leaves the row before the loop below, which deletes every widget
    // it finds there.
    m_stripRow->removeWidget(m_add);
    while (QLayoutItem *item = m_stripRow->takeAt(0)) {
        if (QWidget *w = item->widget())
            w->deleteLater();
        delete item;
    }
    m_items.clear();
    const QList<ExplorerTabViewContent> &tabs = m_state->tabs();
    // The 8 is the row's left and right margins of 4 each; resizeEvent() has to subtract the same
    // amount.
    const qreal width = explorerTabWidth(this->width() - 8, int(tabs.size()));
    const int selected = m_state->selectedIndex();
    const QString localDisk = l10n().localDisk();
    for (const ExplorerTabViewContent &t : tabs) {
        const quint64 key = t.key;
        // Selecting goes by position and closing by key. A position is right only until the tabs
        // change, which is why the items are made anew after each change of the state.
        const int position = t.position;
        const QString caption = t.isLocal() ? localDisk : t.tabLabel;
        auto *item = new CustomTabItem(caption, position, selected, position == selected, !t.isLocal(),
                                       [this, position] { m_state->selectTab(position); },
                                       [this, key] { m_state->removeTab(key); }, width, remoteIcon(t.firstRoot(), 24),
                                       m_strip);
        item->setObjectName(QStringLiteral("explorerTabItem"));
        item->setToolTip(t.tabLabel);
        item->setToolTipDuration(-1);
        m_stripRow->addWidget(item);
        m_items << item;
    }
    m_add->setIcon(plusIcon(15, currentTheme().strongIcon));
    m_stripRow->addWidget(m_add);
    // The stretch takes up the spare width, which keeps the tabs and the button packed to the
    // left.
    m_stripRow->addStretch(1);
}

void ExplorerPanelView::rebuildEmptyBody()
{
    // The page is hidden behind a tab's body, so its cards are left as they are; rebuild() calls
    // this again once no tab is left.
    if (!m_state->tabs().isEmpty())
        return;
    auto *grid = static_cast<QGridLayout *>(m_emptyBody->layout());
    // The cards and their grid belong to the widgets about to be released. Forgetting them first
    // keeps placeCards() and remoteCards() from reaching dead objects.
    m_cards.clear();
    m_cardGrid = nullptr;
    while (QLayoutItem *item = grid->takeAt(0)) {
        if (QWidget *w = item->widget())
            w->deleteLater();
        delete item;
    }
    const FetchRemoteList *list = ServiceSlot<FetchRemoteList>::tryGet();
    // A missing remote list counts as an empty one and leads to the invitation.
    const QList<RemoteItem> remotes = list ? list->remoteItems() : QList<RemoteItem>{};
    if (remotes.isEmpty()) {
        grid->addWidget(new AddStorageCard([this] { Q_EMIT newRemoteRequested(); }, m_emptyBody), 0, 0,
                        Qt::AlignCenter);
        return;
    }
    // A card per remote; its Open opens the remote here. The grid scrolls when the panel
    // is lower than its rows, so that no card is laid over another.
    auto *scroll = new QScrollArea(m_emptyBody);
    scroll->setObjectName(QStringLiteral("remoteCardScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto *holder = new QWidget;
    holder->setAutoFillBackground(false);
    auto *centre = new QGridLayout(holder);
    centre->setContentsMargins(0, 0, 0, 0);
    auto *box = new QWidget(holder);
    box->setMaximumWidth(800); // as high as its rows need: the scroll area holds them
    m_cardGrid = new QGridLayout(box);
    m_cardGrid->setSpacing(10);
    // No width gives 0 columns, so placeCards() is sure to see a change and fill the new grid.
    // With the old count left in place it could return early and leave the cards without cells.
    m_cardColumns = 0;
    const int index = m_state->panelIndex();
    for (const RemoteItem &r : remotes) {
        auto *card = new RemoteCard(r, [self = QPointer<ExplorerPanelView>(this)] {
            if (self)
                self->rebuildEmptyBody();
        }, true, index, box);
        card->setMinimumSize(140, 150);
        m_cards << card;
    }
    placeCards();
    centre->addWidget(box, 0, 0, Qt::AlignCenter);
    // The scroll area takes ownership of the holder, which was made without a parent. Qt wants the
    // widget's layout set before this call, so it comes after the cards are placed.
    scroll->setWidget(holder);
    grid->addWidget(scroll, 0, 0);
}

void ExplorerPanelView::openAddMenu()
{
    FetchRemoteList *list = ServiceSlot<FetchRemoteList>::tryGet();
    if (!list || list->remoteItems().isEmpty()) {
        Q_EMIT newRemoteRequested();
        return;
    }
    // Copied before the fetch starts, so the menu is built from one fixed list even if the fetch
    // alters the service's own.
    const QList<RemoteItem> remotes = list->remoteItems();
    list->fetchAllRemoteDetails();
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("addTabMenu"));
    // popup() returns at once, so the menu has to outlive this method; it deletes itself when
    // closed instead of piling up under the panel.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const RemoteItem &r : remotes) {
        const QIcon icon = remoteIcon(r, 25);
        QAction *a = menu->addAction(icon.isNull() ? unknownIcon(25) : icon, r.remoteName);
        a->setData(r.remoteName);
    }
    menu->addSeparator();
    // The choice travels in the action's data, not its label: a remote's name, or this constant
    // for the wizard. The label can therefore be translated freely.
    menu->addAction(l10n().newRemote())->setData(ExplorerPanelViewState::kNewRemoteEntry);
    connect(menu, &QMenu::triggered, this, [this](QAction *a) { m_state->handleMenuSelection(a->data().toString()); });
    menu->popup(m_add->mapToGlobal(QPoint(0, m_add->height())));
}

void ExplorerPanelView::resizeEvent(QResizeEvent *)
{
    // The same tabs and cards, laid out for the new width.
    const QList<ExplorerTabViewContent> &tabs = m_state->tabs();
    // Items and tabs are matched by index below, which works only while both lists have the same
    // length. Otherwise the strip is built anew. Updating in place spares making and deleting
    // widgets on each step of a drag.
    if (tabs.size() != m_items.size()) {
        rebuildStrip();
    } else {
        const qreal width = explorerTabWidth(this->width() - 8, int(tabs.size()));
        const int selected = m_state->selectedIndex();
        const QString localDisk = l10n().localDisk();
        for (int i = 0; i < tabs.size(); ++i) {
            const ExplorerTabViewContent &t = tabs[i];
            m_items[i]->rebuild(t.isLocal() ? localDisk : t.tabLabel, t.position, selected, t.position == selected, width);
        }
    }
    placeCards();
}

// The limits belong to the wider side: 499 gives two columns, 500 and 699 give three, 700 gives
// four.
int ExplorerPanelView::cardColumns() const { return width() < 500 ? 2 : width() < 700 ? 3 : 4; }

// Does nothing without a card grid or when the column count stays the same, so most resize steps
// cost no new layout. Otherwise the cards leave their old cells and are dealt out row by row: the
// card at index 4 sits in row 1, column 1 with three columns, and moves to row 2, column 0 with
// two.
void ExplorerPanelView::placeCards()
{
    const int columns = cardColumns();
    if (!m_cardGrid || columns == m_cardColumns)
        return;
    m_cardColumns = columns;
    for (QWidget *card : std::as_const(m_cards))
        m_cardGrid->removeWidget(card);
    for (int i = 0; i < m_cards.size(); ++i)
        m_cardGrid->addWidget(m_cards[i], i / columns, i % columns);
}

// Uses the same constant as the strip's fixed height, so the painted bar and the tabs over it stay
// equally high.
void ExplorerPanelView::paintEvent(QPaintEvent *) { paintFrameWithBar(this, kStripHeight); }

} // namespace vantrel
