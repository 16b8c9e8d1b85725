/*
 * Shows the stored runs of a job's destinations in tabs and deletes single runs or all runs of one
 * destination. Tab, page and job of the same index belong together: the pages are built once in
 * the constructor, while the tab strip is rebuilt at each selection. A page reads its runs through
 * a coroutine and numbers its reads, so that only the latest one fills the table. Deletions go to
 * the database and are followed by a new read instead of removing rows in place. The coroutines
 * hold QPointers, because a page or the dialog can be destroyed while they are suspended.
 */
#include "gui/jobs/job_history_dialog.h"

#include "core/engine/fetch_remote_list.h"
#include "core/jobs/history.h"
#include "core/jobs/job_list_rows.h"
#include "core/usage/usage_data_collector.h"
#include "gui/jobs/job_alerts.h"
#include "gui/widgets/dialog_title_row.h"
#include "gui/jobs/job_tables.h"
#include "gui/style/catalogue.h"
#include "gui/style/theme.h"
#include "gui/widgets/custom_container_in_dlg.h"
#include "gui/widgets/custom_dialog.h"
#include "gui/widgets/custom_filled_button.h"
#include "gui/widgets/custom_tab_item.h"
#include "gui/widgets/dialog_overlay.h"
#include "gui/widgets/remote_icon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace vantrel {

namespace {

// Serves as tab label, tooltip and confirmation text: remote "backup" with path "docs" gives
// "backup:docs".
QString destinationOf(const Job &job) { return job.dstRemote() + QLatin1Char(':') + job.dstPath(); }

QCoro::Task<> readRuns(QPointer<HistoryTabContent> page, qint64 jobId, quint64 tag, HistoryRows *rows,
                       quint64 *latest)
{
    const DbResult<QList<History>> runs = co_await History::getHistoryOfJob(jobId);
    // `rows` and `latest` point into the page, so the page is tested first and neither is touched
    // once it is gone. A tag that differs from the current count belongs to a read that a newer
    // one has overtaken.
    if (!page || tag != *latest)
        co_return;
    // A failed read shows as an empty table, and loaded() is emitted in either case.
    rows->setRows(runs.ok() ? runs.value : QList<History>{});
    Q_EMIT page->loaded();
}

QCoro::Task<> deleteRun(QPointer<HistoryTabContent> page, qint64 runId)
{
    co_await History::remove(runId);
    if (page)
        page->reloadHistory();
}

QCoro::Task<> deleteAllRuns(QPointer<JobHistoryDlg> dialog, qint64 jobId)
{
    // The deletion runs to its end even if the dialog is closed meanwhile; then there is just
    // nothing left to reload.
    co_await History::deleteAll(jobId);
    if (!dialog)
        co_return;
    for (HistoryTabContent *page : dialog->pages())
        page->reloadHistory();
}

QCoro::Task<> askDeleteAll(QPointer<JobHistoryDlg> dialog, Job job)
{
    const QString destination = destinationOf(job);
    const QList<LocalizedText> buttons{[] { return l10n().cancel(); }, [] { return l10n().delete_(); }};
    // Named values: g++ 12 destroys a prvalue argument of a coroutine twice.
    const LocalizedText alertTitle([] { return l10n().confirmDelete(); });
    const LocalizedText alertText([destination] { return l10n().deleteAllHistory(destination); });
    const int choice = co_await askChoice(dialog.data(), alertTitle, alertText, buttons);
    // Index 1 is the delete button. Cancel (0) and a dismissal (-1) both leave the runs alone.
    if (choice == 1 && dialog)
        deleteAllRuns(dialog, job.id());
}

} // namespace

// Members are initialised in the order of their declaration, and the chain depends on it: the rows
// ask m_job, as the parameter has been moved from by then, the model takes the rows, and the table
// takes the model.
HistoryTabContent::HistoryTabContent(Job job, QWidget *parent)
    : QWidget(parent), m_job(std::move(job)), m_rows(new HistoryRows(m_job.isTwoWay(), this)),
      m_model(new HistoryModel(m_rows, this)), m_table(new JobTableView(m_model, 32, this))
{
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->addWidget(m_table);
    m_table->setObjectName(QStringLiteral("historyTable"));
    connect(m_table, &QAbstractItemView::clicked, this, [this](const QModelIndex &index) { m_model->select(index.row()); });
    // A single run is deleted without a question. The row is checked against the current count,
    // and the run's id is taken at the press, so a later reload that shifts the rows does not
    // change which run goes.
    connect(m_table->cellDelegate(), &JobCellDelegate::buttonPressed, this, [this](const QModelIndex &index) {
        if (index.column() == HistoryRows::remove && index.row() < m_rows->count())
            deleteRun(this, m_rows->rows()[index.row()].id());
    });
    reloadHistory();
}

void HistoryTabContent::reloadHistory()
{
    // Two quick reloads get the tags 1 and 2 and leave m_reads at 2; if read 1 returns last, 1
    // differs from 2 and its rows are dropped.
    const quint64 tag = ++m_reads;
    readRuns(this, m_job.id(), tag, m_rows, &m_reads);
}

DialogOverlay *JobHistoryDlg::show(QWidget *context, QList<Job> jobs, int tab)
{
    UsageDataCollector::instance().logEvent(QStringLiteral("show_job_history_dlg"));
    return openDialog(context, new JobHistoryDlg(std::move(jobs), tab), true);
}

// The tab is forced into the range of the jobs: with three jobs, 5 becomes 2 and -1 becomes 0.
// With no jobs the inner max turns the upper bound -1 into 0, because std::clamp needs an upper
// bound that is not below the lower one.
JobHistoryDlg::JobHistoryDlg(QList<Job> jobs, int tab, QWidget *parent)
    : QWidget(parent), m_jobs(std::move(jobs)), m_selected(std::clamp(tab, 0, std::max(0, int(m_jobs.size()) - 1)))
{
    setObjectName(QStringLiteral("JobHistoryDlg"));
    // The title names the first job whichever tab is selected.
    const QString jobTitle = m_jobs.isEmpty() ? QString() : m_jobs.first().title();
    QWidget *titleRow = dialogTitleRow([jobTitle] { return l10n().historyOfJobName(jobTitle); },
                                          QStringLiteral("history"), this);

    auto *body = new QWidget;
    auto *v = new QVBoxLayout(body);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    auto *strip = new QWidget;
    strip->setObjectName(QStringLiteral("historyTabs"));
    strip->setFixedHeight(32);
    strip->setAutoFillBackground(true);
    m_tabRow = new QHBoxLayout(strip);
    m_tabRow->setContentsMargins(0, 0, 0, 0);
    m_tabRow->setSpacing(0);
    auto *scroll = new QScrollArea;
    scroll->setWidget(strip);
    scroll->setWidgetResizable(true);
    scroll->setFixedHeight(32);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The band behind the destination tabs follows the theme, also while the dialog is open.
    auto colourStrip = [strip, scroll] {
        for (QWidget *w : {static_cast<QWidget *>(strip), scroll->viewport()}) {
            QPalette p = w->palette();
            p.setColor(QPalette::Window, currentTheme().surface);
            w->setPalette(p);
        }
    };
    colourStrip();
    connect(&ThemeController::instance(), &ThemeController::changed, strip, colourStrip);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    v->addWidget(scroll);
    m_pages = new QStackedWidget;
    for (const Job &job : std::as_const(m_jobs)) {
        auto *page = new HistoryTabContent(job);
        m_pageList << page;
        m_pages->addWidget(page);
    }
    m_pages->setCurrentIndex(m_selected);
    v->addWidget(m_pages, 1);
    auto *container = new CustomContainerInDlg(body, 1100, 400);

    auto *deleteAll = new CustomFilledButton([this] { confirmDeleteAll(); }, l10n().deleteAll());
    deleteAll->setObjectName(QStringLiteral("historyDeleteAll"));
    auto *closeButton = new CustomFilledButton([this] { closeDialogOf(this); }, l10n().close());
    closeButton->setObjectName(QStringLiteral("historyCloseButton"));
    applyTexts(this, [deleteAll, closeButton] {
        deleteAll->setText(l10n().deleteAll());
        closeButton->setText(l10n().close());
    });
    auto *actions = new QWidget;
    auto *ar = new QHBoxLayout(actions);
    ar->setContentsMargins(0, 0, 0, 0);
    ar->setSpacing(20);
    ar->addStretch(1);
    ar->addWidget(deleteAll);
    ar->addWidget(closeButton);

    auto *dialog = new CustomDialog(titleRow, container, {actions});
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(dialog);
    rebuildTabs();
}

void JobHistoryDlg::selectTab(int index)
{
    if (index < 0 || index >= m_pageList.size())
        return;
    m_selected = index;
    m_pages->setCurrentIndex(index);
    rebuildTabs();
}

void JobHistoryDlg::rebuildTabs()
{
    // The click that selects a tab comes from one of these widgets, so deleting it here directly
    // would destroy it while its own handler is still running.
    for (CustomTabItem *t : std::as_const(m_tabs))
        t->deleteLater();
    m_tabs.clear();
    // takeAt passes ownership of the layout item to the caller. This frees the items, among them
    // the trailing stretch, but not the tab widgets, which deleteLater takes care of.
    while (QLayoutItem *item = m_tabRow->takeAt(0))
        delete item;
    const FetchRemoteList *remotes = ServiceSlot<FetchRemoteList>::tryGet();
    for (int i = 0; i < m_jobs.size(); ++i) {
        const QString label = destinationOf(m_jobs[i]);
        QIcon icon;
        // Without the remote list, or without an image for the remote, the tab has just its label.
        if (remotes) {
            const QImage img = remoteIconImage(remotes->getRemoteItem(m_jobs[i].dstRemote()), 23);
            if (!img.isNull())
                icon = QIcon(QPixmap::fromImage(img));
        }
        auto *tab = new CustomTabItem(label, i, m_selected, i == m_selected, false, [this, i] { selectTab(i); }, {},
                                      150, icon);
        tab->setObjectName(QStringLiteral("historyTab%1").arg(i));
        tab->setToolTip(label);
        m_tabs << tab;
        m_tabRow->addWidget(tab);
    }
    m_tabRow->addStretch(1);
}

void JobHistoryDlg::confirmDeleteAll()
{
    // Also catches an empty job list, where m_selected is 0 and the size is 0 too.
    if (m_selected < 0 || m_selected >= m_jobs.size())
        return;
    askDeleteAll(this, m_jobs[m_selected]);
}

} // namespace vantrel
