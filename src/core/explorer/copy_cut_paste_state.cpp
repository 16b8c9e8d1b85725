/*
 * Finds the window process's request-state notifier through ServiceSlot on each call.
 */
#include "core/explorer/copy_cut_paste_state.h"

#include "core/common/service_slot.h"

namespace vantrel {

CopyCutPasteStateNotifier &copyCutPasteStateProvider() { return ServiceSlot<CopyCutPasteStateNotifier>::current(); }

} // namespace vantrel
