/*
 * Runs a dry run of a sync job and shows its course and outcome in dialogs. dryRunSync() drives
 * the whole path: it opens the progress dialog, awaits the run, closes the dialog and then shows
 * either the error text or one block for each result. A block's link opens the log details over
 * the result dialog. The log view and the error text both pass rclone's lines through an ANSI
 * parser, which turns them into coloured spans. Since windows can close while the run is awaited,
 * the coroutine holds them through guarded pointers.
 */
#include "gui/jobs/dry_run_dialogs.h"

#include "core/common/ordered_json.h"
#include "gui/style/catalogue.h"
#include "gui/widgets/dialog_helpers.h"
#include "gui/style/theme.h"
#include "core/usage/usage_data_collector.h"
#include "gui/widgets/custom_dialog.h"
#include "gui/widgets/dialog_overlay.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextBrowser>
#include <QTimer>
#include <QVBoxLayout>

namespace vantrel {

namespace {

constexpr QRgb kLinkBlue = ansi::blue;
constexpr int kResultWidth = 520;
constexpr int kResultMaxHeight = 460;

// A ring that turns while rclone works.
class BusyIndicator : public QWidget {
public:
    explicit BusyIndicator(QWidget *parent = nullptr) : QWidget(parent)
    {
        setFixedSize(36, 36);
        m_timer.setInterval(30);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
            // A step of 12 degrees every 30 ms makes a full turn in 30 steps, or 900 ms. The
            // remainder keeps the angle between 0 and 348.
            m_angle = (m_angle + 12) % 360;
            update();
        });
    }

protected:
    // The timer runs only while the ring is visible, so a hidden indicator causes no repaints.
    void showEvent(QShowEvent *) override { m_timer.start(); }
    void hideEvent(QHideEvent *) override { m_timer.stop(); }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The pen is 4 wide and reaches 2 pixels beyond the ring's path, so an inset of 3 keeps
        // the stroke inside the widget.
        const QRectF ring = QRectF(rect()).adjusted(3, 3, -3, -3);
        QColor track = currentTheme().primary;
        track.setAlpha(45);
        p.setPen(QPen(track, 4));
        p.drawEllipse(ring);
        p.setPen(QPen(currentTheme().primary, 4, Qt::SolidLine, Qt::RoundCap));
        // Qt measures arcs in sixteenths of a degree, counter-clockwise. The negative start makes
        // the 100 degree arc turn clockwise as the angle grows.
        p.drawArc(ring, -m_angle * 16, 100 * 16);
    }

private:
    QTimer m_timer;
    int m_angle = 0;
};

// One destination's block: a lightly tinted card.
class ResultBlock : public QFrame {
public:
    explicit ResultBlock(QWidget *parent = nullptr) : QFrame(parent)
    {
        setObjectName(QStringLiteral("dryRunBlock"));
        // The colours are read from the theme while painting, so a repaint is enough to follow a
        // theme change.
        QObject::connect(&ThemeController::instance(), &ThemeController::changed, this,
                         qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const AppTheme &t = currentTheme();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        // The half-pixel inset centres the one-pixel outline on whole pixels and keeps it from
        // being cut off at the edge.
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        QColor fill = t.onSurface;
        fill.setAlpha(t.isDark() ? 28 : 14);
        p.fillPath(path, fill);
        QColor edge = t.primary;
        edge.setAlpha(90);
        p.setPen(QPen(edge, 1));
        p.drawPath(path);
    }
};

// A log line without the line breaks rclone puts after its summary.
QString withoutTrailingBreaks(QString line)
{
    // Strips any mix of breaks from the end, so "done\r\n\n" becomes "done". Breaks inside the
    // line stay, and the callers add a single break of their own.
    while (line.endsWith(QLatin1Char('\n')) || line.endsWith(QLatin1Char('\r')))
        line.chop(1);
    return line;
}

QLabel *makeLabel(const LocalizedText &text)
{
    auto *label = new QLabel;
    applyTexts(label, [label, text] { label->setText(text()); });
    return label;
}

QLabel *plainLine(const QString &text)
{
    auto *label = new QLabel(text);
    label->setObjectName(QStringLiteral("blockLine"));
    label->setTextFormat(Qt::PlainText); // a destination may hold anything, markup included
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

QPushButton *makeLink(const LocalizedText &label)
{
    auto *link = new QPushButton;
    link->setObjectName(QStringLiteral("seeDetails"));
    link->setCursor(Qt::PointingHandCursor);
    link->setFlat(true);
    link->setStyleSheet(QStringLiteral("QPushButton{border:none;background:transparent;padding:0;color:%1;"
                                       "text-align:left;}")
                            .arg(QColor::fromRgba(kLinkBlue).name()));
    QFont f = link->font();
    f.setUnderline(true);
    link->setFont(f);
    // Keeps the button from growing past its own size, so the empty space beside the text is not
    // clickable.
    link->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    // The text is fetched inside the function, so each run of it puts the arrow in front of the
    // label in the current language.
    applyTexts(link, [link, label] { link->setText(QStringLiteral("> ") + label()); });
    return link;
}

QString logHtml(const QStringList &lines)
{
    // One parser for every line: a colour set on one line carries over to the next.
    AnsiParser parser(currentTheme().isDark());
    for (const QString &line : lines) {
        parser.parse(withoutTrailingBreaks(line));
        parser.addText(QStringLiteral("\n"));
    }
    return spansToHtml(parser.spans(), currentTheme().onSecondary);
}

void styleLogView(QTextBrowser *view)
{
    const AppTheme &t = currentTheme();
    QColor edge = t.primary;
    edge.setAlpha(90);
    // The edge is written with its alpha (HexArgb), because the plain colour name would drop it
    // and draw an opaque border.
    view->setStyleSheet(QStringLiteral("QTextBrowser{background:%1;border:1px solid %2;border-radius:8px;padding:6px;}")
                            .arg(t.isDark() ? QColor(0x16, 0x16, 0x16).name() : t.background.name(),
                                 edge.name(QColor::HexArgb)));
}

} // namespace

QString DryRunDialogs::progressTitle(bool twoWay)
{
    const AppLocalizations &l = l10n();
    return l.dryRun() + QStringLiteral(" - ") + (twoWay ? l.bisyncJob() : l.syncJob());
}

// Opens the waiting notice and returns its overlay at once; the caller closes it when the run
// ends. An empty onCancel is allowed, and Cancel then just closes the notice.
DialogOverlay *DryRunDialogs::showProgressDialog(QWidget *context, bool twoWay, std::function<void()> onCancel)
{
    auto *content = new QWidget;
    auto *row = new QHBoxLayout(content);
    row->setContentsMargins(0, 8, 0, 8);
    row->setSpacing(18);
    row->addWidget(new BusyIndicator);
    auto *text = makeLabel([] { return l10n().runningSyncJobPleaseWait(); });
    text->setObjectName(QStringLiteral("progressText"));
    followOnSecondaryText(text);
    row->addWidget(text, 1);

    auto *cancel = makeTextButton([] { return l10n().cancel(); });
    cancel->setObjectName(QStringLiteral("dryRunCancel"));
    auto *dialog = new CustomDialog(makeLabel([twoWay] { return progressTitle(twoWay); }), content, {cancel});
    dialog->setObjectName(QStringLiteral("dryRunProgress"));
    dialog->setMinimumWidth(420);
    DialogOverlay *overlay = openDialog(context, dialog, false);
    // The callback runs before the overlay closes, so the run has been told to stop by the time
    // closed() can reach anyone.
    QObject::connect(cancel, &QPushButton::clicked, overlay, [overlay, onCancel = std::move(onCancel)] {
        if (onCancel)
            onCancel();
        overlay->close();
    });
    cancel->setFocus();
    return overlay;
}

// Results and setups are matched by index. A result without a setup still gets its block, with an
// empty destination passed to resultLines().
DialogOverlay *DryRunDialogs::showResultDialog(QWidget *context, const QList<DryRunResult> &results,
                                               const QList<DryRunSetup> &setups)
{
    auto *list = new QWidget;
    list->setObjectName(QStringLiteral("dryRunBlocks"));
    auto *column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    QList<QPushButton *> links;
    for (qsizetype i = 0; i < results.size(); ++i) {
        auto *block = new ResultBlock;
        auto *lines = new QVBoxLayout(block);
        lines->setContentsMargins(16, 12, 16, 12);
        lines->setSpacing(4);
        const QString dstFs = i < setups.size() ? setups[i].dstFs : QString();
        const QStringList texts = DryRun::resultLines(results[i], dstFs);
        for (qsizetype k = 0; k < texts.size(); ++k) {
            QLabel *line = plainLine(texts[k]);
            if (k == 0) { // the destination heads its block
                QFont f = line->font();
                f.setWeight(QFont::DemiBold);
                line->setFont(f);
            }
            lines->addWidget(line);
        }
        QPushButton *link = makeLink([] { return l10n().seeDetails(); });
        lines->addSpacing(2);
        lines->addWidget(link, 0, Qt::AlignLeft);
        // One link is stored for each result in the same order, which lets the loop below use one
        // index for both lists.
        links << link;
        column->addWidget(block);
    }
    column->addStretch(1);

    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("dryRunScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(list);
    scroll->viewport()->setAutoFillBackground(false);
    list->setAutoFillBackground(false);
    followOnSecondaryText(list);
    // The width is fixed before the height is measured, because the number of wrapped lines
    // depends on it.
    list->setFixedWidth(kResultWidth);
    // Wrapped lines: the height at the list's own width, not the size hint's guess.
    const int wanted = list->hasHeightForWidth() ? list->heightForWidth(kResultWidth) : list->sizeHint().height();
    // As high as the blocks up to a limit, then it scrolls.
    scroll->setFixedSize(kResultWidth + (wanted > kResultMaxHeight ? scroll->verticalScrollBar()->sizeHint().width() : 0),
                         std::min(wanted, kResultMaxHeight));

    auto *ok = makeTextButton([] { return l10n().ok(); });
    ok->setObjectName(QStringLiteral("dryRunOk"));
    auto *dialog = new CustomDialog(makeLabel([] { return l10n().dryRun(); }), scroll, {ok});
    dialog->setObjectName(QStringLiteral("dryRunResult"));
    DialogOverlay *overlay = openDialog(context, dialog);
    QObject::connect(ok, &QPushButton::clicked, overlay, &DialogOverlay::close);
    for (qsizetype i = 0; i < links.size(); ++i) {
        // The details are copied into the handler, since the results belong to the caller and may
        // be gone when the link is clicked.
        const QStringList details = results[i].logDetails;
        QObject::connect(links[i], &QPushButton::clicked, overlay,
                         [overlay, details] { showDetailsDialog(overlay, details); });
    }
    ok->setFocus();
    return overlay;
}

// Shows the log of one result in a fixed-size view. The overlay of the result dialog serves as the
// context here, so the details open above it.
DialogOverlay *DryRunDialogs::showDetailsDialog(QWidget *context, const QStringList &logDetails)
{
    auto *view = new QTextBrowser;
    view->setObjectName(QStringLiteral("dryRunLog"));
    // A click on a link in the log must not make the view navigate away from the text it shows.
    view->setOpenLinks(false);
    view->setLineWrapMode(QTextEdit::WidgetWidth);
    view->setFixedSize(720, 420);
    // rclone lines up its summary with tabs and spaces.
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(view->font().pointSizeF() * 0.95);
    view->setFont(mono);
    // The HTML carries colours chosen for a dark or a light theme, so a theme change needs new
    // HTML as well as a new style sheet. The handler keeps its own copy of the log for that.
    auto render = [view, logDetails] {
        styleLogView(view);
        view->setHtml(logHtml(logDetails));
    };
    render();
    QObject::connect(&ThemeController::instance(), &ThemeController::changed, view, render);

    auto *close = makeTextButton([] { return l10n().close(); });
    close->setObjectName(QStringLiteral("dryRunDetailsClose"));
    auto *dialog = new CustomDialog(makeLabel([] { return l10n().details(); }), view, {close});
    dialog->setObjectName(QStringLiteral("dryRunDetails"));
    DialogOverlay *overlay = openDialog(context, dialog);
    QObject::connect(close, &QPushButton::clicked, overlay, &DialogOverlay::close);
    close->setFocus();
    return overlay;
}

// Turns the failure into coloured spans: first the logged error lines, then the error itself in
// red. One parser reads all the lines, so a colour left open on one line carries on into the next.
QList<AnsiSpan> DryRunDialogs::failureSpans(const DryRunOutcome &outcome, bool isDark)
{
    AnsiParser parser(isDark);
    for (const QString &line : outcome.errorLines) {
        parser.parse(withoutTrailingBreaks(line));
        parser.addText(QStringLiteral("\n"));
    }
    if (!outcome.error.isEmpty()) {
        // Each logged line already ends in a break, so one more leaves a blank line before the
        // error: the line "x" and the error "e" give "x", an empty line and "Error: e". Without
        // logged lines the text starts with two breaks.
        parser.addText(outcome.errorLines.isEmpty() ? QStringLiteral("\n\n") : QStringLiteral("\n"));
        parser.addText(QStringLiteral("Error: ") + outcome.error, ansi::red);
    }
    return parser.spans();
}

// The jobs are taken by value because the coroutine outlives the call that started it, and
// references to the caller's objects could dangle across the wait. An empty job ends it before
// anything is logged or shown.
QCoro::Task<> DryRunDialogs::dryRunSync(QWidget *context, Job job, QList<Job> childJobs,
                                        QPointer<OperationLogSink> ref)
{
    if (job.isEmpty())
        co_return;
    OrderedJson params;
    params.add(QStringLiteral("src"), job.srcRemote())
        .add(QStringLiteral("dst"), job.dstRemote())
        .add(QStringLiteral("1_to_n"), !childJobs.isEmpty());
    UsageDataCollector::instance().logEvent(QStringLiteral("dry_run_sync"), params);

    // The window may be closed during the run. This pointer then turns null, and no further dialog
    // is opened.
    QPointer<QWidget> window(context);
    // The run lives in the coroutine's frame, so it stays in place across the wait and is
    // destroyed when the coroutine ends. The Cancel handler can outlast it, hence the guarded
    // pointer.
    DryRun dry;
    QPointer<DryRun> stop(&dry);
    QPointer<DialogOverlay> progress = showProgressDialog(context, job.isTwoWay(), [stop] {
        if (stop)
            stop->cancel();
    });
    // The notice that goes away with its window takes the dry run with it.
    QObject::connect(progress, &DialogOverlay::closed, &dry, &DryRun::cancel);

    const DryRunOutcome out = co_await dry.dryRunSync(job, childJobs, ref);
    if (progress)
        progress->close();
    // A cancelled run ends silently, without a result or an error dialog.
    if (!window || out.state == DryRunOutcome::State::cancelled)
        co_return;
    if (out.state == DryRunOutcome::State::failed) {
        // The theme is read here, after the wait, so the colours suit the theme in use when the
        // dialog opens.
        showRichTextDialog(window, failureSpans(out, currentTheme().isDark()));
        co_return;
    }
    showResultDialog(window, out.results, out.setups);
}

} // namespace vantrel
