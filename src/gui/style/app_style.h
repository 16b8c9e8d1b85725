#pragma once

#include <QColor>
#include <QProxyStyle>

namespace vantrel {

// The application's widget style: the platform's, with what it draws too faintly on a
// dark palette made to read there. On a dark palette a scroll bar gets a dark groove with
// a clearly lighter handle (the platform style takes both from the button colour, which
// stays light for the push buttons), and check boxes and radio buttons get a border that
// stands out from the window and from their own fill. Light palettes are drawn as the
// platform style draws them.
class AppStyle : public QProxyStyle {
    Q_OBJECT
public:
    explicit AppStyle(QStyle *base = nullptr);

    // The colours used on a dark palette whose window colour is `window`.
    static QColor darkGroove(const QColor &window);
    static QColor darkHandle(const QColor &window);
    static QColor darkIndicatorBorder(const QColor &window);

    // Whether a palette is a dark one (its window colour is).
    static bool isDarkPalette(const QPalette &palette);

    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                            const QWidget *widget = nullptr) const override;
};

// Puts AppStyle over the application's style, once.
void installAppStyle();

} // namespace vantrel
