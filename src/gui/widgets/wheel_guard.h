#pragma once

class QWidget;

namespace vantrel {

// Drop-downs and number fields take the mouse wheel only while they have the focus: a
// wheel over one that has not goes to what holds it, so the page scrolls on and no setting
// changes under the pointer. They no longer take the focus from the wheel either, only from
// a click or the keyboard. One event filter on the application does this for every
// window; installing it again changes nothing.
void installWheelGuard();

// Whether `w` is a control whose value the wheel would change (a drop-down, a number or
// date field, a slider).
bool isWheelGuarded(const QWidget *w);

} // namespace vantrel
