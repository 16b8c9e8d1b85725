/*
 * Adjusts the platform style on dark palettes by handing it a copied option with changed palette
 * colours, so the caller's option and the widget's own palette stay as they are. Indicators need
 * only that; for scroll bars the handle is then painted over the result. Other controls, and light
 * palettes, pass straight through to the base style.
 */
#include "gui/style/app_style.h"

#include <QApplication>
#include <QPainter>
#include <QStyleOption>

#include <algorithm>

namespace vantrel {

AppStyle::AppStyle(QStyle *base) : QProxyStyle(base) {}

namespace {
// A grey a little tinted like `c`, `amount` lighter.
QColor lifted(const QColor &c, int amount)
{
    // A quarter of the saturation keeps a hint of the hue, and lightness stops at 255. A window of
    // lightness 32 gives a groove of 50, a handle of 142 and an indicator border of 152.
    return QColor::fromHsl(c.hslHue(), c.hslSaturation() / 4, std::min(255, c.lightness() + amount));
}
} // namespace

// Lightness runs from 0 to 255: 127 is dark, 128 is light.
bool AppStyle::isDarkPalette(const QPalette &palette) { return palette.color(QPalette::Window).lightness() < 128; }

QColor AppStyle::darkGroove(const QColor &window) { return lifted(window, 18); }
QColor AppStyle::darkHandle(const QColor &window) { return lifted(window, 110); }
QColor AppStyle::darkIndicatorBorder(const QColor &window) { return lifted(window, 120); }

void AppStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                             const QWidget *widget) const
{
    const auto *button = qstyleoption_cast<const QStyleOptionButton *>(option);
    if ((element == PE_IndicatorCheckBox || element == PE_IndicatorRadioButton) && button
        && isDarkPalette(option->palette)) {
        // The platform style draws the indicator's border from the window colour, darkened
        // (by 1.4 for a check box, 1.5 for a radio button): a window colour that darkens to
        // the wanted border gives it without redrawing the indicator.
        const QColor border = darkIndicatorBorder(option->palette.color(QPalette::Window));
        // For a grey border of 152 a check box gets a window colour of about 212, which the
        // platform's division by 1.4 brings back to about 152.
        QStyleOptionButton b(*button);
        b.palette.setColor(QPalette::Window, border.lighter(element == PE_IndicatorCheckBox ? 140 : 150));
        QProxyStyle::drawPrimitive(element, &b, painter, widget);
        return;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void AppStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                                  const QWidget *widget) const
{
    const auto *bar = qstyleoption_cast<const QStyleOptionSlider *>(option);
    if (control != CC_ScrollBar || !bar || !isDarkPalette(option->palette)) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    const QColor window = option->palette.color(QPalette::Window);
    QStyleOptionSlider dark(*bar);
    dark.palette.setColor(QPalette::Button, darkGroove(window));
    dark.palette.setColor(QPalette::WindowText, darkHandle(window).lighter(130)); // the arrows
    dark.palette.setColor(QPalette::ButtonText, darkHandle(window).lighter(130));
    QProxyStyle::drawComplexControl(control, &dark, painter, widget);
    // The handle, flat and lighter than the groove, brighter under the pointer and while held.
    const QRect handle = subControlRect(CC_ScrollBar, bar, SC_ScrollBarSlider, widget);
    // With equal minimum and maximum there is nothing to scroll, so no handle is painted.
    if (!handle.isValid() || bar->minimum == bar->maximum)
        return;
    QColor fill = darkHandle(window);
    // The pressed state counts only while the handle is the active part, so holding an arrow does
    // not brighten it.
    if (bar->activeSubControls & SC_ScrollBarSlider)
        fill = fill.lighter(bar->state & State_Sunken ? 135 : 118);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(fill);
    const bool vertical = bar->orientation == Qt::Vertical;
    // Trims two pixels from each long side: a vertical handle 16 wide becomes 12, and the radius
    // of 6 rounds its ends fully.
    const QRectF r = QRectF(handle).adjusted(vertical ? 2 : 0, vertical ? 0 : 2, vertical ? -2 : 0, vertical ? 0 : -2);
    const qreal radius = (vertical ? r.width() : r.height()) / 2;
    painter->drawRoundedRect(r, radius, radius);
    painter->restore();
}

void installAppStyle()
{
    // Needs a widget application, and a second call finds AppStyle in place. setStyle takes
    // ownership of the new style.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()) || qobject_cast<AppStyle *>(QApplication::style()))
        return;
    QApplication::setStyle(new AppStyle);
}

} // namespace vantrel
