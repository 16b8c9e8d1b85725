#include "core/common/service_slot.h"
#include "core/engine/connection_controller.h"
#include "core/engine/rclone_paths.h"
#include "core/explorer/explorer_panel_state.h"
#include "core/explorer/folder_listing.h"
#include "gui/explorer/explorer_panel_view.h"
#include "core/settings/preferences.h"
#include "gui/shell/main_page.h"
#include "gui/style/theme.h"
#include "support/temp_prefs.h"
#include "support/test_env.h"
#include "support/waits.h"
#include "gui/widgets/custom_tab_item.h"

#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

using namespace vantrel;

class TestExplorerPanelView : public QObject {
    Q_OBJECT

    ConnectionController m_controller;
    ServiceRegistration<ConnectionController> m_connectionSlot{&m_controller};
    SyncItemsInfo m_info;
    ServiceRegistration<SyncItemsInfo> m_infoSlot{&m_info};
    test::TempPrefs m_prefsFile;
    PreferenceStore m_prefs{m_prefsFile.path()};
    ServiceRegistration<PreferenceStore> m_prefsSlot{&m_prefs};

    void connectTo(const QString &name, const QString &os)
    {
        m_controller.setSelectedConnection(ConnectionInfo(
            {.displayName = name, .remoteAddress = QStringLiteral("http://127.0.0.1:9"), .useAccount = false, .os = os}));
    }

private Q_SLOTS:
    void init() { ThemeController::instance().apply(kBlueThemeColor, ThemeController::Mode::light, QLocale()); }
    // The panes list their folders from an address where nothing answers: let those
    // listings finish their retries before the process ends.
    void cleanupTestCase()
    {
        QTRY_COMPARE_WITH_TIMEOUT(childListingsUnderWay(), 0, 20000);
        QVERIFY(test::waitForRequestsToEnd());
    }

    void tabsShareThePanelWhenTheyDoNotFit_data()
    {
        QTest::addColumn<qreal>("panelWidth");
        QTest::addColumn<int>("tabs");
        QTest::addColumn<qreal>("width");
        QTest::newRow("five in 400") << 400.0 << 5 << 73.6;
        QTest::newRow("exact fit") << 482.0 << 3 << 150.0;
        QTest::newRow("one short") << 481.0 << 3 << 149.666666;
        QTest::newRow("plenty of room") << 1200.0 << 2 << 150.0;
    }
    void tabsShareThePanelWhenTheyDoNotFit()
    {
        QFETCH(qreal, panelWidth);
        QFETCH(int, tabs);
        QFETCH(qreal, width);
        QVERIFY(qAbs(explorerTabWidth(panelWidth, tabs) - width) < 1e-4);
    }

    // The main page's panels: the local-disk tab in the first, saved remotes in the
    // others, a job's remotes brought to the front, and a change of connection starting
    // over.
    // A resize lays the same tab widgets out for the new width instead of making new ones.
    void resizeKeepsTheTabWidgets()
    {
        connectTo(QStringLiteral("Home"), QStringLiteral("linux"));
        QWidget window; // no layout: the panel takes any width it is given
        auto *panel = new ExplorerPanelView(1, false, &window);
        for (const char *remote : {"a", "b", "c", "d", "e"})
            panel->state()->addTab(QString::fromLatin1(remote), {}, QStringLiteral("local"), false);
        window.resize(1300, 400);
        panel->resize(1000, 400);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QList<CustomTabItem *> before = panel->tabItems();
        QCOMPARE(before.size(), 5);
        for (int width : {500, 1200, 300}) {
            panel->resize(width, 400);
            const int expected = qRound(explorerTabWidth(width - 8, 5));
            QTRY_COMPARE(before[0]->width(), expected);
            QCOMPARE(panel->tabItems(), before);
            for (CustomTabItem *item : before)
                QCOMPARE(item->width(), expected);
        }
        QVERIFY(before[4]->isSelected());
    }

    void mainPageHoldsThePanels()
    {
        connectTo(QStringLiteral("Home"), QStringLiteral("linux"));
        Prefs::viewCount.set(m_prefs, 3);
        m_prefs.setStringList(savedTabsKey(1), {QStringLiteral("gd/drive/"), QStringLiteral("box/box/")});
        QWidget window;
        auto *page = new MainPage(&m_prefs, true, &window);
        window.resize(1280, 800);
        window.show();
        QTRY_COMPARE(page->viewCount(), 3);
        ExplorerPanelView *first = page->explorerPanel(0);
        ExplorerPanelView *second = page->explorerPanel(1);
        ExplorerPanelView *third = page->explorerPanel(2);
        QVERIFY(first && second && third);
        QTRY_COMPARE(first->tabItems().size(), 1);
        QVERIFY(!first->tabItems()[0]->closeButton());
        QCOMPARE(first->shownBody(), first->tabBody(first->state()->tabs()[0].key));
        QCOMPARE(second->state()->selectedIndex(), 1);
        QCOMPARE(second->tabItems().size(), 2);
        QVERIFY(second->tabItems()[1]->isSelected() && second->tabItems()[1]->closeButton());
        QCOMPARE(third->shownBody()->objectName(), QStringLiteral("explorerNoTabs"));
        QCOMPARE(explorerPanelKeys()[2].data(), third->state());

        // Without remotes the "+" opens the wizard straight away.
        QSignalSpy wizard(page, &MainPage::newRemoteRequested);
        third->addButton()->click();
        QCOMPARE(wizard.count(), 1);

        // A tab keeps its body while one before it closes.
        QWidget *boxBody = second->tabBody(second->state()->tabs()[1].key);
        second->tabItems()[0]->closeButton()->click();
        QTRY_COMPARE(second->tabItems().size(), 1);
        QCOMPARE(second->shownBody(), boxBody);

        // A job's remotes: two panels, the source in the first, the destination in the second.
        page->updateViewCountAndAddTabs(QStringLiteral("/"), QStringLiteral("s3a"));
        QCOMPARE(page->viewCount(), 2);
        QVERIFY(explorerPanelKeys()[2].isNull());
        QCOMPARE(first->state()->selectedIndex(), 0);
        QCOMPARE(second->state()->tabs().last().tabLabel, QStringLiteral("s3a"));
        QVERIFY(second->tabItems().last()->isSelected());

        // Another daemon: remote tabs and their saved lists go, the local tab comes back.
        connectTo(QStringLiteral("Other"), QStringLiteral("macos"));
        QVERIFY(second->state()->tabs().isEmpty());
        QVERIFY(m_prefs.stringList(savedTabsKey(1)).isEmpty());
        QTRY_COMPARE(first->state()->tabs().size(), 1);
        QCOMPARE(first->tabItems().size(), 1);
        QCOMPARE(first->state()->tabs()[0].rootRemoteItems.size(), 1);
    }
};

VANTREL_TEST_GUI_MAIN(TestExplorerPanelView)
#include "tst_explorer_panel_view.moc"
