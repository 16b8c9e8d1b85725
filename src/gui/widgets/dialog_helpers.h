#pragma once

#include "core/common/ansi_parser.h"
#include "gui/style/gui_state.h"
#include "gui/style/shell_texts.h"

#include <QCoroTask>
#include <QColor>
#include <QPointer>
#include <QWidget>

class QScrollArea;

#include <optional>

class QPushButton;

class QLabel;

namespace vantrel {

class DialogOverlay;

// The main page's frame: the parent of dialogs opened by code outside any view. It has a
// context from the main page's first build on; it is kept in the window's GuiState.
class ScaffoldKey {
public:
    static QWidget *currentContext() { return GuiState::current().dialogContext.data(); }
    static void attach(QWidget *page) { GuiState::current().dialogContext = page; }
};

// A flat text button in the primary colour, as the notices use.
QPushButton *makeTextButton(const LocalizedText &label, QWidget *parent = nullptr);

// The styled spans as rich text; every text is escaped, so markup in it shows literally.
// Spans in the parser's default colour take `baseColor`.
QString spansToHtml(const QList<AnsiSpan> &spans, const QColor &baseColor);

// A notice with a title, a text and one button that closes it. Returns once it is open.
DialogOverlay *showAlertDialog(QWidget *context, const LocalizedText &title, const LocalizedText &content,
                               const LocalizedText &buttonLabel);
// A notice titled "Notice" whose text is made of styled spans (such as coloured log lines).
DialogOverlay *showRichTextDialog(QWidget *context, const QList<AnsiSpan> &spans);
// A frameless scroll area over the dialog's own background that scrolls `content` (a
// text) up and down only.
QScrollArea *textScroll(QWidget *content, const QString &objectName);
// The dialog that shows the application log.
DialogOverlay *openLogView(QWidget *context);

// Labels that head the rows of one column: all as wide as the widest one's text (and at
// least `least`), so that the fields beside them line up and no label is cut, again
// whenever the language changes. Call after the labels have their texts.
void alignLabelColumn(QObject *owner, const QList<QLabel *> &labels, int least = 0);
// The same once, for labels rebuilt with each language; answers the column's width.
int fitLabelColumn(const QList<QLabel *> &labels, int least = 0);

// A confirmation over the main page; answers whether the user chose to go on (false for
// the close button, a cancel button, Escape or a click outside). `onItsOwn` opens it as a
// window of its own on top of the others, for when the main page is hidden. With
// `cancelButtonText` a text button of that label stands before the proceed button.
QCoro::Task<bool> showConfirmDialog(LocalizedText message, std::optional<LocalizedText> title = std::nullopt,
                                    std::optional<LocalizedText> proceedButtonText = std::nullopt,
                                    bool showCloseButton = true, bool onItsOwn = false,
                                    std::optional<LocalizedText> cancelButtonText = std::nullopt);

} // namespace vantrel
