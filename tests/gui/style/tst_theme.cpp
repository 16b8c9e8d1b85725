#include "gui/style/theme.h"
#include "support/test_env.h"

#include <QApplication>
#include <QTest>

using namespace vantrel;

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
        const AppTheme t = createTheme(key, dark ? Brightness::dark : Brightness::light, QLocale(QLocale::English));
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
        QCOMPARE(t.badgeBackground, t.primary);
        QCOMPARE(t.badgeText.rgba(), dark ? 0xFFECECECu : 0xFFFFFFFFu);
        QCOMPARE(t.divider.rgba(), 0xFFBDBDBDu);
    }

    void fontPerLocale_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("cjk");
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
        QCOMPARE(getFontFamiliesForLocale(l).value(1), cjk);
    }

    void appliedToTheApplication()
    {
        ThemeController::instance().apply(0xFF9C27B0, ThemeController::Mode::dark, QLocale(QStringLiteral("ja_JP")));
        const QPalette p = QApplication::palette();
        QCOMPARE(p.color(QPalette::Highlight).rgba(), 0xFF7B1FA2u);
        QCOMPARE(p.color(QPalette::Window).rgba(), 0xFF1E1E1Eu);
        QVERIFY(QApplication::font().families().contains(QStringLiteral("Noto Sans CJK JP")));
        QVERIFY(currentTheme().isDark());
        ThemeController::instance().apply(0xFF9C27B0, ThemeController::Mode::light, QLocale(QStringLiteral("en_US")));
        QCOMPARE(QApplication::palette().color(QPalette::Window).rgba(), 0xFFECECECu);
    }
};

VANTREL_TEST_GUI_MAIN(TestTheme)
#include "tst_theme.moc"
