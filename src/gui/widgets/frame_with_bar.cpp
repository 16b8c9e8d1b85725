/*
 * Paints a rounded panel in three steps: background, coloured top bar, outline.
 */
#include "gui/widgets/frame_with_bar.h"

#include "gui/style/theme.h"

#include <QPainter>
#include <QPainterPath>
#include <QWidget>

namespace vantrel {

void paintFrameWithBar(QWidget *w, int barHeight)
{
    const AppTheme &t = currentTheme();
    QPainter p(w);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath frame;
    // The half pixel inset puts the one pixel outline on whole pixels inside the widget.
    frame.addRoundedRect(QRectF(w->rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    p.fillPath(frame, t.isDark() ? QColor(0x26, 0x26, 0x26) : t.background);
    p.save();
    // Clipping the same path keeps the bar's top corners rounded.
    p.setClipRect(QRectF(0, 0, w->width(), barHeight));
    p.fillPath(frame, t.primary);
    p.restore();
    p.setPen(QPen(t.divider, 1));
    p.drawPath(frame);
}

} // namespace vantrel
