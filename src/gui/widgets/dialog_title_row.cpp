/*
 * Builds the title row of a dialog and its close button, and finds the layer to close from a
 * widget inside it. The button knows only the dialog widget; the overlay is looked up at the
 * click, so the row can be built before the dialog is put into a layer.
 */
#include "gui/widgets/dialog_title_row.h"

#include "gui/style/theme.h"
#include "gui/widgets/dialog_overlay.h"
#include "gui/widgets/tinted_icon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

namespace vantrel {

QToolButton *dialogCloseButton(const QString &objectName)
{
    auto *close = new QToolButton;
    close->setObjectName(objectName);
    close->setAutoRaise(true);
    close->setCursor(Qt::PointingHandCursor);
    // The pixmap has its colour baked in, so it is drawn again on each change of theme. The button
    // is the context of that connection, which therefore ends with it.
    auto tint = [close] {
        const int size = close->iconSize().width();
        close->setIcon(QIcon(tintedPixmap(QIcon(QStringLiteral(":/icons/close.svg")), size, currentTheme().onSecondary,
                                          close->devicePixelRatioF())));
    };
    tint();
    QObject::connect(&ThemeController::instance(), &ThemeController::changed, close, tint);
    return close;
}

QWidget *dialogTitleRow(const LocalizedText &title, const QString &objectName, QWidget *dialog)
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *label = new QLabel;
    label->setObjectName(objectName + QStringLiteral("Title"));
    applyTexts(label, [label, title] { label->setText(title()); });
    QFont f = currentTheme().font();
    f.setPixelSize(25);
    label->setFont(f);
    layout->addWidget(label, 1);
    QToolButton *close = dialogCloseButton(objectName + QStringLiteral("Close"));
    QObject::connect(close, &QToolButton::clicked, dialog, [dialog] { closeDialogOf(dialog); });
    layout->addWidget(close, 0, Qt::AlignTop);
    return row;
}

void closeDialogOf(QWidget *w)
{
    // Starts at `w` itself and stops at the nearest layer; without one among the parents nothing
    // happens.
    for (QWidget *p = w; p; p = p->parentWidget())
        if (auto *overlay = qobject_cast<DialogOverlay *>(p)) {
            overlay->close();
            return;
        }
}

} // namespace vantrel
