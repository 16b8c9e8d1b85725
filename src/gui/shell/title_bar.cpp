/*
 * Draws a window's own title bar and turns mouse input on it into moving, maximising and restoring
 * the top-level window. Both moving and maximising are asked of the platform first and done by
 * hand when it does not act: a drag then follows the mouse events, and a delayed check sets the
 * geometry. m_ownMaximized marks a maximised state made by hand, and m_normalGeometry holds the
 * place to return to. A filter on the window's events and the hand-made changes refresh the button
 * through updateMaximizeIcon, which shows what showsMaximized reports.
 */
#include "gui/shell/title_bar.h"

#include "gui/style/catalogue.h"
#include "gui/style/shell_texts.h"
#include "gui/style/theme.h"
#include "gui/widgets/tinted_icon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

namespace vantrel {

namespace {
QToolButton *windowButton(const QString &icon, const QString &name, QWidget *parent)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(name);
    b->setFixedSize(40, 32);
    b->setIconSize(QSize(16, 16));
    b->setIcon(QIcon(icon));
    b->setAutoRaise(true);
    b->setFocusPolicy(Qt::NoFocus);
    b->setStyleSheet(QStringLiteral("QToolButton{border:none;background:transparent;}"
                                    "QToolButton:hover{background:rgba(255,255,255,40);}"
                                    "QToolButton#titleClose:hover{background:#E81123;}"));
    return b;
}
} // namespace

TitleBar::TitleBar(bool isMainWindow, std::function<void()> onClose, QWidget *parent)
    : QWidget(parent), m_onClose(std::move(onClose))
{
    setObjectName(QStringLiteral("titleBar"));
    setFixedHeight(32);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(8, 0, 0, 0);
    row->setSpacing(8);

    auto *icon = new QLabel(this);
    icon->setPixmap(QIcon(QStringLiteral(":/assets/images/app_icon.svg")).pixmap(24, 24));
    auto *title = new QLabel(QStringLiteral("Vantrel"), this);
    title->setObjectName(QStringLiteral("windowTitle"));
    QFont f = title->font();
    f.setWeight(QFont::DemiBold);
    title->setFont(f);
    title->setStyleSheet(QStringLiteral("color:white;"));
    row->addWidget(icon);
    row->addWidget(title);
    if (isMainWindow) {
        m_home = new QLabel(this);
        m_home->setObjectName(QStringLiteral("homeMark"));
        m_home->setPixmap(QIcon(QStringLiteral(":/assets/images/home.svg")).pixmap(20, 20));
        m_home->setFixedWidth(24);
        m_home->setAlignment(Qt::AlignCenter);
        // m_home is the receiver, so the tooltip keeps following the language for as long as the
        // label lives.
        applyTexts(m_home, [this] { m_home->setToolTip(l10n().mainWindow()); });
        row->addWidget(m_home);
    }
    row->addStretch(1);
    m_min = windowButton(QStringLiteral(":/icons/minimize.svg"), QStringLiteral("titleMinimize"), this);
    m_max = windowButton(QStringLiteral(":/icons/maximize.svg"), QStringLiteral("titleMaximize"), this);
    m_close = windowButton(QStringLiteral(":/icons/close.svg"), QStringLiteral("titleClose"), this);
    m_close->setIcon(QIcon(tintedPixmap(QIcon(QStringLiteral(":/icons/close.svg")), 16, Qt::white, 2.0)));
    row->addWidget(m_min);
    row->addWidget(m_max);
    row->addWidget(m_close);

    connect(m_min, &QToolButton::clicked, this, [this] { window()->showMinimized(); });
    connect(m_max, &QToolButton::clicked, this, &TitleBar::toggleMaximize);
    connect(m_close, &QToolButton::clicked, this, [this] {
        if (m_onClose)
            m_onClose();
    });
    connect(&ThemeController::instance(), &ThemeController::changed, this, qOverload<>(&QWidget::update));
    // The filter goes on the window that holds the parent at this moment; it is how the icon
    // learns of changes made elsewhere, such as by the window manager.
    if (parent)
        parent->window()->installEventFilter(this);
}

void TitleBar::toggleMaximize()
{
    QWidget *w = window();
    if (m_ownMaximized) {
        // Cleared before setGeometry, because the resize it causes runs the event filter, which
        // reads this flag.
        m_ownMaximized = false;
        w->setGeometry(m_normalGeometry);
        updateMaximizeIcon();
        return;
    }
    if (w->isMaximized()) {
        w->showNormal();
        return;
    }
    // Kept both as the place to return to and as the mark the delayed check compares with.
    m_normalGeometry = w->geometry();
    w->showMaximized();
    // A desktop without a window manager takes the request but leaves the window as it
    // was: then the window is laid over the screen's free area here.
    QTimer::singleShot(kMaximizeCheckMs, this, [this] {
        // (Qt may also drop the state again when nothing carried it out.)
        QWidget *win = window();
        // A changed geometry is taken to mean that the request was carried out. A window still at
        // 1000x700 after 400 ms, as it was before, goes on to be laid over the screen by hand.
        if (m_ownMaximized || win->geometry() != m_normalGeometry)
            return;
        QScreen *screen = win->screen();
        if (!screen)
            return;
        if (win->isMaximized())
            win->setWindowState(win->windowState() & ~Qt::WindowMaximized);
        m_ownMaximized = true;
        win->setGeometry(screen->availableGeometry());
        updateMaximizeIcon();
    });
}

// Tells a real maximised state from a requested one: isMaximized() with the geometry still equal
// to m_normalGeometry counts as not maximised. An invalid m_normalGeometry means toggleMaximize
// has not stored one yet, so the platform's state is taken as it is.
bool TitleBar::showsMaximized() const
{
    const QWidget *w = window();
    if (m_ownMaximized)
        return true;
    // Maximised in name only, while the request is not yet answered, shows as it is.
    return w->isMaximized() && (!m_normalGeometry.isValid() || w->geometry() != m_normalGeometry);
}

void TitleBar::updateMaximizeIcon()
{
    m_max->setIcon(QIcon(showsMaximized() ? QStringLiteral(":/icons/restore.svg") : QStringLiteral(":/icons/maximize.svg")));
    m_max->setProperty("showsMaximized", showsMaximized());
}

bool TitleBar::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::WindowStateChange || (watched == window() && event->type() == QEvent::Resize)) {
        // A window manager that maximises (or a user who resizes) ends our own maximised state.
        if (event->type() == QEvent::WindowStateChange && window()->isMaximized())
            m_ownMaximized = false;
        updateMaximizeIcon();
    }
    return QWidget::eventFilter(watched, event);
}

void TitleBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), currentTheme().primary);
}

void TitleBar::mousePressEvent(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton)
        return;
    QWindow *handle = window()->windowHandle();
    // The platform moves the window; without a window manager we move it ourselves.
    m_manualDrag = !(handle && handle->startSystemMove());
    // Where the pointer sits within the window. A press at (500, 210) on a window at (400, 200)
    // gives (100, 10); a move to (530, 250) then puts the window at (430, 240).
    m_dragOffset = e->globalPosition().toPoint() - window()->frameGeometry().topLeft();
}

void TitleBar::mouseMoveEvent(QMouseEvent *e)
{
    if (m_manualDrag && (e->buttons() & Qt::LeftButton) && !showsMaximized())
        window()->move(e->globalPosition().toPoint() - m_dragOffset);
}

void TitleBar::mouseReleaseEvent(QMouseEvent *) { m_manualDrag = false; }

// Replaces Qt's default, which would treat the second press as another mousePressEvent and begin a
// new move.
void TitleBar::mouseDoubleClickEvent(QMouseEvent *e)
{
    if (e->button() == Qt::LeftButton)
        toggleMaximize();
}

} // namespace vantrel
