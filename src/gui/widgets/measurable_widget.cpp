/*
 * Watches a child widget through an event filter and reports its size when it changes. Show and
 * resize events only schedule a measurement; it runs once control is back in the event loop, so
 * that a burst of them gives one report. The destructor reports the removal.
 */
#include "gui/widgets/measurable_widget.h"

#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace vantrel {

MeasurableWidget::MeasurableWidget(QWidget *child, std::function<void(QSize)> onChange,
                                   std::function<void()> onRemoved, QWidget *parent)
    : QWidget(parent), m_child(child), m_onChange(std::move(onChange)), m_onRemoved(std::move(onRemoved))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(child);
    child->installEventFilter(this);
}

MeasurableWidget::~MeasurableWidget()
{
    if (m_onRemoved)
        m_onRemoved();
}

bool MeasurableWidget::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_child && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        measure();
    return QWidget::eventFilter(watched, event);
}

void MeasurableWidget::measure()
{
    if (m_scheduled)
        return;
    m_scheduled = true;
    QPointer<MeasurableWidget> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self)
            return;
        self->m_scheduled = false;
        const QSize s = self->m_child->size();
        // A size equal to the last reported one stays silent, for example when the child is hidden
        // and shown again.
        if (self->m_last && *self->m_last == s)
            return;
        self->m_last = s;
        if (self->m_onChange)
            self->m_onChange(s);
    });
}

} // namespace vantrel
