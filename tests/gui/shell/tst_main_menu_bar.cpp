#include "shell/main_menu_bar.h"
#include "widgets/custom_menu_item.h"
#include "support/temp_prefs.h"
#include "shell/theme.h"
#include "support/test_env.h"

#include <QApplication>
#include <QSettings>
#include <QTest>

using namespace vantrel;
using namespace vantrel::test;

class TestMainMenuBar : public QObject {
    Q_OBJECT

    struct Fixture {
        TempPrefs prefs;
        std::unique_ptr<QSettings> settings = prefs.open();
        int toggles = 0;
        int opened = 0;
        std::unique_ptr<MainMenuBar> bar;
        void build(int viewCount = 2)
        {
            bar = std::make_unique<MainMenuBar>(settings.get(), viewCount, [this] { ++toggles; }, [] {});
            MainMenuBar::Actions a;
            a.newWindow = [this] { ++opened; };
            a.about = [this] { ++opened; };
            bar->setActions(a);
            bar->resize(1000, 120);
            bar->show();
        }
        void clickTab(int i) { QTest::mouseClick(bar->tab(i), Qt::LeftButton); }
    };

private Q_SLOTS:
    void startsPinnedOnHome()
    {
        Fixture f;
        f.build();
        QVERIFY(f.bar->isMenuVisible());
        QCOMPARE(f.bar->selectedMenuIndex(), 0);
        QVERIFY(f.bar->isRibbonShown());
        QVERIFY(f.bar->tab(0)->isSelected());
    }

    // Unpin, show a tab for the moment, hide it by the same tab, switch, press, pin again.
    void pinStatesAndTabs()
    {
        Fixture f;
        f.build();
        QTest::mouseClick(f.bar->pinButton(), Qt::LeftButton);
        QVERIFY(!f.bar->isMenuVisible());
        QCOMPARE(f.bar->selectedMenuIndex(), -1);
        QVERIFY(!f.bar->isRibbonShown());
        QCOMPARE(f.settings->value(kIsMenuVisibleKey).toBool(), false);

        f.clickTab(2);
        QVERIFY(f.bar->isRibbonShown());
        QVERIFY(f.bar->isMenuTemporarilyVisible());
        f.clickTab(2);
        QVERIFY(!f.bar->isRibbonShown());
        f.clickTab(3);
        f.clickTab(0);
        QCOMPARE(f.bar->selectedMenuIndex(), 0);
        QVERIFY(f.bar->isRibbonShown());

        // A button press hides the temporary ribbon before its action runs.
        QTest::mouseClick(f.bar->button(0, QStringLiteral("newWindow")), Qt::LeftButton);
        QCOMPARE(f.opened, 1);
        QVERIFY(!f.bar->isRibbonShown());

        // A click on the empty part hides without an action.
        f.clickTab(3);
        f.bar->clickEmptyArea();
        QVERIFY(!f.bar->isRibbonShown());

        // Pinning from a temporarily shown ribbon keeps that tab and stores true.
        f.clickTab(3);
        QTest::mouseClick(f.bar->pinButton(), Qt::LeftButton);
        QVERIFY(f.bar->isMenuVisible());
        QCOMPARE(f.bar->selectedMenuIndex(), 3);
        QVERIFY(f.bar->isRibbonShown());
        QCOMPARE(f.settings->value(kIsMenuVisibleKey).toBool(), true);

        // In a pinned ribbon a press leaves it as it is.
        QTest::mouseClick(f.bar->button(3, QStringLiteral("about")), Qt::LeftButton);
        QCOMPARE(f.opened, 2);
        QVERIFY(f.bar->isRibbonShown());
    }

    void storedUnpinnedStartsWithoutTab()
    {
        Fixture f;
        f.settings->setValue(kIsMenuVisibleKey, false);
        f.build();
        QVERIFY(!f.bar->isMenuVisible());
        QCOMPARE(f.bar->selectedMenuIndex(), -1);
        QVERIFY(!f.bar->isRibbonShown());
    }

    // Screens that are not built yet: their buttons stay disabled and do nothing.
    void buttonsWithoutScreenAreDisabled()
    {
        Fixture f;
        f.build();
        auto *jobs = f.bar->button(0, QStringLiteral("jobManager"));
        QVERIFY(jobs);
        QVERIFY(!jobs->isEnabled());
        QVERIFY(f.bar->button(0, QStringLiteral("newWindow"))->isEnabled());
        QVERIFY(f.bar->button(0, QStringLiteral("viewCount"))->isEnabled());
        QVERIFY(!f.bar->button(1, QStringLiteral("remoteManagerMenuBar"))->isEnabled());
        QVERIFY(!f.bar->button(3, QStringLiteral("homepage"))->isEnabled());
        QTest::mouseClick(jobs, Qt::LeftButton);
        QCOMPARE(f.opened, 0);
    }

    void viewCountAndLayoutButtons()
    {
        Fixture f;
        f.build(3);
        QTest::mouseClick(f.bar->button(0, QStringLiteral("viewCount")), Qt::LeftButton);
        QCOMPARE(f.toggles, 1);
        auto *layout = f.bar->button(2, QStringLiteral("layout"));
        QVERIFY(!layout->rotatesIcon());
        f.bar->setVerticalLayout(true);
        QVERIFY(layout->rotatesIcon());
        QVERIFY(f.bar->button(0, QStringLiteral("layout"))->rotatesIcon());
        // What a person sees, for the record of the look.
        if (!qEnvironmentVariableIsEmpty("VANTREL_SHOT_DIR"))
        {
            f.bar->grab().save(qEnvironmentVariable("VANTREL_SHOT_DIR") + QStringLiteral("/ribbon.png"));
            ThemeController::instance().apply(kBlueThemeColor, ThemeController::Mode::dark, QLocale());
            f.bar->grab().save(qEnvironmentVariable("VANTREL_SHOT_DIR") + QStringLiteral("/ribbon_dark.png"));
            ThemeController::instance().apply(kBlueThemeColor, ThemeController::Mode::light, QLocale());
        }
    }
};

VANTREL_TEST_GUI_MAIN(TestMainMenuBar)
#include "tst_main_menu_bar.moc"
