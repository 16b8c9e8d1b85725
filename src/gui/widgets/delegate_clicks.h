#pragma once

#include <QEvent>
#include <QMouseEvent>

namespace vantrel {

// A delegate's editorEvent takes the left button's press (to keep the view from
// selecting) and acts on its release: the event as a mouse event when it is one of
// those two, else null.
inline const QMouseEvent *leftPressOrRelease(const QEvent *event)
{
    if (event->type() != QEvent::MouseButtonRelease && event->type() != QEvent::MouseButtonPress)
        return nullptr;
    const auto *mouse = static_cast<const QMouseEvent *>(event);
    return mouse->button() == Qt::LeftButton ? mouse : nullptr;
}

} // namespace vantrel
