#pragma once

#include "gui/style/shell_texts.h"

class QWidget;

namespace vantrel {

// The title row of a job dialog: the title in the large style, a close icon that closes
// the dialog holding `dialog`.
QWidget *jobDialogTitleRow(const LocalizedText &title, const QString &objectName, QWidget *dialog);
// Closes the dialog layer that holds `w`.
void closeDialogOf(QWidget *w);

} // namespace vantrel
