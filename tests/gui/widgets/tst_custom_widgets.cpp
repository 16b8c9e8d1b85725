#include "gui/style/theme.h"
#include "support/test_env.h"
#include "gui/widgets/column_fitter.h"
#include "gui/widgets/custom_container_icon_button.h"
#include "gui/widgets/custom_dialog.h"
#include "gui/widgets/custom_filled_button.h"
#include "gui/widgets/custom_icon_text_button.h"
#include "gui/widgets/custom_menu_item.h"
#include "gui/widgets/custom_tab_item.h"
#include "gui/widgets/draggable_dialog.h"
#include "gui/widgets/measurable_widget.h"

#include <QApplication>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

using namespace vantrel;

namespace {
void hover(QWidget *w, bool in)
{
    if (in) {
        QEnterEvent e(QPointF(2, 2), QPointF(2, 2), w->mapToGlobal(QPointF(2, 2)));
        QApplication::sendEvent(w, &e);
    } else {
        QEvent e(QEvent::Leave);
        QApplication::sendEvent(w, &e);
    }
}
} // namespace

class TestCustomWidgets : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { ThemeController::instance().apply(kBlueThemeColor, ThemeController::Mode::light, QLocale()); }

    void tabShape_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("selected");
        QTest::addColumn<bool>("bottomLeft");
        QTest::addColumn<bool>("bottomRight");
        QTest::addColumn<bool>("separator");
        // three tabs, the second selected
        QTest::newRow("0 of sel 1") << 0 << 1 << false << true << false;
        QTest::newRow("1 of sel 1") << 1 << 1 << false << false << false;
        QTest::newRow("2 of sel 1") << 2 << 1 << true << false << false;
        // first selected
        QTest::newRow("1 of sel 0") << 1 << 0 << true << false << false;
        QTest::newRow("2 of sel 0") << 2 << 0 << false << false << true;
        QTest::newRow("3 of sel 0") << 3 << 0 << false << false << true;
    }
    void tabShape()
    {
        QFETCH(int, index);
        QFETCH(int, selected);
        const TabItemShape s = tabItemShape(index, selected);
        QTEST(s.roundBottomLeft, "bottomLeft");
        QTEST(s.roundBottomRight, "bottomRight");
        QTEST(s.separator, "separator");
    }

    void tabItemClicksAndWidth()
    {
        int taps = 0, closes = 0;
        CustomTabItem tab(QStringLiteral("mem:"), 1, 1, true, true, [&] { ++taps; }, [&] { ++closes; }, 140);
        tab.show();
        QCOMPARE(tab.size(), QSize(140, 30));
        QCOMPARE(tab.tabColor(), currentTheme().primary);
        QCOMPARE(tab.labelColor(), currentTheme().onPrimary);
        QTest::mouseClick(tab.closeButton(), Qt::LeftButton);
        QCOMPARE(closes, 1);
        QCOMPARE(taps, 0); // the close button does not select the tab
        QTest::mouseClick(&tab, Qt::LeftButton, {}, QPoint(20, 15));
        QCOMPARE(taps, 1);

        tab.rebuild(QStringLiteral("mem:"), 1, 0, false, 140);
        QCOMPARE(tab.tabColor(), currentTheme().secondary);
        QCOMPARE(tab.labelColor(), currentTheme().onSecondary);

        CustomTabItem none(QStringLiteral("x"), 0, 0, true, false, {}, {}, -1);
        QCOMPARE(none.sizeHint().isValid() ? none.size() : QSize(0, 0), QSize(0, 0));
        QCOMPARE(none.maximumSize(), QSize(0, 0));
        QVERIFY(!none.closeButton());
    }

    void containerIconButton()
    {
        QList<bool> hovers;
        int taps = 0;
        CustomContainerIconButton b({}, QStringLiteral("Copy"), QIcon(QStringLiteral(":/icons/folder.svg")),
                                    [&](bool h) { hovers << h; }, true);
        b.show();
        // Disabled: grey, no hover callback, clicks ignored.
        QCOMPARE(b.backgroundColor(), kGrey400);
        QCOMPARE(b.foregroundColor().alpha(), qRound(0.7 * 255));
        hover(&b, true);
        QVERIFY(hovers.isEmpty());
        QVERIFY(!b.isHovered());
        QTest::mouseClick(&b, Qt::LeftButton);
        QCOMPARE(taps, 0);

        // Given an action on a rebuild, the same element reacts.
        b.setOnTap([&] { ++taps; });
        QCOMPARE(b.backgroundColor(), kGrey300);
        hover(&b, true);
        QCOMPARE(hovers, QList<bool>{true});
        QCOMPARE(b.backgroundColor(), currentTheme().primary);
        QCOMPARE(b.foregroundColor(), currentTheme().surface);
        QTest::mouseClick(&b, Qt::LeftButton);
        QCOMPARE(taps, 1);
        hover(&b, false);
        QCOMPARE(hovers.last(), false);
        QCOMPARE(b.foregroundColor(), currentTheme().onSurface);
    }

    void filledButton()
    {
        CustomFilledButton inert({}, QStringLiteral("Save"));
        QSignalSpy clicked(&inert, &QAbstractButton::clicked);
        inert.show();
        QTest::mouseClick(&inert, Qt::LeftButton);
        QCOMPARE(clicked.count(), 0);
        QVERIFY(inert.isEnabled()); // looks like an enabled button at rest

        int pressed = 0;
        CustomFilledButton live([&] { ++pressed; }, QStringLiteral("Save"));
        live.show();
        QCOMPARE(live.textColor(), currentTheme().onSurface);
        hover(&live, true);
        QCOMPARE(live.textColor(), currentTheme().surface);
        QTest::mouseClick(&live, Qt::LeftButton);
        QCOMPARE(pressed, 1);
    }

    void iconTextButtonFadesAndClicksOnce()
    {
        int pressed = 0;
        CustomIconTextButton b(QIcon(QStringLiteral(":/icons/folder.svg")), QStringLiteral("Browse"), [&] { ++pressed; });
        b.show();
        QCOMPARE(b.height(), 35);
        hover(&b, true);
        QTRY_COMPARE(b.labelOpacity(), 1.0);
        QTest::mouseClick(&b, Qt::LeftButton);
        QCOMPARE(pressed, 1);
        hover(&b, false);
        QTRY_COMPARE(b.labelOpacity(), 0.0);
        QTest::mouseClick(&b, Qt::LeftButton);
        QCOMPARE(pressed, 2);
    }

    void menuItemColoursAndHoverReset()
    {
        int taps = 0;
        CustomMenuItem item(QStringLiteral("Home"), false, [&] { ++taps; }, 90);
        item.show();
        QCOMPARE(item.width(), 90);
        QCOMPARE(item.backgroundColor(), currentTheme().primary);
        QCOMPARE(item.labelColor(), currentTheme().onPrimary);
        hover(&item, true);
        QCOMPARE(item.backgroundColor().alpha(), qRound(0.2 * 255));
        item.rebuild(QStringLiteral("Home"), true);
        QVERIFY(!item.isHovered()); // a rebuild by the ribbon starts the hover flag over
        QCOMPARE(item.backgroundColor(), currentTheme().surface);
        QCOMPARE(item.labelColor(), currentTheme().primary);
        QTest::mouseClick(&item, Qt::LeftButton);
        QCOMPARE(taps, 1);
    }

    void draggableDialogStartsOnceAndFollowsDrags()
    {
        QCOMPARE(draggableDialogStart(QSizeF(1280, 1000), 800, 610), QPointF(240, 195));
        // Wider or higher than the window: its top left corner stays in view.
        QCOMPARE(draggableDialogStart(QSizeF(1280, 800), 1196, 560), QPointF(42, 120));
        QCOMPARE(draggableDialogStart(QSizeF(700, 500), 800, 610), QPointF(0, 0));

        QWidget window;
        window.resize(1280, 1000);
        auto *body = new QLabel(QStringLiteral("editor"));
        auto *d = new DraggableDialog(body, 800, 610, &window);
        d->setGeometry(window.rect());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(d->position(), QPointF(240, 195));
        QCOMPARE(body->pos(), QPoint(240, 195));

        QTest::mousePress(body, Qt::LeftButton, {}, QPoint(10, 10));
        QTest::mouseMove(body, QPoint(-200, -100)); // past the window's edge: not limited
        QTest::mouseRelease(body, Qt::LeftButton, {}, QPoint(-200, -100));
        QCOMPARE(d->position(), QPointF(240 - 210, 195 - 110));
        d->resize(1000, 900); // a resize does not compute the position again
        QCOMPARE(d->position(), QPointF(30, 85));
    }

    void measurableReportsChangesOnly()
    {
        QList<QSize> sizes;
        int removed = 0;
        auto *child = new QLabel(QStringLiteral("node"));
        auto *m = new MeasurableWidget(child, [&](QSize s) { sizes << s; }, [&] { ++removed; });
        m->resize(120, 20);
        m->show();
        QTRY_COMPARE(sizes.size(), 1);
        QCOMPARE(sizes.first(), child->size());
        m->update();
        QTest::qWait(20);
        QCOMPARE(sizes.size(), 1); // same size, no report
        m->resize(200, 40);
        QCOMPARE(sizes.size(), 1); // reported after the frame, not during layout
        QTRY_COMPARE(sizes.size(), 2);
        QCOMPARE(sizes.last(), QSize(200, 40));
        delete m;
        QCOMPARE(removed, 1);
    }

    void dialogPadding_data()
    {
        QTest::addColumn<double>("given");
        QTest::addColumn<int>("expected");
        QTest::newRow("default") << -1.0 << 25;
        QTest::newRow("15") << 15.0 << 15;
        QTest::newRow("10") << 10.0 << 10;
    }
    void dialogPadding()
    {
        QFETCH(double, given);
        QFETCH(int, expected);
        std::optional<qreal> v;
        if (given >= 0)
            v = given;
        auto *title = new QLabel(QStringLiteral("Title"));
        CustomDialog d(title, new QLabel(QStringLiteral("Body")), {}, v);
        QCOMPARE(d.contentPadding(), QMargins(28, expected, 28, expected));
        QCOMPARE(title->palette().color(QPalette::WindowText), currentTheme().onSecondary);
        QCOMPARE(title->font().pixelSize(), 25);
    }

    // Columns over a width: a = 100 (least 60), b = 200 growing (least 100), c = 200
    // growing (least 100), d = 50 (never narrower).
    void fitColumnWidths_data()
    {
        QTest::addColumn<QList<int>>("userWidths");
        QTest::addColumn<int>("available");
        QTest::addColumn<QList<int>>("widths");
        const QList<int> none{-1, -1, -1, -1};
        QTest::newRow("exact") << none << 550 << QList<int>{100, 200, 200, 50};
        QTest::newRow("spare to the growing ones") << none << 651 << QList<int>{100, 250, 251, 50};
        QTest::newRow("growing ones give way together") << none << 450 << QList<int>{100, 150, 150, 50};
        QTest::newRow("then the others") << none << 320 << QList<int>{70, 100, 100, 50};
        QTest::newRow("least widths: scrolls") << none << 100 << QList<int>{60, 100, 100, 50};
        QTest::newRow("user-sized growing one stays") << QList<int>{-1, 300, -1, -1} << 700 << QList<int>{100, 300, 250, 50};
        QTest::newRow("user-sized one is not cut") << QList<int>{-1, 300, -1, -1} << 450 << QList<int>{60, 300, 100, 50};
        QTest::newRow("all growing user-sized: last free one takes spare")
            << QList<int>{-1, 200, 200, -1} << 600 << QList<int>{100, 200, 200, 100};
    }
    void fitColumnWidths()
    {
        QFETCH(QList<int>, userWidths);
        QFETCH(int, available);
        QFETCH(QList<int>, widths);
        const QList<FitColumn> columns{{100, 60, false}, {200, 100, true}, {200, 100, true}, {50, 50, false}};
        QCOMPARE(vantrel::fitColumnWidths(columns, userWidths, available), widths);
    }
};

VANTREL_TEST_GUI_MAIN(TestCustomWidgets)
#include "tst_custom_widgets.moc"
