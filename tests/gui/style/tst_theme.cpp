/*
 * Checks the theme at two levels: the colours and font families computed for a preset, brightness
 * or locale, and what the application shows once a theme is applied. The computed values are
 * compared with tables of data rows, without touching the application. The dark controls are
 * judged by pixels of a grabbed window, since a correct palette does not prove that the style
 * draws a visible edge. ThemeController::instance() changes the palette and font of the whole
 * process, so the tests that apply a dark theme end by applying a light one.
 */
#include "gui/style/theme.h"
#include "support/screens.h"
#include "support/test_env.h"

#include <QApplication>
#include <QCheckBox>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyleOption>
#include <QTest>
#include <QVBoxLayout>

#include <algorithm>

using namespace vantrel;
using namespace vantrel::test;

namespace {

// The controls whose look is tried, with their style options at hand.
struct Box : QCheckBox {
    using QCheckBox::QCheckBox;
    using QCheckBox::initStyleOption;
};
// initStyleOption is protected in Qt's classes; the using declaration makes it public, so the test
// can ask the style where it draws the parts of this very widget.
struct Radio : QRadioButton {
    using QRadioButton::QRadioButton;
    using QRadioButton::initStyleOption;
};
// Unlike the two buttons, a scroll bar fills a QStyleOptionSlider, which carries the range and
// page step that place the handle.
struct Bar : QScrollBar {
    using QScrollBar::QScrollBar;
    using QScrollBar::initStyleOption;
};
} // namespace

class TestTheme : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void presets_data()
    {
        QTest::addColumn<quint32>("key");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<quint32>("primary");
        QTest::addColumn<quint32>("secondary");
        QTest::addColumn<quint32>("onSurface");
        // lp, ls and los are the light row's primary, secondary and onSurface, dp and ds the dark
        // row's primary and secondary. The dark onSurface has no field because it is 0xFF424242
        // for each preset.
        struct Row { const char *name; quint32 key, lp, ls, los, dp, ds; };
        const Row rows[] = {
            {"orange", 0xFFFF9800, 0xFFFF9012, 0xFFF5BE43, 0xFF545B64, 0xFFF57C00, 0xFFFFA726},
            {"blue", 0xFF2196F3, 0xFF42A5F5, 0xFF90CAF9, 0xFF424242, 0xFF1976D2, 0xFF42A5F5},
            {"red", 0xFFF44336, 0xFFEF5350, 0xFFEF9A9A, 0xFF424242, 0xFFD32F2F, 0xFFEF5350},
            {"purple", 0xFF9C27B0, 0xFFAB47BC, 0xFFCE93D8, 0xFF424242, 0xFF7B1FA2, 0xFFAB47BC},
            {"cyan", 0xFF00BCD4, 0xFF26C6DA, 0xFF80DEEA, 0xFF424242, 0xFF0097A7, 0xFF26C6DA},
            {"green", 0xFF4CAF50, 0xFF4CAF50, 0xFFA5D6A7, 0xFF424242, 0xFF388E3C, 0xFF66BB6A},
            {"yellow", 0xFFFFEB3B, 0xFFFBC02D, 0xFFFFEB3B, 0xFF424242, 0xFFF57F17, 0xFFFBC02D},
        };
        // One entry gives two tests. For orange, "orange light" expects primary 0xFFFF9012 and
        // "orange dark" 0xFFF57C00, both from the key 0xFFFF9800. The values are 0xAARRGGBB, so
        // the leading FF means opaque.
        for (const Row &r : rows) {
            QTest::addRow("%s light", r.name) << r.key << false << r.lp << r.ls << r.los;
            QTest::addRow("%s dark", r.name) << r.key << true << r.dp << r.ds << quint32(0xFF424242);
        }
        // A colour that is no preset key gives the blue theme.
        QTest::newRow("unknown light") << quint32(0xFFECECEC) << false << quint32(0xFF42A5F5)
                                       << quint32(0xFF90CAF9) << quint32(0xFF424242);
        QTest::newRow("unknown dark") << quint32(0xFF123456) << true << quint32(0xFF1976D2)
                                      << quint32(0xFF42A5F5) << quint32(0xFF424242);
    }
    void presets()
    {
        QFETCH(quint32, key);
        QFETCH(bool, dark);
        // The locale is fixed, as only colours are compared here.
        const AppTheme t = createTheme(key, dark ? Brightness::dark : Brightness::light, QLocale(QLocale::English));
        // QTEST takes the expected value from the named column of the current row, which is why
        // these three are not fetched above.
        QTEST(t.primary.rgba(), "primary");
        QTEST(t.secondary.rgba(), "secondary");
        QTEST(t.onSurface.rgba(), "onSurface");
        // The roles every preset shares.
        QCOMPARE(t.onPrimary.rgba(), dark ? 0xFFECECECu : 0xFFFFFFFFu);
        QCOMPARE(t.onSecondary.rgba(), dark ? 0xFFFFFFFFu : 0xFF000000u);
        QCOMPARE(t.surface.rgba(), dark ? 0xFF1E1E1Eu : 0xFFECECECu);
        QCOMPARE(t.background.rgba(), dark ? 0xFF121212u : 0xFFFFFFFFu);
        QCOMPARE(t.onBackground.rgba(), dark ? 0xFFFFFFFFu : 0xFF000000u);
        QCOMPARE(t.onSecondaryFixed.rgba(), 0xFFBDBDBDu);
        QCOMPARE(t.error.rgba(), 0xFFFF5252u);
        // Compared with the theme's own primary and not with a constant, so the badge has to
        // follow the preset.
        QCOMPARE(t.badgeBackground, t.primary);
        QCOMPARE(t.badgeText.rgba(), dark ? 0xFFECECECu : 0xFFFFFFFFu);
        QCOMPARE(t.divider.rgba(), 0xFFBDBDBDu);
    }

    void fontPerLocale_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("cjk");
        // Chinese, Japanese and Korean share code points for many characters, and the font decides
        // which regional form is drawn. The language alone is not enough: zh_CN expects SC and
        // zh_TW expects TC, while en_US gets SC as well.
        QTest::newRow("en") << "en_US" << "Noto Sans CJK SC";
        QTest::newRow("ja") << "ja_JP" << "Noto Sans CJK JP";
        QTest::newRow("ko") << "ko_KR" << "Noto Sans CJK KR";
        QTest::newRow("zh") << "zh_CN" << "Noto Sans CJK SC";
        QTest::newRow("zh_TW") << "zh_TW" << "Noto Sans CJK TC";
    }
    void fontPerLocale()
    {
        QFETCH(QString, locale);
        QFETCH(QString, cjk);
        const QLocale l(locale);
        QCOMPARE(getFontFamilyForLocale(l), QStringLiteral("Noto Sans")); // one family for every locale
        // The CJK family comes second, behind Noto Sans. value(1) gives an empty string for a
        // shorter list, so that case fails the comparison instead of reading past the end.
        QCOMPARE(getFontFamiliesForLocale(l).value(1), cjk);
    }

    // In the dark theme, on the window and in a dialog's box alike: a check box's and a
    // radio button's border stands out from what is around it (3:1, as for any control's
    // edge), and a scroll bar is dark with a handle that stands out from its groove.
    void darkControlsShowTheirEdges_data()
    {
        QTest::addColumn<bool>("inDialogBox");
        QTest::newRow("window") << false;
        QTest::newRow("dialog box") << true;
    }
    void darkControlsShowTheirEdges()
    {
        QFETCH(bool, inDialogBox);
        ThemeController::instance().apply(kBlueThemeColor, ThemeController::Mode::dark, QLocale());
        QWidget host;
        host.setAutoFillBackground(true);
        // The controls inherit the host's palette, so this one call puts them on the dialog box's
        // colours.
        if (inDialogBox)
            host.setPalette(currentTheme().dialogBoxPalette());
        auto *layout = new QVBoxLayout(&host);
        // Created without a parent: addWidget hands the three controls to host, which deletes them
        // when it goes out of scope.
        auto *box = new Box(QStringLiteral("Box"));
        auto *radio = new Radio(QStringLiteral("Radio"));
        auto *bar = new Bar(Qt::Vertical);
        // With a page of 20 on a range of 100 the handle takes about 20 / (100 + 20), a sixth of
        // the groove. The value stays 0, so the handle sits at the top and leaves free groove
        // below it to sample.
        bar->setRange(0, 100);
        bar->setPageStep(20);
        bar->setFixedHeight(160);
        layout->addWidget(box);
        layout->addWidget(radio);
        layout->addWidget(bar);
        host.resize(200, 260);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        shoot(&host, QStringLiteral("dark-controls-") + QTest::currentDataTag());
        const QImage shown = host.grab().toImage();
        const QColor ground = host.palette().color(QPalette::Window);
        // This pixel lies in the layout's margin, clear of the controls. It proves that the
        // palette's colour is really what is painted around them, on which the contrast checks
        // below rely. Widget coordinates index the picture directly, which presumes a device pixel
        // ratio of 1.
        QCOMPARE(shown.pixelColor(1, 1), ground);

        QStyleOptionButton boxOption;
        box->initStyleOption(&boxOption);
        QStyleOptionButton radioOption;
        radio->initStyleOption(&radioOption);
        // The style answers in the control's own coordinates; the result is moved into those of
        // host, whose picture is sampled.
        const auto indicator = [&](QWidget *w, QStyle::SubElement e, const QStyleOptionButton &o) {
            return w->style()->subElementRect(e, &o, w).translated(w->mapTo(&host, QPoint(0, 0)));
        };
        const QRect boxEdge = indicator(box, QStyle::SE_CheckBoxIndicator, boxOption);
        const QRect radioEdge = indicator(radio, QStyle::SE_RadioButtonIndicator, radioOption);
        // An empty rectangle would leave the samples below without meaning.
        QVERIFY(!boxEdge.isEmpty() && !radioEdge.isEmpty());
        // Both buttons are unchecked, so the centre shows the fill and not a check mark or dot.
        const QColor boxFill = shown.pixelColor(boxEdge.center());
        const QColor radioFill = shown.pixelColor(radioEdge.center());
        // Each indicator is measured against both sides of its border: the ground outside and the
        // fill inside. A border that blends into either one does not mark the edge.
        QVERIFY2(strongestContrast(shown, boxEdge, ground) >= 3, "check box border on the window");
        QVERIFY2(strongestContrast(shown, boxEdge, boxFill) >= 3, "check box border on its fill");
        QVERIFY2(strongestContrast(shown, radioEdge, ground) >= 3, "radio border on the window");
        QVERIFY2(strongestContrast(shown, radioEdge, radioFill) >= 3, "radio border on its fill");

        QStyleOptionSlider barOption;
        bar->initStyleOption(&barOption);
        const QPoint at = bar->mapTo(&host, QPoint(0, 0));
        const QRect handle = bar->style()->subControlRect(QStyle::CC_ScrollBar, &barOption, QStyle::SC_ScrollBarSlider, bar);
        // The add-page part is the stretch between the handle and the far end, so its centre is
        // bare groove. Both rectangles are relative to the bar, hence the shift by at.
        const QRect page = bar->style()->subControlRect(QStyle::CC_ScrollBar, &barOption, QStyle::SC_ScrollBarAddPage, bar);
        const QColor groove = shown.pixelColor(page.center() + at);
        const QColor thumb = shown.pixelColor(handle.center() + at);
        // A contrast ratio runs from 1 for equal colours to 21 for black on white. Below 1.5 the
        // groove nearly merges with the ground, which rules out a light bar in a dark window,
        // while the handle needs 3 against the groove.
        QVERIFY2(contrastRatio(groove, ground) < 1.5, qPrintable(groove.name() + " on " + ground.name()));
        QVERIFY2(contrastRatio(thumb, groove) >= 3, qPrintable(thumb.name() + " on " + groove.name()));
        ThemeController::instance().apply(kBlueThemeColor, ThemeController::Mode::light, QLocale());
    }

    void appliedToTheApplication()
    {
        ThemeController::instance().apply(0xFF9C27B0, ThemeController::Mode::dark, QLocale(QStringLiteral("ja_JP")));
        const QPalette p = QApplication::palette();
        // The highlight is the dark primary of the purple preset, and the window takes the theme's
        // surface (0xFF1E1E1E), not its background (0xFF121212).
        QCOMPARE(p.color(QPalette::Highlight).rgba(), 0xFF7B1FA2u);
        QCOMPARE(p.color(QPalette::Window).rgba(), 0xFF1E1E1Eu);
        QVERIFY(QApplication::font().families().contains(QStringLiteral("Noto Sans CJK JP")));
        QVERIFY(currentTheme().isDark());
        // Applying a second time shows that the palette is replaced: the window colour goes from
        // the dark surface to the light one.
        ThemeController::instance().apply(0xFF9C27B0, ThemeController::Mode::light, QLocale(QStringLiteral("en_US")));
        QCOMPARE(QApplication::palette().color(QPalette::Window).rgba(), 0xFFECECECu);
    }
};

VANTREL_TEST_GUI_MAIN(TestTheme)
#include "tst_theme.moc"
