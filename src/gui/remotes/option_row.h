#pragma once

#include <QString>

class QLabel;
class QLineEdit;
class QMenu;
class QToolButton;
class QWidget;

namespace vantrel {

class Option;

// One option's row in the wizard's form: its name (with "*" when required) over the
// field, the "required" note under it and the help beside it. A secret's field is
// obscured, with a toggle that shows it; an option with suggested values, or a switch,
// has a button that opens them.
struct OptionRow {
    QString name;
    QWidget *row = nullptr;
    QLineEdit *field = nullptr;
    QLabel *error = nullptr;
    QToolButton *chooser = nullptr; // none without suggestions
    QToolButton *reveal = nullptr;  // secrets only
};

OptionRow buildOptionRow(const Option &option, QWidget *parent);

// The values an option's chooser offers: its examples with the first line of their help,
// or "true" and "false" under the option's name for a switch without examples. Each
// action that picks a value carries it as its data; the menu deletes itself on close.
QMenu *optionChooserMenu(const Option &option, QWidget *parent);

} // namespace vantrel
