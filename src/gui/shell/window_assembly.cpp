/*
 * Wires a finished Vantrel window to the dialogs and services around it. It registers the
 * functions by which screens open other screens, builds the menu ribbon with its actions, and
 * connects the page's requests to dialogs. The addresses are read from the preferences once, so a
 * later change there does not reach a window already assembled. The actions run later, at clicks
 * and signals, and hold the window and the lifecycle object without owning them, so both must
 * outlive the ribbon.
 */
#include "gui/shell/window_assembly.h"

#include "core/engine/fetch_remote_list.h"
#include "core/settings/preference_store.h"
#include "core/settings/settings_controller.h"
#include "core/shell/startup_record.h"
#include "core/shell/updater.h"
#include "core/shell/web_addresses.h"
#include "core/usage/usage_data_collector.h"
#include "gui/compare/sync_folder_compare_dlg.h"
#include "gui/explorer/folder_picker_dialog.h"
#include "gui/explorer/remote_folder_dialog.h"
#include "gui/jobs/job_manager_dialog.h"
#include "gui/jobs/sync_job_dialog.h"
#include "gui/remotes/mount_dialog.h"
#include "gui/remotes/mount_manager_dialog.h"
#include "gui/remotes/new_remote_dialog.h"
#include "gui/remotes/remote_manager_dialog.h"
#include "gui/settings/connection_manager_dialog.h"
#include "gui/settings/settings_dialog.h"
#include "gui/shell/main_menu_bar.h"
#include "gui/shell/main_page.h"
#include "gui/shell/vantrel.h"
#include "gui/shell/vantrel_about_dialog.h"
#include "gui/shell/window_lifecycle.h"
#include "gui/style/catalogue.h"
#include "gui/style/launch_url.h"
#include "gui/style/screen_openers.h"
#include "gui/widgets/dialog_helpers.h"

#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

namespace vantrel {

namespace {

// Logs the layout being left, not the new one: a switch from horizontal to vertical records
// horizontal. The ribbon is not touched here; it follows through the settings' changed signal.
void toggleExplorerLayout()
{
    auto &settings = SettingsController::instance();
    const ExplorerViewLayout before = settings.state().explorerViewLayout;
    OrderedJson params;
    params.add(QStringLiteral("layout"), enumText(before));
    UsageDataCollector::instance().logEvent(QStringLiteral("update_explorer_layout"), params);
    settings.updateExplorerViewLayout(before == ExplorerViewLayout::horizontal ? ExplorerViewLayout::vertical
                                                                                : ExplorerViewLayout::horizontal);
}

bool verticalLayout()
{
    return SettingsController::instance().state().explorerViewLayout == ExplorerViewLayout::vertical;
}

MainMenuBar::Actions ribbonActions(Vantrel &root, WindowLifecycle &lifecycle, Updater *updater,
                                   const WebAddresses &addresses)
{
    // Dialogs open over the dialog in front, if any.
    const auto context = [root = &root]() -> QWidget * {
        // Asked at each click, not once at assembly, so that the answer fits the dialogs open by
        // then.
        QWidget *front = ScaffoldKey::currentContext();
        return front ? front : root;
    };
    MainMenuBar::Actions actions;
    actions.newWindow = [&lifecycle] {
        UsageDataCollector::instance().logEvent(QStringLiteral("click_new_window"));
        lifecycle.createClientWindow();
    };
    // An action with nothing behind it stays unset. The updater is held in a QPointer because it
    // may be gone by the time of the click.
    if (updater && !updater->feedUrl().isEmpty())
        actions.checkForUpdates = [updater = QPointer<Updater>(updater)] {
            if (updater)
                updater->checkForUpdates();
        };
    if (!addresses.homepage.isEmpty())
        actions.homepage = [url = addresses.homepage] { launchURL(url); };
    if (!addresses.feedbackLink().isEmpty())
        actions.feedback = [url = addresses.feedbackLink()] { launchURL(url); };
    actions.newRemote = [context] { ScreenOpeners::current().newRemote(context(), {}); };
    actions.remoteManager = [context] { RemoteManagerDialog::show(context()); };
    actions.mountManager = [context] { MountManagerDialog::show(context()); };
    actions.jobManager = [context] { JobManager::show(context()); };
    actions.settings = [context] { SettingsDialog::show(context()); };
    actions.connectionManager = [context] { ConnectionManagerDialog::show(context()); };
    actions.about = [addresses, context] { VantrelAboutDialog(addresses).showAboutDialog(context()); };
    return actions;
}

// Waits for the picker and hands its result to `done`, an empty one too. The parameters are values
// because the coroutine runs on after its caller has returned, when references to the caller's
// strings could dangle.
QCoro::Task<void> pickFolderFor(QPointer<QWidget> from, QString remote, QString path,
                                std::function<void(std::optional<QString>)> done)
{
    const std::optional<QString> folder = co_await BrowseFolderSelectDialog::pick(from, remote, path);
    // The widget may have been destroyed during the wait; then `done`, which may point into it, is
    // not called.
    if (from && done)
        done(folder);
}

// The remote and mount screens that other screens open.
void fillRemoteOpeners()
{
    ScreenOpeners &openers = ScreenOpeners::current();
    openers.newRemote = [](QWidget *from, std::function<void()> done) {
        // The title is passed as a function, so its text is looked up when that is called, in the
        // language of that moment.
        NewRemoteDialog::show(from, std::move(done), [] { return l10n().newRemote(); });
    };
    openers.editRemote = [](QWidget *from, const QString &remoteName, std::function<void()> done) {
        NewRemoteDialog::show(from, std::move(done), [] { return l10n().editRemote(); }, remoteName);
    };
    openers.mount = [](QWidget *from, int panelIndex) { MountDialog::show(from, panelIndex); };
    openers.pickFolder = [](QWidget *from, QString remoteName, QString initialPath) {
        return BrowseFolderSelectDialog::pick(from, std::move(remoteName), std::move(initialPath));
    };
}

// Sends one record when the page first reports a connection, then another every 86400 seconds, a
// full day, for as long as the window lives.
void armStartupRecord(Vantrel &root, const QString &url)
{
    auto *timer = new QTimer(&root);
    timer->setInterval(std::chrono::seconds(86400));
    const auto send = [url] {
        // Gathered at each sending, so remotes added since then count. Local entries are left out
        // and duplicates stay: a local one and two of type "s3" give "s3" twice.
        QStringList types;
        for (const auto &item : FetchRemoteList::instance().remoteItems())
            if (!item.isLocal)
                types << item.type;
        StartupRecord::sendStartupEvent(url, types);
    };
    QObject::connect(timer, &QTimer::timeout, send);
    QObject::connect(root.mainPage(), &MainPage::controllersInitialized, timer, [send, timer](bool connected) {
        // The running timer marks that the first record is out, so later signals do not send
        // another. A report without a connection leaves the timer idle, and the next report gets
        // its chance.
        if (!connected || timer->isActive())
            return;
        send();
        timer->start();
    });
}

} // namespace

void assembleWindow(Vantrel &root, WindowLifecycle &lifecycle, Updater *updater)
{
    const WebAddresses addresses = WebAddresses::fromPreferences(PreferenceStore::instance());
    MainPage *page = root.mainPage();

    fillRemoteOpeners();

    // The ribbon under the title bar. Screens that are not there yet keep their buttons
    // disabled.
    auto *ribbon = new MainMenuBar(
        &PreferenceStore::instance(), page->viewCount(), [page] { page->toggleViewCount(); }, toggleExplorerLayout);
    page->setRibbon(ribbon);
    // The signal below tells of changes only, so the first state has to be set by hand.
    ribbon->setVerticalLayout(verticalLayout());
    QObject::connect(&SettingsController::instance(), &Notifier::changed, ribbon,
                     [ribbon] { ribbon->setVerticalLayout(verticalLayout()); });
    ribbon->setActions(ribbonActions(root, lifecycle, updater, addresses));
    QObject::connect(page, &MainPage::connectionManagerRequested, page, [page] { ConnectionManagerDialog::show(page); });
    // The explorer's "+" menu and its "Add your Storage" card.
    QObject::connect(page, &MainPage::newRemoteRequested, page, [page] { ScreenOpeners::current().newRemote(page, {}); });

    ScreenOpeners &openers = ScreenOpeners::current();
    openers.compare = [](QWidget *from, int panelIndex) { SyncFolderCompareDlg::show(from, panelIndex); };
    openers.browseFolder = [](QWidget *from, const QString &remote, const QString &path,
                              std::function<void(std::optional<QString>)> done) {
        // The task is not kept: QCoro starts it at once and it runs on by itself, with the result
        // coming through `done`.
        pickFolderFor(from, remote, path, std::move(done));
    };
    // The job editor from a panel's folder (its standalone form), and the folder picker
    // it chooses locations with.
    openers.syncEditor = [](QWidget *from, int panelIndex) {
        SyncJobDlg::show(from, {.type = SyncJobDlgType::standalone, .tabIndex = panelIndex});
    };
    openers.remoteFolder = [](QWidget *from, QString remoteName, QString path) {
        return RemoteFolderDialog::pick(from, std::move(remoteName), std::move(path));
    };

    // Limited to the main window, so that client windows do not send records of their own.
    if (root.isMainWindow() && !addresses.webService.isEmpty())
        armStartupRecord(root, addresses.webService);
}

} // namespace vantrel
