#pragma once

#include "core/common/service_slot.h"
#include "gui/style/screen_openers.h"
#include "gui/style/theme.h"

#include <QPointer>
#include <QWidget>

namespace vantrel {

// The GUI-side state of one window process: the theme in force, the frame that dialogs
// opened by code outside any view take as their parent, the openers of the screens and the
// last choice alert. main builds one after Services,
// for the life of the window; it registers itself, so ThemeController::instance() and the
// dialog helpers reach it. Without one (a test of a single widget) a fallback kept for the
// process serves; a test that builds its own starts from a fresh theme.
class GuiState {
public:
    GuiState() = default;
    GuiState(const GuiState &) = delete;
    GuiState &operator=(const GuiState &) = delete;

    static GuiState &current() { return ServiceSlot<GuiState>::current(); }

    ThemeController theme;
    QPointer<QWidget> dialogContext;
    ScreenOpeners openers;
    // The choice alert opened last, while it is open (tests look it up).
    QPointer<QWidget> lastChoiceAlert;

private:
    ServiceRegistration<GuiState> m_slot{this};
};

} // namespace vantrel
