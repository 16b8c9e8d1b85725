/*
 * Looks up both key notifiers through ServiceSlot, so instance() and the provider functions hand
 * out whichever object the slot currently holds.
 */
#include "core/shell/key_state.h"

#include "core/common/service_slot.h"

namespace vantrel {

CtrlKeyDownNotifier &CtrlKeyDownNotifier::instance() { return ServiceSlot<CtrlKeyDownNotifier>::current(); }
ShiftKeyDownNotifier &ShiftKeyDownNotifier::instance() { return ServiceSlot<ShiftKeyDownNotifier>::current(); }

CtrlKeyDownNotifier &ctrlKeyDownProvider() { return CtrlKeyDownNotifier::instance(); }
ShiftKeyDownNotifier &shiftKeyDownProvider() { return ShiftKeyDownNotifier::instance(); }

} // namespace vantrel
