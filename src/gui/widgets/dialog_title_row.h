#pragma once

#include "gui/style/shell_texts.h"

#include <QWidget>

class QToolButton;

namespace vantrel {

// The close icon of a dialog, drawn in the colour of the dialog's text (dark on the light
// theme's white box, light on the dark theme's grey one), now and after every change of theme.
QToolButton *dialogCloseButton(const QString &objectName);

// The title row of a dialog: the title in the large style and a close icon that closes
// the dialog layer holding `dialog`. Children are named `objectName` + "Title" / "Close".
QWidget *dialogTitleRow(const LocalizedText &title, const QString &objectName, QWidget *dialog);
// Closes the dialog layer that holds `w`.
void closeDialogOf(QWidget *w);

} // namespace vantrel
