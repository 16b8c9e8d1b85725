/*
 * Sends real wheel events over four kinds of control inside a scrollable page and compares the
 * control's value and the scroll bar before and after. Each data row names a kind and whether the
 * page sits in the window or in a dialog; make builds the control and valueOf reads it back as an
 * int. The test runs in two halves on the same control, first without focus and then with it, and
 * puts the scroll bar back to 100 in between.
 */
#include "gui/widgets/dialog_overlay.h"
#include "gui/widgets/wheel_guard.h"
#include "support/real_wheel.h"
#include "support/test_env.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QWindow>

using namespace vantrel;
using vantrel::test::wheelOver;

namespace {

int valueOf(QWidget *w)
{
    if (auto *c = qobject_cast<QComboBox *>(w))
        return c->currentIndex();
    if (auto *s = qobject_cast<QSpinBox *>(w))
        return s->value();
    // Tenths are kept, so 50.0 reads as 500 and a change smaller than a whole step still shows.
    if (auto *d = qobject_cast<QDoubleSpinBox *>(w))
        return int(d->value() * 10);
    // The last case takes the widget for a slider without a check, so a new kind in make needs its
    // own branch above.
    return qobject_cast<QSlider *>(w)->value();
}

// Starts each control away from the ends of its range (index 1 of 4, or 50 of 0 to 100), so that a
// wheel step in either direction can change the value.
QWidget *make(const QString &kind)
{
    if (kind == QLatin1String("combo")) {
        auto *c = new QComboBox;
        c->addItems({"Blue", "Purple", "Orange", "Red"});
        c->setCurrentIndex(1);
        return c;
    }
    if (kind == QLatin1String("spin")) {
        auto *s = new QSpinBox;
        s->setRange(0, 100);
        s->setValue(50);
        return s;
    }
    if (kind == QLatin1String("double")) {
        auto *d = new QDoubleSpinBox;
        d->setRange(0, 100);
        d->setValue(50);
        return d;
    }
    auto *s = new QSlider(Qt::Horizontal);
    s->setRange(0, 100);
    s->setValue(50);
    return s;
}

} // namespace

// A wheel over a drop-down, number field or slider that has no focus scrolls the page
// around it and leaves its value; once it has the focus (a click or the keyboard), the
// wheel changes it. In a dialog as in the window itself.
class TestWheelGuard : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void wheelScrollsThePage_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("inDialog");
        for (const char *kind : {"combo", "spin", "double", "slider"}) {
            QTest::addRow("%s in the window", kind) << QString::fromLatin1(kind) << false;
            QTest::addRow("%s in a dialog", kind) << QString::fromLatin1(kind) << true;
        }
    }
    void wheelScrollsThePage()
    {
        QFETCH(QString, kind);
        QFETCH(bool, inDialog);
        QWidget window;
        window.resize(800, 600);
        installWheelGuard();
        installWheelGuard(); // a second time changes nothing

        auto *area = new QScrollArea;
        area->setFixedSize(400, 300);
        auto *page = new QWidget;
        auto *v = new QVBoxLayout(page);
        // With 250 above the control and the page scrolled to 100, it lies roughly 150 down a view
        // 300 high, in sight; the 1200 below leaves the page room to scroll.
        v->addSpacing(250);
        QWidget *control = make(kind);
        v->addWidget(control);
        auto *other = new QSpinBox; // somewhere for the focus to be
        v->addWidget(other);
        v->addSpacing(1200);
        area->setWidget(page);
        area->setWidgetResizable(true);
        if (inDialog) {
            window.show();
            openDialog(&window, area);
        } else {
            auto *l = new QVBoxLayout(&window);
            l->addWidget(area);
            window.show();
        }
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        area->verticalScrollBar()->setValue(100);
        QCoreApplication::processEvents();
        QVERIFY(!control->visibleRegion().isEmpty());
        other->setFocus(Qt::TabFocusReason);
        QVERIFY(!control->hasFocus());
        // Qt gives combo boxes and spin boxes WheelFocus by default, so this also shows that the
        // policy was changed.
        QCOMPARE(control->focusPolicy(), Qt::StrongFocus); // the wheel gives it no focus

        const int before = valueOf(control);
        wheelOver(control);
        QCOMPARE(valueOf(control), before);
        QVERIFY(area->verticalScrollBar()->value() > 100);
        QVERIFY(!control->hasFocus());

        // With the focus the wheel is the control's.
        area->verticalScrollBar()->setValue(100);
        QCoreApplication::processEvents();
        control->setFocus(Qt::TabFocusReason);
        QVERIFY(control->hasFocus());
        wheelOver(control);
        QVERIFY(valueOf(control) != before);
        // An unmoved page proves that the control kept the event and did not pass it on as well.
        QCOMPARE(area->verticalScrollBar()->value(), 100);
        if (inDialog)
            for (DialogOverlay *o : DialogOverlay::openDialogs(&window))
                o->close();
    }
};

VANTREL_TEST_GUI_MAIN(TestWheelGuard)
#include "tst_wheel_guard.moc"
