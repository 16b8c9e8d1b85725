#pragma once

#include "core/common/notifier.h"

namespace vantrel {

// The keyboard's copy, cut and paste requests, which the list or tree under the pointer
// carries out, and whether keyboard-copied items wait for a paste.
struct CopyCutPasteState {
    bool isCopyPressed = false;
    bool isCutPressed = false;
    bool isPastePressed = false;
    bool isCopyWaiting = false;
    friend bool operator==(const CopyCutPasteState &, const CopyCutPasteState &) = default;
};

class CopyCutPasteStateNotifier : public ValueNotifier<CopyCutPasteState> {
    Q_OBJECT
public:
    using ValueNotifier<CopyCutPasteState>::ValueNotifier;

    void resetState() { setValue(CopyCutPasteState{}); }
    void setCopyPressed() { set(&CopyCutPasteState::isCopyPressed); }
    void setCutPressed() { set(&CopyCutPasteState::isCutPressed); }
    void setPastePressed() { set(&CopyCutPasteState::isPastePressed); }
    void setCopyWaiting() { set(&CopyCutPasteState::isCopyWaiting); }

private:
    void set(bool CopyCutPasteState::*field)
    {
        CopyCutPasteState s = value();
        s.*field = true;
        setValue(s);
    }
};

// The window process's request state (a Services member).
CopyCutPasteStateNotifier &copyCutPasteStateProvider();

} // namespace vantrel
