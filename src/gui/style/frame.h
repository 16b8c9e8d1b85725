#pragma once

class QWidget;

namespace vantrel {

// Paints `w` as a rounded frame on the panel colour whose top `barHeight` pixels are the
// theme's primary colour, outlined with the divider (the jobs area, explorer panels).
void paintFrameWithBar(QWidget *w, int barHeight);

} // namespace vantrel
