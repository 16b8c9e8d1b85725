/*
 * Puts a question to the user and hands the answer back as a coroutine result. askChoice builds
 * title, text, optional extra widget and buttons, opens them as an overlay and suspends until that
 * overlay closes. A button click stores its index in state shared with the coroutine and then
 * closes the overlay, so the value read on resuming tells a press from a dismissal. The overlay is
 * also noted in GuiState, from where lastChoiceAlert reads it back.
 */
#include "gui/jobs/job_alerts.h"

#include "gui/style/gui_state.h"
#include "gui/style/theme.h"
#include "gui/widgets/custom_dialog.h"
#include "gui/widgets/dialog_helpers.h"
#include "gui/widgets/dialog_overlay.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <memory>

namespace vantrel {

namespace {
// Both in pixels. The width also caps a brief text, which may be narrower; the height applies to
// lengthy texts alone.
constexpr int kLongTextWidth = 560;
constexpr int kLongTextMaxHeight = 440;

// The label is the context object of the connection, so the theme handler goes away together with
// the label it captures.
void colourOnSecondary(QLabel *label)
{
    auto apply = [label] {
        QPalette p = label->palette();
        p.setColor(QPalette::WindowText, currentTheme().onSecondary);
        label->setPalette(p);
    };
    apply();
    QObject::connect(&ThemeController::instance(), &ThemeController::changed, label, apply);
}
} // namespace

DialogOverlay *lastChoiceAlert() { return qobject_cast<DialogOverlay *>(GuiState::current().lastChoiceAlert.data()); }

QCoro::Task<int> askChoice(QWidget *context, LocalizedText title, LocalizedText text, QList<LocalizedText> buttons,
                           QWidget *extra, AlertText kind)
{
    auto *titleLabel = new QLabel;
    titleLabel->setObjectName(QStringLiteral("alertTitle"));
    applyTexts(titleLabel, [titleLabel, title] { titleLabel->setText(title()); });
    {
        QFont f = currentTheme().font();
        f.setPixelSize(22);
        titleLabel->setFont(f);
    }
    colourOnSecondary(titleLabel);

    auto *body = new QWidget;
    auto *v = new QVBoxLayout(body);
    v->setContentsMargins(0, 0, 0, 0);
    auto *textLabel = new QLabel;
    textLabel->setObjectName(QStringLiteral("alertText"));
    textLabel->setWordWrap(true);
    textLabel->setTextFormat(Qt::PlainText);
    colourOnSecondary(textLabel);
    if (kind == AlertText::brief) {
        textLabel->setMinimumWidth(320);
        textLabel->setMaximumWidth(kLongTextWidth);
        applyTexts(textLabel, [textLabel, text] { textLabel->setText(text()); });
        v->addWidget(textLabel);
    } else {
        textLabel->setFixedWidth(kLongTextWidth);
        QScrollArea *scroll = textScroll(textLabel, QStringLiteral("alertScroll"));
        // As high as the wrapped text up to a limit, then it scrolls; again for each language.
        applyTexts(textLabel, [textLabel, scroll, text] {
            textLabel->setText(text());
            const int wanted = textLabel->heightForWidth(kLongTextWidth);
            // The scroll bar gets width of its own so that it does not cover the text. A text 600
            // high exceeds 440: the area becomes 560 plus the bar wide and 440 high. A text 200
            // high gets 560 by 200 and no bar.
            const int bar = wanted > kLongTextMaxHeight ? scroll->verticalScrollBar()->sizeHint().width() : 0;
            scroll->setFixedSize(kLongTextWidth + bar, std::min(wanted, kLongTextMaxHeight));
        });
        v->addWidget(scroll);
    }
    if (extra)
        v->addWidget(extra);

    QList<QWidget *> actions;
    QList<QPushButton *> pushes;
    for (int i = 0; i < buttons.size(); ++i) {
        QPushButton *b = makeTextButton(buttons[i]);
        b->setObjectName(QStringLiteral("alertButton%1").arg(i));
        actions << b;
        pushes << b;
    }
    auto *dialog = new CustomDialog(titleLabel, body, actions);
    dialog->setObjectName(QStringLiteral("choiceAlert"));
    DialogOverlay *overlay = openDialog(context, dialog);
    GuiState::current().lastChoiceAlert = overlay;
    // Stays -1 unless a button is pressed. It is shared because the click handlers and the
    // suspended coroutine both use it.
    auto chosen = std::make_shared<int>(-1);
    for (int i = 0; i < pushes.size(); ++i)
        QObject::connect(pushes[i], &QPushButton::clicked, overlay, [overlay, chosen, i] {
            *chosen = i;
            // The index is stored before closing, since the close is what lets the waiting
            // coroutine go on and read it.
            overlay->close();
        });
    if (!pushes.isEmpty())
        pushes.last()->setFocus();
    // Resumed also when the window goes with the dialog open: nothing was chosen then.
    auto closing = overlay->whenClosed();
    co_await closing;
    co_return *chosen;
}

} // namespace vantrel
