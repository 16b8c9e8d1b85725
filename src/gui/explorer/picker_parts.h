#pragma once

#include "gui/style/shell_texts.h"
#include "gui/widgets/dialog_overlay.h"

#include <QColor>
#include <QCoroSignal>
#include <QCoroTask>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QToolButton;

namespace vantrel {

// A widget that runs an action when pressed with the left button, filled with one
// colour when it has one.
class Tappable : public QWidget {
public:
    explicit Tappable(std::function<void()> onTap, QWidget *parent = nullptr);
    void setFill(const QColor &c);

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;

private:
    std::function<void()> m_onTap;
    QColor m_fill;
};

// The pickers' close button, title row (title left, close button right) and labels in
// the on-secondary colour.
QToolButton *makePickerCloseButton();
QWidget *makePickerTitleRow(QLabel *title, QToolButton *close);
QLabel *makePickerLabel(const LocalizedText &text, int pixelSize);

// Opens `picker` as a modal dialog over `context` (a tap outside does not close it) and
// answers its result when it closes.
template <typename Picker>
QCoro::Task<std::decay_t<decltype(std::declval<Picker>().result())>> runPicker(QWidget *context, Picker *picker)
{
    using Result = std::decay_t<decltype(picker->result())>;
    DialogOverlay *overlay = openDialog(context, picker, false);
    auto result = std::make_shared<Result>();
    QObject::connect(picker, &Picker::finished, overlay, [picker, overlay, result] {
        *result = picker->result();
        overlay->close();
    });
    co_await overlay->whenClosed();
    co_return *result;
}

} // namespace vantrel
