#pragma once

namespace vantrel {

// Ends the process with `code`: deletes this process's temporary folder, records the
// usage event "exit_app", then leaves the event loop (or exits at once when none runs). Code after the call must not rely on
// anything but returning to the loop.
void exitApp(int code);

} // namespace vantrel
