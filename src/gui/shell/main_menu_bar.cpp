/*
 * Draws the menu as a strip of tabs above a stack of ribbons, with one index serving tabs,
 * ribbons, titles and pins alike. Clicks change three values, the selected tab, the pinned flag
 * and the temporary flag, and then call refresh(), which pushes that state into the widgets and
 * lets showOrHideRibbon() animate the height and opacity of the clip around the ribbons. Buttons
 * hold pointers to callbacks instead of copies, so setActions() can replace the callbacks later
 * without building the ribbons again.
 */
#include "gui/shell/main_menu_bar.h"

#include "core/settings/preferences.h"
#include "gui/style/catalogue.h"
#include "gui/style/shell_texts.h"
#include "gui/style/theme.h"
#include "gui/widgets/custom_menu_item.h"
#include "gui/widgets/tinted_icon.h"

#include <QEvent>
#include <QFontMetrics>
#include <QGraphicsOpacityEffect>
#include <QVariantAnimation>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QTransform>

namespace vantrel {

namespace {
constexpr int kStripHeight = 30;
constexpr int kRibbonAreaHeight = kRibbonHeight + 1; // with the divider line

// Turns a button's object name into its text in the catalogue in force. An unknown key comes back
// unchanged, so a button added to a ribbon without a line here shows its raw key.
QString labelOf(const QString &key)
{
    const AppLocalizations &t = l10n();
    if (key == QLatin1String("newWindow")) return t.newWindow();
    if (key == QLatin1String("newRemoteMenuBar")) return t.newRemoteMenuBar();
    if (key == QLatin1String("remoteManagerMenuBar")) return t.remoteManagerMenuBar();
    if (key == QLatin1String("mountManagerMenuBar")) return t.mountManagerMenuBar();
    if (key == QLatin1String("jobManager")) return t.jobManager();
    if (key == QLatin1String("viewCount")) return t.viewCount();
    if (key == QLatin1String("layout")) return t.layout();
    if (key == QLatin1String("connectManager")) return t.connectManager();
    if (key == QLatin1String("generalSettings")) return t.generalSettings();
    if (key == QLatin1String("checkForUpdates")) return t.checkForUpdates();
    if (key == QLatin1String("homepage")) return t.homepage();
    if (key == QLatin1String("feedback")) return t.feedback();
    if (key == QLatin1String("about")) return t.about();
    return key;
}

// The pin at the bottom right of every ribbon.
class PinButton : public QAbstractButton {
public:
    PinButton(QWidget *parent) : QAbstractButton(parent)
    {
        setFixedSize(40, 20);
        setCursor(Qt::PointingHandCursor);
    }
    void setPinned(bool pinned)
    {
        m_pinned = pinned;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const AppTheme &t = currentTheme();
        const int size = m_pinned ? 16 : 15;
        // The pixmap is made for the screen's pixel ratio to stay sharp, so its size in pixels is
        // not its size on the widget.
        QPixmap pm = tintedPixmap(ribbonIcon(m_pinned ? QStringLiteral("arrow_up") : QStringLiteral("pin")), size,
                                  ribbonOnColor(t), devicePixelRatioF());
        if (!m_pinned)
            pm = pm.transformed(QTransform().rotate(90), Qt::SmoothTransformation);
        // Back to logical units for centring: 32 pixels at ratio 2 measure 16, which puts the icon
        // at x = (40 - 16) / 2 = 12 and y = (20 - 16) / 2 = 2.
        const QSizeF logical = QSizeF(pm.size()) / pm.devicePixelRatio();
        p.drawPixmap(QPointF((width() - logical.width()) / 2, (height() - logical.height()) / 2), pm);
    }

private:
    bool m_pinned = true;
};

// The ribbon's background: a click on its empty part hides a temporarily shown ribbon.
class RibbonPage : public QWidget {
public:
    RibbonPage(std::function<void()> onEmptyClick, QWidget *parent = nullptr)
        : QWidget(parent), m_onEmptyClick(std::move(onEmptyClick))
    {
    }

protected:
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        // Clicks that a button on the page accepts do not arrive here, so what is left is the
        // empty area.
        if (e->button() == Qt::LeftButton && m_onEmptyClick)
            m_onEmptyClick();
    }

private:
    std::function<void()> m_onEmptyClick;
};
} // namespace

// --- MainMenuBar

MainMenuBar::MainMenuBar(PreferenceStore *prefs, int viewCount, std::function<void()> onToggleViewCount,
                         std::function<void()> onUpdateExplorerLayout, QWidget *parent)
    : QWidget(parent), m_prefs(prefs), m_viewCount(viewCount), m_onToggleViewCount(std::move(onToggleViewCount)),
      m_onUpdateExplorerLayout(std::move(onUpdateExplorerLayout))
{
    setObjectName(QStringLiteral("MainMenuBar"));
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);

    // The tab strip, in the primary colour, scrolling sideways when the window is narrow.
    auto *strip = new QWidget;
    strip->setObjectName(QStringLiteral("menuStrip"));
    strip->setAutoFillBackground(true);
    strip->setFixedHeight(kStripHeight);
    auto *stripRow = new QHBoxLayout(strip);
    stripRow->setContentsMargins(10, 0, 10, 0);
    stripRow->setSpacing(0);
    // The position in this loop is the tab's identity: buildRibbon(), the titles in applyTexts()
    // and the chain in refresh() must keep the same order.
    for (int i = 0; i < 4; ++i) {
        auto *item = new CustomMenuItem(QString(), i == m_selected, [this, i] { selectMenu(i); }, 60);
        item->setFixedHeight(kStripHeight);
        m_tabs << item;
        stripRow->addWidget(item);
    }
    stripRow->addStretch();
    auto *scroll = new QScrollArea;
    scroll->setWidget(strip);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFixedHeight(kStripHeight);
    v->addWidget(scroll);

    // The ribbons with the divider line below them, in a clip whose height the show and
    // hide animation changes: the ribbon stays anchored at its top.
    m_ribbonArea = new QWidget;
    m_ribbonArea->setObjectName(QStringLiteral("ribbonArea"));
    m_ribbonArea->setFixedHeight(kRibbonAreaHeight);
    // This widget sits in no layout of the ribbon area. Its geometry comes from eventFilter(),
    // which is what keeps it at full height while the area around it shrinks.
    m_ribbonContent = new QWidget(m_ribbonArea);
    auto *ra = new QVBoxLayout(m_ribbonContent);
    ra->setContentsMargins(0, 0, 0, 0);
    ra->setSpacing(0);
    m_ribbons = new QStackedWidget;
    m_ribbons->setFixedHeight(kRibbonHeight);
    for (int i = 0; i < 4; ++i)
        m_ribbons->addWidget(buildRibbon(i));
    ra->addWidget(m_ribbons);
    auto *divider = new QFrame;
    divider->setObjectName(QStringLiteral("ribbonDivider"));
    divider->setFixedHeight(1);
    divider->setAutoFillBackground(true);
    ra->addWidget(divider);
    // Installed before the area joins the layout, so that its first resize already places the
    // content.
    m_ribbonArea->installEventFilter(this);
    v->addWidget(m_ribbonArea);

    m_fade = new QGraphicsOpacityEffect(m_ribbonArea);
    m_fade->setEnabled(false); // only while it fades: the effect renders the ribbon off-screen
    m_ribbonArea->setGraphicsEffect(m_fade);
    m_animation = new QVariantAnimation(this);
    // One value drives both effects: at 0.5 the area is half of its 31 pixels high, rounded to 16,
    // and the ribbon is half opaque.
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_progress = value.toReal();
        m_ribbonArea->setFixedHeight(qRound(m_progress * kRibbonAreaHeight));
        m_fade->setOpacity(m_progress);
    });
    // Visibility follows the latest target, not the direction in which the animation began. A
    // hidden ribbon leaves the layout only here, after its fade has played.
    connect(m_animation, &QVariantAnimation::finished, this, [this] {
        m_fade->setEnabled(false);
        m_ribbonArea->setVisible(m_areaShown);
    });

    // Until the stored pin state is read the ribbon shows pinned with Home.
    if (m_prefs) {
        // An unpinned menu starts with no tab selected, which makes isRibbonShown() false. The
        // refresh() below then hides the area at once, since the bar is not visible yet and no
        // animation runs.
        m_pinned = Prefs::isMenuVisible.get(*m_prefs);
        if (!m_pinned)
            m_selected = -1;
    }
    connect(&ThemeController::instance(), &ThemeController::changed, this, [this] { refresh(); });
    // The qualification is needed: inside the class the member applyTexts() hides the free
    // function of the same name.
    vantrel::applyTexts(this, [this] { applyTexts(); });
    // No actions are set yet, so the buttons backed by them start disabled. The view count and
    // layout buttons are enabled from the start, because they point to wrappers that are not
    // empty.
    applyActions();
    refresh();
}

// Adds one button to a ribbon. The key becomes the object name, by which labelOf() finds the text,
// refresh() finds the buttons whose icon changes and button() finds the widget. The action is kept
// as a pointer and read at each press, so what it points to must live as long as the button.
RibbonButton *MainMenuBar::buildMenuButton(QHBoxLayout *row, const QString &key, const QString &icon,
                                           std::function<void()> *action, bool shouldRotateIcon)
{
    auto *b = new RibbonButton(ribbonIcon(icon));
    b->setObjectName(key);
    b->setRotateIcon(shouldRotateIcon);
    connect(b, &QAbstractButton::clicked, this, [this, action] { press(action); });
    m_buttons.append({b, action});
    row->addWidget(b);
    return b;
}

void MainMenuBar::addSeparator(QHBoxLayout *row)
{
    auto *line = new QFrame;
    line->setObjectName(QStringLiteral("ribbonSeparator"));
    line->setFixedSize(1, 50);
    line->setAutoFillBackground(true);
    row->addSpacing(5);
    row->addWidget(line, 0, Qt::AlignVCenter);
    row->addSpacing(5);
}

// Builds the ribbon of one tab. Some buttons appear on two ribbons, such as the job manager on
// tabs 0 and 1, so an object name is unique within a page but not within the bar.
QWidget *MainMenuBar::buildRibbon(int tab)
{
    auto *page = new RibbonPage([this] { clickEmptyArea(); });
    page->setAutoFillBackground(true);
    auto *outer = new QHBoxLayout(page);
    outer->setContentsMargins(12, 0, 0, 0);
    outer->setSpacing(0);
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    outer->addLayout(row);
    outer->addStretch();

    static std::function<void()> noAction;
    // These wrappers live on the heap because the buttons keep their addresses after this call has
    // returned. They also test the callback at the time of the press, so an empty one makes the
    // click do nothing.
    auto *viewToggle = new std::function<void()>([this] {
        if (m_onToggleViewCount)
            m_onToggleViewCount();
    });
    auto *layoutToggle = new std::function<void()>([this] {
        if (m_onUpdateExplorerLayout)
            m_onUpdateExplorerLayout();
    });
    // The page owns the two wrappers in effect: they go when it goes. The connection names no
    // receiver, so it does not depend on the bar still being whole at that moment.
    connect(page, &QObject::destroyed, [viewToggle, layoutToggle] {
        delete viewToggle;
        delete layoutToggle;
    });
    const auto addViewButtons = [&] {
        buildMenuButton(row, QStringLiteral("viewCount"), QStringLiteral("panels2"), viewToggle);
        buildMenuButton(row, QStringLiteral("layout"), QStringLiteral("layout"), layoutToggle);
    };
    const auto addRemoteButtons = [&] {
        buildMenuButton(row, QStringLiteral("newRemoteMenuBar"), QStringLiteral("add"), &m_actions.newRemote);
        buildMenuButton(row, QStringLiteral("remoteManagerMenuBar"), QStringLiteral("storage"), &m_actions.remoteManager);
        buildMenuButton(row, QStringLiteral("mountManagerMenuBar"), QStringLiteral("drive_add"), &m_actions.mountManager);
        addSeparator(row);
        buildMenuButton(row, QStringLiteral("jobManager"), QStringLiteral("briefcase"), &m_actions.jobManager);
    };
    switch (tab) {
    case 0:
        buildMenuButton(row, QStringLiteral("newWindow"), QStringLiteral("window"), &m_actions.newWindow);
        addRemoteButtons();
        addSeparator(row);
        addViewButtons();
        break;
    case 1:
        addRemoteButtons();
        break;
    case 2:
        buildMenuButton(row, QStringLiteral("connectManager"), QStringLiteral("people"), &m_actions.connectionManager);
        buildMenuButton(row, QStringLiteral("generalSettings"), QStringLiteral("gear"), &m_actions.settings);
        addSeparator(row);
        addViewButtons();
        break;
    default:
        buildMenuButton(row, QStringLiteral("checkForUpdates"), QStringLiteral("browser_update"), &m_actions.checkForUpdates);
        buildMenuButton(row, QStringLiteral("homepage"), QStringLiteral("house"), &m_actions.homepage);
        buildMenuButton(row, QStringLiteral("feedback"), QStringLiteral("envelope"), &m_actions.feedback);
        buildMenuButton(row, QStringLiteral("about"), QStringLiteral("person_circle"), &m_actions.about);
        break;
    }
    Q_UNUSED(noAction);

    // Each ribbon carries its own pin. refresh() keeps them in step, so that the pin looks the
    // same whichever tab is open.
    auto *pin = new PinButton(page);
    pin->setObjectName(QStringLiteral("menuPin"));
    connect(pin, &QAbstractButton::clicked, this, [this] { toggleMenuVisibility(); });
    m_pins << pin;
    outer->addWidget(pin, 0, Qt::AlignBottom | Qt::AlignRight);
    return page;
}

// The struct is assigned in place. The addresses of its members stay the same, so the pointers
// stored in m_buttons lead to the new callbacks, and only the enabled state has to be worked out
// again.
void MainMenuBar::setActions(Actions actions)
{
    m_actions = std::move(actions);
    applyActions();
}

void MainMenuBar::applyActions()
{
    for (const auto &[button, action] : std::as_const(m_buttons))
        button->setEnabled(action && *action);
}

void MainMenuBar::setViewCount(int viewCount)
{
    m_viewCount = viewCount;
    refresh();
}

void MainMenuBar::setVerticalLayout(bool vertical)
{
    m_vertical = vertical;
    refresh();
}

// A selected tab is not enough: it needs the pin or a temporary showing as well. A pinned menu
// with no tab selected shows no ribbon either, until a tab is picked.
bool MainMenuBar::isRibbonShown() const { return (m_pinned || m_temporary) && m_selected >= 0; }

// Unpinned with nothing selected, a click on tab 1 shows its ribbon temporarily, a click on tab 2
// then switches to that ribbon, and a second click on tab 2 hides it. When pinned, the temporary
// flag is false, so clicking the selected tab again leaves its ribbon open.
void MainMenuBar::selectMenu(int index)
{
    if (m_temporary && index == m_selected) {
        m_temporary = false;
        m_selected = -1;
        refresh();
        return;
    }
    if (!m_pinned)
        m_temporary = true;
    m_selected = index;
    refresh();
}

// Pinning a temporarily shown ribbon keeps its tab selected and merely makes it stay. Unpinning
// clears the selection and so hides the ribbon at once. The new state is stored before the display
// follows.
void MainMenuBar::toggleMenuVisibility()
{
    m_temporary = false;
    m_pinned = !m_pinned;
    if (!m_pinned)
        m_selected = -1;
    if (m_prefs)
        Prefs::isMenuVisible.set(*m_prefs, m_pinned);
    refresh();
}

void MainMenuBar::clickEmptyArea()
{
    if (m_pinned)
        return;
    m_temporary = false;
    m_selected = -1;
    refresh();
}

// The callback is read through the pointer now, so the one set last is the one that runs.
void MainMenuBar::press(std::function<void()> *action)
{
    clickEmptyArea(); // a temporarily shown ribbon hides before the action runs
    if (action && *action)
        (*action)();
}

// Answers null when the tab is out of range or its ribbon has no button with that key.
RibbonButton *MainMenuBar::button(int tab, const QString &labelKey) const
{
    QWidget *page = m_ribbons->widget(tab);
    return page ? page->findChild<RibbonButton *>(labelKey) : nullptr;
}

QAbstractButton *MainMenuBar::pinButton() const
{
    // With no tab selected the pin of the first ribbon stands in, so callers get a pin even while
    // the ribbon is hidden.
    const int index = m_selected >= 0 ? m_selected : 0;
    return m_pins.value(index);
}

CustomMenuItem *MainMenuBar::tab(int index) const { return m_tabs.value(index); }

// Sets every text that depends on the language, and the tab widths that depend on those texts.
void MainMenuBar::applyTexts()
{
    const AppLocalizations &t = l10n();
    const QStringList titles{t.home(), t.remote(), t.settings(), t.help()};
    QFont bold = font();
    bold.setPixelSize(12);
    bold.setBold(true);
    const QFontMetrics fm(bold);
    for (int i = 0; i < m_tabs.size(); ++i) {
        // The width is fixed from the bold text plus 30, so a title measuring 40 gives a tab of
        // 70. It uses the bold font whether or not the tab is selected, so that selecting a tab
        // does not shift its neighbours.
        m_tabs[i]->setFixedWidth(fm.horizontalAdvance(titles[i]) + 30);
        m_tabs[i]->rebuild(titles[i], i == m_selected);
    }
    for (const auto &[button, action] : std::as_const(m_buttons))
        button->setText(labelOf(button->objectName()));
    update();
}

// Brings the widgets in line with the current state, theme and language. It can be called at any
// time after construction, and the setters rely on it instead of touching widgets themselves. The
// ribbon's visibility comes last, after its colours and icons are right.
void MainMenuBar::refresh()
{
    const AppTheme &t = currentTheme();
    for (int i = 0; i < m_tabs.size(); ++i) {
        QString title;
        const AppLocalizations &l = l10n();
        title = i == 0 ? l.home() : i == 1 ? l.remote() : i == 2 ? l.settings() : l.help();
        m_tabs[i]->rebuild(title, i == m_selected);
    }
    // Any count other than 2 or 3 gets the icon for a single panel.
    const QString panels = m_viewCount == 2 ? QStringLiteral("panels2")
                           : m_viewCount == 3 ? QStringLiteral("panels3")
                                              : QStringLiteral("panels1");
    for (const auto &[button, action] : std::as_const(m_buttons)) {
        if (button->objectName() == QLatin1String("viewCount"))
            button->setIconResource(ribbonIcon(panels));
        else if (button->objectName() == QLatin1String("layout"))
            button->setRotateIcon(m_vertical);
    }
    for (const auto &pin : std::as_const(m_pins))
        if (pin)
            static_cast<PinButton *>(pin.data())->setPinned(m_pinned);

    // The areas fill their own background from the Window role of their palette, so a theme change
    // is done by giving each a new palette. They are found by object name, which ties these
    // strings to the ones set during building.
    QPalette strip = palette();
    strip.setColor(QPalette::Window, t.primary);
    if (auto *s = findChild<QWidget *>(QStringLiteral("menuStrip")))
        s->setPalette(strip);
    QPalette ribbon = palette();
    ribbon.setColor(QPalette::Window, t.surface);
    for (int i = 0; i < m_ribbons->count(); ++i)
        m_ribbons->widget(i)->setPalette(ribbon);
    QPalette line = palette();
    line.setColor(QPalette::Window, kGrey400);
    for (auto *w : findChildren<QFrame *>(QStringLiteral("ribbonDivider")))
        w->setPalette(line);
    QPalette sep = palette();
    QColor separator = ribbonOnColor(t);
    separator.setAlphaF(0.3);
    sep.setColor(QPalette::Window, separator);
    for (auto *w : findChildren<QFrame *>(QStringLiteral("ribbonSeparator")))
        w->setPalette(sep);

    const bool shown = isRibbonShown();
    if (shown)
        m_ribbons->setCurrentIndex(m_selected); // a hiding ribbon fades out as it was
    showOrHideRibbon(shown);
}

bool MainMenuBar::isAnimating() const { return m_animation->state() == QAbstractAnimation::Running; }

// Moves the ribbon area towards shown or hidden from wherever it stands now.
void MainMenuBar::showOrHideRibbon(bool shown)
{
    if (shown == m_areaShown)
        return; // there already, or on its way
    // This records the target, not what is on the screen. It is set before the animation starts
    // because the finished handler reads it.
    m_areaShown = shown;
    m_animation->stop();
    const qreal to = shown ? 1.0 : 0.0;
    // A hiding ribbon takes no more clicks.
    m_ribbonContent->setAttribute(Qt::WA_TransparentForMouseEvents, !shown);
    // Nobody would see the movement on an invisible bar, so the end state is set directly. It sets
    // the same four things the animation would leave behind: progress, height, effect and
    // visibility.
    if (m_duration.count() <= 0 || !isVisible()) {
        m_progress = to;
        m_ribbonArea->setFixedHeight(shown ? kRibbonAreaHeight : 0);
        m_fade->setEnabled(false);
        m_ribbonArea->setVisible(shown);
        return;
    }
    // The opacity is set before the effect is switched on, so that its first frame does not flash
    // with the value of the previous fade.
    m_fade->setOpacity(m_progress);
    m_fade->setEnabled(true);
    m_ribbonArea->setVisible(true);
    m_animation->setStartValue(m_progress);
    m_animation->setEndValue(to);
    // Bouncing in when it appears, bouncing out when it goes; a change of mind halfway
    // takes only the rest of the way.
    m_animation->setEasingCurve(shown ? QEasingCurve::InBounce : QEasingCurve::OutBounce);
    // The time shrinks with the distance left: with 200 ms and a progress of 0.25, showing takes
    // 0.75 of it, 150 ms. The lower bound of 1 covers a progress that already equals the target.
    m_animation->setDuration(std::max(1, int(std::lround(double(m_duration.count()) * std::abs(to - m_progress)))));
    m_animation->start();
}

bool MainMenuBar::eventFilter(QObject *watched, QEvent *event)
{
    // The content keeps its full height whatever the height of the area, so a shrinking area cuts
    // it from below instead of squeezing the buttons. Only the width follows.
    if (watched == m_ribbonArea && event->type() == QEvent::Resize)
        m_ribbonContent->setGeometry(0, 0, m_ribbonArea->width(), kRibbonAreaHeight);
    return QWidget::eventFilter(watched, event);
}

void MainMenuBar::changeEvent(QEvent *e)
{
    QWidget::changeEvent(e);
    // The tab widths were measured with the old font and have to be measured again.
    if (e->type() == QEvent::FontChange)
        applyTexts();
}

} // namespace vantrel
