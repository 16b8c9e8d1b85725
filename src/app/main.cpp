#include "core/common/app_log.h"
#include "core/shell/exit_app.h"
#include "core/engine/connection_controller.h"
#include "core/engine/embedded_rclone_manager.h"
#include "core/engine/rclone_paths.h"
#include "core/platform/end_requests.h"
#include "core/common/service_slot.h"
#include "core/jobs/job_runner.h"
#include "core/jobs/job_state_log.h"
#include "core/jobs/task_scheduler.h"
#include "core/services/services.h"
#include "core/settings/preference_store.h"
#include "core/settings/preferences.h"
#include "core/shell/app_version.h"
#include "core/shell/comm_client.h"
#include "core/shell/comm_port.h"
#include "core/shell/comm_server.h"
#include "core/shell/daemon_relay.h"
#include "gui/style/gui_state.h"
#include "core/shell/single_instance.h"
#include "core/shell/updater.h"
#include "core/shell/window_mode.h"
#include "core/usage/usage_data_collector.h"
#include "gui/shell/main_page.h"
#include "gui/shell/vantrel.h"
#include "gui/shell/window_assembly.h"
#include "gui/shell/window_lifecycle.h"
#include "gui/widgets/dialog_helpers.h"

#include <QApplication>
#include <QCoroTask>
#include <QEventLoop>

#include <memory>
#include <optional>

using namespace vantrel;

namespace {

void nameApplication()
{
    QApplication::setApplicationName(QStringLiteral("Vantrel"));
    QApplication::setOrganizationName(QStringLiteral("Vantrel"));
    QApplication::setApplicationVersion(QStringLiteral(VANTREL_VERSION));
}

// The main window's embedded rclone, launched before anything else is built (the window
// system, the credential store and the window take longer than rclone's own start):
// only for the one main window of this user, and only when no daemon may be waiting to
// be reused. The embedded manager's start takes it over. Mostly the starter (starter.cpp)
// has launched it already, before this program's libraries were loaded.
std::optional<EarlyRcloneLaunch> launchDaemonFirst(int argc, char **argv, SingleInstanceGuard &guard)
{
    std::optional<EarlyRcloneLaunch> handedOver = EmbeddedRcloneManager::takeHandedOverLaunch();
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const WindowMode mode = getWindowIdAndType(arguments);
    if (!mode.valid || mode.isClient || !guard.tryAcquire()) {
        if (handedOver) // another main window started first
            EmbeddedRcloneManager::endLaunch(*handedOver);
        return std::nullopt;
    }
    if (handedOver)
        return handedOver;
    const PreferenceStore prefs(Services::defaultConfig().preferencesPath);
    return EmbeddedRcloneManager::launchEarly(prefs, getDefaultLogFolderPath());
}

// The window mode from the command line; a valid one is this process's from now on.
WindowMode takeWindowMode()
{
    const WindowMode mode = getWindowIdAndType(QApplication::arguments().mid(1));
    // The key must not reach the processes this one starts (the rclone daemon among them).
    qunsetenv(kWindowKeyEnvironment);
    if (!mode.valid)
        return mode;
    Global::setWindowId(mode.isClient ? mode.windowId : 0);
    if (mode.isClient) {
        setCommPort(mode.port);
        if (!mode.windowKey.isEmpty())
            Global::setCommClientAuthKey(mode.windowKey);
    }
    appLogInfo(QStringLiteral("windowId = %1").arg(Global::windowId()));
    return mode;
}

// Until the embedded rclone's process is launched (or the connections settled without
// it): after that this thread would only wait for its first answer.
void waitForEmbeddedLaunch(EmbeddedRcloneManager &embedded, const QCoro::Task<bool> &start)
{
    if (start.isReady())
        return;
    QEventLoop launching;
    QObject::connect(&embedded, &EmbeddedRcloneManager::processStarted, &launching, &QEventLoop::quit);
    QObject::connect(&ConnectionController::instance(), &ConnectionController::settled, &launching, &QEventLoop::quit);
    if (ConnectionController::instance().isSettling() && embedded.processId() <= 0)
        launching.exec();
}

// A client window told to end (by the main window, or refused) while its start waits for
// the main window's account ends once that wait is over: the wait's event loop is not
// left from inside, where the start still runs.
bool g_startWaits = true;
std::optional<int> g_endAfterStart;

void endClientWindow(int code)
{
    if (g_startWaits)
        g_endAfterStart = g_endAfterStart.value_or(code);
    else
        exitApp(code);
}

// The message channel: the main window's server, or a further window's client of it.
struct MessageChannel {
    std::unique_ptr<CommServer> server;
    std::unique_ptr<CommClient> client;
};

MessageChannel openMessageChannel(const WindowMode &mode, PreferenceStore &prefs, Vantrel &root)
{
    MessageChannel channel;
    if (!mode.isClient) {
        channel.server = std::make_unique<CommServer>();
        CommServer *server = channel.server.get();
        server->setPreferences(&prefs);
        server->setMainWindowVisibleQuery([&root] { return root.isVisible(); });
        QObject::connect(server, &CommServer::activateRequested, &root, [&root] {
            root.show();
            root.raise();
            root.activateWindow();
        });
        relayDaemonToClients(EmbeddedRcloneManager::instance(), *server, prefs, getDefaultLogFolderPath());
        server->start();
        return channel;
    }
    channel.client = std::make_unique<CommClient>(commPort());
    CommClient *client = channel.client.get();
    QObject::connect(client, &CommClient::terminateRequested, [] { endClientWindow(0); });
    QObject::connect(client, &CommClient::authFailed, [] { endClientWindow(1); });
    QObject::connect(client, &CommClient::showWindowRequested, &root, [&root] {
        root.show();
        root.raise();
    });
    QObject::connect(client, &CommClient::gaveUp, &root, [] {
        showAlertDialog(ScaffoldKey::currentContext(), "Error",
                        "Failed to connect to the main window. Please restart the application.", "OK");
    });
    followDaemonOfMainWindow(EmbeddedRcloneManager::instance(), *client);
    client->connect(mode.windowKey.isEmpty() ? std::optional<QString>(QString()) : mode.windowKey);
    return channel;
}

// The root view's page, then the task scheduler.
void startPage(Vantrel &root, Updater *updater)
{
    UsageDataCollector::instance().logEvent(QStringLiteral("run_main_app"));
    MainPage *page = root.mainPage();
    page->setConnectionLoads(MainPage::defaultConnectionLoads());
    page->setUpdater(updater);
    page->start();
    // Runs an earlier process left "running" end, or are followed again, before new ones start.
    JobRunner::settleInterruptedRuns(ServiceSlot<JobStateLogNotifier>::tryGet());
    TaskScheduler::instance().startScheduler();
}

} // namespace

int main(int argc, char **argv)
{
    // From here a signal to end (SIGTERM, SIGINT, SIGHUP) goes through the application's
    // own end, once the window can take it; one that comes earlier waits for it.
    EndRequests::catchFromNow();
    nameApplication(); // the settings' paths are named after the application
    SingleInstanceGuard guard;
    std::optional<EarlyRcloneLaunch> earlyDaemon = launchDaemonFirst(argc, argv, guard);
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    EndRequests endRequests;
    WindowLifecycle *endingWith = nullptr;
    int endPending = 0;
    QObject::connect(&endRequests, &EndRequests::endRequested, [&endingWith, &endPending](int signal) {
        if (endingWith)
            endingWith->endOnRequest(signal);
        else
            endPending = signal;
    });

    // 1. Window mode from the command line.
    const WindowMode mode = takeWindowMode();
    if (!mode.valid) {
        exitApp(1);
        return 1;
    }

    const ServicesConfig config = Services::defaultConfig();

    // 2. One main window per user: a second start brings the running one to the front.
    if (!mode.isClient && !guard.tryAcquire()) {
        const int port = Prefs::serverPort.get(PreferenceStore(config.preferencesPath));
        QCoro::waitFor(activateCurrentApp(port));
        exitApp(0);
        return 0;
    }

    // 3.-5. Version, database interface (opened at first use) and the preference store.
    appLogInfo(QStringLiteral("Vantrel ") + appVersion());
    Services services(config);
    GuiState gui; // the theme, the dialogs' frame and the screen openers of this window
    PreferenceStore &prefs = PreferenceStore::instance();

    // 6. The embedded rclone, started or reused, as the internal connection. A failure is
    // logged and start-up goes on: the main page then offers the no-connection dialog.
    // Once its process is launched the window is built meanwhile; it is shown once the
    // start is over.
    auto &embedded = EmbeddedRcloneManager::instance();
    embedded.setApplicationFolder(QCoreApplication::applicationDirPath());
    embedded.setFollower(mode.isClient); // the main window's process alone owns the daemon
    if (earlyDaemon)
        embedded.takeEarlyLaunch(std::move(*earlyDaemon));
    QCoro::Task<bool> embeddedStart = initEmbeddedRclone(&prefs, getDefaultLogFolderPath());
    // A client window launches none: its start waits for the main window's message (below).
    if (!mode.isClient)
        waitForEmbeddedLaunch(embedded, embeddedStart);

    // 7. The updater (main window only): no feed address, no check.
    std::unique_ptr<Updater> updater;
    if (!mode.isClient) {
        updater = std::make_unique<Updater>();
        updater->configure(prefs);
    }

    Vantrel root(&prefs, !mode.isClient);

    // 8. The message channel, not waited for.
    const MessageChannel channel = openMessageChannel(mode, prefs, root);

    // Closing a window, further windows, the tray and the quit; then the ribbon and what
    // else the window is made of.
    WindowLifecycle lifecycle(&root, &prefs, channel.server.get(), channel.client.get());
    root.setCloseHandler([&lifecycle] { lifecycle.requestClose(); });
    assembleWindow(root, lifecycle, updater.get());
    root.placeMainWindow();
    // A client window is drawn while its start waits for the main window to tell its
    // daemon's account: its panels fill once that start is over.
    if (mode.isClient)
        root.positionMainWindow();
    QCoro::waitFor(std::move(embeddedStart));
    g_startWaits = false;
    if (g_endAfterStart) {
        exitApp(*g_endAfterStart);
        return runMainLoop();
    }

    // 9. The root view, then the task scheduler; 10. size and show the window. Asked to end
    // meanwhile (the start may wait long on the credential store), it ends now, without
    // showing the window or starting a run.
    endingWith = &lifecycle;
    if (endPending) {
        lifecycle.endOnRequest(endPending);
    } else {
        startPage(root, updater.get());
        if (!mode.isClient)
            root.positionMainWindow();
    }

    // The quit (aboutToQuit) writes the preferences still pending.
    const int code = runMainLoop();
    endingWith = nullptr;
    Global::removeTempFolder();
    return code;
}
