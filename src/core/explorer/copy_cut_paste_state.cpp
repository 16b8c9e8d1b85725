#include "core/explorer/copy_cut_paste_state.h"

namespace vantrel {

CopyCutPasteStateNotifier &copyCutPasteStateProvider()
{
    static auto *n = new CopyCutPasteStateNotifier(); // lives as long as the process
    return *n;
}

} // namespace vantrel
