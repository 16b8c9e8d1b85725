#pragma once

#include "gui/style/shell_texts.h"

#include <QWidget>

namespace vantrel {

// The title row of a dialog: the title in the large style and a close icon that closes
// the dialog layer holding `dialog`. Children are named `objectName` + "Title" / "Close".
QWidget *dialogTitleRow(const LocalizedText &title, const QString &objectName, QWidget *dialog);
// Closes the dialog layer that holds `w`.
void closeDialogOf(QWidget *w);

} // namespace vantrel
