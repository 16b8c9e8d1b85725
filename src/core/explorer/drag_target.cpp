/*
 * Looks up the shared drag-target notifier in its ServiceSlot.
 */
#include "core/explorer/drag_target.h"

#include "core/common/service_slot.h"

namespace vantrel {

DragTargetNotifier &dragTargetProvider() { return ServiceSlot<DragTargetNotifier>::current(); }

} // namespace vantrel
