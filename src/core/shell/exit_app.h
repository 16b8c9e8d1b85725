#pragma once

namespace vantrel {

// Ends the process with `code`: deletes this process's temporary folder, records the
// usage event "exit_app", then leaves the event loop (or exits at once when none runs). Code after the call must not rely on
// anything but returning to the loop.
void exitApp(int code);

// The application's event loop (QApplication::exec). An exitApp made before it runs,
// during start-up, ends it as soon as it has started: exec() begins afresh and would
// otherwise forget that end and run on.
int runMainLoop();

} // namespace vantrel
