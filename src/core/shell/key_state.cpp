#include "core/shell/key_state.h"

namespace vantrel {

bool isCtrlKeyDown = false;
bool isShiftKeyDown = false;

CtrlKeyDownNotifier &CtrlKeyDownNotifier::instance()
{
    static auto *n = new CtrlKeyDownNotifier(false); // lives as long as the process
    return *n;
}

ShiftKeyDownNotifier &ShiftKeyDownNotifier::instance()
{
    static auto *n = new ShiftKeyDownNotifier(false);
    return *n;
}

CtrlKeyDownNotifier &ctrlKeyDownProvider() { return CtrlKeyDownNotifier::instance(); }
ShiftKeyDownNotifier &shiftKeyDownProvider() { return ShiftKeyDownNotifier::instance(); }

} // namespace vantrel
