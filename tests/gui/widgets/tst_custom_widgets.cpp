/*
 * Checks the custom widgets and their shape and position helpers: it builds widgets directly,
 * sends them synthetic mouse and hover events, and reads back colours, sizes and callback counts.
 * Callbacks go in through the constructors, so the slots pass lambdas that count into locals
 * declared before the widget they serve. The theme controller is state the slots share: it starts
 * in light mode, and a slot that changes it has to put it back. Effects that come at once are
 * compared directly, while fades and size reports need the event loop and are polled.
 */
#include "gui/style/theme.h"
#include "support/test_env.h"
#include "support/waits.h"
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
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <cmath>

using namespace vantrel;

namespace {
// The contrast of two colours as WCAG reckons it, from 1 to 21.
double contrast(const QColor &a, const QColor &b)
{
    // Relative luminance: each channel is made linear first, then weighted by how bright the eye
    // sees it. The weights add up to 1, so black gives 0 and white gives 1.
    const auto luminance = [](const QColor &c) {
        const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    // The lighter colour goes on top, so the order of the arguments does not matter. White on
    // black gives 1.05 / 0.05 = 21, and two equal colours give 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Delivers the enter or leave event straight to the widget, without moving the real pointer.
// sendEvent returns after the event was handled, so callers can check hover state on the next
// line.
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
    // Runs once before the other slots. They compare with currentTheme(), so the checks named for
    // the light theme depend on this call.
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
        // The selected tab itself keeps both bottom corners square. Its neighbours round the
        // corner that faces it: index 0 = 1 - 1 the right one, index 2 = 1 + 1 the left one.
        QTest::newRow("1 of sel 1") << 1 << 1 << false << false << false;
        QTest::newRow("2 of sel 1") << 2 << 1 << true << false << false;
        // first selected
        QTest::newRow("1 of sel 0") << 1 << 0 << true << false << false;
        // Two or more places to the right of the selection nothing is rounded, and a separator is
        // drawn instead.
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
        // Clicking the child button must leave taps at 0, or closing a tab would also select it.
        QTest::mouseClick(tab.closeButton(), Qt::LeftButton);
        QCOMPARE(closes, 1);
        QCOMPARE(taps, 0); // the close button does not select the tab
        QTest::mouseClick(&tab, Qt::LeftButton, {}, QPoint(20, 15));
        QCOMPARE(taps, 1);


        // A width of -1 gives a tab that takes no room, held there by a maximum size of 0 x 0.
        // With the fifth argument false there is no close button, so closeButton() returns null
        // and callers have to check it.
        CustomTabItem none(QStringLiteral("x"), 0, 0, true, false, {}, {}, -1);
        QCOMPARE(none.sizeHint().isValid() ? none.size() : QSize(0, 0), QSize(0, 0));
        QCOMPARE(none.maximumSize(), QSize(0, 0));
        QVERIFY(!none.closeButton());
    }

    // In the light theme the selected tab is the prominent one: its fill stands out more
    // from the surface than the others' and its label reads at least as well as theirs,
    // and at 4.5:1 at least.
    void selectedTabIsTheProminentOne()
    {
        CustomTabItem selected(QStringLiteral("a"), 1, 1, true, false, {}, {}, 140);
        CustomTabItem other(QStringLiteral("b"), 0, 1, false, false, {}, {}, 140);
        for (CustomTabItem *t : {&selected, &other})
            t->show();
        // Renders the tab and samples the middle column, 3 pixels below the top edge. This ties
        // tabColor() to what is really painted; without it the contrast checks below would only
        // test what the getters say.
        const auto fill = [](CustomTabItem &t) { return t.grab().toImage().pixelColor(t.width() / 2, 3); };
        QCOMPARE(fill(selected), selected.tabColor());
        QCOMPARE(fill(other), other.tabColor());
        const QColor surface = currentTheme().surface;
        QVERIFY(contrast(selected.tabColor(), surface) > contrast(other.tabColor(), surface));
        const double selectedLabel = contrast(selected.labelColor(), selected.tabColor());
        QVERIFY2(selectedLabel >= 4.5, qPrintable(QString::number(selectedLabel)));
        QVERIFY(selectedLabel >= contrast(other.labelColor(), other.tabColor()));
    }

    // In the dark theme, for every preset colour, the label of every tab reads at 4.5:1 at
    // least on its fill (the light secondary colours once carried white text).
    void darkTabsRead()
    {
        CustomTabItem selected(QStringLiteral("a"), 1, 1, true, false, {}, {}, 140);
        CustomTabItem other(QStringLiteral("b"), 0, 1, false, false, {}, {}, 140);
        // Brings the light theme back even when a failed check leaves the slot early, because
        // later slots read its colours. Declared after the tabs, it runs before they are
        // destroyed.
        const auto light = qScopeGuard(
            [] { ThemeController::instance().apply(kBlueThemeColor, ThemeController::Mode::light, QLocale()); });
        // The same two tabs live through all the theme changes, so their colour getters have to
        // follow the current theme rather than keep what was set at construction.
        for (const auto &[colour, scheme] : themeColorSchemes()) {
            ThemeController::instance().apply(colour, ThemeController::Mode::dark, QLocale());
            for (CustomTabItem *t : {&selected, &other}) {
                const double ratio = contrast(t->labelColor(), t->tabColor());
                QVERIFY2(ratio >= 4.5, qPrintable(QStringLiteral("%1 %2: %3")
                                                      .arg(QColor(colour).name(), t == &selected ? "selected" : "other")
                                                      .arg(ratio)));
            }
        }
    }

    void containerIconButton()
    {
        QList<bool> hovers;
        int taps = 0;
        // The empty first argument means no tap action, and that alone makes the button act as
        // disabled.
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
        // The enter event sent while disabled was dropped, not kept for later, so a new one is
        // needed. The list then holds exactly one true.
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
        // Without a callback the button swallows clicks: clicked is not emitted although
        // isEnabled() stays true. The spy is needed because there is no callback to count.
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
        // Hovering swaps the text from onSurface to surface at once, so no polling is needed here.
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
        // The label fades in over time, so the opacity is polled until it reaches its end value.
        QTRY_COMPARE(b.labelOpacity(), 1.0);
        QTest::mouseClick(&b, Qt::LeftButton);
        QCOMPARE(pressed, 1);
        hover(&b, false);
        QTRY_COMPARE(b.labelOpacity(), 0.0);
        // With the label faded out completely, the button must still take clicks.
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
        // Hovering an unselected item lowers its background to 20 % opacity: 0.2 * 255 = 51.
        QCOMPARE(item.backgroundColor().alpha(), qRound(0.2 * 255));
        // Changes the second argument from false to true on the living widget and so swaps its
        // colours. The tap callback from the constructor has to survive this, as the click below
        // shows.
        item.rebuild(QStringLiteral("Home"), true);
        QVERIFY(!item.isHovered()); // a rebuild by the ribbon starts the hover flag over
        QCOMPARE(item.backgroundColor(), currentTheme().surface);
        QCOMPARE(item.labelColor(), currentTheme().primary);
        QTest::mouseClick(&item, Qt::LeftButton);
        QCOMPARE(taps, 1);
    }

    void draggableDialogStartsOnceAndFollowsDrags()
    {
        // Centres the dialog: (1280 - 800) / 2 = 240 and (1000 - 610) / 2 = 195.
        QCOMPARE(draggableDialogStart(QSizeF(1280, 1000), 800, 610), QPointF(240, 195));
        // Wider or higher than the window: its top left corner stays in view.
        QCOMPARE(draggableDialogStart(QSizeF(1280, 800), 1196, 560), QPointF(42, 120));
        // Here (700 - 800) / 2 and (500 - 610) / 2 are negative, and each axis is held at 0.
        QCOMPARE(draggableDialogStart(QSizeF(700, 500), 800, 610), QPointF(0, 0));

        QWidget window;
        window.resize(1280, 1000);
        auto *body = new QLabel(QStringLiteral("editor"));
        auto *d = new DraggableDialog(body, 800, 610, &window);
        // Filling the 1280 x 1000 window gives the same start position as the first calculation
        // above.
        d->setGeometry(window.rect());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(d->position(), QPointF(240, 195));
        QCOMPARE(body->pos(), QPoint(240, 195));

        // The points are in the body's own coordinates. From (10, 10) to (-200, -100) the drag is
        // (-210, -110), which takes (240, 195) to (30, 85).
        QTest::mousePress(body, Qt::LeftButton, {}, QPoint(10, 10));
        QTest::mouseMove(body, QPoint(-200, -100)); // past the window's edge: not limited
        QTest::mouseRelease(body, Qt::LeftButton, {}, QPoint(-200, -100));
        QCOMPARE(d->position(), QPointF(240 - 210, 195 - 110));
        // Centring again would give (100, 145) for this size, so an unchanged (30, 85) shows that
        // the user's drag is kept.
        d->resize(1000, 900); // a resize does not compute the position again
        QCOMPARE(d->position(), QPointF(30, 85));
    }

    void measurableReportsChangesOnly()
    {
        QList<QSize> sizes;
        int removed = 0;
        auto *child = new QLabel(QStringLiteral("node"));
        // Made on the heap so that the slot itself picks the moment of deletion, which is what
        // fires the removal callback.
        auto *m = new MeasurableWidget(child, [&](QSize s) { sizes << s; }, [&] { ++removed; });
        m->resize(120, 20);
        m->show();
        // The first report comes only once the event loop has run, so the list is still empty
        // right after show().
        QTRY_COMPARE(sizes.size(), 1);
        QCOMPARE(sizes.first(), child->size());
        m->update();
        test::runPendingEvents(); // the frame, and a report that would follow it
        QCOMPARE(sizes.size(), 1); // same size, no report
        // The direct check after this resize proves the delay, and the polled one proves that the
        // report does arrive. Reporting during layout could let a callback change the layout it is
        // called from.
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
        // A negative value stands for "not given", since the column cannot hold an empty optional.
        // The dialog then falls back to 25.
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
        // Only the top and bottom follow the given padding; the sides stay at 28.
        QCOMPARE(d.contentPadding(), QMargins(28, expected, 28, expected));
        // The dialog styles the title label handed to it, so colour and font size are read from
        // the caller's own pointer.
        QCOMPARE(title->palette().color(QPalette::WindowText), currentTheme().onSecondary);
        QCOMPARE(title->font().pixelSize(), 25);
    }
};

VANTREL_TEST_GUI_MAIN(TestCustomWidgets)
#include "tst_custom_widgets.moc"
