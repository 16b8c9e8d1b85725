/*
 * Gives the top-level window its title, smallest size and opening size.
 */
#include "shell/main_window.h"

namespace vantrel {

MainWindow::MainWindow(QWidget *parent) : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("Vantrel"));
    setMinimumSize(800, 600);
    resize(1280, 800);
}

} // namespace vantrel
