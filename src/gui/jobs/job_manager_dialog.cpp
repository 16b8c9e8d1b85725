/*
 * Lists the stored jobs and lets the user add, edit, duplicate, delete, dry-run and run them. A
 * button's method checks the selection and, where work has to wait, starts a static coroutine with
 * copies of the job and a QPointer to the dialog, which is tested before the dialog is used again
 * after a wait. Duplicating and deleting end in a new read of the list. Running takes the longest
 * path: it offers to stop runs under way, waits for their end, and for a two-way job may ask about
 * a resync. An unreadable database switches the buttons off and shows an error in place of the
 * table.
 */
#include "gui/jobs/job_manager_dialog.h"

#include "core/common/app_log.h"
#include "core/engine/api.h"
#include "core/engine/connection_controller.h"
#include "core/engine/rclone_paths.h"
#include "core/jobs/job_config.h"
#include "core/jobs/job_runner.h"
#include "core/jobs/two_way_resync.h"
#include "core/jobs/two_way_run.h"
#include "core/jobs/core_transferred_notifier.h"
#include "core/jobs/job_database.h"
#include "core/jobs/job_group_registry.h"
#include "core/jobs/job_state_log.h"
#include "core/jobs/job_stats_by_job_id_notifier.h"
#include "core/usage/usage_data_collector.h"
#include "gui/jobs/dry_run_dialogs.h"
#include "gui/jobs/job_alerts.h"
#include "gui/widgets/dialog_title_row.h"
#include "gui/jobs/job_history_dialog.h"
#include "gui/jobs/job_tables.h"
#include "gui/jobs/run_sync.h"
#include "gui/jobs/sync_job_dialog.h"
#include "gui/style/catalogue.h"
#include "gui/style/launch_url.h"
#include "gui/style/theme.h"
#include "gui/widgets/custom_container_in_dlg.h"
#include "gui/widgets/custom_dialog.h"
#include "gui/widgets/custom_filled_button.h"
#include "gui/widgets/dialog_helpers.h"
#include "gui/widgets/dialog_overlay.h"
#include "gui/widgets/draggable_dialog.h"

#include <QCoroTimer>
#include <QElapsedTimer>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace vantrel {

namespace {

// rclone's own page on the resync option of two-way runs.
const QString kResyncHelp = QStringLiteral("https://rclone.org/bisync/#resync");

// Empty when there is no controller or no connection is selected.
QString currentConnectionName()
{
    const ConnectionController *c = ConnectionController::tryInstance();
    return c && c->selectedConnection() ? c->selectedConnection()->displayName() : QString();
}

QPointer<OperationLogSink> viewReference()
{
    return ServiceSlot<JobStateLogNotifier>::tryGet();
}

// Waits until the runs of these stored jobs in this process have ended and monitoring
// no longer lists any of the rclone jobs. A run still starting (a two-way run's check) is
// waited for as long as it lasts; once none starts, false after the limit.
QCoro::Task<bool> waitUntilEnded(QSet<qint64> storedJobIds, QList<qint64> rcloneJobIds)
{
    QElapsedTimer waited;
    while (true) {
        // Looked up anew on each pass, because the service may come or go while the coroutine
        // sleeps.
        const auto *stats = ServiceSlot<JobStatsByJobIdNotifier>::tryGet();
        bool live = JobRunner::runsUnderWay(storedJobIds, false);
        for (qint64 id : rcloneJobIds)
            live = live || (stats && stats->isActive(id));
        if (!live)
            co_return true;
        // The limit counts only time in which no run is starting. Invalidating the timer discards
        // what has been measured, so the next pass without a starting run begins again at zero.
        if (JobRunner::activeRuns(storedJobIds).starting)
            waited.invalidate();
        else if (!waited.isValid())
            waited.start();
        else if (waited.elapsed() >= JobManager::kStopWaitMs)
            co_return false;
        // Sleeping hands control back to the event loop, which lets the awaited runs report their
        // end.
        co_await QCoro::sleepFor(std::chrono::milliseconds(100));
    }
}

// Whether a two-way run asks about a resync before it starts, and why: only a pair with no
// record of a complete run needs one (a run after one cut short carries on from the
// record): a job that never ran, one whose runs all ended before rclone wrote a record
// (a first resync cut short), or one whose run rclone refused for want of a record.
QCoro::Task<std::optional<ResyncReason>> resyncQuestionDue(Job job)
{
    const QString path1 = makeFsString(job.srcRemote(), job.srcPath()).first;
    const QString path2 = makeFsString(job.dstRemote(), job.dstPath()).first;
    const std::optional<bool> record = co_await TwoWayRun::hasRecord(path1, path2);
    // The record has three states. True ends here without a question; false means it is missing;
    // an empty optional is not taken for missing, but leaves the decision to the history and the
    // note below.
    if (record && *record)
        co_return std::nullopt;
    const DbResult<QList<History>> runs = co_await History::getHistoryOfJob(job.id());
    // A failed read of the history counts like an empty one, so the question is asked rather than
    // skipped.
    if (!runs.ok() || runs.value.isEmpty())
        co_return ResyncReason::firstRun;
    // rclone said the record is gone.
    const std::optional<TwoWayPair::Note> note = TwoWayRun::recoveryNote(path1, path2);
    // Tested before the record's state, so that this note leads to the question even when the
    // lookup gave no answer.
    if (note && note->needsChoiceTold)
        co_return ResyncReason::recordGone;
    // The record is known to be missing: rclone would refuse the run without a resync.
    if (record) {
        // With the record missing, one completed run among the stored ones means that a record was
        // there once; if none completed, the job still counts as on its first run.
        const bool completed = std::any_of(runs.value.begin(), runs.value.end(),
                                           [](const History &h) { return h.status() == History::kCompleted; });
        co_return completed ? ResyncReason::recordGone : ResyncReason::firstRun;
    }
    // Reached when the lookup gave no answer, runs exist and no note asks for a choice: the run
    // goes ahead without a question.
    co_return std::nullopt;
}

// The resync question over `context`; answers whether the person chose to run it.
QCoro::Task<bool> askResync(QPointer<QWidget> context, ResyncPreview preview, ResyncReason why, bool changedSinceAsked)
{
    auto *link = new QLabel;
    link->setObjectName(QStringLiteral("resyncHelp"));
    link->setTextFormat(Qt::RichText);
    link->setCursor(Qt::PointingHandCursor);
    // The label holds rich text, so the address and the translated words are escaped; a "&" or "<"
    // in them would otherwise be read as markup.
    applyTexts(link, [link] {
        link->setText(QStringLiteral("<a href=\"%1\" style=\"color:%2;text-decoration:underline\">%3</a>")
                          .arg(kResyncHelp.toHtmlEscaped(), currentTheme().primary.name(),
                               l10n().whatIsResync().toHtmlEscaped()));
    });
    QObject::connect(link, &QLabel::linkActivated, link, [](const QString &url) { launchURL(url); });
    const QList<LocalizedText> buttons{[] { return l10n().cancel(); }, [] { return l10n().runWithResync(); }};
    // Named values: g++ 12 destroys a prvalue argument of a coroutine twice.
    const LocalizedText title([] { return l10n().confirmRun(); });
    // The preview and the reason are captured by value, since the text is built again whenever the
    // language changes while the alert is open.
    const LocalizedText text([preview, why, changedSinceAsked] {
        return resyncQuestion(preview, why, l10n(), changedSinceAsked);
    });
    const int choice = co_await askChoice(context.data(), title, text, buttons, link, AlertText::lengthy);
    // Approval needs button 1 and a context that still exists, because the window may have gone
    // while the question was open.
    co_return choice == 1 && context;
}

} // namespace

DialogOverlay *JobManager::show(QWidget *context)
{
    UsageDataCollector::instance().logEvent(QStringLiteral("show_job_manager"));
    // 1140 is the width of the table's container in the constructor; the dialog's horizontal
    // padding is added once for each side.
    auto *drag = new DraggableDialog(new JobManager, 1140 + 2 * CustomDialog::kHorizontalPadding, 560);
    return new DialogOverlay(context, drag, DialogOverlay::Placement::fill, true);
}

// The table is created without a parent and gets one when it is added to the stack below.
JobManager::JobManager(QWidget *parent)
    : QWidget(parent), m_rows(new JobListRows(currentConnectionName(), this)), m_model(new JobListModel(m_rows, this)),
      m_table(new JobTableView(m_model, 70))
{
    setObjectName(QStringLiteral("JobManager"));
    m_table->setObjectName(QStringLiteral("jobList"));

    QWidget *titleRow = dialogTitleRow([] { return l10n().jobs(); }, QStringLiteral("jobManager"), this);

    // The order of adding matters: showState picks the progress page as index 0 and the table as
    // index 1. The error label follows them and is chosen by pointer.
    m_stack = new QStackedWidget;
    auto *progress = new QProgressBar;
    // An empty range turns the bar into Qt's busy indicator, as the length of the read is not
    // known.
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setFixedWidth(160);
    auto *progressHolder = new QWidget;
    auto *ph = new QHBoxLayout(progressHolder);
    ph->addWidget(progress, 0, Qt::AlignCenter);
    m_stack->addWidget(progressHolder);
    m_stack->addWidget(m_table);
    m_error = new QLabel;
    m_error->setObjectName(QStringLiteral("jobDatabaseError"));
    m_error->setWordWrap(true);
    m_error->setAlignment(Qt::AlignCenter);
    m_error->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_error->setContentsMargins(40, 0, 40, 0);
    m_stack->addWidget(m_error);
    auto *container = new CustomContainerInDlg(m_stack, 1140, 400);

    // The text is kept as a pointer to a member function, not as a string, so that it can be
    // fetched again after a change of language. The name becomes the object name, by which
    // button(), updateButtons() and the divider check tell the buttons apart.
    struct ButtonDef {
        const char *name;
        QString (AppLocalizations::*text)() const;
        std::function<void()> action;
    };
    const QList<ButtonDef> specs{
        {"addJob", &AppLocalizations::addJob, [this] { addJob(); }},
        {"editJob", &AppLocalizations::editJob, [this] { editSelected(); }},
        {"duplicate", &AppLocalizations::duplicate, [this] { duplicateSelected(); }},
        {"delete", &AppLocalizations::delete_, [this] { deleteSelected(); }},
        {"dryRun", &AppLocalizations::dryRun, [this] { dryRunSelected(); }},
        {"run", &AppLocalizations::run, [this] { runSelected(); }},
    };
    auto *actions = new QWidget;
    auto *ar = new QHBoxLayout(actions);
    ar->setContentsMargins(0, 0, 0, 0);
    for (const ButtonDef &s : specs) {
        auto *b = new CustomFilledButton(s.action, (l10n().*s.text)());
        b->setObjectName(QString::fromLatin1(s.name));
        m_buttons << b;
        // Puts the divider between the four buttons that manage the list and the two that start a
        // run, with a stretch on either side of it.
        if (QLatin1String(s.name) == QLatin1String("dryRun")) {
            auto *divider = new QFrame;
            divider->setFixedSize(1, 20);
            divider->setStyleSheet(QStringLiteral("background:%1;").arg(kGrey400.name()));
            ar->addStretch(1);
            ar->addWidget(divider);
        }
        ar->addStretch(1);
        ar->addWidget(b);
    }
    ar->addStretch(1);
    applyTexts(this, [this, specs] {
        for (int i = 0; i < specs.size(); ++i)
            m_buttons[i]->setText((l10n().*specs[i].text)());
        // Has to follow the loop, which gives the run button its plain text even while the
        // selected job is running; this call puts the right one back.
        updateButtons();
        showState();
    });

    auto *dialog = new CustomDialog(titleRow, container, {actions});
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(dialog);

    connect(m_table, &QAbstractItemView::clicked, this, [this](const QModelIndex &index) {
        m_rows->select(index.row());
        updateButtons();
    });
    connect(m_table->cellDelegate(), &JobCellDelegate::buttonPressed, this, [this](const QModelIndex &index) {
        if (index.column() == JobListModel::expand)
            m_rows->toggleExpand(index.row());
        else if (index.column() == JobListModel::history)
            openHistory(index.row());
    });
    // Keeps the run button's text in step with the live statistics without a click in the table.
    if (auto *stats = ServiceSlot<JobStatsByJobIdNotifier>::tryGet())
        connect(stats, &Notifier::changed, this, &JobManager::updateButtons);
    // A quiet read leaves the table on display instead of switching to the progress page. It is
    // skipped while a full read is under way and once the database has proved unreadable.
    if (auto *done = ServiceSlot<CoreTransferredNotifier>::tryGet())
        connect(done, &Notifier::changed, this, [this] {
            if (!m_loading && !m_unreadable)
                readJobsTask(this, true);
        });
    readJobs();
}

// Gives null when no button bears the name, so callers test the result.
CustomFilledButton *JobManager::button(const QString &name) const
{
    for (CustomFilledButton *b : m_buttons)
        if (b->objectName() == name)
            return b;
    return nullptr;
}

void JobManager::showState()
{
    // The unreadable state takes precedence over loading. The colour is set on each call, so it
    // matches the theme in use at that moment.
    if (m_unreadable) {
        const JobDatabase *db = JobDatabase::tryInstance();
        m_error->setText(l10n().jobDatabaseUnreadable(db ? db->databaseFile() : QString()));
        QPalette p = m_error->palette();
        p.setColor(QPalette::WindowText, currentTheme().error);
        m_error->setPalette(p);
        m_stack->setCurrentWidget(m_error);
    } else {
        m_stack->setCurrentIndex(m_loading ? 0 : 1);
    }
}

void JobManager::readJobs()
{
    // Set before showState, which chooses the progress page by this flag; readJobsTask clears it
    // when the read is over.
    m_loading = true;
    showState();
    readJobsTask(this, false);
}

QCoro::Task<> JobManager::readJobsTask(QPointer<JobManager> self, bool quiet)
{
    const DbResult<QList<Job>> all = co_await Job::getAll();
    if (!self)
        co_return;
    if (!all.ok()) {
        // Nothing that writes stays on offer: the file is the user's to repair.
        self->m_unreadable = true;
        for (CustomFilledButton *b : self->m_buttons) {
            // The action is removed as well as the button disabled. The methods behind the buttons
            // also test m_unreadable themselves.
            b->setOnPressed({});
            b->setEnabled(false);
        }
    } else if (quiet) {
        self->m_rows->refreshJobs(all.value);
    } else {
        self->m_rows->setJobs(all.value);
    }
    // Cleared before showState, or the progress page would stay in front of the rows just read.
    self->m_loading = false;
    self->showState();
    self->updateButtons();
    Q_EMIT self->jobsRead();
}

RunningJobs JobManager::running() const
{
    const auto *stats = ServiceSlot<JobStatsByJobIdNotifier>::tryGet();
    const auto *registry = ServiceSlot<JobGroupRegistry>::tryGet();
    // Without both services or without a selection, nothing is reported as running.
    if (!stats || !registry || !m_rows->selectedJob())
        return {};
    // Runs this process started count from their request on (a second click while the
    // first start waits for rclone), those of the live rows once rclone runs them.
    RunningJobs live = runningJobsOf(m_rows->selectedFamily(), stats->value(), *registry);
    const ActiveRuns started = JobRunner::activeRuns(m_rows->selectedFamily());
    // Both sources are merged without duplicates: live ids 7 together with started ids 7 and 9
    // give 7 and 9. A run that is still starting may have no rclone id yet, so `running` is
    // combined separately from the list.
    live.running = live.running || started.running;
    for (qint64 id : started.rcloneJobIds)
        if (!live.rcloneJobIds.contains(id))
            live.rcloneJobIds << id;
    return live;
}

void JobManager::updateButtons()
{
    const bool selected = m_rows->selectedJob() != nullptr;
    // All buttons but "addJob" act on the selected job, so these are muted without one.
    for (CustomFilledButton *b : m_buttons)
        b->setMuted(!selected && b->objectName() != QLatin1String("addJob"));
    // The button can still be pressed while it shows the running text; runTask then asks whether
    // to stop the old run and start anew.
    if (CustomFilledButton *run = button(QStringLiteral("run")))
        run->setText(running().running ? l10n().running() : l10n().run());
}

void JobManager::openHistory(int row)
{
    HistoryTarget target = m_rows->historyTarget(row);
    if (target.jobs.isEmpty())
        return;
    JobHistoryDlg::show(this, target.jobs, target.tab);
}

void JobManager::addJob()
{
    if (m_unreadable)
        return;
    SyncJobDlg::show(this, {.type = SyncJobDlgType::add, .refreshJobs = refreshCallback()});
}

void JobManager::editSelected()
{
    const Job *job = m_rows->selectedJob();
    if (!job || m_unreadable)
        return;
    SyncJobDlg::show(this, {.type = SyncJobDlgType::edit, .job = *job, .refreshJobs = refreshCallback()});
}

std::function<void()> JobManager::refreshCallback()
{
    // The job dialog keeps this callback and may call it after the manager has gone, hence the
    // QPointer instead of a plain `this`.
    return [self = QPointer<JobManager>(this)] {
        if (self)
            self->readJobs();
    };
}

void JobManager::duplicateSelected()
{
    const Job *job = m_rows->selectedJob();
    if (!job || m_unreadable)
        return;
    // Children and title are taken from the rows before the task first suspends, and the job is
    // passed by value: the selected pointer belongs to rows that a new read may replace.
    duplicateTask(this, *job, m_rows->childrenOf(*job), m_rows->duplicateTitleFor(*job));
}

QCoro::Task<> JobManager::duplicateTask(QPointer<JobManager> self, Job job, QList<Job> children, QString title)
{
    // No test of `self` is needed here: a QCoro task starts running at the call, so the dialog
    // that called it is still there up to the first co_await.
    const QString connection = self->m_rows->connectionName();
    co_await JobListActions::duplicate(job, children, title, connection);
    if (!self)
        co_return;
    self->readJobs();
    Q_EMIT self->actionDone();
}

void JobManager::deleteSelected()
{
    const Job *job = m_rows->selectedJob();
    if (!job || m_unreadable)
        return;
    deleteTask(this, *job);
}

QCoro::Task<> JobManager::deleteTask(QPointer<JobManager> self, Job job)
{
    const QString title = job.title();
    const QList<LocalizedText> buttons{[] { return l10n().cancel(); }, [] { return l10n().delete_(); }};
    // Named values: g++ 12 destroys a prvalue argument of a coroutine twice.
    const LocalizedText alertTitle([] { return l10n().confirmDelete(); });
    const LocalizedText alertText([title] { return l10n().confirmDeleteThisJob(title); });
    const int choice = co_await askChoice(self.data(), alertTitle, alertText, buttons);
    // Anything but the delete button ends here, before the database is touched and without
    // actionDone().
    if (choice != 1 || !self)
        co_return;
    co_await JobListActions::remove(job);
    if (!self)
        co_return;
    self->readJobs();
    Q_EMIT self->actionDone();
}

void JobManager::dryRunSelected()
{
    const Job *job = m_rows->selectedJob();
    if (!job || m_unreadable)
        return;
    dryRunTask(this, *job);
}

QCoro::Task<> JobManager::dryRunTask(QPointer<JobManager> self, Job job)
{
    // The children come from the database, not from the displayed rows, and empty entries are
    // taken out before the dry run.
    QList<Job> children = co_await Job::getChildJobs(job);
    children.removeIf([](const Job &c) { return c.isEmpty(); });
    if (!self)
        co_return;
    // Not awaited: the dry run goes on by itself, and actionDone() reports that it was started,
    // not that it is finished.
    DryRunDialogs::dryRunSync(self, job, children, viewReference());
    Q_EMIT self->actionDone();
}

void JobManager::runSelected()
{
    const Job *job = m_rows->selectedJob();
    if (!job || m_unreadable)
        return;
    // The running state is captured at the press. runTask decides by this snapshot, even if a run
    // ends while the child jobs are being read.
    runTask(this, *job, running());
}

QCoro::Task<> JobManager::runTask(QPointer<JobManager> self, Job job, RunningJobs live)
{
    QList<Job> children;
    for (qint64 id : childJobIds(job)) {
        const DbResult<Job> child = co_await Job::get(id);
        // A child that cannot be read or comes back empty is left out, and the run goes on with
        // the others.
        if (child.ok() && !child.value.isEmpty())
            children << child.value;
    }
    if (!self)
        co_return;
    if (live.running) {
        const QList<LocalizedText> buttons{[] { return l10n().cancel(); }, [] { return l10n().proceed(); }};
        // Named values: g++ 12 destroys a prvalue argument of a coroutine twice.
        const LocalizedText alertTitle([] { return l10n().warning(); });
        const LocalizedText alertText([] { return l10n().jobAlreadyProgress(); });
        const int choice = co_await askChoice(self.data(), alertTitle, alertText, buttons);
        if (choice != 1 || !self)
            co_return;
        // Every run of the job and its further destinations is stopped, in whatever phase
        // (a run still in its check stops as soon as rclone has its job), and the new run
        // starts once the old one has ended, so that two syncs never write into one
        // destination at the same time.
        QSet<qint64> family{job.id()};
        for (const Job &child : std::as_const(children))
            family.insert(child.id());
        const QList<qint64> asked = co_await JobRunner::stopRunsOf(family);
        // The snapshot may hold rclone jobs that stopRunsOf did not cover. Only these are stopped
        // by id: with live ids 7 and 9 and 7 already asked, just 9 is.
        for (qint64 id : std::as_const(live.rcloneJobIds))
            if (!asked.contains(id))
                co_await JobRunner::stopByUser(id);
        const bool stopped = co_await waitUntilEnded(family, live.rcloneJobIds);
        if (!self)
            co_return;
        if (!stopped) {
            appLogWarning(QStringLiteral("The previous run of \"%1\" did not stop in time; no new run").arg(job.title()));
            showAlertDialog(self, [] { return l10n().failedToStartJob(); },
                            [] { return l10n().previousRunNotStopped(); }, [] { return l10n().close(); });
            co_return;
        }
    }
    // A two-way job runs without the child jobs gathered above; runTwoWay passes an empty list in
    // their place.
    if (job.isTwoWay()) {
        co_await runTwoWay(self, job);
    } else {
        const QPointer<OperationLogSink> ref = viewReference();
        co_await runSyncAndShowDialog(self, job, children, ref);
    }
    // The early returns above, after a declined warning or a run that did not stop, skip this
    // signal. A declined resync does reach it, because runTwoWay then simply returns.
    if (self)
        Q_EMIT self->actionDone();
}

QCoro::Task<> JobManager::runTwoWay(QPointer<JobManager> self, Job job)
{
    const std::optional<ResyncReason> why = co_await resyncQuestionDue(job);
    if (!self)
        co_return;
    const QPointer<OperationLogSink> ref = viewReference();
    const QList<Job> none;
    // No reason to ask: the run starts at once and without the extra argument that the approved
    // resync passes at the end.
    if (!why) {
        co_await runSyncAndShowDialog(self, job, none, ref);
        co_return;
    }
    // A resync brings back every file deleted on one side since the last complete run and
    // lets Path 1's copy of a differing file replace Path 2's: the question says what it
    // would copy and replace, and the run starts only if the sides are still as it said.
    const QString path1 = makeFsString(job.srcRemote(), job.srcPath()).first;
    const QString path2 = makeFsString(job.dstRemote(), job.dstPath()).first;
    const JobConfig::Read read = JobConfig::read(job.configJson());
    const SyncJobOptions options = JobRunner::syncOptions(read.config, true, false);
    // Both this preview and the later one use the same paths and options, so a difference between
    // them comes from the sides and not from the settings.
    ResyncPreview shown = co_await previewResync(path1, path2, options);
    bool changedSinceAsked = false;
    // Each pass asks about `shown`, then takes a fresh preview and compares the two. If a file is
    // added to one side while the question is open, the previews differ and the approval no longer
    // counts: the question comes back with the new figures. Only an approval followed by an
    // unchanged preview leaves the loop towards the run.
    while (true) {
        if (!self)
            co_return;
        // Named values: g++ 12 destroys a prvalue argument of a coroutine twice.
        const QPointer<QWidget> context = self.data();
        const ResyncReason reason = *why;
        const bool run = co_await askResync(context, shown, reason, changedSinceAsked);
        if (!run || !self)
            co_return;
        ResyncPreview fresh = co_await previewResync(path1, path2, options);
        if (!self)
            co_return;
        const ResyncChanges changes = resyncChanges(shown, fresh);
        if (!changes.any())
            break;
        // Changes may exist without any file to name, for instance when a whole side could not be
        // read; the log then carries the general wording instead of an empty list.
        appLogInfo(QStringLiteral("The sides of \"%1\" changed after the resync question (%2); it is asked again")
                       .arg(job.title(), changes.files.isEmpty() ? QStringLiteral("a side appeared, went or could not be read")
                                                                 : changes.files.join(QStringLiteral(", "))));
        // The fresh preview becomes the one to ask about, so the next comparison is made with what
        // the person saw last, not with the first preview.
        shown = std::move(fresh);
        changedSinceAsked = true;
    }
    // Reached only through the break above, thus never without an approval of the preview that
    // still held afterwards.
    co_await runSyncAndShowDialog(self, job, none, ref, true);
}

} // namespace vantrel
