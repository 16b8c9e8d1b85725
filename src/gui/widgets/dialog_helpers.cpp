/*
 * Builds the application's notices, log view and confirmation question from labels, flat buttons
 * and a dialog body placed in an overlay. The notices share one path: their content is made first,
 * then openNotice adds title and closing button, opens the overlay and hands it back at once. The
 * confirmation assembles its own title row and actions and is a coroutine that answers after the
 * overlay has closed. Texts travel as callables and are fetched inside applyTexts, while buttons
 * and rich text also redo their colours on the theme's change signal.
 */
#include "gui/widgets/dialog_helpers.h"

#include "core/usage/usage_data_collector.h"

#include "gui/style/catalogue.h"
#include "gui/widgets/log_viewer.h"
#include "gui/style/theme.h"
#include "gui/widgets/custom_container_in_dlg.h"
#include "gui/widgets/custom_dialog.h"
#include "gui/widgets/dialog_overlay.h"
#include "gui/widgets/dialog_title_row.h"

#include <QCoroSignal>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextDocument>
#include <QtMath>
#include <QToolButton>
#include <QVBoxLayout>

namespace vantrel {

namespace {

constexpr int kMaxRichTextHeight = 440;

void styleTextButton(QPushButton *b)
{
    // The colours are baked into the style sheet string, so this has to run again for each theme
    // change. Hover and press use the primary colour at alpha 30 and 60 of 255, which is why the
    // names are written with HexArgb: the short form would drop the alpha.
    const AppTheme &t = currentTheme();
    QColor disabled = t.isDark() ? QColor::fromRgba(0xFF707070) : t.onSecondaryFixed;
    b->setStyleSheet(QStringLiteral("QPushButton{border:none;border-radius:18px;padding:8px 16px;"
                                    "color:%1;background:transparent;font-weight:600;}"
                                    "QPushButton:hover{background:%2;}QPushButton:pressed{background:%3;}"
                                    "QPushButton:disabled{color:%4;background:transparent;}")
                         .arg(t.primary.name(QColor::HexArgb), QColor(t.primary.red(), t.primary.green(),
                                                                      t.primary.blue(), 30).name(QColor::HexArgb),
                              QColor(t.primary.red(), t.primary.green(), t.primary.blue(), 60).name(QColor::HexArgb),
                              disabled.name(QColor::HexArgb)));
}

QLabel *makeTitle(const LocalizedText &title)
{
    auto *label = new QLabel;
    // The text is called inside the lambda and not before it, so each run fetches the wording
    // anew.
    applyTexts(label, [label, title] { label->setText(title()); });
    return label;
}

QLabel *makeText(const LocalizedText &text)
{
    auto *label = new QLabel;
    label->setWordWrap(true);
    // Plain text keeps markup in a message from being interpreted.
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setMaximumWidth(640);
    label->setMinimumWidth(320);
    applyTexts(label, [label, text] { label->setText(text()); });
    return label;
}

// Opens a dialog with a title, a content widget and one closing button.
DialogOverlay *openNotice(QWidget *context, const LocalizedText &title, QWidget *content,
                          const LocalizedText &buttonLabel, bool colourContent = true)
{
    auto *button = makeTextButton(buttonLabel);
    // The content becomes part of the dialog here, so callers hand over a widget without a parent
    // and do not delete it. The log view passes false for colourContent and keeps its own text
    // colours.
    auto *dialog = new CustomDialog(makeTitle(title), content, {button});
    if (colourContent)
        followOnSecondaryText(content);
    DialogOverlay *overlay = openDialog(context, dialog);
    // The overlay has to exist before the button can be tied to it, hence the connection after
    // opening.
    QObject::connect(button, &QPushButton::clicked, overlay, &DialogOverlay::close);
    button->setFocus();
    return overlay;
}

} // namespace

QPushButton *makeTextButton(const LocalizedText &label, QWidget *parent)
{
    auto *b = new QPushButton(parent);
    b->setCursor(Qt::PointingHandCursor);
    applyTexts(b, [b, label] { b->setText(label()); });
    styleTextButton(b);
    QObject::connect(&ThemeController::instance(), &ThemeController::changed, b, [b] { styleTextButton(b); });
    return b;
}

QString spansToHtml(const QList<AnsiSpan> &spans, const QColor &baseColor)
{
    // With pre-wrap, runs of spaces survive, which HTML would otherwise fold into one; long lines
    // still wrap.
    QString html = QStringLiteral("<span style=\"white-space:pre-wrap; color:%1\">").arg(baseColor.name());
    for (const AnsiSpan &s : spans) {
        // Black stands for the parser's default colour and is replaced by the base colour, so such
        // text follows the theme.
        const QColor colour = s.color == ansi::black ? baseColor : QColor::fromRgba(s.color);
        QString style = QStringLiteral("color:%1;").arg(colour.name());
        if (qAlpha(s.backgroundColor) != 0)
            style += QStringLiteral("background-color:%1;").arg(QColor::fromRgba(s.backgroundColor).name());
        // Escaping comes before the line breaks are put in; the other way round the br tags would
        // be escaped too. The text a<b, newline, c becomes a&lt;b<br/>c.
        QString text = s.text.toHtmlEscaped();
        text.replace(QLatin1Char('\n'), QLatin1String("<br/>"));
        html += QStringLiteral("<span style=\"%1\">%2</span>").arg(style, text);
    }
    html += QLatin1String("</span>");
    return html;
}

DialogOverlay *showAlertDialog(QWidget *context, const LocalizedText &title, const LocalizedText &content,
                               const LocalizedText &buttonLabel)
{
    return openNotice(context, title, makeText(content), buttonLabel);
}

QScrollArea *textScroll(QWidget *content, const QString &objectName)
{
    auto *scroll = new QScrollArea;
    scroll->setObjectName(objectName);
    scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the viewport's width, so word-wrapped text breaks there and needs no
    // horizontal bar.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    scroll->setWidget(content);
    return scroll;
}

DialogOverlay *showRichTextDialog(QWidget *context, const QList<AnsiSpan> &spans)
{
    auto *label = new QLabel;
    label->setObjectName(QStringLiteral("richText"));
    label->setWordWrap(true);
    label->setTextFormat(Qt::RichText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setMinimumWidth(320);
    label->setMaximumWidth(640);
    // The spans are copied into the lambda because it runs again on later theme changes, when the
    // caller's list may be gone. The colours sit inside the HTML, so the whole text is built anew.
    auto render = [label, spans] { label->setText(spansToHtml(spans, currentTheme().onSecondary)); };
    render();
    QObject::connect(&ThemeController::instance(), &ThemeController::changed, label, render);

    // A long log scrolls: the notice and its button stay inside the window.
    QScrollArea *scroll = textScroll(label, QStringLiteral("richTextScroll"));
    // A separate document measures how wide the text would like to be; the label then tells its
    // height at the chosen width. An ideal width of 400 gives 408, 200 is raised to 320 and 900 is
    // cut to 640, the same limits as the label's.
    QTextDocument measure;
    measure.setDefaultFont(label->font());
    measure.setHtml(label->text());
    const int width = qBound(320, qCeil(measure.idealWidth()) + 8, 640);
    const int height = label->heightForWidth(width);
    const bool scrolls = height > kMaxRichTextHeight;
    // When the text is higher than the limit, the scroll bar's width is added on top, so the text
    // keeps the width its height was computed for. A text 600 high is shown 440 high with a bar,
    // one 300 high without.
    scroll->setFixedSize(width + (scrolls ? scroll->verticalScrollBar()->sizeHint().width() : 0),
                         scrolls ? kMaxRichTextHeight : height);
    // With no spans just the title and the button remain.
    if (spans.isEmpty()) {
        label->hide();
        scroll->hide();
    }
    return openNotice(context, [] { return l10n().notice(); }, scroll, [] { return l10n().ok(); });
}

DialogOverlay *openLogView(QWidget *context)
{
    UsageDataCollector::instance().logEvent(QStringLiteral("show_log_view"));
    auto *viewer = new LogViewerWidget;
    auto *box = new CustomContainerInDlg(viewer, 800, 800);
    box->setMaximumSize(800, 800);
    auto *overlay = openNotice(context, [] { return l10n().applicationLog(); }, box,
                               [] { return l10n().close(); }, false);
    return overlay;
}

QCoro::Task<bool> showConfirmDialog(LocalizedText message, std::optional<LocalizedText> title,
                                    std::optional<LocalizedText> proceedButtonText, bool showCloseButton, bool onItsOwn,
                                    std::optional<LocalizedText> cancelButtonText)
{
    // The defaults are callables as well, so they are looked up in the current language like texts
    // given by the caller.
    const LocalizedText titleText = title ? *title : LocalizedText([] { return l10n().warning(); });
    const LocalizedText proceedText = proceedButtonText ? *proceedButtonText : LocalizedText([] { return l10n().proceed(); });

    auto *titleRow = new QWidget;
    auto *rowLayout = new QHBoxLayout(titleRow);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    QLabel *titleLabel = makeTitle(titleText);
    rowLayout->addWidget(titleLabel, 1);
    QToolButton *closeButton = nullptr;
    if (showCloseButton) {
        closeButton = dialogCloseButton(QStringLiteral("confirmClose"));
        rowLayout->addWidget(closeButton, 0, Qt::AlignTop);
    }
    auto *proceed = makeTextButton(proceedText);
    proceed->setObjectName(QStringLiteral("confirmProceed"));
    QLabel *text = makeText(message);
    followOnSecondaryText(text);
    followOnSecondaryText(titleLabel);
    QPushButton *cancel = nullptr;
    if (cancelButtonText) {
        cancel = makeTextButton(*cancelButtonText);
        cancel->setObjectName(QStringLiteral("confirmCancel"));
    }
    // The order in the list puts cancel before proceed.
    QList<QWidget *> actions;
    if (cancel)
        actions << cancel;
    actions << proceed;
    auto *dialog = new CustomDialog(titleRow, text, actions);
    dialog->layout()->setContentsMargins(23, 20, 23, 20);
    {
        QFont f = currentTheme().font();
        f.setPixelSize(25);
        titleLabel->setFont(f);
    }
    DialogOverlay *overlay = onItsOwn ? openDialogOnItsOwn(dialog) : openDialog(ScaffoldKey::currentContext(), dialog);
    // The answer is shared between the click handler and this coroutine and starts as false; the
    // proceed button alone sets it, so every other way of closing answers false.
    auto accepted = std::make_shared<bool>(false);
    QObject::connect(proceed, &QPushButton::clicked, overlay, [overlay, accepted] {
        *accepted = true;
        overlay->close();
    });
    if (closeButton)
        QObject::connect(closeButton, &QToolButton::clicked, overlay, &DialogOverlay::close);
    if (cancel)
        QObject::connect(cancel, &QPushButton::clicked, overlay, &DialogOverlay::close);
    proceed->setFocus();
    // The coroutine is suspended here while the dialog is open. After it resumes it reads the
    // shared flag and touches no widget, as those may be gone with the overlay.
    co_await overlay->whenClosed();
    co_return *accepted;
}

int fitLabelColumn(const QList<QLabel *> &labels, int least)
{
    // The first pass finds the widest hint and the second applies it. Hints of 80 and 120 with a
    // least width of 100 give 120, hints of 40 and 60 give 100. Null entries are skipped, and an
    // empty list answers the least width.
    int width = least;
    for (QLabel *l : labels)
        if (l)
            width = std::max(width, l->sizeHint().width());
    for (QLabel *l : labels)
        if (l)
            l->setFixedWidth(width);
    return width;
}

void alignLabelColumn(QObject *owner, const QList<QLabel *> &labels, int least)
{
    // The lambda may run long after this call, so the labels are held by guarded pointers; those
    // deleted meanwhile read as null and are left out of the column.
    QList<QPointer<QLabel>> held;
    for (QLabel *l : labels)
        held << l;
    applyTexts(owner, [held, least] {
        QList<QLabel *> live;
        for (const QPointer<QLabel> &l : held)
            if (l) {
                l->setMinimumWidth(0); // the width its new text asks for
                l->setMaximumWidth(QWIDGETSIZE_MAX);
                live << l.data();
            }
        fitLabelColumn(live, least);
    });
}

} // namespace vantrel
