#pragma once

#include "core/common/notifier.h"
#include "core/engine/file_item.h"

namespace vantrel {

// The folder under an in-app drag where a drop would be taken, or null (also while the
// pointer is over a place that refuses the drop). The drop places set it; the drag's
// feedback shows it.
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
};

// The window process's drag target (a Services member).
DragTargetNotifier &dragTargetProvider();

} // namespace vantrel
