#pragma once

#include "core/common/notifier.h"

namespace vantrel {

// Whether Ctrl is held, for the views that select, drag and drop.
class CtrlKeyDownNotifier : public ValueNotifier<bool> {
    Q_OBJECT
public:
    using ValueNotifier<bool>::ValueNotifier;
    static CtrlKeyDownNotifier &instance();
};

// Whether Shift is held.
class ShiftKeyDownNotifier : public ValueNotifier<bool> {
    Q_OBJECT
public:
    using ValueNotifier<bool>::ValueNotifier;
    static ShiftKeyDownNotifier &instance();
};

// The window process's two notifiers (Services members).
CtrlKeyDownNotifier &ctrlKeyDownProvider();
ShiftKeyDownNotifier &shiftKeyDownProvider();

// The same two values, read synchronously by the file list and folder tree.
inline bool isCtrlKeyDown() { return ctrlKeyDownProvider().value(); }
inline bool isShiftKeyDown() { return shiftKeyDownProvider().value(); }

} // namespace vantrel
