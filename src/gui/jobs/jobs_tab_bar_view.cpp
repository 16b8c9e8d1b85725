/*
 * Builds a tabbed area of three tables over the job monitoring objects of the process, with a
 * strip of tabs and a clear button above a stack of pages. The constructor joins each rows object
 * to a model, a table and a page, then lets change signals drive two refresh paths. One path,
 * rebuildBar, recreates the tabs from the selected index and the log setting. The other,
 * refreshPages, picks between the table and an empty text on each page. User actions go the other
 * way: clicks and button presses act on the rows or the shared notifiers, and cancelling first
 * asks in a dialog.
 */
#include "gui/jobs/jobs_tab_bar_view.h"

#include "core/common/ordered_json.h"
#include "core/engine/api.h"
#include "core/jobs/job_runner.h"
#include "core/jobs/core_transferred_notifier.h"
#include "core/jobs/job_group_registry.h"
#include "core/jobs/job_state_log.h"
#include "core/jobs/job_stats_by_job_id_notifier.h"
#include "core/jobs/transfer_rows.h"
#include "core/settings/settings_controller.h"
#include "core/usage/usage_data_collector.h"
#include "gui/jobs/job_alerts.h"
#include "gui/jobs/job_tables.h"
#include "gui/style/catalogue.h"
#include "gui/style/theme.h"
#include "gui/widgets/custom_dialog.h"
#include "gui/widgets/custom_tab_item.h"
#include "gui/widgets/dialog_helpers.h"
#include "gui/widgets/dialog_overlay.h"
#include "gui/style/frame.h"
#include "gui/widgets/tinted_icon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace vantrel {

namespace {

// Shared by the strip's fixed height and by paintEvent, so the painted bar and the tabs stay
// aligned.
constexpr int kBarHeight = 32;
constexpr int kTabWidth = 150;
// Width kept free beside the tabs for the clear button, which is 30 pixels wide.
constexpr int kTrashRoom = 32;

// A page's box: a thin light grey border around the on-primary colour.
class PageBox : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const AppTheme &t = currentTheme();
        p.fillRect(rect(), t.isDark() ? kGrey900 : t.onPrimary);
        p.setPen(QPen(t.isDark() ? kGrey800 : kGrey300, 1));
        // A 1-pixel pen is centred on its path, so the half-pixel inset puts the line wholly on
        // the edge pixels: at width 100 it runs from 0.5 to 99.5.
        p.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    }
};

// Sets the colour in the label's own palette, which fixes it at the theme of this moment;
// refreshPages therefore calls it again after a theme change.
void tintEmptyText(QLabel *label)
{
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, currentTheme().isDark() ? kGrey400 : QColor::fromRgba(0xFF757575));
    label->setPalette(p);
}

} // namespace

// The order of construction matters. refreshPages reads the rows, labels and stacks, and
// rebuildBar reads the strip, its layout and m_clear, so all of these are made before the text and
// theme callbacks at the end are hooked up.
JobsTabBarView::JobsTabBarView(OpenRemotes openRemotes, QWidget *parent)
    : QWidget(parent), m_openRemotes(std::move(openRemotes))
{
    setObjectName(QStringLiteral("jobsArea"));
    // The window's monitoring; a page built without the services (a view test) gets the
    // process's empty stand-ins.
    JobGroupRegistry &registry = ServiceSlot<JobGroupRegistry>::current();
    m_transferring = new TransferringRows(liveStatsSource(ServiceSlot<JobStatsByJobIdNotifier>::current()), registry, this);
    m_completed = new CompletedRows(completedSource(ServiceSlot<CoreTransferredNotifier>::current()), registry, this);
    m_log = new LogRows(ServiceSlot<JobStateLogNotifier>::current(), this);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_strip = new QWidget(this);
    m_strip->setFixedHeight(kBarHeight);
    m_tabRow = new QHBoxLayout(m_strip);
    m_tabRow->setContentsMargins(4, 2, 4, 0);
    m_tabRow->setSpacing(0);
    layout->addWidget(m_strip);

    m_pages = new QStackedWidget(this);
    layout->addWidget(m_pages, 1);
    // The position here is the index used everywhere else: m_empty, m_pageStacks, the pages, the
    // tab labels and m_selected all take 0 for transfers, 1 for completed and 2 for the log.
    // Reordering one means reordering all.
    m_tables[0] = new JobTableView(new TransferringModel(m_transferring, this), 32);
    m_tables[1] = new JobTableView(new CompletedModel(m_completed, this), 32);
    m_tables[2] = new JobTableView(new LogModel(m_log, this), 32);
    for (int i = 0; i < 3; ++i) {
        m_pages->addWidget(makePage(i, m_tables[i], &m_empty[i]));
        connect(m_tables[i], &QAbstractItemView::doubleClicked, this,
                [this, i](const QModelIndex &index) { onRowDoubleClicked(i, index.row()); });
    }
    connect(m_tables[0]->cellDelegate(), &JobCellDelegate::buttonPressed, this, [this](const QModelIndex &index) {
        // The delegate reports only which cell was pressed, so the column decides the action. The
        // row is checked against the count before rows() is indexed for the job id.
        if (index.column() == TransferringModel::expand)
            m_transferring->toggleExpand(index.row());
        else if (index.column() == TransferringModel::cancel && index.row() < m_transferring->count())
            showCancellationDialog(m_transferring->rows()[index.row()].jobId);
    });
    connect(m_tables[1]->cellDelegate(), &JobCellDelegate::buttonPressed, this, [this](const QModelIndex &index) {
        if (index.column() == CompletedModel::expand)
            m_completed->toggleExpand(index.row());
        else if (index.column() == CompletedModel::remove)
            m_completed->removeJob(index.row());
    });
    connect(m_tables[2], &JobTableView::wholeTextRequested, this,
            [this](const QModelIndex &index) { showLogEntry(index.row()); });
    for (JobTableRows *rows : {static_cast<JobTableRows *>(m_transferring), static_cast<JobTableRows *>(m_completed),
                               static_cast<JobTableRows *>(m_log)})
        connect(rows, &JobTableRows::wasReset, this, &JobsTabBarView::refreshPages);
    // A list of hidden jobs only has no rows but is not empty: follow the lists too.
    connect(&ServiceSlot<JobStatsByJobIdNotifier>::current(), &Notifier::changed, this, &JobsTabBarView::refreshPages);
    connect(&ServiceSlot<CoreTransferredNotifier>::current(), &Notifier::changed, this, &JobsTabBarView::refreshPages);

    m_clear = new QToolButton(m_strip);
    m_clear->setObjectName(QStringLiteral("jobsClear"));
    m_clear->setFixedSize(30, 30);
    m_clear->setIconSize(QSize(20, 20));
    m_clear->setAutoRaise(true);
    m_clear->setCursor(Qt::PointingHandCursor);
    connect(m_clear, &QToolButton::clicked, this, [this] {
        if (m_selected == 1)
            clearCompleted();
        else if (m_selected == 2)
            clearJobStateLogs();
    });

    if (SettingsController *settings = SettingsController::tryInstance()) {
        m_showLog = settings->state().showJobStateLog;
        connect(settings, &Notifier::changed, this, [this, settings] {
            // The signal covers the settings as a whole, so the bar is rebuilt only when the log
            // flag itself has changed.
            if (settings->state().showJobStateLog == m_showLog)
                return;
            m_showLog = settings->state().showJobStateLog;
            // A hidden log tab can't stay selected, so the view falls back to the first tab.
            // m_showLog is updated before rebuildBar because tabCount reads it.
            if (!m_showLog && m_selected == 2)
                m_selected = 0;
            m_pages->setCurrentIndex(m_selected);
            rebuildBar();
        });
    }
    // Tab labels, the tooltip and the empty texts are plain strings fetched when they are set, so
    // they have to be set again when the texts change.
    applyTexts(this, [this] {
        rebuildBar();
        refreshPages();
    });
    // The clear icon is a pixmap tinted in advance and the empty labels hold a fixed colour, so a
    // new theme needs both made again.
    connect(&ThemeController::instance(), &ThemeController::changed, this, [this] {
        rebuildBar();
        refreshPages();
    });
}

JobsTabBarView::~JobsTabBarView() = default;

// Returns a box without a parent, which the caller hands to m_pages. Inside it, stack index 0 is
// the empty label and index 1 the table, the order refreshPages relies on. The 1-pixel margins
// keep the children off the painted border.
QWidget *JobsTabBarView::makePage(int index, JobTableView *table, QLabel **empty)
{
    auto *box = new PageBox;
    auto *v = new QVBoxLayout(box);
    v->setContentsMargins(1, 1, 1, 1);
    auto *stack = new QStackedWidget(box);
    *empty = new QLabel(stack);
    (*empty)->setObjectName(QStringLiteral("jobsAreaEmpty"));
    (*empty)->setAlignment(Qt::AlignCenter);
    stack->addWidget(*empty);
    stack->addWidget(table);
    m_pageStacks[index] = stack;
    v->addWidget(stack);
    return box;
}

// The log is the last tab, so hiding it leaves indexes 0 and 1 unchanged; its page and table still
// exist.
int JobsTabBarView::tabCount() const { return m_showLog ? 3 : 2; }

JobTableView *JobsTabBarView::table(int index) const { return index >= 0 && index < 3 ? m_tables[index] : nullptr; }

// Tabs keep their full width while they and the clear button fit, and otherwise share what is
// left. Three tabs need 3 * 150 + 32 = 482 pixels: with 600 available each gets 150, with 392 each
// gets (392 - 32) / 3 = 120. Below 32 pixels the result is held at 0.
qreal JobsTabBarView::tabWidth(qreal available, int count)
{
    if (count <= 0)
        return kTabWidth;
    if (count * kTabWidth + kTrashRoom > available)
        return std::max<qreal>(0, (available - kTrashRoom) / count);
    return kTabWidth;
}

void JobsTabBarView::selectTab(int index)
{
    OrderedJson params;
    params.add(QStringLiteral("tab"), index == 0   ? QStringLiteral("Transferring")
                                      : index == 1 ? QStringLiteral("Completed")
                                                   : QStringLiteral("Log"));
    UsageDataCollector::instance().logEvent(QStringLiteral("jobs_tab_selected"), params);
    // Depends on the log setting: index 2 is refused while the log tab is hidden.
    if (index < 0 || index >= tabCount())
        return;
    m_selected = index;
    m_pages->setCurrentIndex(index);
    rebuildBar();
}

// Clears the shared notifier, not this view's rows; the pages follow through the signals connected
// in the constructor.
void JobsTabBarView::clearCompleted() { ServiceSlot<CoreTransferredNotifier>::current().clear(); }
void JobsTabBarView::clearJobStateLogs() { ServiceSlot<JobStateLogNotifier>::current().clear(); }

void JobsTabBarView::rebuildBar()
{
    // This can run inside a tab's own click callback, by way of selectTab, so deleting the tab at
    // once would destroy the object still handling the click.
    for (CustomTabItem *item : std::as_const(m_tabItems))
        item->deleteLater();
    m_tabItems.clear();
    // Deleting a layout item doesn't delete its widget. The clear button therefore survives as a
    // child of the strip and is added again after the new tabs.
    while (QLayoutItem *item = m_tabRow->takeAt(0))
        delete item;
    const QStringList labels{l10n().transfer(), l10n().completed(), l10n().log()};
    // The 8 is the left and right margin of the row, 4 each. Before the strip has a width, 600 is
    // assumed, which gives tabs of full width.
    const qreal width = tabWidth(m_strip->width() > 0 ? m_strip->width() - 8 : 600, tabCount());
    for (int i = 0; i < tabCount(); ++i) {
        auto *tab = new CustomTabItem(labels[i], i, m_selected, i == m_selected, false, [this, i] { selectTab(i); }, {},
                                      width, {}, m_strip);
        tab->setObjectName(QStringLiteral("jobsTab%1").arg(i));
        m_tabItems << tab;
        m_tabRow->addWidget(tab);
    }
    m_clear->setVisible(m_selected == 1 || m_selected == 2);
    m_clear->setToolTip(m_selected == 1 ? l10n().clearCompletedJobs() : l10n().clearAllLogs());
    const AppTheme &t = currentTheme();
    m_clear->setIcon(QIcon(tintedPixmap(jobIcon(QStringLiteral("delete")), 20, t.onPrimary, devicePixelRatioF())));
    m_tabRow->addWidget(m_clear);
    m_tabRow->addStretch(1);
    update();
}

void JobsTabBarView::refreshPages()
{
    const QString texts[] = {l10n().noJobs(), l10n().noJobsCompleted(), l10n().noLogs()};
    // The first two ask the source and not the row count, because a list whose jobs are all hidden
    // should show an empty table and not the "no jobs" text.
    const bool empty[] = {m_transferring->sourceEmpty(), m_completed->sourceEmpty(), m_log->count() == 0};
    for (int i = 0; i < 3; ++i) {
        m_empty[i]->setText(texts[i]);
        tintEmptyText(m_empty[i]);
        m_pageStacks[i]->setCurrentIndex(empty[i] ? 0 : 1);
    }
}

void JobsTabBarView::onRowDoubleClicked(int page, int row)
{
    std::pair<QString, QString> remotes;
    if (page == 0)
        remotes = m_transferring->remotesOfRow(row);
    else if (page == 1)
        remotes = m_completed->remotesOfRow(row);
    else
        return;
    // Skipped only when both names are empty; a row with just one remote is still passed on.
    if (remotes.first.isEmpty() && remotes.second.isEmpty())
        return;
    if (m_openRemotes)
        m_openRemotes(remotes.first, remotes.second);
}

namespace {
// The parameters are taken by value because the coroutine outlives the call that starts it, and
// jobId is read after the wait for the user.
QCoro::Task<> confirmAndCancel(QPointer<QWidget> context, qint64 jobId)
{
    const QList<LocalizedText> buttons{[] { return l10n().cancel(); }, [] { return l10n().proceed(); }};
    // Named values: g++ 12 destroys a prvalue argument of a coroutine twice.
    const LocalizedText alertTitle([] { return l10n().warning(); });
    const LocalizedText alertText([] { return l10n().cancellingJobMsg(); });
    const int choice = co_await askChoice(context.data(), alertTitle, alertText, buttons);
    // 1 is the position of the proceed button in the list above, so the order of the buttons must
    // match this test. With any other result the job goes on running.
    if (choice == 1)
        JobRunner::stopByUser(jobId); // not awaited: the row ends when monitoring sees the job end
}
} // namespace

void JobsTabBarView::showCancellationDialog(qint64 jobId)
{
    if (jobId == 0)
        return;
    // The returned task is dropped on purpose: a QCoro task starts at once and carries on by
    // itself, so this returns while the question is still open.
    confirmAndCancel(this, jobId);
}

void JobsTabBarView::showLogEntry(int row)
{
    if (row < 0 || row >= m_log->count())
        return;
    // A reference into the live rows, used only to copy the details into the text view before the
    // dialog opens; later changes to the log don't affect the open text.
    const JobStateLogItem &item = m_log->rows()[row];
    auto *title = new QLabel(l10n().details());
    {
        QFont f = currentTheme().font();
        f.setPixelSize(22);
        title->setFont(f);
    }
    // A plain-text view lays out only the lines on screen, so a log of 100,000 lines
    // opens without a pause; the text can be selected and copied.
    auto *text = new QPlainTextEdit;
    text->setObjectName(QStringLiteral("logEntryText"));
    text->setReadOnly(true);
    text->setLineWrapMode(QPlainTextEdit::NoWrap);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    text->setPlainText(item.details);
    text->setMinimumSize(900, 480);
    QPushButton *close = makeTextButton([] { return l10n().close(); });
    close->setObjectName(QStringLiteral("logEntryClose"));
    auto *dialog = new CustomDialog(title, text, {close});
    dialog->setObjectName(QStringLiteral("logEntry"));
    DialogOverlay *overlay = openDialog(this, dialog);
    // Connected last because the overlay that closes exists only once openDialog has returned.
    connect(close, &QPushButton::clicked, overlay, &DialogOverlay::close);
}

void JobsTabBarView::paintEvent(QPaintEvent *) { paintFrameWithBar(this, kBarHeight); }

void JobsTabBarView::resizeEvent(QResizeEvent *)
{
    // Resizes the existing tabs in place instead of calling rebuildBar, so no tab is destroyed
    // during a resize. The labels must keep the same order as there.
    const qreal width = tabWidth(m_strip->width() - 8, tabCount());
    for (int i = 0; i < m_tabItems.size(); ++i)
        m_tabItems[i]->rebuild(i == 0 ? l10n().transfer() : i == 1 ? l10n().completed() : l10n().log(), i, m_selected,
                               i == m_selected, width);
}

} // namespace vantrel
