/*
 * Turns one option into a row of widgets, and on request into a menu of its values. The option is
 * read once, while the widgets are made, and the row keeps no link to it: the caller connects the
 * field and the chooser and carries edits back. Only the showing and hiding of a secret is handled
 * within the row.
 */
#include "gui/remotes/option_row.h"

#include "core/remotes/provider_item.h"
#include "gui/remotes/remote_dialog_parts.h"
#include "gui/style/catalogue.h"
#include "gui/style/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>

namespace vantrel {

namespace {

// The field with its show toggle (for a secret) and its chooser button.
QHBoxLayout *fieldRow(const Option &o, OptionRow &r)
{
    // r.row has to be set before this call, as it becomes the parent here. r.reveal and r.chooser
    // stay null where the option needs none.
    r.field = new QLineEdit(o.text, r.row);
    r.field->setObjectName(QStringLiteral("option_") + o.name);
    if (o.holdsSecret()) {
        r.field->setEchoMode(QLineEdit::Password);
        r.reveal = new QToolButton(r.row);
        r.reveal->setObjectName(QStringLiteral("reveal_") + o.name);
        r.reveal->setCheckable(true);
        r.reveal->setAutoRaise(true);
        r.reveal->setIcon(eyeIcon(false));
        r.reveal->setToolTip(l10n().showValue());
        // The handler outlives r, which refers to a local of buildOptionRow(), so it captures
        // copies of the two pointers.
        QLineEdit *field = r.field;
        QToolButton *reveal = r.reveal;
        QObject::connect(reveal, &QToolButton::toggled, field, [field, reveal](bool shown) {
            field->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
            reveal->setIcon(eyeIcon(shown));
        });
    }
    auto *row = new QHBoxLayout;
    row->setSpacing(2);
    row->addWidget(r.field, 1);
    if (r.reveal)
        row->addWidget(r.reveal);
    if (!o.examples.isEmpty() || o.type == QLatin1String("bool")) {
        r.chooser = new QToolButton(r.row);
        r.chooser->setObjectName(QStringLiteral("chooser_") + o.name);
        r.chooser->setArrowType(Qt::DownArrow);
        r.chooser->setAutoRaise(true);
        row->addWidget(r.chooser);
    }
    return row;
}

} // namespace

OptionRow buildOptionRow(const Option &o, QWidget *parent)
{
    OptionRow r;
    r.name = o.name;
    r.row = new QWidget(parent);
    r.row->setObjectName(QStringLiteral("optionRow"));
    auto *h = new QHBoxLayout(r.row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(15);
    auto *fieldColumn = new QVBoxLayout;
    fieldColumn->setSpacing(2);
    auto *label = new QLabel(o.name + (o.required ? QStringLiteral("*") : QString()), r.row);
    QFont lf = currentTheme().font();
    lf.setPixelSize(12);
    label->setFont(lf);
    fieldColumn->addWidget(label);
    fieldColumn->addLayout(fieldRow(o, r));
    r.error = new QLabel(r.row);
    r.error->setObjectName(QStringLiteral("error_") + o.name);
    colourText(r.error, currentTheme().error);
    // The note starts hidden; the dialog's validateOptions() decides when it shows.
    r.error->hide();
    fieldColumn->addWidget(r.error);
    h->addLayout(fieldColumn, 1);
    auto *help = new QLabel(o.help, r.row);
    help->setWordWrap(true);
    // Plain text keeps a "<" in the help from being taken for markup.
    help->setTextFormat(Qt::PlainText);
    colourText(help, currentTheme().mutedText);
    QFont hf = currentTheme().font();
    hf.setPixelSize(11);
    help->setFont(hf);
    // The stretch factors share the width 1 to 2: of 615 pixels, less the spacing of 15, about 200
    // go to the field and 400 to the help.
    h->addWidget(help, 2);
    return r;
}

QMenu *optionChooserMenu(const Option &o, QWidget *parent)
{
    auto *menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("optionChooser"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    if (!o.examples.isEmpty()) {
        for (const Example &e : o.examples) {
            const QString help = e.help.section(QLatin1Char('\n'), 0, 0);
            QAction *a = menu->addAction(help.isEmpty() ? e.value : e.value + QStringLiteral("  —  ") + help);
            // The label may have help added to it, so the bare value travels as data.
            a->setData(e.value);
        }
        return menu;
    }
    QAction *header = menu->addAction(o.name);
    // The heading is disabled and has no data, so it cannot be picked as a value.
    header->setEnabled(false);
    menu->addSeparator();
    for (const char *v : {"true", "false"})
        menu->addAction(QString::fromLatin1(v))->setData(QString::fromLatin1(v));
    return menu;
}

} // namespace vantrel
