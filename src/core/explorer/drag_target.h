#pragma once

#include "core/common/notifier.h"
#include "core/engine/file_item.h"

namespace vantrel {

// The folder under an in-app drag where a drop would be taken, or null (also while the
// pointer is over a place that refuses the drop). The drop places set it; the drag's
// feedback shows it. `dragEnded` tells every drop place when a drag is over: a view that
// refused a drag's entry gets no leave event from Qt (the source list, whose own folder
// takes no drop, is the usual one), so the views drop their drag frames on it.
class DragTargetNotifier : public ValueNotifier<FileItemPtr> {
    Q_OBJECT
public:
    using ValueNotifier<FileItemPtr>::ValueNotifier;

    // Tells the watchers only when the target is another item.
    void setTarget(const FileItemPtr &folder)
    {
        if (folder != value())
            setValue(folder);
    }
    void clear() { setTarget(nullptr); }
    // The drag is over: no target, and the drop places are told.
    void endDrag()
    {
        clear();
        Q_EMIT dragEnded();
    }

Q_SIGNALS:
    void dragEnded();
};

// The window process's drag target (a Services member).
DragTargetNotifier &dragTargetProvider();

} // namespace vantrel
