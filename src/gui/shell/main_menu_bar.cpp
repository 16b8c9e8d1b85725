#include "shell/main_menu_bar.h"

#include "shell/catalogue.h"
#include "shell/shell_texts.h"
#include "shell/theme.h"
#include "widgets/custom_menu_item.h"
#include "widgets/tinted_icon.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QSettings>
#include <QStackedWidget>
#include <QTextLayout>
#include <QToolButton>
#include <QTransform>

namespace vantrel {

namespace {
constexpr int kStripHeight = 30;
constexpr int kRibbonHeight = 80;
constexpr int kLabelWidth = 80;

QIcon ribbonIcon(const QString &name) { return QIcon(QStringLiteral(":/icons/ribbon/%1.svg").arg(name)); }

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

bool isCjk(const QLocale &locale)
{
    const auto l = locale.language();
    return l == QLocale::Korean || l == QLocale::Japanese || l == QLocale::Chinese;
}

QColor onColor(const AppTheme &t) { return t.isDark() ? t.onPrimary : t.onSurface; }

QColor withAlpha(QColor c, qreal a)
{
    c.setAlphaF(a);
    return c;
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
        QPixmap pm = tintedPixmap(ribbonIcon(m_pinned ? QStringLiteral("arrow_up") : QStringLiteral("pin")), size,
                                  onColor(t), devicePixelRatioF());
        if (!m_pinned)
            pm = pm.transformed(QTransform().rotate(90), Qt::SmoothTransformation);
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
        if (e->button() == Qt::LeftButton && m_onEmptyClick)
            m_onEmptyClick();
    }

private:
    std::function<void()> m_onEmptyClick;
};
} // namespace

// --- RibbonButton

RibbonButton::RibbonButton(const QIcon &icon, QWidget *parent) : QAbstractButton(parent), m_icon(icon)
{
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
    connect(&ThemeController::instance(), &ThemeController::changed, this, qOverload<>(&QWidget::update));
}

void RibbonButton::setRotateIcon(bool rotate)
{
    m_rotate = rotate;
    update();
}

void RibbonButton::setIconResource(const QIcon &icon)
{
    m_icon = icon;
    update();
}

QSize RibbonButton::sizeHint() const { return QSize(kLabelWidth, kRibbonHeight - 2); }

void RibbonButton::enterEvent(QEnterEvent *)
{
    m_hovered = true;
    update();
}

void RibbonButton::leaveEvent(QEvent *)
{
    m_hovered = false;
    update();
}

void RibbonButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (!isEnabled())
        p.setOpacity(0.38);
    const AppTheme &t = currentTheme();
    const QColor on = onColor(t);

    const QRectF square((width() - 32) / 2.0, 6, 32, 32);
    p.setPen(QPen(withAlpha(on, 0.4), 1));
    p.setBrush(withAlpha(on, 0.1));
    p.drawRoundedRect(square.adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    if (isEnabled() && (m_hovered || isDown())) {
        p.setPen(Qt::NoPen);
        p.setBrush(withAlpha(on, 0.2));
        p.drawRoundedRect(square, 8, 8);
    }
    QPixmap pm = tintedPixmap(m_icon, 20, on, devicePixelRatioF());
    if (m_rotate)
        pm = pm.transformed(QTransform().rotate(90), Qt::SmoothTransformation);
    const QSizeF logical = QSizeF(pm.size()) / pm.devicePixelRatio();
    p.drawPixmap(QPointF(square.center().x() - logical.width() / 2, square.center().y() - logical.height() / 2), pm);

    // The label: centred, at most two lines, an ellipsis where it is cut.
    QFont f = font();
    f.setPointSizeF(isCjk(ThemeController::instance().locale()) ? 12 : 11);
    p.setFont(f);
    p.setPen(on);
    const QFontMetrics fm(f);
    const QStringList given = text().split(QLatin1Char('\n'));
    QStringList lines;
    for (const QString &part : given) {
        QTextLayout layout(part, f);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(kLabelWidth);
            lines << part.mid(line.textStart(), line.textLength()).trimmed();
        }
        layout.endLayout();
    }
    if (lines.size() > 2) {
        lines[1] = fm.elidedText(lines.mid(1).join(QLatin1Char(' ')), Qt::ElideRight, kLabelWidth);
        lines = lines.mid(0, 2);
    }
    qreal y = square.bottom() + 4;
    for (const QString &line : std::as_const(lines)) {
        p.drawText(QRectF(0, y, width(), fm.height()), Qt::AlignHCenter | Qt::AlignTop,
                   fm.elidedText(line, Qt::ElideRight, kLabelWidth));
        y += fm.height();
    }
}

// --- MainMenuBar

MainMenuBar::MainMenuBar(QSettings *prefs, int viewCount, std::function<void()> onToggleViewCount,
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

    // The ribbons with the divider line below them.
    m_ribbonArea = new QWidget;
    auto *ra = new QVBoxLayout(m_ribbonArea);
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
    v->addWidget(m_ribbonArea);

    // Until the stored pin state is read the ribbon shows pinned with Home.
    if (m_prefs) {
        m_pinned = m_prefs->value(QLatin1String(kIsMenuVisibleKey), true).toBool();
        if (!m_pinned)
            m_selected = -1;
    }
    connect(&ThemeController::instance(), &ThemeController::changed, this, [this] { refresh(); });
    vantrel::applyTexts(this, [this] { applyTexts(); });
    applyActions();
    refresh();
}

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
    auto *viewToggle = new std::function<void()>([this] {
        if (m_onToggleViewCount)
            m_onToggleViewCount();
    });
    auto *layoutToggle = new std::function<void()>([this] {
        if (m_onUpdateExplorerLayout)
            m_onUpdateExplorerLayout();
    });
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

    auto *pin = new PinButton(page);
    pin->setObjectName(QStringLiteral("menuPin"));
    connect(pin, &QAbstractButton::clicked, this, [this] { toggleMenuVisibility(); });
    m_pins << pin;
    outer->addWidget(pin, 0, Qt::AlignBottom | Qt::AlignRight);
    return page;
}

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

bool MainMenuBar::isRibbonShown() const { return (m_pinned || m_temporary) && m_selected >= 0; }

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

void MainMenuBar::toggleMenuVisibility()
{
    m_temporary = false;
    m_pinned = !m_pinned;
    if (!m_pinned)
        m_selected = -1;
    if (m_prefs)
        m_prefs->setValue(QLatin1String(kIsMenuVisibleKey), m_pinned);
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

void MainMenuBar::press(std::function<void()> *action)
{
    clickEmptyArea(); // a temporarily shown ribbon hides before the action runs
    if (action && *action)
        (*action)();
}

RibbonButton *MainMenuBar::button(int tab, const QString &labelKey) const
{
    QWidget *page = m_ribbons->widget(tab);
    return page ? page->findChild<RibbonButton *>(labelKey) : nullptr;
}

QAbstractButton *MainMenuBar::pinButton() const
{
    const int index = m_selected >= 0 ? m_selected : 0;
    return m_pins.value(index);
}

CustomMenuItem *MainMenuBar::tab(int index) const { return m_tabs.value(index); }

void MainMenuBar::applyTexts()
{
    const AppLocalizations &t = l10n();
    const QStringList titles{t.home(), t.remote(), t.settings(), t.help()};
    QFont bold = font();
    bold.setPixelSize(12);
    bold.setBold(true);
    const QFontMetrics fm(bold);
    for (int i = 0; i < m_tabs.size(); ++i) {
        m_tabs[i]->setFixedWidth(fm.horizontalAdvance(titles[i]) + 30);
        m_tabs[i]->rebuild(titles[i], i == m_selected);
    }
    for (const auto &[button, action] : std::as_const(m_buttons))
        button->setText(labelOf(button->objectName()));
    update();
}

void MainMenuBar::refresh()
{
    const AppTheme &t = currentTheme();
    for (int i = 0; i < m_tabs.size(); ++i) {
        QString title;
        const AppLocalizations &l = l10n();
        title = i == 0 ? l.home() : i == 1 ? l.remote() : i == 2 ? l.settings() : l.help();
        m_tabs[i]->rebuild(title, i == m_selected);
    }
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
    sep.setColor(QPalette::Window, withAlpha(onColor(t), 0.3));
    for (auto *w : findChildren<QFrame *>(QStringLiteral("ribbonSeparator")))
        w->setPalette(sep);

    const bool shown = isRibbonShown();
    if (shown)
        m_ribbons->setCurrentIndex(m_selected);
    m_ribbonArea->setVisible(shown);
}

void MainMenuBar::changeEvent(QEvent *e)
{
    QWidget::changeEvent(e);
    if (e->type() == QEvent::FontChange)
        applyTexts();
}

} // namespace vantrel
