#pragma once

#include "core/common/notifier.h"
#include "core/l10n/app_localizations.h"

namespace vantrel {

// The catalogue in force in this window process (English before the holder exists).
inline const AppLocalizations &l10n() { return AppLocalizations::of(); }
// Notifies when the language, and with it every catalogue text, changes.
Notifier &languageNotifier();

} // namespace vantrel
