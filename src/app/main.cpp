#include "core/common/app_log.h"
#include "core/common/exit_app.h"
#include "core/jobs/task_scheduler.h"
#include "core/services/services.h"
#include "core/shell/app_version.h"
#include "core/shell/comm_client.h"
#include "core/shell/comm_port.h"
#include "core/shell/comm_server.h"
#include "gui/widgets/dialog_helpers.h"
#include "gui/shell/main_page.h"
#include "core/shell/single_instance.h"
#include "core/shell/updater.h"
#include "gui/shell/vantrel.h"
#include "gui/shell/window_lifecycle.h"
#include "core/settings/preference_store.h"
#include "core/settings/settings_controller.h"
#include "gui/style/launch_url.h"
#include "gui/shell/main_menu_bar.h"
#include "core/shell/startup_record.h"
#include "core/engine/embedded_rclone_manager.h"
#include "core/engine/fetch_remote_list.h"
#include "core/engine/rclone_paths.h"
#include <QTimer>
#include "gui/settings/connection_manager_dialog.h"
#include "gui/jobs/job_manager_dialog.h"
#include "gui/settings/settings_dialog.h"
#include "gui/shell/vantrel_about_dialog.h"
#include "core/shell/web_addresses.h"
#include "core/usage/usage_data_collector.h"
#include "core/shell/window_mode.h"

#include <QApplication>
#include <QCoroTask>
#include <QSettings>
#include <QVBoxLayout>

#include <memory>

using namespace vantrel;

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vantrel"));
    QApplication::setOrganizationName(QStringLiteral("Vantrel"));
    QApplication::setApplicationVersion(QStringLiteral(VANTREL_VERSION));
    QApplication::setQuitOnLastWindowClosed(false);

    // 1. Window mode from the command line.
    const WindowMode mode = getWindowIdAndType(QApplication::arguments().mid(1));
    // The key must not reach the processes this one starts (the rclone daemon among them).
    qunsetenv(kWindowKeyEnvironment);
    if (!mode.valid) {
        exitApp(1);
        return 1;
    }
    Global::setWindowId(mode.isClient ? mode.windowId : 0);
    if (mode.isClient) {
        setCommPort(mode.port);
        if (!mode.windowKey.isEmpty())
            Global::setCommClientAuthKey(mode.windowKey);
    }
    appLogInfo(QStringLiteral("windowId = %1").arg(Global::windowId()));

    const ServicesConfig config = Services::defaultConfig();
    auto prefs = std::make_unique<QSettings>(config.preferencesPath, QSettings::IniFormat);

    // 2. One main window per user: a second start brings the running one to the front.
    SingleInstanceGuard guard;
    if (!mode.isClient && !guard.tryAcquire()) {
        const int port = prefs->value(QLatin1String(kServerPortKey), kDefaultCommPort).toInt();
        QCoro::waitFor(activateCurrentApp(port));
        exitApp(0);
        return 0;
    }

    // 3.-5. Version, database interface (opened at first use) and the preference store.
    appLogInfo(QStringLiteral("Vantrel ") + appVersion());
    Services services(config);

    // 6. The embedded rclone, started or reused, as the internal connection. A failure is
    // logged and start-up goes on: the main page then offers the no-connection dialog.
    EmbeddedRcloneManager::instance().setApplicationFolder(QCoreApplication::applicationDirPath());
    QCoro::waitFor(initEmbeddedRclone(&PreferenceStore::instance(), getDefaultLogFolderPath()));

    // 7. The updater (main window only): no feed address, no check.
    std::unique_ptr<Updater> updater;
    if (!mode.isClient) {
        updater = std::make_unique<Updater>();
        updater->configure(*prefs);
    }

    Vantrel root(prefs.get(), !mode.isClient);

    // 8. The message channel, not waited for.
    std::unique_ptr<CommServer> server;
    std::unique_ptr<CommClient> client;
    if (!mode.isClient) {
        server = std::make_unique<CommServer>();
        server->setPreferences(prefs.get());
        server->setMainWindowVisibleQuery([&root] { return root.isVisible(); });
        QObject::connect(server.get(), &CommServer::activateRequested, &root, [&root] {
            root.show();
            root.raise();
            root.activateWindow();
        });
        server->start();
    } else {
        client = std::make_unique<CommClient>(commPort());
        QObject::connect(client.get(), &CommClient::terminateRequested, [] { exitApp(0); });
        QObject::connect(client.get(), &CommClient::authFailed, [] { exitApp(1); });
        QObject::connect(client.get(), &CommClient::showWindowRequested, &root, [&root] {
            root.show();
            root.raise();
        });
        QObject::connect(client.get(), &CommClient::gaveUp, &root, [] {
            showAlertDialog(ScaffoldKey::currentContext(), "Error",
                            "Failed to connect to the main window. Please restart the application.", "OK");
        });
        client->connect(mode.windowKey.isEmpty() ? std::optional<QString>(QString()) : mode.windowKey);
    }

    // Closing a window, further windows, the tray and the quit.
    WindowLifecycle lifecycle(&root, prefs.get(), server.get(), client.get());
    root.setCloseHandler([&lifecycle] { lifecycle.requestClose(); });

    // The ribbon under the title bar. Screens that are not there yet keep their buttons
    // disabled.
    const WebAddresses addresses = WebAddresses::fromPreferences(PreferenceStore::instance());
    MainPage *page = root.mainPage();
    MainMenuBar *ribbon = nullptr;
    ribbon = new MainMenuBar(
        prefs.get(), page->viewCount(),
        [page, &ribbon] {
            page->toggleViewCount();
            ribbon->setViewCount(page->viewCount());
        },
        [] {
            auto &settings = SettingsController::instance();
            const ExplorerViewLayout before = settings.state().explorerViewLayout;
            OrderedJson params;
            params.add(QStringLiteral("layout"), enumText(before));
            UsageDataCollector::instance().logEvent(QStringLiteral("update_explorer_layout"), params);
            settings.updateExplorerViewLayout(before == ExplorerViewLayout::horizontal ? ExplorerViewLayout::vertical
                                                                                        : ExplorerViewLayout::horizontal);
        });
    page->ribbonSlot()->addWidget(ribbon);
    ribbon->setVerticalLayout(SettingsController::instance().state().explorerViewLayout == ExplorerViewLayout::vertical);
    QObject::connect(&SettingsController::instance(), &Notifier::changed, ribbon, [ribbon] {
        ribbon->setVerticalLayout(SettingsController::instance().state().explorerViewLayout
                                  == ExplorerViewLayout::vertical);
    });
    MainMenuBar::Actions actions;
    actions.newWindow = [&lifecycle] {
        UsageDataCollector::instance().logEvent(QStringLiteral("click_new_window"));
        lifecycle.createClientWindow();
    };
    if (updater && !updater->feedUrl().isEmpty())
        actions.checkForUpdates = [&updater] { updater->checkForUpdates(); };
    if (!addresses.homepage.isEmpty())
        actions.homepage = [url = addresses.homepage] { launchURL(url); };
    if (!addresses.feedbackLink().isEmpty())
        actions.feedback = [url = addresses.feedbackLink()] { launchURL(url); };
    actions.jobManager = [&root] { JobManager::show(ScaffoldKey::currentContext() ? ScaffoldKey::currentContext() : &root); };
    actions.settings = [&root] {
        SettingsDialog::show(ScaffoldKey::currentContext() ? ScaffoldKey::currentContext() : &root);
    };
    actions.connectionManager = [&root] {
        ConnectionManagerDialog::show(ScaffoldKey::currentContext() ? ScaffoldKey::currentContext() : &root);
    };
    QObject::connect(page, &MainPage::connectionManagerRequested, page, [page] { ConnectionManagerDialog::show(page); });
    actions.about = [addresses, &root] {
        QWidget *context = ScaffoldKey::currentContext() ? ScaffoldKey::currentContext() : &root;
        VantrelAboutDialog(addresses).showAboutDialog(context);
    };
    ribbon->setActions(std::move(actions));

    // The start-up record: once the main window's start-up checks succeeded, then daily.
    // Without a web service address nothing is sent.
    QTimer startupRecordTimer;
    if (!mode.isClient && !addresses.webService.isEmpty()) {
        startupRecordTimer.setInterval(std::chrono::seconds(86400));
        const auto send = [url = addresses.webService] {
            QStringList types;
            for (const auto &item : FetchRemoteList::instance().remoteItems())
                if (!item.isLocal)
                    types << item.type;
            StartupRecord::sendStartupEvent(url, types);
        };
        QObject::connect(&startupRecordTimer, &QTimer::timeout, send);
        QObject::connect(page, &MainPage::controllersInitialized, &startupRecordTimer,
                         [send, &startupRecordTimer](bool connected) {
                             if (!connected || startupRecordTimer.isActive())
                                 return;
                             send();
                             startupRecordTimer.start();
                         });
    }

    // 9. The root view, then the task scheduler; 10. size and show the window.
    UsageDataCollector::instance().logEvent(QStringLiteral("run_main_app"));
    page->setConnectionLoads(MainPage::defaultConnectionLoads());
    root.mainPage()->setUpdater(updater.get());
    root.mainPage()->start();
    TaskScheduler::instance().startScheduler();
    root.positionMainWindow();

    const int code = QApplication::exec();
    Global::removeTempFolder();
    return code;
}
