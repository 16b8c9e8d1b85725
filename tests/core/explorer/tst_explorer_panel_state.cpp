/*
 * Checks the tabs of explorer panels: how they are restored, saved, opened, closed and rebuilt as
 * connections and remotes change. The tests share one connection controller, one SyncItemsInfo and
 * one preference file, which are set back before each test, so a panel built in a test starts from
 * a known state. Saved lists and the connection are put in place first, then start() is awaited,
 * since it reads both. Results are read from the panel's tabs, from the saved list and from
 * SyncItemsInfo, where panels publish local roots and their current location. The last two tests
 * use a running rclone daemon for the remote list.
 */
#include "core/common/service_slot.h"
#include "core/engine/api.h"
#include "core/engine/connection_controller.h"
#include "core/engine/fetch_remote_list.h"
#include "core/engine/rclone_paths.h"
#include "core/explorer/explorer_panel_state.h"
#include "core/settings/preference_store.h"
#include "support/rclone_daemon.h"
#include "support/temp_prefs.h"
#include "support/test_env.h"

#include <QCoroTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QTimer>

using namespace vantrel;

namespace {

QStringList labelsOf(const ExplorerPanelViewState &s)
{
    QStringList out;
    for (const ExplorerTabViewContent &t : s.tabs())
        out << t.tabLabel;
    return out;
}

// Joins name and path with "=", so one comparison covers both: drive "D:/" with path "Users/ann"
// gives "D:/=Users/ann", and a root with an empty path ends in "=".
QStringList rootsOf(const QList<RemoteItem> &roots)
{
    QStringList out;
    for (const RemoteItem &r : roots)
        out << r.remoteName + QLatin1Char('=') + r.path;
    return out;
}

// The profile lies on D:, the second of the two drives, so a home folder put on the first drive by
// mistake would show. The system, the internal flag and the drives are not set here; the roots
// test sets them on its own copy.
LocalDiskSource machine()
{
    LocalDiskSource m;
    m.userProfile = QStringLiteral("D:\\Users\\ann");
    m.home = QStringLiteral("/home/ann");
    m.userName = QStringLiteral("ann");
    return m;
}

QList<WindowsDrive> twoDrives() { return {{QStringLiteral("C:"), 10}, {QStringLiteral("D:"), 20}}; }

} // namespace

class TestExplorerPanelState : public QObject {
    Q_OBJECT

    ConnectionController m_controller;
    // Declared after the controller it points to, so it is destroyed first and the slot does not
    // outlive the object. The same order holds for the pair below.
    ServiceRegistration<ConnectionController> m_connectionSlot{&m_controller};
    SyncItemsInfo m_info;
    ServiceRegistration<SyncItemsInfo> m_infoSlot{&m_info};
    test::TempPrefs m_prefsFile;
    // Made anew in init() over the same file. Panels get a plain pointer to it, so a panel must
    // not live on into the next test; here they are locals of the test functions.
    std::unique_ptr<PreferenceStore> m_prefs;

    // The account is switched on by a non-empty user name, so the short calls connect without one.
    // Tests that need answers from a daemon pass its address and login; the others supply drives
    // themselves and use the default address.
    void connectTo(const QString &os, bool internal = false, const QString &url = QStringLiteral("http://127.0.0.1:9"),
                 const QString &user = {}, const QString &password = {})
    {
        m_controller.setSelectedConnection(ConnectionInfo({.isInternal = internal,
                                                           .displayName = QStringLiteral("t") + os,
                                                           .remoteAddress = url,
                                                           .userName = user,
                                                           .password = password,
                                                           .useAccount = !user.isEmpty(),
                                                           .os = os}));
        API::updateConnectionInfo();
    }

    // Builds a panel without starting it: no saved tab is restored until the test awaits start().
    // Index 0 is the one that passes true as the second argument, and it is the panel that gets a
    // local-disk tab in these tests.
    std::unique_ptr<ExplorerPanelViewState> panel(int index)
    {
        auto s = std::make_unique<ExplorerPanelViewState>(index, index == 0, m_prefs.get());
        s->setMachine(machine);
        // Answers at once with fixed drives, so results do not depend on the machine the test runs
        // on. Tests that count or delay the question replace this source.
        s->setDrivesSource([](bool) -> QCoro::Task<QList<WindowsDrive>> { co_return twoDrives(); });
        return s;
    }

private Q_SLOTS:
    // Qt Test runs this before each test function and each data row. The preference file outlives
    // a single test, so the saved lists of panels 0 to 2, the indexes used here, are removed.
    void init()
    {
        m_prefs = std::make_unique<PreferenceStore>(m_prefsFile.path());
        for (int i = 0; i < 3; ++i)
            m_prefs->remove(savedTabsKey(i));
        // Assigned in place rather than replaced, because the registered slot holds this object's
        // address.
        m_info = SyncItemsInfo();
        connectTo(QStringLiteral("linux"));
    }
    void cleanup()
    {
        m_controller.setSelectedConnection(std::nullopt);
        API::updateConnectionInfo();
    }

    // Supplies the rows for the test of the same name without "_data". The column names must match
    // those in its QFETCH calls.
    void localDiskRootsFollowTheDaemonsSystem_data()
    {
        QTest::addColumn<std::optional<QString>>("os");
        QTest::addColumn<bool>("internal");
        QTest::addColumn<QStringList>("roots");
        const QStringList bareDrives{QStringLiteral("C:/="), QStringLiteral("D:/=")};
        // The profile "D:\Users\ann" is split at its drive: D: starts in Users/ann while C: stays
        // bare. This applies when the daemon is internal; the next row has the same system
        // elsewhere and gets both drives bare.
        QTest::newRow("windows here: home on the profile's drive")
            << std::optional<QString>(QStringLiteral("windows")) << true
            << QStringList{QStringLiteral("C:/="), QStringLiteral("D:/=Users/ann")};
        QTest::newRow("windows elsewhere") << std::optional<QString>(QStringLiteral("windows")) << false << bareDrives;
        // The os is an empty optional here, not an empty string, and gives the same roots as a
        // Windows daemon elsewhere.
        QTest::newRow("no connection builds windows") << std::optional<QString>() << false << bareDrives;
        QTest::newRow("macos here") << std::optional<QString>(QStringLiteral("macos")) << true
                                    << QStringList{QStringLiteral("/=Users/ann")};
        QTest::newRow("macos elsewhere") << std::optional<QString>(QStringLiteral("macos")) << false
                                         << QStringList{QStringLiteral("/=")};
        QTest::newRow("linux here") << std::optional<QString>(QStringLiteral("linux")) << true
                                    << QStringList{QStringLiteral("/=home/ann")};
        QTest::newRow("linux elsewhere") << std::optional<QString>(QStringLiteral("linux")) << false
                                         << QStringList{QStringLiteral("/=")};
        // No roots come back even though internal is true, and the same holds for a system that is
        // not known in the next row.
        QTest::newRow("android") << std::optional<QString>(QStringLiteral("android")) << true << QStringList{};
        QTest::newRow("unsupported") << std::optional<QString>(QStringLiteral("freebsd")) << true << QStringList{};
    }
    void localDiskRootsFollowTheDaemonsSystem()
    {
        QFETCH(std::optional<QString>, os);
        QFETCH(bool, internal);
        QFETCH(QStringList, roots);
        // Calls localDiskRoots directly, without a panel or a connection, so the result depends on
        // these fields alone.
        LocalDiskSource s = machine();
        s.os = os;
        s.internal = internal;
        s.drives = twoDrives();
        const QList<RemoteItem> built = localDiskRoots(s);
        QCOMPARE(rootsOf(built), roots);
        for (const RemoteItem &r : built)
            QVERIFY(r.isLocal && r.type == QStringLiteral("local"));
    }

    // Panel 0 shows its local-disk tab after restoring its own remotes; panel 1 opens its
    // saved remotes and shows the last. Local-disk entries are never restored or saved.
    void savedTabsComeBackPerPanel()
    {
        // A saved entry reads name/type/provider, and the slashes stay when a part is empty:
        // "gd/drive/" has no provider, while "s3a/s3/AWS" has all three. "Local Disk//" stands for
        // a local-disk entry that must be skipped.
        m_prefs->setStringList(savedTabsKey(0), {QStringLiteral("Local Disk//"), QStringLiteral("gd/drive/")});
        m_prefs->setStringList(savedTabsKey(1), {QStringLiteral("s3a/s3/AWS"), QStringLiteral("box/box/")});

        auto first = panel(0);
        // start() is a coroutine; waiting for it runs the event loop until the tabs are in place,
        // so the checks below need no retries.
        QCoro::waitFor(first->start());
        QCOMPARE(labelsOf(*first), (QStringList{QStringLiteral("Local Disk"), QStringLiteral("gd")}));
        QCOMPARE(first->selectedIndex(), 0);
        QVERIFY(first->tabs()[0].isLocal());
        QCOMPARE(first->tabs()[0].rootDisplayNames, QStringList{QStringLiteral("Local Disk (/)")});
        // Building the local-disk tab also publishes its roots in the shared info. init()
        // connected a Linux daemon that is not internal, hence the bare "/".
        QCOMPARE(m_info.localRoots, QStringList{QStringLiteral("/")});

        auto second = panel(1);
        QCoro::waitFor(second->start());
        QCOMPARE(labelsOf(*second), (QStringList{QStringLiteral("s3a"), QStringLiteral("box")}));
        QCOMPARE(second->selectedIndex(), 1);
        QCOMPARE(second->tabs()[0].provider(), QStringLiteral("AWS"));
        QCOMPARE(second->tabs()[1].remoteType(), QStringLiteral("box"));

        // Restoring writes nothing; opening one more saves the panel's remotes in order.
        QCOMPARE(m_prefs->stringList(savedTabsKey(0)),
                 (QStringList{QStringLiteral("Local Disk//"), QStringLiteral("gd/drive/")}));
        // addTab takes name, provider, type, but the saved text puts the type before the provider,
        // so this call is stored as "b2x/b2/Backblaze".
        first->addTab(QStringLiteral("b2x"), QStringLiteral("Backblaze"), QStringLiteral("b2"));
        // The save writes the whole list from the open remote tabs, which is why the old "Local
        // Disk//" entry disappears with it.
        QCOMPARE(m_prefs->stringList(savedTabsKey(0)),
                 (QStringList{QStringLiteral("gd/drive/"), QStringLiteral("b2x/b2/Backblaze")}));
        QCOMPARE(first->selectedIndex(), 2);
        // A panel without a saved list opens nothing.
        auto third = panel(2);
        QCoro::waitFor(third->start());
        QVERIFY(third->tabs().isEmpty());
    }

    // Tabs A, B, C with C shown: closing A keeps C shown; closing C shows B; closing the
    // last records an empty location. Out-of-range positions change nothing.
    void closingKeepsTheShownTabAndPositionsCurrent()
    {
        // This panel is not started, so it holds just the tabs added below and the positions can
        // be counted from 0.
        auto s = panel(2);
        for (const char *name : {"A", "B", "C"})
            s->addTab(QString::fromLatin1(name), {}, QStringLiteral("memory"));
        QCOMPARE(s->selectedIndex(), 2);
        // A key stays with its tab while positions shift: C moves from 2 to 1 below and is still
        // found by this value.
        const quint64 c = s->tabs()[2].key;
        auto folder = std::make_shared<FileItem>();
        folder->Remote = QStringLiteral("B");
        folder->Path = QStringLiteral("docs/x");
        // B is not the shown tab here, yet its change is recorded as the panel's location. B also
        // keeps the folder, which matters when it is shown again after C closes.
        s->handleSelectedItemChanged(s->tabs()[1].key, folder);
        QCOMPARE(m_info.syncInfoAt(2), (SyncInfo{QStringLiteral("B"), QStringLiteral("docs/x")}));

        // With three tabs the valid positions are 0 to 2, so both 7 and 5 are out of range.
        s->selectTab(7);
        s->removeTabByIndex(5);
        QCOMPARE(s->selectedIndex(), 2);
        QCOMPARE(s->tabs().size(), 3);

        // A tab in front of the shown one goes, so the selected index drops from 2 to 1 to stay on
        // C.
        s->removeTabByIndex(0);
        QCOMPARE(labelsOf(*s), (QStringList{QStringLiteral("B"), QStringLiteral("C")}));
        QCOMPARE(s->selectedIndex(), 1);
        QCOMPARE(s->tabs()[1].key, c);
        QCOMPARE(s->tabs()[1].position, 1);
        QVERIFY(s->isSelectedTab(s->tabs()[1].position));

        // Overwrites the recorded location with C's, so that finding B's folder after the removal
        // proves the panel wrote it back rather than left it there.
        m_info.setSyncInfo(2, QStringLiteral("C"), QString());
        // removeTab takes a key, unlike removeTabByIndex, which takes a position.
        s->removeTab(c);
        QCOMPARE(labelsOf(*s), QStringList{QStringLiteral("B")});
        QCOMPARE(s->selectedIndex(), 0);
        // The shown tab's own folder is the panel's location again.
        QCOMPARE(m_info.syncInfoAt(2), (SyncInfo{QStringLiteral("B"), QStringLiteral("docs/x")}));
        QCOMPARE(m_prefs->stringList(savedTabsKey(2)), QStringList{QStringLiteral("B/memory/")});

        // With no tabs left the selected index is 0, so an index of 0 does not by itself mean that
        // a tab exists; check for an empty list first.
        s->removeTabByIndex(0);
        QVERIFY(s->tabs().isEmpty());
        QCOMPARE(m_info.syncInfoAt(2), SyncInfo{});
        QCOMPARE(s->selectedIndex(), 0);
        QVERIFY(m_prefs->stringList(savedTabsKey(2)).isEmpty());
    }

    // A change of connection drops every tab and empties the saved list; the first panel
    // builds its local-disk tab for the new daemon, once however often it is reset.
    void resetRebuildsTheLocalTabForTheNewDaemon()
    {
        auto s = panel(0);
        QCoro::waitFor(s->start());
        s->addTab(QStringLiteral("gd"), {}, QStringLiteral("drive"));
        QCOMPARE(s->tabs().size(), 2);

        // The connection changes before the reset, because the reset builds the local-disk tab for
        // the connection selected at that time.
        connectTo(QStringLiteral("windows"));
        int asked = 0;
        int answered = 0;
        // The 30 ms timer suspends the answer, so both resets below are made before either one has
        // its drives. Captures live in the lambda object, not in the coroutine, and the counters
        // must outlast both answers.
        s->setDrivesSource([&asked, &answered](bool) -> QCoro::Task<QList<WindowsDrive>> {
            ++asked;
            QTimer timer;
            timer.start(30);
            co_await timer;
            ++answered;
            co_return twoDrives();
        });
        s->resetTabs();
        s->resetTabs();
        // Checked before the event loop runs again: the tabs and the saved list are emptied at
        // once, while the new local-disk tab waits for the drives.
        QVERIFY(s->tabs().isEmpty());
        QVERIFY(m_prefs->stringList(savedTabsKey(0)).isEmpty());
        QTRY_COMPARE(s->tabs().size(), 1);
        // Waiting for the second answer gives the size check below its meaning: checked sooner, a
        // duplicate tab from a late answer could be missed.
        QTRY_COMPARE(answered, 2); // the earlier reset's answer too
        QCOMPARE(asked, 2);
        QCOMPARE(s->tabs().size(), 1);
        // The new daemon runs Windows but is not internal, so D: comes without the Users/ann path.
        QCOMPARE(rootsOf(s->tabs()[0].rootRemoteItems), (QStringList{QStringLiteral("C:/="), QStringLiteral("D:/=")}));
        QCOMPARE(s->tabs()[0].rootDisplayNames,
                 (QStringList{QStringLiteral("Local Disk (C:/)"), QStringLiteral("Local Disk (D:/)")}));
        QCOMPARE(m_info.localRoots, (QStringList{QStringLiteral("C:/"), QStringLiteral("D:/")}));
        QCOMPARE(s->selectedIndex(), 0);

        // Any other panel is left empty.
        auto other = panel(1);
        other->addTab(QStringLiteral("gd"), {}, QStringLiteral("drive"));
        other->resetTabs();
        QVERIFY(other->tabs().isEmpty());
        QVERIFY(m_prefs->stringList(savedTabsKey(1)).isEmpty());
    }

    // With no connection nothing asks a daemon for drives and no local-disk tab is built;
    // the first connection builds it, in front of the tabs restored meanwhile.
    void noConnectionWaitsForOneBeforeTheLocalTab()
    {
        // init() has already connected a Linux daemon, so the connection is taken away before the
        // panel is made.
        m_controller.setSelectedConnection(std::nullopt);
        m_prefs->setStringList(savedTabsKey(0), {QStringLiteral("gd/drive/")});
        // A leftover value shows that start() clears the local roots when there is no connection,
        // rather than leaving them alone.
        m_info.localRoots = QStringList{QStringLiteral("stale")};
        auto s = panel(0);
        int asked = 0;
        s->setDrivesSource([&asked](bool) -> QCoro::Task<QList<WindowsDrive>> {
            ++asked;
            co_return twoDrives();
        });
        QCoro::waitFor(s->start());
        QCOMPARE(labelsOf(*s), QStringList{QStringLiteral("gd")});
        QCOMPARE(asked, 0);
        QVERIFY(m_info.localRoots.isEmpty());

        // The test does not call the panel here: the panel notices the connection itself. The
        // local-disk tab goes in at 0, which moves "gd" to position 1 and makes the new tab the
        // shown one.
        connectTo(QStringLiteral("linux"));
        QTRY_COMPARE(labelsOf(*s), (QStringList{QStringLiteral("Local Disk"), QStringLiteral("gd")}));
        QCOMPARE(s->tabs()[1].position, 1);
        QCOMPARE(s->selectedIndex(), 0);
        QCOMPARE(m_info.localRoots, QStringList{QStringLiteral("/")});
        // Later changes of connection go through the tab reset, not this wait.
        connectTo(QStringLiteral("macos"));
        QCOMPARE(s->tabs().size(), 2);
    }

    // Against a real daemon's remote list: a saved name alone takes the remote's type,
    // and a job's remote is brought to the front or opened and saved with its type.
    void remoteListFillsInTypesForRestoredAndJobTabs()
    {
        test::RcloneDaemon d;
        QVERIFY2(d.start(), qPrintable(d.errorString()));
        connectTo(QStringLiteral("linux"), false, d.url(), d.user(), d.password());
        FetchRemoteList remotes;
        ServiceRegistration<FetchRemoteList> remotesSlot(&remotes);
        // The remote list must be loaded before the panel starts, because the saved names below
        // carry no type and are looked up in it.
        QCoro::waitFor(remotes.init());
        QVERIFY(!remotes.remoteItems().isEmpty());

        // Entries without slashes are bare names. "ali" exists on the daemon as an alias remote,
        // "gone" does not.
        m_prefs->setStringList(savedTabsKey(0), {QStringLiteral("ali"), QStringLiteral("gone")});
        auto s = panel(0);
        QCoro::waitFor(s->start());
        // A name the daemon no longer has is no tab, and leaves the saved list.
        QCOMPARE(labelsOf(*s), (QStringList{QStringLiteral("Local Disk"), QStringLiteral("ali")}));
        QCOMPARE(s->tabs()[1].remoteType(), QStringLiteral("alias"));
        QCOMPARE(m_prefs->stringList(savedTabsKey(0)), QStringList{QStringLiteral("ali/alias/")});

        s->selectJobTab(QStringLiteral("ali"));
        QCOMPARE(s->selectedIndex(), 1);
        QCOMPARE(s->tabs().size(), 2);
        // "/" is one of the local roots, so the open local-disk tab is shown instead of a remote
        // of that name being opened.
        s->selectJobTab(QStringLiteral("/"));
        QCOMPARE(s->selectedIndex(), 0);
        // A mount point is a local root: the local-disk tab shows it, no remote tab opens.
        if (SyncItemsInfo *info = SyncItemsInfo::tryInstance())
            info->addMountPoint(QStringLiteral("/home/ann/mnt"));
        // Moves away from the local-disk tab first; otherwise index 0 below would hold even if the
        // mount point were ignored. The mount point was added without a trailing slash and is
        // asked for with one.
        s->selectJobTab(QStringLiteral("ali"));
        s->selectJobTab(QStringLiteral("/home/ann/mnt/"));
        QCOMPARE(s->selectedIndex(), 0);
        QCOMPARE(s->tabs().size(), 2);
        {
            // A panel without a local-disk tab stays as it is for a local root.
            auto other = panel(1);
            other->addTab(QStringLiteral("ali"), {}, QStringLiteral("alias"), false);
            other->addTab(QStringLiteral("mem"), {}, QStringLiteral("memory"), false);
            // "C:/" counts as local too although the daemon runs Linux, so no tab is opened for
            // it. The last added tab, index 1, stays shown throughout.
            for (const QString &local : {QStringLiteral("/"), QStringLiteral("C:/"), QStringLiteral("/home/ann/mnt/")}) {
                other->selectJobTab(local);
                QCOMPARE(other->selectedIndex(), 1);
                QCOMPARE(other->tabs().size(), 2);
            }
        }
        // "mem" is not open yet, so it becomes the third tab. Its type is not passed in; it comes
        // from the daemon's remote list.
        s->selectJobTab(QStringLiteral("mem"));
        QCOMPARE(s->tabs().size(), 3);
        QCOMPARE(s->selectedIndex(), 2);
        QCOMPARE(s->tabs()[2].remoteType(), QStringLiteral("memory"));
        QVERIFY(!s->tabs()[2].firstRoot().iconResource.isEmpty());
        QCOMPARE(m_prefs->stringList(savedTabsKey(0)).last(), QStringLiteral("mem/memory/"));

        // The "+" menu: a remote name opens it, "New Remote" asks for the wizard.
        int wizard = 0;
        QObject::connect(s.get(), &ExplorerPanelViewState::newRemoteRequested, [&wizard] { ++wizard; });
        s->handleMenuSelection(ExplorerPanelViewState::kNewRemoteEntry);
        // The count stays at 1 after this call: a remote name opens a tab and does not ask for the
        // wizard.
        s->handleMenuSelection(QStringLiteral("loc"));
        QCOMPARE(wizard, 1);
        QCOMPARE(labelsOf(*s).last(), QStringLiteral("loc"));
        QCOMPARE(s->tabs().last().remoteType(), QStringLiteral("local"));
    }

    // A remote deleted (here or in another window) takes its tabs with it in every panel
    // once the remote list is reloaded, and they are not saved, so a new window or a
    // restart does not bring them back. A reload that fails closes nothing.
    void tabsOfADeletedRemoteGo()
    {
        test::RcloneDaemon d;
        QVERIFY2(d.start(), qPrintable(d.errorString()));
        connectTo(QStringLiteral("linux"), false, d.url(), d.user(), d.password());
        // Returns the HTTP status, so the calls below compare with 200 to be sure the daemon
        // accepted the change before the panels are checked.
        const auto post = [&d](const char *path, const QJsonObject &body) {
            return d.post(QString::fromLatin1(path), QJsonDocument(body).toJson());
        };
        // Created before the list is loaded, so "doomed" is known at first and its later absence
        // comes from the deletion.
        QCOMPARE(post("config/create", {{"name", "doomed"}, {"type", "memory"}, {"parameters", QJsonObject{}}}), 200);
        FetchRemoteList remotes;
        ServiceRegistration<FetchRemoteList> remotesSlot(&remotes);
        QCoro::waitFor(remotes.init());
        m_prefs->setStringList(savedTabsKey(0), {QStringLiteral("ali/alias/"), QStringLiteral("doomed/memory/")});
        auto first = panel(0);
        QCoro::waitFor(first->start());
        auto second = panel(1);
        second->addTab(QStringLiteral("doomed"), {}, QStringLiteral("memory"));
        second->addTab(QStringLiteral("mem"), {}, QStringLiteral("memory"));
        // Shows the tab that is about to go, at index 2, so its removal must also move the
        // selection; it lands on "ali" at 1.
        first->selectTab(2);
        QCOMPARE(labelsOf(*first), (QStringList{QStringLiteral("Local Disk"), QStringLiteral("ali"), QStringLiteral("doomed")}));

        // Deletes on the daemon directly, which the panels do not see. The reload on the next line
        // is what closes the tabs.
        QCOMPARE(post("config/delete", {{"name", "doomed"}}), 200);
        QCoro::waitFor(remotes.fetchAllRemoteDetails());
        QCOMPARE(labelsOf(*first), (QStringList{QStringLiteral("Local Disk"), QStringLiteral("ali")}));
        QCOMPARE(first->selectedIndex(), 1);
        QCOMPARE(labelsOf(*second), QStringList{QStringLiteral("mem")});
        QCOMPARE(m_prefs->stringList(savedTabsKey(0)), QStringList{QStringLiteral("ali/alias/")});
        QCOMPARE(m_prefs->stringList(savedTabsKey(1)), QStringList{QStringLiteral("mem/memory/")});

        // Another window's saved tab of it: gone on restoring once the list is known.
        m_prefs->setStringList(savedTabsKey(2), {QStringLiteral("doomed/memory/"), QStringLiteral("mem/memory/")});
        auto third = panel(2);
        QCoro::waitFor(third->start());
        QCOMPARE(labelsOf(*third), QStringList{QStringLiteral("mem")});

        // With the daemon stopped the reload fails. The list is then unknown rather than empty, so
        // tabs of remotes must stay open.
        d.stop();
        QCoro::waitFor(remotes.fetchAllRemoteDetails());
        QVERIFY(remotes.lastRefreshFailed());
        QCOMPARE(labelsOf(*first), (QStringList{QStringLiteral("Local Disk"), QStringLiteral("ali")}));
        QCOMPARE(labelsOf(*third), QStringList{QStringLiteral("mem")});
    }
};

// The .moc include after this is needed because the Q_OBJECT class is declared in a source file,
// not a header; without it the meta-object code would be missing at link time.
VANTREL_TEST_CORE_MAIN(TestExplorerPanelState)
#include "tst_explorer_panel_state.moc"
