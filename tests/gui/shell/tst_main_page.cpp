/*
 * Drives the main page and its title bar in real windows, against canned servers or real rclone
 * daemons, and checks what they show, store and signal. A test selects a connection on the shared
 * controller, builds a page on a temporary preference file, lets the page test that connection,
 * then reads its status text, tabs, dialogs and spies. Alerts reach the page through a
 * process-wide provider instead. The page reacts in the event loop, so a QTRY macro marks a result
 * that may come later and a plain QCOMPARE one that must already hold. Services are registered
 * before the page that uses them is built, and spies are attached before the step they count.
 */
#include "core/common/alert_notifier.h"
#include "core/common/app_log.h"
#include "core/common/service_slot.h"
#include "core/engine/api.h"
#include "core/engine/connection_controller.h"
#include "core/engine/daemon_health.h"
#include "core/engine/embedded_rclone_manager.h"
#include "core/settings/memory_credential_store.h"
#include "core/settings/preference_store.h"
#include "core/settings/settings_state.h"
#include "core/engine/rclone_paths.h"
#include "core/explorer/explorer_panel_state.h"
#include "core/jobs/run_failure.h"
#include "core/jobs/two_way_run.h"
#include "core/l10n/app_localizations_lookup.h"
#include "core/l10n/app_localizations_notifier.h"
#include "gui/explorer/explorer_panel_view.h"
#include "gui/explorer/explorer_view.h"
#include "gui/explorer/file_list_view.h"
#include "core/explorer/file_list_rows.h"
#include "gui/shell/main_menu_bar.h"
#include "gui/shell/main_page.h"
#include "gui/style/catalogue.h"
#include "gui/shell/title_bar.h"
#include "gui/jobs/jobs_tab_bar_view.h"
#include "gui/style/theme.h"
#include "support/canned_server.h"
#include "support/rclone_daemon.h"
#include "support/screens.h"
#include "core/engine/fetch_remote_list.h"
#include "core/remotes/mount_controller.h"
#include "core/remotes/new_remote_controller.h"
#include "core/settings/preferences.h"
#include "support/process_probe.h"
#include "support/temp_prefs.h"
#include "support/test_env.h"
#include "support/waits.h"
#include "gui/widgets/dialog_overlay.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTcpServer>
#include <QScreen>
#include <QToolButton>
#include <QTest>
#include <QVBoxLayout>

using namespace vantrel;

namespace {

// rclone's refusal of a run that would delete 6 of the 10 files of Path 1.
const QString kTooManyDeletes = QStringLiteral(
    "{\"level\":\"error\",\"msg\":\"too many deletes (>50%, 6 of 10) on Path1 \\\"/home/me/Photos/\\\". Run with --force "
    "if desired.\"}");

// Shows `window` filled with a main page without settings, at the size of the pictures.
void showFilledWithPage(QWidget &window)
{
    // The layout makes the page follow the window, so pictures taken of the window are filled by
    // it. The window owns the page through its parent, and callers keep only the window on their
    // stack.
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new MainPage(nullptr, false, &window));
    window.resize(1280, 1000);
    window.show();
}

} // namespace

// Each private slot is a test of its own, run between init() and cleanup(). A slot named after
// another with _data appended supplies that test's rows.
class TestMainPage : public QObject {
    Q_OBJECT

private:
    // The registration below holds a plain pointer to this controller, so it has to go first. The
    // member order gives that on destruction, and cleanup() does the same by hand after each test.
    std::unique_ptr<ConnectionController> m_connections;
    std::unique_ptr<ServiceRegistration<ConnectionController>> m_slot;
    // Held by value and not renewed in init(), so what one test leaves in it is still there in the
    // next. A test that reads it must first bring about the value it expects.
    SyncItemsInfo m_syncInfo;
    std::unique_ptr<ServiceRegistration<SyncItemsInfo>> m_syncSlot;

    // A main page on a preference file of its own, shown and started on the selected
    // connection (no loads).
    struct StartedPage {
        // The order of these members matters: the file comes before the store that uses its path,
        // and the store before the window. Destruction runs backwards, so the window deletes its
        // page while the store the page points to still exists.
        test::TempPrefs prefsFile;
        std::unique_ptr<PreferenceStore> prefs = std::make_unique<PreferenceStore>(prefsFile.path());
        QWidget window;
        MainPage *page = new MainPage(prefs.get(), true, &window);
        StartedPage()
        {
            // The loads are emptied before start(), so that what the canned server is asked does
            // not include the remotes, the catalogue or the mount defaults. It has no replies
            // prepared for those.
            page->setConnectionLoads({});
            window.show();
            page->start();
        }
    };

    // Without an account, as the canned servers here are used with no user name or password.
    ConnectionInfo connectionTo(const test::CannedServer &server, const QString &name)
    {
        return ConnectionInfo({.displayName = name, .remoteAddress = server.url(), .useAccount = false});
    }

private Q_SLOTS:
    void init()
    {
        // The theme controller is one object for the whole process, so colours and locale are put
        // back here, whatever an earlier test applied.
        ThemeController::instance().apply(kBlueThemeColor, ThemeController::Mode::light, QLocale());
        // A fresh controller has none of the previous test's selection, and a page built later
        // finds only what its own test selected.
        m_connections = std::make_unique<ConnectionController>();
        m_slot = std::make_unique<ServiceRegistration<ConnectionController>>(m_connections.get());
        m_syncSlot = std::make_unique<ServiceRegistration<SyncItemsInfo>>(&m_syncInfo);
    }
    void cleanup()
    {
        // The registration goes before the controller, so that at no moment a registered pointer
        // leads to a deleted object.
        m_slot.reset();
        m_connections.reset();
        m_syncSlot.reset();
    }

    void startupTestIsNoSwitchButAReplacementIs()
    {
        test::CannedServer daemon;
        QVERIFY(daemon.listen());
        daemon.setReply(QStringLiteral("/core/version"), {200, "{\"os\":\"linux\",\"version\":\"v1.60.1-DEV\"}"});
        m_connections->setSelectedConnection(connectionTo(daemon, QStringLiteral("Home")));

        test::TempPrefs prefsFile;
        auto prefs = std::make_unique<PreferenceStore>(prefsFile.path());
        QWidget window;
        auto *page = new MainPage(prefs.get(), true, &window);
        window.resize(1280, 1000);
        window.show();
        // Both spies are attached before start(): a reset sent during the connection test would
        // otherwise be missed, and the count of 0 below would prove nothing.
        QSignalSpy resets(page, &MainPage::tabsResetRequested);
        QSignalSpy done(page, &MainPage::controllersInitialized);
        int loads = 0;
        // The load only counts its calls and finishes without suspending, so its reference to the
        // local counter is used only while the test function is still running.
        page->setConnectionLoads({[&loads]() -> QCoro::Task<void> {
            ++loads;
            co_return;
        }});
        page->start();
        QTRY_COMPARE(done.count(), 1);
        // The first argument of the signal tells whether the connection works. The loads have
        // already run when it is sent, which is why their count is compared next without waiting.
        QVERIFY(done.at(0).at(0).toBool());
        QCOMPARE(loads, 1);
        QVERIFY(page->showsExplorer());
        // The test filled in os and version in place: the same connection, tabs kept.
        QCOMPARE(m_connections->selectedConnection()->os(), QStringLiteral("linux"));
        // The page keeps a record of the connection it last took over, and the tested version must
        // be in that too. If it kept the untested record, filling in the version would look like
        // another connection.
        QCOMPARE(page->recordedConnection()->rcloneVersion(), QStringLiteral("v1.60.1-DEV"));
        QCOMPARE(resets.count(), 0);
        QVERIFY(page->connectionText()->text().contains(QStringLiteral("rclone v1.60.1-DEV (")));

        // Another record is a switch: every panel's tabs are reset.
        ConnectionInfo other = *m_connections->selectedConnection();
        // Name and address stay as they were and only the version goes from v1.60.1-DEV to
        // v1.66.0. That difference alone is enough to count as a switch.
        other.setRcloneVersion(QStringLiteral("v1.66.0"));
        m_connections->setSelectedConnection(other);
        // At least one, since a reset is signalled per panel with the panel's index as its
        // argument. The first is for panel 0.
        QVERIFY(resets.count() >= 1);
        QCOMPARE(resets.at(0).at(0).toInt(), 0);
        // A connection that goes away changes nothing.
        const int before = resets.count();
        // Clearing the selection must neither reset tabs nor take the explorer away. The count is
        // compared with the one just noted, because the switch above already raised it.
        m_connections->setSelectedConnection(std::nullopt);
        QCOMPARE(resets.count(), before);
        QVERIFY(page->showsExplorer());
    }

    // A daemon that keeps a request waiting and does not answer its health check either
    // shows as not answering in the status bar; its first answer shows it connected again.
    void silentDaemonShowsInTheStatusBar()
    {
        test::CannedServer daemon;
        QVERIFY(daemon.listen());
        daemon.setReply(QStringLiteral("/core/version"), {200, "{\"os\":\"linux\",\"version\":\"v1.60.1-DEV\"}"});
        daemon.setReply(QStringLiteral("/operations/list"), {.never = true});
        daemon.setReply(QStringLiteral("/rc/noop"), {.never = true});
        m_connections->setSelectedConnection(connectionTo(daemon, QStringLiteral("Home")));
        // The watch and its registration are declared before the started page, so they exist when
        // it is built and outlive it.
        DaemonHealthWatch health;
        ServiceRegistration<DaemonHealthWatch> healthSlot(&health);
        // Short times, so that the silence is noticed well within the 5000 ms that the checks
        // below allow.
        health.setTiming(std::chrono::milliseconds(100), std::chrono::milliseconds(300), std::chrono::milliseconds(50));

        StartedPage started;
        MainPage *page = started.page;
        // The page has to be connected first. Otherwise the text awaited below could come from a
        // start that failed and not from a daemon that fell silent.
        QTRY_VERIFY(page->connectionText()->text().contains(QStringLiteral("rclone v1.60.1-DEV")));
        QObject waiter;
        const RcRequest listing{.path = QStringLiteral("operations/list"), .waiter = &waiter};
        // The task is kept but not awaited: its reply never comes, and waiting for it would hang
        // the test. It is there to be the request left hanging.
        QCoro::Task<RcReply> waiting = API::request(listing);
        QTRY_COMPARE_WITH_TIMEOUT(page->connectionText()->text(), l10n().rcloneNotAnswering(), 5000);
        // Only the health check is answered from here on. The listing stays without a reply, so
        // the return to the connected text is due to the health check alone.
        daemon.setReply(QStringLiteral("/rc/noop"), {});
        QTRY_VERIFY_WITH_TIMEOUT(page->connectionText()->text().contains(QStringLiteral("rclone v1.60.1-DEV")), 5000);
    }

    // A restart of the embedded daemon that brings none up (here: a flag this rclone does
    // not know) is told in the status bar, not the connection it replaced.
    void failedRestartShowsInTheStatusBar()
    {
        test::CannedServer daemon;
        QVERIFY(daemon.listen());
        daemon.setReply(QStringLiteral("/core/version"), {200, "{\"os\":\"linux\",\"version\":\"v1.60.1-DEV\"}"});
        // The connection is marked as the embedded one but points to the canned server. The page
        // can so begin connected although the manager has not started a daemon yet.
        ConnectionInfo internal({.isInternal = true, .displayName = ConnectionInfo::kEmbeddedName,
                                 .remoteAddress = daemon.url(), .useAccount = false});
        m_connections->setSelectedConnection(internal);
        MemoryCredentialStore credentials;
        EmbeddedRcloneManager manager(&credentials);
        ServiceRegistration<EmbeddedRcloneManager> managerSlot(&manager);
        // The ports come from a block found free for this test, so a daemon already running on the
        // machine is not met by chance.
        manager.setBasePort(test::freePortBlock(4));
        test::DaemonGuard guard;

        StartedPage started;
        MainPage *page = started.page;
        QTRY_VERIFY(page->connectionText()->text().contains(QStringLiteral("rclone v1.60.1-DEV")));

        EmbeddedRcloneSettings settings;
        settings.globalFlags = QStringLiteral("--no-such-flag");
        // waitFor runs an event loop until the restart has ended, and its result must be false. A
        // flag rclone does not know makes it exit at once.
        QVERIFY(!QCoro::waitFor(manager.restart(settings)));
        guard.pids << manager.processId();
        // Compared without waiting: the failure has to be in the status bar by the time restart()
        // has returned.
        QCOMPARE(page->connectionText()->text(), l10n().failedToRestartRclone());
    }

    // A page built while start-up still finds this run's daemon: the stored connection is
    // replaced by the new one without a reset of the restored tabs, and the panels start
    // (and ask the daemon) only once the new connection is there.
    void builtWhileTheStartFindsItsDaemon()
    {
        ConnectionInfo stored({.isInternal = true, .displayName = ConnectionInfo::kEmbeddedName,
                               .remoteAddress = QStringLiteral("http://127.0.0.1:5582"), .os = QStringLiteral("linux")});
        m_connections->setSelectedConnection(stored);
        // Set before the page is built, since the page must find the connection still settling
        // when it decides whether to restore its tabs.
        m_connections->setSettling(true);
        test::TempPrefs prefsFile;
        auto prefs = std::make_unique<PreferenceStore>(prefsFile.path());
        ServiceRegistration<PreferenceStore> prefsSlot(prefs.get());
        // Panel 0 has one remote tab stored. It is the sign to look for: absent while settling,
        // present as the second tab afterwards.
        prefs->setStringList(savedTabsKey(0), {QStringLiteral("gd/drive/")});
        QWidget window;
        auto *page = new MainPage(prefs.get(), true, &window);
        QSignalSpy resets(page, &MainPage::tabsResetRequested);
        QTest::qWait(50); // nothing to wait for: no tab is restored while the connection settles
        ExplorerPanelViewState *first = page->explorerPanel(0)->state();
        QVERIFY(first->tabs().isEmpty());

        test::CannedServer daemon; // this run's daemon: the restored tab lists from it
        QVERIFY(daemon.listen());
        daemon.setReply(QStringLiteral("/operations/list"), {200, "{\"list\":[]}"});
        // The spy watches the daemon before its address is selected, so that the first request of
        // the restored tab cannot slip past it.
        QSignalSpy listed(&daemon, &test::CannedServer::requestReceived);
        // A copy of the stored connection with only the address changed, so by name and kind it is
        // still the embedded daemon.
        ConnectionInfo found = stored;
        found.setRemoteAddress(daemon.url());
        m_connections->setSelectedConnection(found);
        API::updateConnectionInfo();
        // Selecting the found daemon is not enough to start the panels. They wait for the settling
        // to end, even though the address is already right.
        QVERIFY(first->tabs().isEmpty());
        m_connections->setSettling(false);
        // Checked without waiting: the page takes over the new address in the same call that ends
        // the settling.
        QCOMPARE(page->recordedConnection()->remoteAddress(), found.remoteAddress());
        QVERIFY(page->showsExplorer());
        QTRY_COMPARE(first->tabs().size(), 2); // the local disk and the restored tab
        QCOMPARE(first->tabs().at(1).tabLabel, QStringLiteral("gd"));
        QCOMPARE(resets.count(), 0);
        QTRY_VERIFY(!listed.isEmpty());

        // From then on another connection is a switch again.
        m_connections->setSelectedConnection(connectionTo(daemon, QStringLiteral("Office")));
        // The exception made during start-up must not last: a connection with another name resets
        // the tabs, where the new address of the embedded one did not.
        QVERIFY(resets.count() >= 1);
    }

    // The embedded daemon started again on another port is the same connection: the
    // remote tabs of every panel stay, and their lists are read from the new daemon.
    void embeddedDaemonOnAnotherPortKeepsTheTabs()
    {
        // Each daemon gets a file the other lacks, so the names in a list tell which of the two it
        // was read from.
        test::RcloneDaemon before, after;
        QVERIFY2(before.start() && after.start(), qPrintable(before.errorString() + after.errorString()));
        before.writeFile(QStringLiteral("old.txt"), "o");
        after.writeFile(QStringLiteral("new.txt"), "n");
        // Address, user name and password may all differ between the two, while name and kind stay
        // equal. Those decide here that it is the same connection.
        const auto embeddedAt = [](const test::RcloneDaemon &d) {
            return ConnectionInfo({.isInternal = true, .displayName = ConnectionInfo::kEmbeddedName,
                                   .remoteAddress = d.url(), .userName = d.user(), .password = d.password(),
                                   .useAccount = true, .os = QStringLiteral("linux")});
        };
        m_connections->setSelectedConnection(embeddedAt(before));
        test::TempPrefs prefsFile;
        auto prefs = std::make_unique<PreferenceStore>(prefsFile.path());
        ServiceRegistration<PreferenceStore> prefsSlot(prefs.get());
        // The count and the tabs of both panels are stored before the page is built, because it
        // restores them from there. Both panels show the same remote folder, so both must be read
        // again.
        Prefs::viewCount.set(*prefs, 2);
        prefs->setStringList(savedTabsKey(0), {QStringLiteral("ali/alias/")});
        prefs->setStringList(savedTabsKey(1), {QStringLiteral("ali/alias/")});
        QWidget window;
        auto *page = new MainPage(prefs.get(), true, &window);
        window.resize(1280, 800);
        window.show();
        QSignalSpy resets(page, &MainPage::tabsResetRequested);
        QTRY_COMPARE(page->viewCount(), 2);
        // The names listed in a panel's last tab. Panel 0 has the local disk and then the remote
        // tab, panel 1 only the remote one, so the last tab is the remote one in both.
        const auto listed = [page](int panel) {
            ExplorerPanelView *view = page->explorerPanel(panel);
            const auto &tabs = view->state()->tabs();
            // Tab, body or pane may not be there yet while the page starts. The result is then an
            // empty list, so the callers can poll this until the rows arrive.
            QWidget *body = tabs.isEmpty() ? nullptr : view->tabBody(tabs.last().key);
            auto *pane = body ? body->findChild<ExplorerView *>() : nullptr;
            QStringList names;
            if (pane)
                for (const FileItemPtr &item : pane->list()->rows()->rows())
                    names << item->Name;
            return names;
        };
        // Both panels have to show the first daemon's file before the switch. Otherwise a list
        // that was read late could pass for one that was read again.
        for (int panel : {0, 1})
            QTRY_VERIFY_WITH_TIMEOUT(listed(panel).contains(QStringLiteral("old.txt")), 10000);
        const qsizetype tabsBefore = page->explorerPanel(0)->state()->tabs().size();

        // The wait below asks for new.txt present and old.txt gone. With the first alone, rows
        // added to the old list would pass as well.
        m_connections->setSelectedConnection(embeddedAt(after));
        for (int panel : {0, 1})
            QTRY_VERIFY_WITH_TIMEOUT(listed(panel).contains(QStringLiteral("new.txt"))
                                         && !listed(panel).contains(QStringLiteral("old.txt")), 10000);
        QCOMPARE(resets.count(), 0);
        QCOMPARE(page->explorerPanel(0)->state()->tabs().size(), tabsBefore);
        // Panel 1 holds its remote tab and nothing else. Had it been closed and a default one
        // opened, the names checked above would be missing.
        QCOMPARE(page->explorerPanel(1)->state()->tabs().size(), 1);
        QCOMPARE(page->recordedConnection()->remoteAddress(), after.url());
    }

    // With a working daemon the page loads what depends on it: its remotes, the backend
    // catalogue and the mount defaults.
    void workingDaemonLoadsRemotesCatalogueAndMountOptions()
    {
        test::RcloneDaemon daemon;
        QVERIFY2(daemon.start(), qPrintable(daemon.errorString()));
        // The three services are registered before the page is started, as the loads fill the
        // registered objects and the checks below read these very ones.
        FetchRemoteList remotes;
        ServiceRegistration<FetchRemoteList> remotesSlot(&remotes);
        NewRemoteController catalogue;
        ServiceRegistration<NewRemoteController> catalogueSlot(&catalogue);
        MountController mounts;
        ServiceRegistration<MountController> mountsSlot(&mounts);
        m_connections->setSelectedConnection(ConnectionInfo({.displayName = QStringLiteral("Fixture"),
                                                             .remoteAddress = daemon.url(),
                                                             .userName = daemon.user(),
                                                             .password = daemon.password(),
                                                             .useAccount = true}));
        test::TempPrefs prefsFile;
        auto prefs = std::make_unique<PreferenceStore>(prefsFile.path());
        QWidget window;
        auto *page = new MainPage(prefs.get(), true, &window);
        window.show();
        QSignalSpy done(page, &MainPage::controllersInitialized);
        // The page's real loads, where the other tests pass none or a counter. They need a real
        // daemon that answers every one of them.
        page->setConnectionLoads(MainPage::defaultConnectionLoads());
        page->start();
        // The loads are finished when the signal comes, so the remotes, providers and mount
        // options are read below without waiting. The long limit leaves time for a real rclone.
        QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 20000);
        QVERIFY(done.at(0).at(0).toBool());
        QStringList names;
        for (const auto &item : remotes.remoteItems())
            names << item.remoteName;
        // If a remote is missing, the failure prints the application log, one message per line, as
        // the name list alone would not show why the load failed.
        QVERIFY2(names.contains(QStringLiteral("ali")) && names.contains(QStringLiteral("mem")), qPrintable(Global::logger().messages().join(QLatin1Char(10))));
        // A lower bound and not an exact number, since the set of backends depends on the rclone
        // that runs the test.
        QVERIFY(catalogue.providers().size() > 20);
        QVERIFY(mounts.mountOptions().has_value());
        // A load that fails could still leave the signal true, so no dialog may be open either.
        QVERIFY(DialogOverlay::openDialogs(&window).isEmpty());
    }

    // A start asks the embedded daemon core/version once: the manager's first answer
    // serves the selection and the page's connection test. So does the next start, which
    // finds that daemon still running and takes it over. rclone's debug log counts.
    void embeddedDaemonIsAskedItsVersionOncePerStart()
    {
        test::TempPrefs prefsFile;
        PreferenceStore prefs(prefsFile.path());
        ServiceRegistration<PreferenceStore> prefsSlot(&prefs);
        QTemporaryDir logDir;
        prefs.setString(SettingsKeys::rcloneGlobalFlags, QString());
        prefs.setBool(SettingsKeys::rcloneLogEnabled, true);
        prefs.setString(SettingsKeys::rcloneLogFolder, logDir.path());
        prefs.setString(SettingsKeys::rcloneLogLevel, QStringLiteral("DEBUG"));
        // The store and the guard are declared outside the loop and so outlive both passes. The
        // second pass finds the credentials that the first one left.
        MemoryCredentialStore credentials;
        test::DaemonGuard guard;
        // Counts the version calls in the first log file. With no file yet it gives 0, and the
        // empty check comes first so that nothing is opened. The count covers the whole log, so
        // callers compare the difference between two readings.
        const auto versionCalls = [&logDir] {
            const QStringList files = QDir(logDir.path()).entryList(QDir::Files);
            QFile log(logDir.filePath(files.value(0)));
            return files.isEmpty() || !log.open(QIODevice::ReadOnly)
                       ? 0
                       : int(log.readAll().count("rc: \"core/version\": with parameters"));
        };
        // One base port for both passes: the second has to look where the first left its daemon,
        // or it would start another one.
        const int base = test::freePortBlock(4);
        for (const bool reused : {false, true}) {
            // Set on each pass, because the end of the first one replaces the controller and the
            // new one has no store yet.
            m_connections->setCredentialStore(&credentials);
            auto manager = std::make_unique<EmbeddedRcloneManager>(&credentials);
            ServiceRegistration<EmbeddedRcloneManager> managerSlot(manager.get());
            manager->setBasePort(base);
            // Read before the daemon is started or taken over. With one call per start it is 0 on
            // the first pass and 1 on the second, and the difference is 1 both times.
            const int before = versionCalls();
            QVERIFY(QCoro::waitFor(initEmbeddedRclone(&prefs, logDir.path())));
            guard.pids << manager->processId();
            // A manager that took over a running daemon did not start that process and reports 0.
            // This tells a real takeover from a second start that merely looks the same.
            QCOMPARE(manager->processId() == 0, reused);

            QWidget window;
            auto *page = new MainPage(&prefs, true, &window);
            window.show();
            QSignalSpy done(page, &MainPage::controllersInitialized);
            page->setConnectionLoads({});
            page->start();
            QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 10000);
            QVERIFY(done.at(0).at(0).toBool());
            QVERIFY(page->connectionText()->text().contains(QStringLiteral("rclone v1.60.1")));
            QTRY_VERIFY(versionCalls() > before); // the log is written as the daemon goes
            QTest::qWait(200); // nothing to wait for: no second version call follows
            // The manager's question is the one that counts. A test by the page that asked again
            // would make this 2.
            QCOMPARE(versionCalls() - before, 1);
            if (reused) {
                // The second pass is the last user of the daemon, so it is ended here, and the
                // break leaves out the preparation for a further pass.
                QCoro::waitFor(manager->kill());
                break;
            }
            // This run ends and leaves its daemon running (the manager does not end it).
            m_slot.reset();
            // The registration was dropped just before, as this assignment deletes the old
            // controller. The new one stands for that of a newly started application.
            m_connections = std::make_unique<ConnectionController>();
            m_slot = std::make_unique<ServiceRegistration<ConnectionController>>(m_connections.get());
        }
    }

    void daemonDownOffersTheNoConnectionDialog()
    {
        quint16 port = 0;
        {
            // Port 0 lets the system pick a free one. The probe closes at the end of this block,
            // after which a connection to the noted port is refused at once instead of timing out.
            QTcpServer probe; // a port nobody listens on
            QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
            port = probe.serverPort();
        }
        m_connections->setSelectedConnection(ConnectionInfo(
            {.displayName = QStringLiteral("Down"), .remoteAddress = QStringLiteral("http://127.0.0.1:%1").arg(port),
             .useAccount = false}));
        test::TempPrefs prefsFile;
        auto prefs = std::make_unique<PreferenceStore>(prefsFile.path());
        QWidget window;
        auto *page = new MainPage(prefs.get(), true, &window);
        window.resize(1280, 1000);
        window.show();
        int loads = 0;
        // The counter shows that the loads are left out when the connection test fails: it must
        // still be 0 once the dialog is open.
        page->setConnectionLoads({[&loads]() -> QCoro::Task<void> {
            ++loads;
            co_return;
        }});
        QSignalSpy managerRequested(page, &MainPage::connectionManagerRequested);
        page->start();
        QTRY_COMPARE(DialogOverlay::openDialogs(&window).size(), 1);
        QCOMPARE(loads, 0);
        // Kept for the clicks below. It stays valid while the log is opened and closed on top of
        // it, since the list of dialogs runs from the bottom to the top.
        DialogOverlay *d = DialogOverlay::openDialogs(&window).first();
        QVERIFY(d->findChild<QWidget *>(QStringLiteral("noConnectionDialog")));
        QTest::mouseClick(d->findChild<QWidget *>(QStringLiteral("openApplicationLog")), Qt::LeftButton);
        QCOMPARE(DialogOverlay::openDialogs(&window).size(), 2); // the log opens on top
        DialogOverlay::openDialogs(&window).last()->close();
        QTest::mouseClick(d->findChild<QWidget *>(QStringLiteral("openConnectionManager")), Qt::LeftButton);
        // The signal is sent within the click, so it is compared at once. The dialog takes longer
        // to go, so that is waited for.
        QCOMPARE(managerRequested.count(), 1);
        QTRY_VERIFY(DialogOverlay::openDialogs(&window).isEmpty());
    }

    void globalAlertOpensTheNoticeAndClears()
    {
        QWidget window;
        auto *page = new MainPage(nullptr, false, &window);
        // The page is needed only for its effect: once it exists it takes the alerts from the
        // provider and opens them as dialogs.
        Q_UNUSED(page);
        window.resize(1280, 1000);
        window.show();
        // The text mixes a terminal colour code with characters that mean something in HTML. The
        // code for red becomes the colour #f44336, while <i> and & are escaped and shown as typed,
        // so a file name cannot turn into markup.
        globalAlertProvider().showAlert(QStringLiteral("Error: \x1b[31mfailed\x1b[0m <i>a&b.txt</i>"));
        QTRY_COMPARE(DialogOverlay::openDialogs(&window).size(), 1);
        // Opening the notice also clears the alert in the provider, so that it is not shown a
        // second time.
        QVERIFY(!globalAlertProvider().value().show);
        auto *label = DialogOverlay::openDialogs(&window).first()->findChild<QLabel *>(QStringLiteral("richText"));
        QVERIFY(label->text().contains(QStringLiteral("&lt;i&gt;a&amp;b.txt&lt;/i&gt;")));
        QVERIFY(label->text().contains(QStringLiteral("#f44336")));
    }

    // A job's failure notice is one: while it is open, the same job failing again opens
    // no other; another job's opens beside it, and once it is closed the job's next one
    // opens. Notices raised in one turn are all kept.
    void oneFailureNoticePerJob()
    {
        QWidget window;
        showFilledWithPage(window);
        // As a refused scheduled run and a run whose daemon was killed tell them.
        globalAlertProvider().showAlert(l10n().jobRunFailed(QStringLiteral("A"), TwoWayRun::readOutcome(kTooManyDeletes, true).reason),
                                        QStringLiteral("job:1"));
        // The second argument of showAlert is the key of the notice. Job A's is job:1 and job B's
        // below is job:2, and only notices with the same key hold each other back.
        QTRY_COMPARE(DialogOverlay::openDialogs(&window).size(), 1);
        globalAlertProvider().showAlert(
            l10n().jobRunFailed(QStringLiteral("B"), runFailureText(QStringLiteral("job not found"), RunEnd::lost, true)),
            QStringLiteral("job:2"));
        QTRY_COMPARE(DialogOverlay::openDialogs(&window).size(), 2);
        test::shootBothThemes(&window, QStringLiteral("jobs-lost-run-notice"));
        globalAlertProvider().showAlert(QStringLiteral("Error: job \"A\": Connection refused"), QStringLiteral("job:1"));
        // The cleared flag shows that the page has taken the alert up. Without this wait the count
        // of 2 below could be read before the alert was handled at all.
        QTRY_VERIFY(!globalAlertProvider().value().show);
        test::runPendingEvents(); // alerts open in a zero-delay timer, with nothing to wait for
        QCOMPARE(DialogOverlay::openDialogs(&window).size(), 2);
        auto *first = DialogOverlay::openDialogs(&window).first();
        // The notice still open is the one raised first for job A. The label holds HTML, so the
        // quotes around the job's name are looked for in their escaped form.
        QVERIFY(first->findChild<QLabel *>(QStringLiteral("richText"))->text().contains(QStringLiteral("job &quot;A&quot;")));
        first->close();
        QTRY_COMPARE(DialogOverlay::openDialogs(&window).size(), 1);
        // The same text and key that opened nothing a moment ago. Now that the job's notice is
        // closed it opens one, bringing the count from 1 back to 2.
        globalAlertProvider().showAlert(QStringLiteral("Error: job \"A\": Connection refused"), QStringLiteral("job:1"));
        QTRY_COMPARE(DialogOverlay::openDialogs(&window).size(), 2);
    }

    // The notices of a two-way run, a refusal with rclone's counts and files changed on both
    // sides, read in the language in force, every word of them.
    void twoWayNoticesInTheUsersLanguage_data()
    {
        // The expected texts are written out in full and not taken from l10n(), as a comparison
        // with the same source would pass whatever it said.
        QTest::addColumn<int>("language"); // the stored language setting
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<QString>("conflict");
        // The refusal is only the beginning of the notice, as it is searched for within the text.
        // Its 6 and 10 come from the counts in rclone's message at the top.
        QTest::newRow("en") << 0 << "en"
                            << "Error: job \"Photos\": rclone stopped the run before it deleted anything: 6 of the 10 files of Path 1"
                            << "Job \"Photos\": IMG_0001.jpg, IMG_0002.jpg changed on both sides since the last run.";
        // Japanese puts the counts in another order and joins the file names with its own mark, so
        // neither may be built by gluing English parts together.
        QTest::newRow("ja") << 6 << "ja"
                            << "エラー：ジョブ「Photos」：rclone は何も削除せずに実行を停止しました：6個のファイル（全10個中）がパス1から"
                            << "ジョブ「Photos」：IMG_0001.jpg、IMG_0002.jpg は前回の実行以降、両側で変更されました。";
    }
    void twoWayNoticesInTheUsersLanguage()
    {
        QFETCH(int, language);
        QFETCH(QString, name);
        QFETCH(QString, refusal);
        QFETCH(QString, conflict);
        AppLocalizationsNotifier holder;
        // Registered before the language is set and before any text is fetched, so that l10n()
        // gives the texts of this row's language.
        ServiceRegistration<AppLocalizationsNotifier> slot(&holder);
        holder.setUiLanguage(language);
        ThemeController::instance().apply(kBlueThemeColor, ThemeController::Mode::light, uiLanguageLocale(language));
        // A failed check leaves the function early. The guard runs even then, so the next test
        // does not inherit this row's locale.
        auto restore = qScopeGuard([] { ThemeController::instance().apply(kBlueThemeColor, ThemeController::Mode::light, QLocale()); });
        QWidget window;
        showFilledWithPage(window);
        // The notice opens showing `expected`; pictured (English in both themes), then closed.
        const auto shows = [&](const QString &notice, const QString &expected, const QString &shot) {
            globalAlertProvider().showAlert(notice, QStringLiteral("job:1"));
            QTRY_COMPARE(DialogOverlay::openDialogs(&window).size(), 1);
            const QString text = DialogOverlay::openDialogs(&window).first()->findChild<QLabel *>(QStringLiteral("richText"))->text();
            // The expected text is escaped like the label's: the quotes in job "Photos" are &quot;
            // there. On failure the whole label is printed.
            QVERIFY2(text.contains(expected.toHtmlEscaped()), qPrintable(text));
            if (language == 0)
                test::shootBothThemes(&window, shot + name);
            else
                test::shoot(&window, shot + name + QStringLiteral("-light"));
            // The next notice uses the same key, job:1. It would open nothing while this one is
            // still there, so the dialog must be closed first.
            QVERIFY(test::closeDialogs(&window));
        };
        const QString title = QStringLiteral("Photos");
        shows(l10n().jobRunFailed(title, TwoWayRun::readOutcome(kTooManyDeletes, true).reason), refusal,
              QStringLiteral("jobs-refusal-notice-"));
        // A failed check inside the lambda returns only from the lambda. Without this test the
        // function would go on and report later failures that follow from the first.
        if (QTest::currentTestFailed())
            return;
        // Two conflicts and then a success, one JSON record per line. Such a run has succeeded and
        // still has something to tell, so it goes through jobNotice and not jobRunFailed.
        const QString log = QStringLiteral("{\"level\":\"notice\",\"msg\":\"New or changed in both paths - IMG_0001.jpg\"}\n"
                                           "{\"level\":\"notice\",\"msg\":\"New or changed in both paths - IMG_0002.jpg\"}\n"
                                           "{\"level\":\"info\",\"msg\":\"Bisync successful\"}");
        const TwoWayRun::Outcome done = TwoWayRun::readOutcome(log, false);
        QVERIFY(done.success);
        // Both names have to be in one notice, joined in the manner of the language: IMG_0001.jpg,
        // IMG_0002.jpg in English.
        shows(l10n().jobNotice(title, TwoWayOutcome::conflictText(done.conflicts)), conflict,
              QStringLiteral("jobs-conflict-notice-"));
    }

    // Notices raised at start-up, before the page exists (a damaged settings file and job
    // database): the page shows each once it is built.
    void alertsRaisedBeforeThePageAreShown()
    {
        // Neither alert has a key and no page is there to take them. The second must not replace
        // the first while both wait.
        globalAlertProvider().showAlert(QStringLiteral("The settings file was copied."));
        globalAlertProvider().showAlert(QStringLiteral("The job database is left as it is."));
        QWidget window;
        auto *page = new MainPage(nullptr, false, &window);
        Q_UNUSED(page);
        window.resize(1280, 1000);
        window.show();
        QTRY_COMPARE(DialogOverlay::openDialogs(&window).size(), 2);
        QVERIFY(!globalAlertProvider().value().show);
        // The texts of both dialogs are joined, so the check does not depend on which of them
        // opened first.
        QString text;
        for (DialogOverlay *open : DialogOverlay::openDialogs(&window))
            text += open->findChild<QLabel *>(QStringLiteral("richText"))->text();
        QVERIFY2(text.contains(QStringLiteral("copied")) && text.contains(QStringLiteral("left as it is")), qPrintable(text));
    }

    // In a low window the jobs area gives way (down to 100) so that the explorer's lists
    // keep rows to show; in a window of the usual height it keeps its 240.
    void lowWindowLeavesTheListsTheirRows()
    {
        test::TempPrefs prefsFile;
        auto prefs = std::make_unique<PreferenceStore>(prefsFile.path());
        // Three panels are stored, so the height is shared out with the explorer at its fullest.
        Prefs::viewCount.set(*prefs, 3);
        QWidget window;
        auto *page = new MainPage(prefs.get(), true, &window);
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        // The page must follow the window for its heights to change. The layout does that without
        // margins, so the page is exactly as high as the window.
        layout->addWidget(page);
        window.resize(1280, 1000);
        window.show();
        QWidget *jobs = page->findChild<JobsTabBarView *>();
        QVERIFY(jobs);
        // A window 1000 high gives the jobs area 240, one 700 high 160 and one 600 high 100. Each
        // is waited for, as the layout is renewed in the event loop after a resize.
        QTRY_COMPARE(jobs->height(), 240);
        window.resize(1024, 700);
        QTRY_COMPARE(jobs->height(), 160);
        window.resize(1024, 600);
        QTRY_COMPARE(jobs->height(), 100);
        window.resize(1280, 1000);
        // Made high again, the window gives the area its 240 back, so shrinking is not a one-way
        // step.
        QTRY_COMPARE(jobs->height(), 240);
    }

    // Maximise and restore: the button shows what the window did.
    void maximiseShowsWhatTheWindowDid()
    {
        QWidget window;
        // Without the system's frame the window's geometry covers all of it, so when maximised it
        // can be compared with the screen's available area.
        window.setWindowFlag(Qt::FramelessWindowHint);
        auto *bar = new TitleBar(false, {}, &window);
        window.setGeometry(40, 40, 900, 640);
        window.show();
        // The geometry to return to is noted only once the window is on the screen, as showing it
        // may still move or resize it.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QRect normal = window.geometry();
        const QRect screen = window.screen()->availableGeometry();
        QVERIFY(!bar->showsMaximized());
        QTest::mouseClick(bar->maximizeButton(), Qt::LeftButton);
        QTRY_COMPARE(window.geometry().size(), screen.size());
        // The button follows the state the window reports and not the click, so it may change a
        // moment after the size does.
        QTRY_VERIFY(bar->showsMaximized());
        QTest::mouseClick(bar->maximizeButton(), Qt::LeftButton);
        // Restoring has to bring back position and size, whereas only the size was compared when
        // maximised.
        QTRY_COMPARE(window.geometry(), normal);
        QVERIFY(!bar->showsMaximized());
    }

    void panelCount()
    {
        test::TempPrefs prefsFile;
        auto prefs = std::make_unique<PreferenceStore>(prefsFile.path());
        Prefs::viewCount.set(*prefs, 3);
        QWidget window;
        auto *page = new MainPage(prefs.get(), true, &window);
        // The ribbon is built before the page reads the stored count, as at start-up.
        auto *ribbon = new MainMenuBar(prefs.get(), page->viewCount(), [page] { page->toggleViewCount(); }, [] {});
        // The page can tell the ribbon about a new count only once it knows it. It is handed over
        // before the event loop runs, so the stored 3 read later reaches the button.
        page->setRibbon(ribbon);
        window.resize(1280, 800);
        window.show();
        // What the panel-count button shows, against a ribbon made with that count.
        const auto showsCount = [&](int count) {
            // The reference gets the ribbon's size and is shown before it is grabbed, since the
            // two pictures are equal only if both buttons are laid out alike.
            MainMenuBar reference(prefs.get(), count, [] {}, [] {});
            reference.resize(ribbon->size());
            reference.show();
            QCoreApplication::processEvents();
            const QImage expected = reference.button(0, QStringLiteral("viewCount"))->grab().toImage();
            return ribbon->button(0, QStringLiteral("viewCount"))->grab().toImage() == expected;
        };
        // The page starts with a count of its own and takes the stored one later, hence the wait.
        // The shared sync information must have the same 3 by then.
        QTRY_COMPARE(page->viewCount(), 3);
        QCOMPARE(m_syncInfo.viewCount, 3);
        QVERIFY(showsCount(3));
        // The counter-check: if the button looked the same for every count, the comparison above
        // would prove nothing.
        QVERIFY(!showsCount(1));
        QTest::mouseClick(ribbon->button(0, QStringLiteral("viewCount")), Qt::LeftButton);
        // The count goes round from 1 to 3, so a click at 3 leads to 1. The two toggles below go
        // on to 2 and 3.
        QCOMPARE(page->viewCount(), 1);
        // A count the user chose is stored at once, unlike the one set by a job row further down.
        QCOMPARE(Prefs::viewCount.get(*prefs), 1);
        QVERIFY(showsCount(1));
        page->toggleViewCount();
        QCOMPARE(page->viewCount(), 2);
        QVERIFY(showsCount(2));
        page->toggleViewCount();
        QCOMPARE(page->viewCount(), 3);

        // A job row's double click shows two panels without storing the count.
        QSignalSpy tabs(page, &MainPage::jobTabRequested);
        // The page shows 3 panels here and 3 is stored. The call brings it to 2 for the two sides
        // of the job, while the stored value stays 3 for the next start.
        page->updateViewCountAndAddTabs(QStringLiteral("mem:"), QStringLiteral("/home/ann"));
        QCOMPARE(page->viewCount(), 2);
        QCOMPARE(Prefs::viewCount.get(*prefs), 3);
        // One tab is asked for per side of the job, and the second signal carries panel index 1.
        QCOMPARE(tabs.count(), 2);
        QCOMPARE(tabs.at(1).at(0).toInt(), 1);
        QVERIFY(page->panelFrame(1));
        // The ribbon shows the panels in view, 2, and not the stored 3.
        QVERIFY(showsCount(2));
    }
};

// Supplies the main function that runs the class above. The class is declared in a source file, so
// its moc output has to be included after it.
VANTREL_TEST_GUI_MAIN(TestMainPage)
#include "tst_main_page.moc"
