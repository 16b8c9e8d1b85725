#pragma once

#include "gui/style/shell_texts.h"

#include <QCoroTask>
#include <QList>
#include <QWidget>

namespace vantrel {

class DialogOverlay;

// How an alert lays out its text: a short one wraps in a narrow column; a long one (a
// list of files) takes the alert's whole width and scrolls beyond a height.
enum class AlertText { brief, lengthy };

// An alert with a title, a text (and optionally a widget below it) and a row of text
// buttons; answers the index of the button pressed, or -1 when it was dismissed (a click
// outside, Escape, or its window went away).
QCoro::Task<int> askChoice(QWidget *context, LocalizedText title, LocalizedText text,
                           QList<LocalizedText> buttons, QWidget *extra = nullptr, AlertText kind = AlertText::brief);

// The alert that askChoice opened last (tests press its buttons).
DialogOverlay *lastChoiceAlert();

} // namespace vantrel
