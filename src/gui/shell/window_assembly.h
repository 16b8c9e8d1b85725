#pragma once

namespace vantrel {

class Updater;
class Vantrel;
class WindowLifecycle;

// Puts the window together once its services run: the ribbon with its actions (new
// window, layout toggle, panel count, dialogs, outside links) and, in the main window,
// the start-up record (sent once the start-up checks succeed, then daily, and only with a
// web service address). `updater` may be null (client windows).
void assembleWindow(Vantrel &root, WindowLifecycle &lifecycle, Updater *updater);

} // namespace vantrel
