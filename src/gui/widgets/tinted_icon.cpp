/*
 * Recolours an icon by painting over its pixmap, then marks the result with the pixel ratio.
 */
#include "gui/widgets/tinted_icon.h"

#include <QPainter>

namespace vantrel {

QPixmap tintedPixmap(const QIcon &icon, int size, const QColor &color, qreal devicePixelRatio)
{
    // Size 16 at ratio 1.5 asks for 24 device pixels.
    const int px = qRound(size * devicePixelRatio);
    QPixmap pm = icon.pixmap(QSize(px, px));
    if (pm.isNull())
        return pm;
    QPainter p(&pm);
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(pm.rect(), color);
    p.end();
    pm.setDevicePixelRatio(devicePixelRatio);
    return pm;
}

} // namespace vantrel
