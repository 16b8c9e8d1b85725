#include "core/common/service_slot.h"
#include "core/common/ui_language.h"
#include "core/l10n/app_localizations_notifier.h"
#include "core/settings/preferences.h"
#include "core/settings/settings_state.h"
#include "gui/shell/main_menu_bar.h"
#include "gui/widgets/custom_menu_item.h"
#include "support/temp_prefs.h"
#include "gui/style/theme.h"
#include "support/test_env.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGraphicsOpacityEffect>
#include <QTest>
#include <QVariantAnimation>

using namespace vantrel;
using namespace vantrel::test;

class TestMainMenuBar : public QObject {
    Q_OBJECT

    struct Fixture {
        TempPrefs prefs;
        std::unique_ptr<PreferenceStore> settings = std::make_unique<PreferenceStore>(prefs.path());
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
        QCOMPARE(Prefs::isMenuVisible.get(*f.settings), false);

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
        QCOMPARE(Prefs::isMenuVisible.get(*f.settings), true);

        // In a pinned ribbon a press leaves it as it is.
        QTest::mouseClick(f.bar->button(3, QStringLiteral("about")), Qt::LeftButton);
        QCOMPARE(f.opened, 2);
        QVERIFY(f.bar->isRibbonShown());
    }

    void storedUnpinnedStartsWithoutTab()
    {
        Fixture f;
        Prefs::isMenuVisible.set(*f.settings, false);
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

    // Showing and hiding fade over 200 ms while the height changes from the top; the
    // state changes at once, the ribbon leaves the screen when the fade has ended.
    void showAndHideFade()
    {
        Fixture f;
        f.build();
        QWidget *area = f.bar->ribbonArea();
        const int full = area->height();
        QVERIFY(full > 80);

        QElapsedTimer clock;
        clock.start();
        QTest::mouseClick(f.bar->pinButton(), Qt::LeftButton);
        QVERIFY(!f.bar->isRibbonShown());
        QVERIFY(f.bar->isAnimating());
        QVERIFY(area->isVisible()); // still fading out
        QCOMPARE(f.bar->animation()->duration(), 200);
        QCOMPARE(f.bar->animation()->easingCurve().type(), QEasingCurve::OutBounce);
        QTRY_VERIFY(!area->isVisible());
        QVERIFY(clock.elapsed() >= 190);
        QCOMPARE(area->height(), 0);
        QVERIFY(!area->graphicsEffect()->isEnabled());

        f.clickTab(1);
        QVERIFY(area->isVisible());
        QCOMPARE(f.bar->animation()->easingCurve().type(), QEasingCurve::InBounce);
        QTRY_VERIFY(!f.bar->isAnimating());
        QCOMPARE(area->height(), full);
        QVERIFY(!area->graphicsEffect()->isEnabled()); // drawn plainly once shown

        // A change of mind halfway ends where the last click asked.
        f.clickTab(1);
        f.clickTab(1);
        QVERIFY(f.bar->isRibbonShown());
        QTRY_VERIFY(!f.bar->isAnimating());
        QVERIFY(area->isVisible());
        QCOMPARE(area->height(), full);
    }

    // Every label of the four ribbons fits its 80 px in at most two lines, in every
    // language, and breaks only between words.
    void labelsFitBetweenWords_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<QStringList>("expected"); // "tab key first|second"; empty: every label, only fitting
        for (UILanguage language : allUILanguages())
            QTest::addRow("%s, every label", qPrintable(displayName(language))) << int(language) << QStringList();
        QTest::newRow("ja") << int(UILanguage::japanese)
                            << QStringList{"0 newWindow 新しい|ウィンドウ",         // kana, then katakana
                                           "0 jobManager ジョブ|マネージャー",      // two katakana words
                                           "3 checkForUpdates アップデートを|確認", // the particle stays
                                           "3 about バージョン|情報"};              // katakana, then kanji
        QTest::newRow("de") << int(UILanguage::german)
                            << QStringList{"0 mountManagerMenuBar Einhänge-|verwaltung", // a compound at its joint
                                           "0 remoteManagerMenuBar Remote-|Verwaltung"};
        QTest::newRow("fr") << int(UILanguage::french) << QStringList{"0 newRemoteMenuBar Nouveau|distant"};
        QTest::newRow("en") << int(UILanguage::english) << QStringList{"3 checkForUpdates Check for|Updates"};
    }
    void labelsFitBetweenWords()
    {
        QFETCH(int, language);
        QFETCH(QStringList, expected);
        AppLocalizationsNotifier catalogue;
        ServiceRegistration<AppLocalizationsNotifier> slot(&catalogue);
        catalogue.setUiLanguage(language);
        ThemeController::instance().apply(kBlueThemeColor, ThemeController::Mode::light,
                                          uiLanguageLocale(UILanguage(language)));
        Fixture f;
        f.build();
        if (expected.isEmpty()) {
            for (const RibbonButton *button : f.bar->ribbonArea()->findChildren<RibbonButton *>()) {
                const RibbonLabelLayout layout = button->labelLayout();
                const QByteArray what =
                    (button->objectName() + QLatin1Char(' ') + layout.lines.join(QLatin1Char('|'))).toUtf8();
                QVERIFY2(!layout.elided && layout.lines.size() <= 2 && layout.pixelSize >= 9, what.constData());
                QFont font = button->font();
                font.setPixelSize(layout.pixelSize);
                for (const QString &line : layout.lines)
                    QVERIFY2(QFontMetrics(font).horizontalAdvance(line) <= 80, what.constData());
            }
        }
        for (const QString &e : expected) {
            const RibbonButton *button = f.bar->button(e.section(QLatin1Char(' '), 0, 0).toInt(),
                                                       e.section(QLatin1Char(' '), 1, 1));
            QCOMPARE(button->labelLayout().lines.join(QLatin1Char('|')), e.section(QLatin1Char(' '), 2));
        }
        ThemeController::instance().apply(kBlueThemeColor, ThemeController::Mode::light, QLocale(QStringLiteral("en_US")));
    }

    // A label that fits in no size ends with an ellipsis after its second line.
    void overlongLabelIsCut()
    {
        QFont font;
        font.setFamily(QStringLiteral("Noto Sans"));
        const RibbonLabelLayout l =
            layOutRibbonLabel(QStringLiteral("Synchronise every remote folder with every other one"), font, 11, 80);
        QVERIFY(l.elided);
        QCOMPARE(l.lines.size(), 2);
        QVERIFY(l.lines.last().endsWith(QChar(0x2026)));
        QCOMPARE(l.pixelSize, 11);
    }
};

VANTREL_TEST_GUI_MAIN(TestMainMenuBar)
#include "tst_main_menu_bar.moc"
