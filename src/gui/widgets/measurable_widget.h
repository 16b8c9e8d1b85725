#pragma once

#include <QSize>
#include <QWidget>

#include <functional>
#include <optional>

namespace vantrel {

// Shows its child unchanged and reports the size the child takes: once after each layout
// that changed it (after the current frame), and that it went when it leaves the view.
class MeasurableWidget : public QWidget {
    Q_OBJECT
public:
    MeasurableWidget(QWidget *child, std::function<void(QSize)> onChange, std::function<void()> onRemoved,
                     QWidget *parent = nullptr);
    ~MeasurableWidget() override;

    std::optional<QSize> lastReportedSize() const { return m_last; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void measure();

    QWidget *m_child;
    std::function<void(QSize)> m_onChange;
    std::function<void()> m_onRemoved;
    std::optional<QSize> m_last;
    bool m_scheduled = false;
};

} // namespace vantrel
