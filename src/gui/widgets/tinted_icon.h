#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>

namespace vantrel {

// The icon drawn in one colour (its shape kept by its alpha), at `size` logical pixels.
QPixmap tintedPixmap(const QIcon &icon, int size, const QColor &color, qreal devicePixelRatio = 1.0);

} // namespace vantrel
