#pragma once

#include "core/common/notifier.h"
#include "core/l10n/app_localizations.h"

namespace vantrel {

// The catalogue in force in this window process (English before the holder exists).
inline const AppLocalizations &l10n() { return AppLocalizations::of(); }
// Notifies when the language, and with it every catalogue text, changes.
Notifier &languageNotifier();

// A text for a widget that reads "&" as the mark of a keyboard mnemonic (buttons, check
// boxes, menu entries, tabs, group titles): every "&" doubled, so it shows as written
// ("Drag & Drop") and makes no shortcut.
inline QString shownAsWritten(QString text) { return text.replace(QLatin1Char('&'), QLatin1String("&&")); }

} // namespace vantrel
