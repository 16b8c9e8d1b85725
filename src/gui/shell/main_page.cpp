/*
 * Assembles a window's page and keeps it in step with the connection. The body is either the
 * explorer, with its panels and jobs area, or the application log. While the registry is still
 * settling at start-up, the explorer shows but its panels wait; onConnectionSettled() records the
 * connection and starts them. Later changes are compared with that record to decide whether the
 * tabs must be reset. start() separately tests the connection, then runs the loads or offers a
 * dialog. Coroutines and deferred calls guard against the page having been destroyed meanwhile.
 */
#include "gui/shell/main_page.h"

#include "gui/shell/main_menu_bar.h"

#include "core/settings/preferences.h"
#include "core/common/alert_notifier.h"
#include "core/common/ansi_parser.h"
#include "core/common/app_log.h"
#include "core/engine/api.h"
#include "core/engine/connection_controller.h"
#include "core/engine/daemon_health.h"
#include "core/engine/embedded_rclone_manager.h"
#include "core/engine/fetch_remote_list.h"
#include "core/remotes/mount_controller.h"
#include "core/remotes/new_remote_controller.h"
#include "core/engine/rclone_paths.h"
#include "core/explorer/explorer_panel_state.h"
#include "gui/explorer/explorer_panel_view.h"
#include "gui/jobs/jobs_tab_bar_view.h"
#include "core/shell/app_version.h"
#include "gui/style/catalogue.h"
#include "gui/style/frame.h"
#include "gui/widgets/dialog_helpers.h"
#include "gui/shell/key_handler.h"
#include "gui/widgets/log_viewer.h"
#include "gui/style/shell_texts.h"
#include "gui/style/theme.h"
#include "gui/shell/title_bar.h"
#include "core/shell/updater.h"
#include "core/shell/window_geometry.h"
#include "core/usage/usage_data_collector.h"
#include "gui/widgets/custom_dialog.h"
#include "gui/widgets/custom_tab_item.h"
#include "gui/widgets/dialog_overlay.h"

#include <QCoroSignal>
#include <QCoroTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace vantrel {

namespace {

// The strip between the panels and the jobs area; drags report their vertical steps.
class SplitterStrip : public QWidget {
public:
    SplitterStrip(std::function<void(qreal)> onDrag, QWidget *parent) : QWidget(parent), m_onDrag(std::move(onDrag))
    {
        setObjectName(QStringLiteral("jobsSplitter"));
        setFixedHeight(10);
        setCursor(Qt::SizeVerCursor);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor c = currentTheme().onSecondaryFixed;
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        const QRectF handle(width() / 2.0 - 18, height() / 2.0 - 2, 36, 4);
        p.drawRoundedRect(handle, 2, 2);
    }
    // The position is taken in screen coordinates because the strip itself moves during the drag.
    // Its local coordinates would shift under the pointer and distort the steps.
    void mousePressEvent(QMouseEvent *e) override { m_last = e->globalPosition().y(); }
    void mouseMoveEvent(QMouseEvent *e) override
    {
        if (!(e->buttons() & Qt::LeftButton))
            return;
        const qreal y = e->globalPosition().y();
        // Steps are relative to the previous event, not to the start of the drag: going from 500
        // to 490 and on to 485 reports -10 and then -5.
        const qreal dy = y - m_last;
        m_last = y;
        if (dy != 0 && m_onDrag)
            m_onDrag(dy);
    }

private:
    std::function<void(qreal)> m_onDrag;
    qreal m_last = 0;
};

// A gap of 5, a full-height line in grey 300, and a gap of 5.
class PanelDivider : public QWidget {
public:
    explicit PanelDivider(QWidget *parent) : QWidget(parent) { setFixedWidth(11); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(QRect(5, 0, 1, height()), kGrey300);
    }
};

} // namespace

MainPage::MainPage(PreferenceStore *prefs, bool isMainWindow, QWidget *parent)
    : QWidget(parent), m_prefs(prefs), m_isMainWindow(isMainWindow)
{
    setObjectName(QStringLiteral("mainPage"));
    setAutoFillBackground(true);
    ScaffoldKey::attach(this);
    // This has to come before the panels are built, since rebuildPanels() reads the waiting flag
    // to decide whether a new panel may start. While the registry is settling nothing is recorded
    // yet, because the selection may still change.
    if (auto *cc = ConnectionController::tryInstance()) {
        m_waitingForConnection = cc->isSettling();
        if (!m_waitingForConnection)
            m_recorded = cc->selectedConnection();
    }

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_titleBar = new TitleBar(isMainWindow, [this] {
        if (m_close)
            m_close();
        else
            window()->close();
    }, this);
    layout->addWidget(m_titleBar);

    m_bodies = new QStackedWidget(this);
    buildExplorerView();
    layout->addWidget(m_bodies, 1);

    auto *status = new QWidget(this);
    status->setObjectName(QStringLiteral("statusBar"));
    auto *statusRow = new QHBoxLayout(status);
    statusRow->setContentsMargins(12, 3, 12, 4);
    m_versionText = new QLabel(QStringLiteral("Vantrel v") + appVersion(), status);
    m_connectionText = new QLabel(status);
    m_connectionText->setObjectName(QStringLiteral("connectionText"));
    statusRow->addWidget(m_versionText);
    statusRow->addStretch(1);
    statusRow->addWidget(m_connectionText);
    layout->addWidget(status);

    showBody();

    m_keys = new KeyHandler([this] {
        if (m_close)
            m_close();
        else
            window()->close();
    }, this);

    if (auto *cc = ConnectionController::tryInstance()) {
        connect(cc, &Notifier::changed, this, &MainPage::onConnectionChanged);
        // Needed only when the page began by waiting; otherwise the connection was recorded above.
        if (m_waitingForConnection)
            connect(cc, &ConnectionController::settled, this, &MainPage::onConnectionSettled,
                    Qt::SingleShotConnection);
    }
    // A lost embedded daemon shows at once, until a new one answers.
    if (auto *embedded = EmbeddedRcloneManager::tryInstance()) {
        connect(embedded, &EmbeddedRcloneManager::daemonLost, this, &MainPage::updateConnectionText);
        connect(embedded, &EmbeddedRcloneManager::daemonRestored, this, &MainPage::updateConnectionText);
        connect(embedded, &EmbeddedRcloneManager::daemonRestartFailed, this, &MainPage::updateConnectionText);
    }
    if (auto *health = DaemonHealthWatch::tryInstance())
        connect(health, &Notifier::changed, this, &MainPage::updateConnectionText);
    // The page answers its own signal here, so a reset asked for by onConnectionChanged() and one
    // emitted from elsewhere take the same path. Hidden panels are reset too, as they keep their
    // tabs and may come back.
    connect(this, &MainPage::tabsResetRequested, this, [this](int panel) {
        if (ExplorerPanelView *view = m_panels.value(panel))
            view->state()->resetTabs();
    });
    connect(this, &MainPage::jobTabRequested, this, [this](int panel, const QString &remote) {
        // A hidden panel is still in the list, so the count is tested first: a job tab must not
        // open where the user cannot see it.
        if (panel < m_viewCount)
            if (ExplorerPanelView *view = m_panels.value(panel))
                view->state()->selectJobTab(remote);
    });
    connect(&globalAlertProvider(), &Notifier::changed, this, &MainPage::onAlert);
    onAlert(); // one raised at start-up, before the page existed
    connect(&ThemeController::instance(), &ThemeController::changed, this, &MainPage::applyTheme);
    // The status text is put together from catalogue texts, so it is composed again along with the
    // other texts.
    applyTexts(this, [this] { updateConnectionText(); });
    applyTheme();

    // Read the panel count in the next turn of the loop, as the first frame is built.
    QTimer::singleShot(0, this, [this] {
        // The count comes from the preferences, so there is no need to store it again.
        setViewCount(m_prefs ? Prefs::viewCount.get(*m_prefs) : Prefs::viewCount.defaultValue, false);
    });
}

MainPage::~MainPage() = default;

// Lays out the explorer body from top to bottom: a slot for the ribbon, the row of panels, the
// splitter and the jobs area. The slot stays empty until setRibbon() fills it. The panels come
// last, since they need the row to exist.
void MainPage::buildExplorerView()
{
    m_explorerBody = new QWidget(m_bodies);
    auto *v = new QVBoxLayout(m_explorerBody);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    m_ribbonSlot = new QVBoxLayout;
    m_ribbonSlot->setContentsMargins(0, 0, 0, 0);
    v->addLayout(m_ribbonSlot);
    v->addSpacing(4);

    auto *content = new QVBoxLayout;
    content->setContentsMargins(10, 0, 10, 10);
    content->setSpacing(0);
    m_panelRow = new QHBoxLayout;
    m_panelRow->setContentsMargins(0, 0, 0, 0);
    m_panelRow->setSpacing(0);
    content->addLayout(m_panelRow, 1);
    m_splitter = new SplitterStrip([this](qreal dy) { dragSplitter(dy); }, m_explorerBody);
    content->addWidget(m_splitter);
    content->addSpacing(5);
    m_jobsArea = new JobsTabBarView(
        [this](const QString &source, const QString &destination) { updateViewCountAndAddTabs(source, destination); },
        m_explorerBody);
    content->addWidget(m_jobsArea);
    v->addLayout(content, 1);
    m_bodies->addWidget(m_explorerBody);
    layoutJobsArea();
    rebuildPanels();
}

// The explorer once a connection is recorded (or while start-up may still find one);
// without one the application log, built when first shown (most starts never show it).
void MainPage::showBody()
{
    if (m_recorded || m_waitingForConnection) {
        m_bodies->setCurrentWidget(m_explorerBody);
        return;
    }
    if (!m_logBody) {
        m_logBody = new LogViewerWidget(m_bodies);
        m_bodies->addWidget(m_logBody);
    }
    m_bodies->setCurrentWidget(m_logBody);
}

bool MainPage::showsExplorer() const { return m_bodies->currentWidget() == m_explorerBody; }

QWidget *MainPage::panelFrame(int index) const { return m_panels.value(index); }

// Starts the connection test and, in a main window, the timer for the update check. Further calls
// do nothing, so the loads are not run twice.
void MainPage::start()
{
    if (m_started)
        return;
    m_started = true;
    // Testing a daemon that is known to be lost would fail and raise the dialog for nothing, so
    // the test waits for its return. The manager exists here, as waitsForMainWindowsDaemon() has
    // just tested it.
    if (waitsForMainWindowsDaemon()) {
        connect(EmbeddedRcloneManager::tryInstance(), &EmbeddedRcloneManager::daemonRestored, this,
                [this] { initializeControllers(); }, Qt::SingleShotConnection);
    } else {
        initializeControllers();
    }
    if (m_isMainWindow) {
        QPointer<MainPage> self(this);
        // The check for updates comes five minutes after the start, away from the work of starting
        // up. Windows other than the main one leave it out, so that it is not repeated for each of
        // them.
        QTimer::singleShot(std::chrono::seconds(300), this, [self] {
            if (self)
                self->checkForMonthlyUpdate();
        });
    }
}

// These are functions and not tasks because a QCoro task begins to run as soon as it is created.
// Nothing is loaded until initializeControllers() calls them.
std::vector<MainPage::Load> MainPage::defaultConnectionLoads()
{
    return {
        [] { return FetchRemoteList::instance().init(); },
        [] { return NewRemoteController::instance().init(); },
        [] { return MountController::instance().init(); },
    };
}

// The ribbon may arrive after the panel count was set, so it is told the current one here.
void MainPage::setRibbon(MainMenuBar *ribbon)
{
    m_ribbon = ribbon;
    m_ribbonSlot->addWidget(ribbon);
    ribbon->setViewCount(m_viewCount);
}

// Applies a panel count to the ribbon, the shared sync information and the panels. The store flag
// separates a choice of the user, which is kept for the next start, from a change that a job makes
// for the moment.
void MainPage::setViewCount(int count, bool store)
{
    m_viewCount = count;
    if (m_ribbon)
        m_ribbon->setViewCount(count);
    if (auto *info = SyncItemsInfo::tryInstance())
        info->viewCount = count;
    if (store && m_prefs)
        Prefs::viewCount.set(*m_prefs, count);
    rebuildPanels();
}

// Empties the row and fills it again with the first m_viewCount panels and the dividers between
// them. Going from three panels to one and back to two shows the original second panel, with its
// tabs as they were.
void MainPage::rebuildPanels()
{
    while (QLayoutItem *item = m_panelRow->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            // The cast gives null for a divider, which is not in the list, so dividers are deleted
            // and panels merely hidden. Deleting the layout item does not delete its widget, so
            // both cases have to be handled here.
            if (!m_panels.contains(qobject_cast<ExplorerPanelView *>(w)))
                w->deleteLater();
            else
                w->hide();
        }
        delete item;
    }
    // Panels keep their state while hidden: a panel that comes back is the same one.
    while (m_panels.size() < m_viewCount) {
        const int index = int(m_panels.size());
        auto *panel = new ExplorerPanelView(index, index == 0, m_explorerBody);
        m_panels << panel;
        connect(panel, &ExplorerPanelView::newRemoteRequested, this, &MainPage::newRemoteRequested);
        // While the page waits, there is no settled connection to list from. onConnectionSettled()
        // starts those panels later; one created after that starts here.
        if (!m_waitingForConnection)
            panel->state()->start();
    }
    // Code outside a panel reaches it through its handle only while it is shown.
    auto &keys = explorerPanelKeys();
    // Handles beyond the count are set to null even though their panels still exist. The loop
    // above has made sure that there is a panel for each index below the count.
    for (int i = 0; i < int(keys.size()); ++i)
        keys[i] = i < m_viewCount ? m_panels[i]->state() : nullptr;
    for (int i = 0; i < m_viewCount; ++i) {
        if (i > 0)
            m_panelRow->addWidget(new PanelDivider(m_explorerBody));
        m_panelRow->addWidget(m_panels[i], 1);
        m_panels[i]->show();
    }
    // Compare shows only with more than one panel.
    for (ExplorerPanelView *panel : std::as_const(m_panels))
        panel->refreshToolbars();
}

ExplorerPanelView *MainPage::explorerPanel(int index) const { return m_panels.value(index); }

// Stores the new count, as the user chose it, and reports it as a usage event after the change.
void MainPage::toggleViewCount()
{
    setViewCount(nextViewCount(m_viewCount), true);
    OrderedJson params;
    params.add(QStringLiteral("view_count"), QString::number(m_viewCount));
    UsageDataCollector::instance().logEvent(QStringLiteral("toggle_view_count"), params);
}

// Shows a job's source in the first panel and its destination in the second. One or three panels
// become two for this, without storing it, so the next start still has the user's own count. An
// empty path opens no tab.
void MainPage::updateViewCountAndAddTabs(const QString &source, const QString &destination)
{
    if (m_viewCount == 1 || m_viewCount == 3)
        setViewCount(2, false);
    // The panels are built synchronously above, so the second one exists for the destination.
    if (!source.isEmpty())
        Q_EMIT jobTabRequested(0, source);
    if (!destination.isEmpty())
        Q_EMIT jobTabRequested(1, destination);
}

void MainPage::dragSplitter(qreal dy)
{
    const qreal h = window() ? window()->height() : height();
    // A drag starts from the height shown, which a low window may have cut.
    if (auto next = jobsPanelHeightAfterDrag(jobsPanelShownHeight(m_jobsPanelHeight, h), dy, h)) {
        m_jobsPanelHeight = *next;
        layoutJobsArea();
    }
}

// Only the shown height is derived from the window; m_jobsPanelHeight keeps the height last
// dragged to. An area cut in a low window therefore grows back when the window does.
void MainPage::layoutJobsArea()
{
    const qreal h = window() ? window()->height() : height();
    m_jobsArea->setFixedHeight(qRound(jobsPanelShownHeight(m_jobsPanelHeight, h)));
}

void MainPage::resizeEvent(QResizeEvent *e)
{
    QWidget::resizeEvent(e);
    layoutJobsArea();
}

// Tells whether the selected connection's daemon answers, and passes what it reported on to the
// registry. The answer is still returned when the page has gone or the selection was replaced
// during the wait, but nothing is written then.
QCoro::Task<bool> MainPage::testSelectedConnection()
{
    auto *cc = ConnectionController::tryInstance();
    if (!cc || !cc->selectedConnection())
        co_return false;
    // A copy, because the registry's selection can change while the test is waiting; the copy is
    // what the comparison below needs.
    const ConnectionInfo before = *cc->selectedConnection();
    // Its daemon answered moments ago in this start (the embedded daemon's first answer,
    // or the registry's test of the stored record): that answer stands.
    if (cc->takeAnswered(before))
        co_return true;
    ConnectionInfo tested = before;
    QPointer<MainPage> self(this);
    const bool ok = co_await API::getVersion(tested);
    if (!self)
        co_return ok;
    if (!ok)
        co_return false;
    // The test fills in what the daemon reported about itself (os, version): the same
    // connection, not a change of connection, so the recorded one takes the same values
    // before the registry hears of them.
    cc = ConnectionController::tryInstance();
    if (!cc || !cc->selectedConnection() || *cc->selectedConnection() != before)
        co_return ok; // replaced meanwhile: that replacement is a change of its own
    if (m_recorded && *m_recorded == before)
        m_recorded = tested;
    cc->setSelectedConnection(tested);
    co_return ok;
}

// Ends with one controllersInitialized signal, true after the loads have finished or false when
// the connection did not answer, unless the page is destroyed first.
QCoro::Task<void> MainPage::initializeControllers()
{
    QPointer<MainPage> self(this);
    const bool connected = co_await testSelectedConnection();
    if (!self)
        co_return;
    if (!connected) {
        // The dialog opens in a later turn, so listeners hear of the failure before it appears.
        QTimer::singleShot(0, this, [self] {
            if (self)
                self->showNoConnectionDialog();
        });
        Q_EMIT controllersInitialized(false);
        co_return;
    }
    // All loads are begun before the first is awaited, so they overlap: loads of 1, 2 and 3
    // seconds spent waiting on the daemon take about 3 seconds together, not 6. The order of the
    // awaits does not matter for that.
    std::vector<QCoro::Task<void>> running;
    for (const Load &load : m_loads)
        running.push_back(load());
    for (auto &task : running)
        co_await std::move(task);
    if (!self)
        co_return;
    Q_EMIT self->controllersInitialized(true);
}

// Tells the user that no connection works and offers the ways on. The overlay is returned so that
// the caller can follow or close it.
DialogOverlay *MainPage::showNoConnectionDialog()
{
    UsageDataCollector::instance().logEvent(QStringLiteral("show_no_connection_dialog"));
    auto *title = new QLabel;
    auto *text = new QLabel;
    text->setWordWrap(true);
    text->setMinimumWidth(420);
    text->setMaximumWidth(520);
    auto *manager = makeTextButton([] { return l10n().connectionManager(); });
    manager->setObjectName(QStringLiteral("openConnectionManager"));
    auto *log = makeTextButton([] { return l10n().applicationLog(); });
    log->setObjectName(QStringLiteral("openApplicationLog"));
    auto *close = makeTextButton([] { return l10n().close(); });
    close->setObjectName(QStringLiteral("closeNoConnection"));
    auto *dialog = new CustomDialog(title, text, {manager, log, close});
    dialog->setObjectName(QStringLiteral("noConnectionDialog"));
    // Sets the text colour on both labels, now and after each theme change. The text label is the
    // receiver of that connection, so it ends when the label is destroyed.
    auto colour = [title, text] {
        for (QLabel *l : {title, text}) {
            QPalette p = l->palette();
            p.setColor(QPalette::WindowText, currentTheme().onSecondary);
            l->setPalette(p);
        }
    };
    colour();
    connect(&ThemeController::instance(), &ThemeController::changed, text, colour);
    applyTexts(dialog, [title, text] {
        title->setText(l10n().noConnection());
        text->setText(l10n().noValidConnection());
    });
    DialogOverlay *overlay = openDialog(this, dialog);
    // The dialog closes before the manager is requested, so the two are not stacked. The log
    // button below leaves it open, and the user returns to it after reading.
    connect(manager, &QPushButton::clicked, this, [this, overlay] {
        overlay->close();
        Q_EMIT connectionManagerRequested();
    });
    connect(log, &QPushButton::clicked, this, [this] { openLogView(this); });
    connect(close, &QPushButton::clicked, overlay, &DialogOverlay::close);
    return overlay;
}

// Runs the update check when the stored date says that one is due. Without preferences or an
// updater there is nothing to do.
QCoro::Task<void> MainPage::checkForMonthlyUpdate()
{
    if (!m_prefs || !m_updater)
        co_return;
    QString error;
    const QString last = Prefs::lastUpdateCheck.get(*m_prefs);
    const QDateTime now = QDateTime::currentDateTime();
    const bool due = isMonthlyUpdateCheckDue(last, now, &error);
    // A date that cannot be parsed is logged but does not end the check; the due flag alone
    // decides that.
    if (!error.isEmpty())
        appLogError(QStringLiteral("Failed to parse last update check date: ") + error);
    if (!due)
        co_return;
    QPointer<MainPage> self(this);
    co_await m_updater->checkForUpdates();
    if (!self || !m_prefs)
        co_return;
    // The date is written after the check has come back, so one interrupted by closing the page
    // stays due. The time stored is the one at which the check began.
    Prefs::lastUpdateCheck.set(*m_prefs, now.toString(Qt::ISODate));
}

// True for a window that follows another one's embedded daemon while that daemon is lost and the
// selected connection is the internal one. With any other connection the loss does not concern
// this window.
bool MainPage::waitsForMainWindowsDaemon() const
{
    const auto *embedded = EmbeddedRcloneManager::tryInstance();
    const auto *cc = ConnectionController::tryInstance();
    return embedded && embedded->isFollower() && embedded->isLost() && cc && cc->selectedConnection()
        && cc->selectedConnection()->isInternal();
}

void MainPage::onConnectionSettled()
{
    if (waitsForMainWindowsDaemon()) {
        // Comes back here when the daemon returns and asks the question again. Each wait is a
        // single-shot connection, so the handlers do not pile up.
        connect(EmbeddedRcloneManager::tryInstance(), &EmbeddedRcloneManager::daemonRestored, this,
                &MainPage::onConnectionSettled, Qt::SingleShotConnection);
        return;
    }
    // Cleared before the panels start: a panel created between now and the deferred call starts by
    // itself in rebuildPanels(), and is not in the list taken below.
    m_waitingForConnection = false;
    if (auto *cc = ConnectionController::tryInstance())
        m_recorded = cc->selectedConnection();
    showBody();
    updateConnectionText();
    // The panels fill in the next turn of the loop: at start-up the window is then shown
    // first, and its first frame has them all the same (it is drawn later still).
    QList<QPointer<ExplorerPanelView>> waiting(m_panels.cbegin(), m_panels.cend());
    QTimer::singleShot(0, this, [waiting] {
        for (const QPointer<ExplorerPanelView> &panel : waiting)
            if (panel)
                panel->state()->start();
    });
}

void MainPage::onConnectionChanged()
{
    updateConnectionText();
    // Changes during start-up are not compared with anything; onConnectionSettled() records the
    // final one.
    if (m_waitingForConnection)
        return;
    auto *cc = ConnectionController::tryInstance();
    if (!cc || !cc->selectedConnection())
        return; // a connection that goes leaves the recorded one in place
    const ConnectionInfo &current = *cc->selectedConnection();
    // The first connection since a start without one: the log gives way to the explorer, and no
    // tabs need a reset.
    if (!m_recorded) {
        m_recorded = current;
        showBody();
        return;
    }
    if (*m_recorded != current) {
        // The embedded daemon started again (on another port, perhaps after a loss) is
        // the same connection: the tabs stay and list again from its new address.
        const bool sameDaemon = m_recorded->isInternal() && current.isInternal();
        // Recorded before the signals go out, so that anything they set off already sees the new
        // connection as the known one.
        m_recorded = current;
        if (sameDaemon)
            return;
        for (int panel = 0; panel < std::max(1, int(m_panels.size())); ++panel)
            Q_EMIT tabsResetRequested(panel);
    }
}

void MainPage::onAlert()
{
    if (!globalAlertProvider().value().show)
        return;
    QPointer<MainPage> self(this);
    // Deferred so that alerts raised together are shown in one go. It also lets the constructor
    // finish, including applyTheme(), which sets the brightness that the parser below asks for.
    QTimer::singleShot(0, this, [self] {
        // Several alerts raised in one turn queue several of these calls. The first takes all that
        // are pending and clears the state, and the rest stop here.
        if (!self || !globalAlertProvider().value().show)
            return;
        for (const AlertState &alert : globalAlertProvider().takePending()) {
            // Alerts with a key are shown once at a time: a second one with the same key is
            // dropped while the first notice is open. Those without a key each get their own
            // notice.
            const QPointer<DialogOverlay> open = self->m_keyedAlerts.value(alert.key);
            if (!alert.key.isEmpty() && open && open->isOpen())
                continue; // its notice is still open
            AnsiParser parser(Global::brightness() == Brightness::dark);
            parser.parse(alert.message);
            DialogOverlay *notice = showRichTextDialog(self, parser.spans());
            if (!alert.key.isEmpty())
                self->m_keyedAlerts.insert(alert.key, notice);
        }
        // Closed notices are removed so that the table does not grow with keys that are no longer
        // in use.
        self->m_keyedAlerts.removeIf(
            [](QHash<QString, QPointer<DialogOverlay>>::iterator it) { return !it.value() || !it.value()->isOpen(); });
        globalAlertProvider().clearAlert();
    });
}

// The shared brightness is set along with the colours, since code without access to the theme,
// such as the reading of alert texts, depends on it.
void MainPage::applyTheme()
{
    const AppTheme &t = currentTheme();
    Global::setBrightness(t.brightness);
    QPalette p = palette();
    p.setColor(QPalette::Window, t.surface);
    setPalette(p);
    const QString statusStyle = QStringLiteral("color:%1;").arg((t.isDark() ? t.mutedText : t.onSurface).name());
    m_versionText->setStyleSheet(statusStyle);
    m_connectionText->setStyleSheet(statusStyle);
}

// Composes the status bar's right side, with trouble taking precedence over the normal text. A
// failed restart is tested before a loss, so that the final state wins over the passing one if
// both hold.
void MainPage::updateConnectionText()
{
    auto *cc = ConnectionController::tryInstance();
    if (!cc || !cc->selectedConnection()) {
        m_connectionText->clear();
        return;
    }
    const ConnectionInfo &c = *cc->selectedConnection();
    // The embedded daemon's troubles count only when the selected connection is the internal one;
    // a remote daemon is not affected by them.
    if (const auto *embedded = EmbeddedRcloneManager::tryInstance(); embedded && c.isInternal()) {
        // No daemon runs after a failed restart: the old address is nobody's to call.
        if (embedded->restartFailed()) {
            m_connectionText->setText(l10n().failedToRestartRclone());
            return;
        }
        if (embedded->isLost()) {
            m_connectionText->setText(l10n().rcloneEndedUnexpectedly());
            return;
        }
    }
    // The watch reports on one address, so its verdict is used only if that is the address
    // selected now. A report about a previous connection is passed over.
    if (const auto *health = DaemonHealthWatch::tryInstance();
        health && health->notAnswering() && health->address() == c.remoteAddress()) {
        m_connectionText->setText(l10n().rcloneNotAnswering());
        return;
    }
    m_connectionText->setText(l10n().connectedTo() + QStringLiteral(" rclone ") + c.rcloneVersion()
                              + QStringLiteral(" (") + c.remoteAddress() + QStringLiteral(", ") + c.os()
                              + QStringLiteral(")"));
}

} // namespace vantrel
