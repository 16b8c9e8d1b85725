#pragma once

class QWidget;

namespace vantrel {

// Paints `w` as a rounded frame whose top `barHeight` pixels are the theme's primary
// colour (the explorer panels and the jobs area).
void paintFrameWithBar(QWidget *w, int barHeight);

} // namespace vantrel
