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

CtrlKeyDownNotifier &ctrlKeyDownProvider();
ShiftKeyDownNotifier &shiftKeyDownProvider();

// The same two values as plain flags, read synchronously by the file list and folder tree.
extern bool isCtrlKeyDown;
extern bool isShiftKeyDown;

} // namespace vantrel
