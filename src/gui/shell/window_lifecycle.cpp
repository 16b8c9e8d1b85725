/*
 * Decides what becomes of a window when it is closed, hidden or told to end, with a comm server
 * marking the main window. A close request passes the tray notice and reaches closeWindow, which
 * hides the main window behind the tray icon but ends a client's process. Tray menu picks and
 * system signals lead into the quit flow, which calls back through the host methods to ask the
 * user and shut down. Coroutines that touch members after a wait first check a QPointer, since the
 * window may be destroyed meanwhile.
 */
#include "gui/shell/window_lifecycle.h"

#include "core/common/app_log.h"
#include "core/shell/exit_app.h"
#include "core/common/service_slot.h"
#include "core/engine/embedded_rclone_manager.h"
#include "core/jobs/job_stats_by_job_id_notifier.h"
#include "core/settings/preferences.h"
#include "core/platform/platform.h"
#include "gui/style/catalogue.h"
#include "core/shell/comm_client.h"
#include "core/shell/comm_port.h"
#include "core/shell/comm_server.h"
#include "gui/widgets/dialog_helpers.h"
#include "gui/shell/vantrel.h"
#include "core/shell/window_mode.h"
#include "core/usage/usage_data_collector.h"

#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>

namespace vantrel {

namespace {
// The default launcher. `error` is written only on failure, so its content means something only
// after a false answer.
bool startDetached(const QString &program, const QStringList &args, const QProcessEnvironment &environment,
                   QString *error)
{
    const DetachedStart started = Platform::system().processes->startDetached(
        {.program = program, .arguments = args, .environment = environment, .workingFolder = {}});
    if (!started.ok() && error)
        *error = started.error;
    return started.ok();
}

// The live job list of this process's job monitoring: non-empty while jobs run.
bool monitoredJobsRunning()
{
    // With no notifier registered the answer is false: a process without job monitoring counts as
    // idle.
    auto *stats = ServiceSlot<JobStatsByJobIdNotifier>::tryGet();
    return stats && !stats->value().isEmpty();
}

OrderedJson closeParams(bool isMain)
{
    OrderedJson p;
    p.add(QStringLiteral("isMainWindow"), isMain).add(QStringLiteral("forceDestroy"), false);
    return p;
}
} // namespace

// The launcher, job query, process end and tray query start with the real system's versions, and
// the setters replace them. `server` is given for a main window and `client` for a client window;
// either may be null.
WindowLifecycle::WindowLifecycle(QWidget *root, PreferenceStore *prefs, CommServer *server, CommClient *client,
                                 QObject *parent)
    : QObject(parent), m_root(root), m_prefs(prefs), m_server(server), m_client(client), m_launcher(startDetached),
      m_program(QCoreApplication::applicationFilePath()), m_jobsRunning(monitoredJobsRunning), m_end(exitApp),
      m_trayAvailable([] { return QSystemTrayIcon::isSystemTrayAvailable(); })
{
    // Only created here; closeWindow starts it once the main window is hidden.
    m_trayWatch = new QTimer(this);
    m_trayWatch->setInterval(2000);
    connect(m_trayWatch, &QTimer::timeout, this, &WindowLifecycle::checkTrayStillThere);
    // Client windows have no quit flow, so m_quit must be tested before use.
    if (m_server)
        m_quit = std::make_unique<QuitFlow>(this, m_server, &UsageDataCollector::instance());
    if (m_client) {
        // The client may still call the query after this object is gone, and then gets false.
        // Going through jobsRunningHere lets a query set later take effect here too.
        QPointer<WindowLifecycle> self(this);
        m_client->setJobsRunningQuery([self] { return self && self->jobsRunningHere(); });
    }
}

WindowLifecycle::~WindowLifecycle()
{
    if (m_client)
        m_client->setJobsRunningQuery({}); // "unknown" from now on
}

void WindowLifecycle::setTrayAvailability(std::function<bool()> query) { m_trayAvailable = std::move(query); }

void WindowLifecycle::setTrayWatchInterval(int ms) { m_trayWatch->setInterval(ms); }

void WindowLifecycle::checkTrayStillThere()
{
    // showAllWindow does not stop the timer, so the first tick that finds the window visible again
    // does.
    if (!m_root || m_root->isVisible()) {
        m_trayWatch->stop();
        return;
    }
    if (trayAvailable())
        return;
    // The tray went away with the window behind it: show the window, whose close now quits.
    appLogInfo(QStringLiteral("The system tray is gone: showing the main window again"));
    m_trayWatch->stop();
    if (m_tray)
        m_tray->hide();
    m_root->showNormal();
    m_root->raise();
}

void WindowLifecycle::createClientWindow()
{
    // The first client window gets id 1, the next 2. A failed launch still uses up its id, so no
    // later window repeats it.
    const int id = m_nextWindowId++;
    launchStandaloneWindow(QStringLiteral("--client-window-standalone"), QString::number(id), commPort(),
                           Global::commClientAuthKey());
}

// The placeholder fills the fourth argument, where a key would stand, while the real one goes
// through clientWindowEnvironment. True means the process started, not that its window has opened.
bool WindowLifecycle::launchStandaloneWindow(const QString &mode, const QString &windowId, int port,
                                             const QString &key)
{
    // The key travels in the new process's environment: every local user can read a
    // process's command line.
    const QStringList args{mode, windowId, QString::number(port), QLatin1String(kWindowKeyPlaceholder)};
    QString error;
    if (m_launcher(m_program, args, clientWindowEnvironment(key), &error))
        return true;
    appLogError(QStringLiteral("Error launching window (") + mode + QStringLiteral("): ") + error);
    return false;
}

QCoro::Task<> WindowLifecycle::requestClose()
{
    // Set only when a client window closes, so repeated requests are dropped while its process
    // ends. A main window that merely hid can be closed again.
    if (m_closing)
        co_return;
    if (isMainWindow() && !trayAvailable()) {
        // Hidden without a tray, the window could neither come back nor be quit.
        if (m_quit) {
            QCoro::Task<QuitFlow::Outcome> quit = m_quit->processMainAppQuit();
            co_await std::move(quit);
        }
        co_return;
    }
    QPointer<WindowLifecycle> self(this);
    const bool go = co_await trayNotice();
    if (self && go)
        co_await closeWindow();
}

// The main window counts its connected clients; a client asks over its connection. A failed reply,
// or one other than "1", reads as not last.
QCoro::Task<bool> WindowLifecycle::isLastWindow()
{
    if (isMainWindow())
        co_return m_server->getClients().isEmpty();
    if (!m_client || !m_client->isConnected())
        co_return false; // no answer to be had: the close goes on without the notice
    const CommResponse r = co_await m_client->sendMessageAndReceiveResponse();
    co_return r.ok && r.answer == QLatin1String("1");
}

// Answers true on every path: the notice informs the user and never holds the close back. When
// other windows remain, the flag stays unset and the notice is still due at a later close.
QCoro::Task<bool> WindowLifecycle::trayNotice()
{
    if (!m_prefs)
        co_return true;
    m_prefs->reload(); // another window may have shown the notice
    if (Prefs::trayAlreadyWarned.get(*m_prefs))
        co_return true;
    // The notice points to the tray menu: where there is no tray it would mislead.
    if (!trayAvailable())
        co_return true;
    QPointer<WindowLifecycle> self(this);
    const bool last = co_await isLastWindow();
    if (!self || !last)
        co_return true;
    co_await showConfirmDialog([] { return l10n().runInBackgroundNotice(); },
                               LocalizedText([] { return l10n().appRunningInBackgroundTitle(); }),
                               LocalizedText(QStringLiteral("OK")), false);
    // The dialog may have outlasted this object. The flag is stored only after the notice was
    // shown, and flushed so that other windows find it on their next reload.
    if (self && m_prefs) {
        Prefs::trayAlreadyWarned.set(*m_prefs, true);
        m_prefs->flush();
    }
    co_return true;
}

QCoro::Task<> WindowLifecycle::closeWindow()
{
    UsageDataCollector::instance().logEvent(QStringLiteral("close_window"), closeParams(isMainWindow()));
    if (isMainWindow()) {
        // The tray icon comes before the hide, so the window keeps a way back. From the second
        // close on setTrayMenu returns early, and the next check shows an icon that
        // checkTrayStillThere had hidden.
        setTrayMenu();
        if (m_tray && !m_tray->isVisible())
            m_tray->show();
        if (m_root)
            m_root->hide();
        m_trayWatch->start();
        co_return;
    }
    m_closing = true;
    if (m_client) {
        // Must go out before the disconnect. Window "3" sends "child_closing:3".
        m_client->sendMessage(QStringLiteral("child_closing:%1").arg(Global::windowId()));
        m_client->disconnect();
    }
    if (m_root)
        m_root->hide();
    m_end(0);
}

// The main window also asks its clients to show themselves; without a server only this window
// comes forward. showNormal also restores a minimised window.
void WindowLifecycle::showAllWindow()
{
    if (m_server)
        m_server->broadcastMessage(QStringLiteral("show_window"));
    if (m_root) {
        m_root->showNormal();
        m_root->raise();
        m_root->activateWindow();
    }
}

// Builds the menu and icon once. Without a tray m_traySet stays false, so a later call tries
// again.
void WindowLifecycle::setTrayMenu()
{
    if (m_traySet || !trayAvailable())
        return;
    m_traySet = true;
    m_menu = std::make_unique<QMenu>();
    QAction *show = m_menu->addAction(l10n().showWindow());
    // The click handler compares this key, not the label, which changes with the language.
    show->setData(QStringLiteral("show_window"));
    m_menu->addSeparator();
    QAction *exit = m_menu->addAction(l10n().exit());
    exit->setData(QStringLiteral("exit_app"));
    // The menu is the receiver, so the language connection ends together with the actions it
    // captures.
    applyTexts(m_menu.get(), [show, exit] {
        show->setText(l10n().showWindow());
        exit->setText(l10n().exit());
    });
    connect(m_menu.get(), &QMenu::triggered, this, [this](QAction *a) {
        const QString key = a->data().toString();
        if (!key.isEmpty())
            onTrayMenuItemClick(key);
    });

    QIcon icon(QCoreApplication::applicationDirPath() + QStringLiteral("/assets/images/app_icon.ico"));
    if (icon.isNull())
        icon = QIcon(QStringLiteral(":/assets/images/app_icon.png"));
    if (icon.isNull())
        icon = QApplication::windowIcon();
    // The icon does not own its menu. m_tray is declared after m_menu and is therefore destroyed
    // first.
    m_tray = std::make_unique<QSystemTrayIcon>(icon);
    m_tray->setToolTip(QStringLiteral("Vantrel"));
    m_tray->setContextMenu(m_menu.get()); // the right button opens it
    connect(m_tray.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // A plain click needs the popup call; the context click is only logged, since the context
        // menu opens by itself.
        if (reason == QSystemTrayIcon::Trigger) {
            appLogDebug(QStringLiteral("onTrayIconMouseDown"));
            m_menu->popup(QCursor::pos());
        } else if (reason == QSystemTrayIcon::Context) {
            appLogDebug(QStringLiteral("onTrayIconRightMouseDown"));
        }
    });
    m_tray->show();
}

// Unknown keys do nothing, and neither does "exit_app" without a quit flow.
void WindowLifecycle::onTrayMenuItemClick(const QString &key)
{
    appLogDebug(QStringLiteral("onTrayMenuItemClick: ") + key);
    if (key == QLatin1String("show_window"))
        showAllWindow();
    else if (key == QLatin1String("exit_app") && m_quit)
        m_quit->processMainAppQuit();
}

void WindowLifecycle::endOnRequest(int signal)
{
    appLogInfo(QStringLiteral("Asked by the system to end (signal %1)").arg(signal));
    if (!isMainWindow()) {
        closeWindow();
        return;
    }
    if (!m_quit)
        return;
    // A quit already under way is overtaken: shutdown starts directly, with the stored setting
    // deciding about the daemon.
    if (m_quit->isRunning()) {
        closeAppAndKillRclone(killRcloneWithApp());
        return;
    }
    // No question: a logout or a `kill` waits for no answer. Runs under way are cut short
    // with the daemon, or go on in it, as "Stop rclone with app" says.
    m_quit->processMainAppQuit(false);
}

// Without preferences the daemon is stopped.
bool WindowLifecycle::killRcloneWithApp() const
{
    if (!m_prefs)
        return true;
    m_prefs->reload(); // the setting may have changed in another window's settings
    return Prefs::killRcloneWithApp.get(*m_prefs);
}

// An empty query counts as no jobs running.
bool WindowLifecycle::jobsRunningHere() const { return m_jobsRunning && m_jobsRunning(); }

QCoro::Task<bool> WindowLifecycle::confirmQuit(bool kill)
{
    LocalizedText text = kill ? LocalizedText([] { return l10n().confirmQuitAppAndCancelAllActiveTransfers(); })
                              : LocalizedText([] { return l10n().confirmCloseAppWhenJobsRunning(); });
    // From the tray while the window is hidden (or minimised) the question opens on its
    // own, on top: over the window nobody would see it.
    const bool onItsOwn = !m_root || !m_root->isVisible() || m_root->isMinimized();
    QCoro::Task<bool> asking = showConfirmDialog(std::move(text), std::nullopt, std::nullopt, true, onItsOwn);
    co_return co_await std::move(asking);
}

// The daemon is dealt with first, and its kill awaited, because m_end ends the process that does
// the killing. Without an embedded manager the window hides and the process ends straight away.
QCoro::Task<> WindowLifecycle::closeAppAndKillRclone(bool kill)
{
    QPointer<WindowLifecycle> self(this);
    if (auto *embedded = ServiceSlot<EmbeddedRcloneManager>::tryGet()) {
        if (kill)
            co_await embedded->kill();
        else
            embedded->setEndsWithApplication(false); // it outlives us, however we end now
    }
    if (!self)
        co_return;
    if (m_tray)
        m_tray->hide();
    if (m_root)
        m_root->hide();
    m_end(0);
}

} // namespace vantrel
