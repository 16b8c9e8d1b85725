/*
 * Declares a plain top-level window that its constructor sets up entirely.
 */
#pragma once

#include <QMainWindow>

namespace vantrel {

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget *parent = nullptr);
};

} // namespace vantrel
