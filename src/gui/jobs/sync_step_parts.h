#pragma once

#include <QColor>
#include <QIcon>
#include <QWidget>

#include <initializer_list>

class QLabel;
class QLineEdit;
class QToolButton;

// The small pieces the job editor's step pages are made of.
namespace vantrel::syncstep {

// A plain-text label in the theme's font.
QLabel *label(const QString &text, int pixelSize = 14, bool bold = false, QColor colour = {});
QLabel *greyLabel(const QString &text, int pixelSize = 12);
// A narrow field for a number or a short value.
QLineEdit *compactField(const QString &text, int width);
QIcon tinted(const QString &path, int size, const QColor &colour);
QToolButton *iconButton(const QString &path, int size, const QColor &colour);
// The widgets side by side; a null entry is a stretch.
QWidget *row(std::initializer_list<QWidget *> widgets, int spacing = 8);

// A thin grey line around one child, painted rather than styled: a style sheet here
// would restyle every control inside it.
class BorderFrame : public QWidget {
public:
    explicit BorderFrame(QWidget *child);

protected:
    void paintEvent(QPaintEvent *) override;
};

} // namespace vantrel::syncstep
