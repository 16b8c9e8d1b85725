/*
 * Hosts the sync editor: a list of steps, a stack of step pages and a row of buttons, all working
 * on one shared state object. The pages write into that state, and showStep() derives the visible
 * page, the step marks and the buttons from it after each move. Saving, running and dry running
 * first ask the state for a refusal text and go on only when it is empty. An edited job's
 * destinations are read asynchronously, and saving stays blocked until they have arrived.
 * Coroutines hold the editor through a guarded pointer, because it can be closed while they wait.
 */
#include "gui/jobs/sync_job_dialog.h"

#include "core/common/app_log.h"
#include "core/common/ordered_json.h"
#include "core/engine/api.h"
#include "core/engine/connection_controller.h"
#include "core/engine/rclone_paths.h"
#include "core/jobs/job_runner.h"
#include "core/jobs/job_state_log.h"
#include "core/jobs/task_scheduler.h"
#include "core/usage/usage_data_collector.h"
#include "gui/jobs/dry_run_dialogs.h"
#include "gui/widgets/dialog_title_row.h"
#include "gui/jobs/sync_job_steps.h"
#include "gui/style/catalogue.h"
#include "gui/style/screen_openers.h"
#include "gui/style/theme.h"
#include "gui/widgets/custom_dialog.h"
#include "gui/widgets/custom_filled_button.h"
#include "gui/widgets/dialog_helpers.h"
#include "gui/widgets/dialog_overlay.h"
#include "gui/widgets/draggable_dialog.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace vantrel {

namespace {

constexpr int kContentWidth = 800;
constexpr int kContentHeight = 610;

// Can be null when no notifier is registered, and becomes null if the notifier is destroyed later.
QPointer<OperationLogSink> globalReference() { return ServiceSlot<JobStateLogNotifier>::tryGet(); }

// One entry of the step list: "Step n" over the step's title; a click selects it.
class StepIndicator : public QWidget {
public:
    StepIndicator(int step, std::function<void()> onTap) : m_onTap(std::move(onTap))
    {
        setObjectName(QStringLiteral("step%1").arg(step));
        setCursor(Qt::PointingHandCursor);
        auto *v = new QVBoxLayout(this);
        v->setContentsMargins(4, 8, 4, 8);
        v->setSpacing(2);
        m_number = new QLabel;
        m_title = new QLabel;
        m_title->setObjectName(QStringLiteral("stepTitle"));
        m_title->setWordWrap(true);
        v->addWidget(m_number);
        v->addWidget(m_title);
        m_step = step;
    }
    // Hides QWidget::show() and refreshes the entry instead. The current step is bold at 15 pixels
    // in the ordinary text colour; a visited step that is not current gets the primary colour at
    // 14 pixels.
    void show(const QString &title, bool current, bool visited)
    {
        m_number->setText(l10n().step() + QLatin1Char(' ') + QString::number(m_step));
        m_title->setText(title);
        QFont f = currentTheme().font();
        f.setPixelSize(current ? 15 : 14);
        f.setBold(current);
        m_title->setFont(f);
        QPalette p = m_title->palette();
        p.setColor(QPalette::WindowText, visited && !current ? currentTheme().primary : currentTheme().onSecondary);
        m_title->setPalette(p);
        // Holds the same condition as the colour above, so the mark can be read without comparing
        // palettes.
        m_title->setProperty("marked", visited && !current);
    }

protected:
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        // A press that is dragged off the entry before the release does not count as a click.
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && m_onTap)
            m_onTap();
    }

private:
    int m_step;
    QLabel *m_number;
    QLabel *m_title;
    std::function<void()> m_onTap;
};

QString stepTitle(int step)
{
    const AppLocalizations &l = l10n();
    switch (step) {
    case 1:
        return l.configureStorage();
    case 2:
        return l.advancedSettings();
    case 3:
        return l.filteringSettings();
    default:
        return l.scheduling();
    }
}

// A notice titled "Error" with one OK button.
void errorNotice(QWidget *context, const QString &message)
{
    showAlertDialog(context, [] { return l10n().error(); }, message, [] { return l10n().ok(); });
}

// A notice about the schedule: titled "Scheduling".
void scheduleNotice(QWidget *context, const QString &message)
{
    showAlertDialog(context, [] { return l10n().scheduling(); }, message, [] { return l10n().ok(); });
}

// The buttons under the steps, in the order they are made.
struct ButtonText {
    const char *name;
    QString (AppLocalizations::*text)() const;
};
// The texts are kept as member function pointers, so each redraw fetches them again in the current
// language. The order is binding: buildActions() pairs the handlers with these entries by position
// and places the buttons by index.
constexpr ButtonText kButtons[] = {
    {"cancel", &AppLocalizations::cancel},   {"saveToJobs", &AppLocalizations::saveToJobs},
    {"dryRun", &AppLocalizations::dryRun},   {"previous", &AppLocalizations::previous},
    {"next", &AppLocalizations::next},       {"save", &AppLocalizations::save},
    {"run", &AppLocalizations::run},
};

} // namespace

// Wraps the editor in a draggable frame and that in an overlay over the context. The height is at
// least 610 + 140 = 750, or the editor's own size hint if that is larger.
DialogOverlay *SyncJobDlg::show(QWidget *context, Options options)
{
    UsageDataCollector::instance().logEvent(QStringLiteral("show_sync_job_dlg"));
    auto *dlg = new SyncJobDlg(std::move(options));
    auto *drag = new DraggableDialog(dlg, kContentWidth + 2 * CustomDialog::kHorizontalPadding,
                                     std::max(kContentHeight + 140, dlg->sizeHint().height()));
    return new DialogOverlay(context, drag, DialogOverlay::Placement::fill, true);
}

// The state is built from m_options, because the parameter has already been moved from; m_options
// must therefore be declared before m_state in the class. A job is handed to the state only when
// editing, so one passed with another type is ignored.
SyncJobDlg::SyncJobDlg(Options options, QWidget *parent)
    : QWidget(parent), m_options(std::move(options)),
      m_state(m_options.type, m_options.tabIndex, m_options.type == SyncJobDlgType::edit ? m_options.job : std::nullopt)
{
    setObjectName(QStringLiteral("SyncJobDlg"));
    // Must run before the pages are built, since they are created from this state.
    startState();

    auto *header = new QLabel;
    header->setWordWrap(true);
    QWidget *content = buildContent(header);
    QWidget *actions = buildActions();

    const SyncJobDlgType type = m_options.type;
    QWidget *titleRow = dialogTitleRow(
        [type] {
            return type == SyncJobDlgType::add ? l10n().addJob()
                : type == SyncJobDlgType::edit ? l10n().editJob()
                                               : l10n().sync();
        },
        QStringLiteral("syncJob"), this);
    auto *dialog = new CustomDialog(titleRow, content, {actions}, 15);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(dialog);

    // Texts and colours follow the language and the theme; the steps are made again
    // from the state, which keeps every setting.
    auto redraw = [this, header] {
        header->setText(QStringLiteral("* ") + l10n().changeConfirmedFields());
        for (size_t i = 0; i < std::size(kButtons); ++i)
            m_buttons[qsizetype(i)]->setText((l10n().*kButtons[i].text)());
        m_storage->rebuild();
        m_advanced->rebuild();
        m_filter->rebuild();
        // The schedule page exists only in an editor with four steps.
        if (m_schedule)
            m_schedule->rebuild();
        showStep();
    };
    applyTexts(this, redraw);
    connect(&ThemeController::instance(), &ThemeController::changed, this, redraw);

    // The stored destinations are read last: a read that ends at once rebuilds the steps,
    // which all exist by now.
    if (m_options.type == SyncJobDlgType::edit && m_options.job)
        loadTask(this, *m_options.job);
}

// The state a new editor starts from: the stored job's settings, or a new job's set from
// the explorer panels.
void SyncJobDlg::startState()
{
    // Without a selected connection the state keeps the connection name it was constructed with.
    if (const ConnectionController *c = ConnectionController::tryInstance(); c && c->selectedConnection())
        m_state.connectionName = c->selectedConnection()->displayName();
    const QDateTime now = QDateTime::currentDateTime();
    if (m_options.type == SyncJobDlgType::edit) {
        // For a stored job m_loaded is not set here; loadTask() sets it once the destinations are
        // read. With no job there is nothing to wait for, so the flag is set at once.
        if (m_options.job) {
            m_state.applyStoredJob(*m_options.job);
        } else {
            appLogDebug(QStringLiteral("Job is null"));
            m_loaded = true;
        }
    } else {
        m_state.initializeNewJob(now);
        // Without explorer panels an empty info object is used, so the tab setup runs in either
        // case.
        if (const SyncItemsInfo *info = SyncItemsInfo::tryInstance())
            m_state.initializeTabInfo(*info);
        else
            m_state.initializeTabInfo(SyncItemsInfo{});
        m_loaded = true;
    }
}

// The step list beside the steps, under the header.
QWidget *SyncJobDlg::buildContent(QLabel *header)
{
    // The pages reach the dialog only through these callbacks. m_advanced has not been created at
    // this point, which is fine because the lambda reads the member when it is called; it must not
    // be called before the page below exists.
    const SyncStepHost host{
        [this](QString remote, QString path, std::function<void(QString, QString)> chosen) {
            pickFolder(std::move(remote), std::move(path), std::move(chosen));
        },
        [this](const QString &message) { showError(message); },
        // Step 2 shows the resync and force options of a two-way job only.
        [this] { m_advanced->rebuild(); },
        [this](const QString &message) { scheduleNotice(this, message); }};
    m_storage = new SyncStorageStep(m_state, host);
    m_advanced = new SyncAdvancedStep(m_state, host);
    m_filter = new SyncFilterStep(m_state, host);
    // Pages are added in step order, because showStep() uses the step number minus one as the
    // stack index.
    m_steps = new QStackedWidget;
    m_steps->addWidget(m_storage);
    m_steps->addWidget(m_advanced);
    m_steps->addWidget(m_filter);
    if (m_state.stepCount == 4) {
        m_schedule = new SyncScheduleStep(m_state, host);
        m_steps->addWidget(m_schedule);
    }
    m_steps->setFixedHeight(568);

    auto *stepList = new QWidget;
    auto *sl = new QVBoxLayout(stepList);
    sl->setContentsMargins(0, 0, 0, 0);
    sl->setSpacing(0);
    // Steps count from 1. Each handler copies its own s, as the loop variable changes and then
    // goes away.
    for (int s = 1; s <= m_state.stepCount; ++s) {
        auto *indicator = new StepIndicator(s, [this, s] { goToStep(s); });
        m_indicators << indicator;
        sl->addWidget(indicator);
        auto *divider = new QFrame;
        divider->setFrameShape(QFrame::HLine);
        divider->setStyleSheet(QStringLiteral("color:%1;").arg(kGrey300.name()));
        sl->addWidget(divider);
    }
    sl->addStretch(1);

    auto *body = new QWidget;
    auto *bh = new QHBoxLayout(body);
    bh->setContentsMargins(0, 0, 0, 0);
    bh->setSpacing(12);
    bh->addWidget(stepList, 2, Qt::AlignTop);
    bh->addWidget(m_steps, 6, Qt::AlignTop);
    auto *content = new QWidget;
    content->setFixedSize(kContentWidth, kContentHeight);
    auto *cv = new QVBoxLayout(content);
    cv->setContentsMargins(0, 0, 0, 0);
    cv->addWidget(header);
    cv->addWidget(body, 1);
    return content;
}

QWidget *SyncJobDlg::buildActions()
{
    auto *actions = new QWidget;
    actions->setFixedWidth(kContentWidth);
    auto *ar = new QHBoxLayout(actions);
    ar->setContentsMargins(0, 0, 0, 0);
    // One handler per entry of kButtons, in the same order.
    const std::function<void()> pressed[] = {
        [this] { close(); }, [this] { saveToJobs(); }, [this] { dryRun(); }, [this] { previous(); },
        [this] { next(); },  [this] { save(); },       [this] { run(); },
    };
    // Checks the number of entries only; two handlers swapped by mistake would still compile.
    static_assert(std::size(pressed) == std::size(kButtons));
    for (size_t i = 0; i < std::size(kButtons); ++i) {
        auto *b = new CustomFilledButton(pressed[i], (l10n().*kButtons[i].text)());
        b->setObjectName(QString::fromLatin1(kButtons[i].name));
        m_buttons << b;
    }
    // Cancel and save-to-jobs stand on the left, dry run, previous and the forward buttons on the
    // right. Next, save and run sit side by side but share one role: showStep() leaves exactly one
    // of the three visible.
    ar->addWidget(m_buttons[0]);
    ar->addWidget(m_buttons[1]);
    ar->addStretch(10);
    ar->addWidget(m_buttons[2]);
    ar->addStretch(1);
    auto *line = new QFrame;
    line->setFixedSize(1, 20);
    line->setStyleSheet(QStringLiteral("background:%1;").arg(kGrey400.name()));
    ar->addWidget(line);
    ar->addStretch(1);
    ar->addWidget(m_buttons[3]);
    ar->addStretch(1);
    ar->addWidget(m_buttons[4]);
    ar->addWidget(m_buttons[5]);
    ar->addWidget(m_buttons[6]);
    return actions;
}

// value() answers null for a step outside the list instead of asserting.
QWidget *SyncJobDlg::stepIndicator(int step) const { return m_indicators.value(step - 1); }

// Finds a button by the object name taken from kButtons and answers null for an unknown one.
// showStep() uses the result without a check, so a name changed in the table must be changed there
// too.
CustomFilledButton *SyncJobDlg::button(const QString &name) const
{
    for (CustomFilledButton *b : m_buttons)
        if (b->objectName() == name)
            return b;
    return nullptr;
}

// Brings everything that depends on the current step in line with the state. It changes no
// setting, so it can be called after any move, load or redraw.
void SyncJobDlg::showStep()
{
    for (int s = 1; s <= m_indicators.size(); ++s)
        static_cast<StepIndicator *>(m_indicators[s - 1])
            ->show(stepTitle(s), s == m_state.currentStep, m_state.visited[size_t(s - 1)]);
    m_steps->setCurrentIndex(m_state.currentStep - 1);
    // A page is shown from its top, even if it was left scrolled down.
    if (auto *page = qobject_cast<SyncStepPage *>(m_steps->currentWidget()))
        page->scrollArea()->verticalScrollBar()->setValue(0);
    // On step 2 of 4 only next is offered. On step 4 a standalone sync offers run, while adding or
    // editing a job offers save.
    const bool last = m_state.currentStep == m_state.stepCount;
    const bool standalone = m_options.type == SyncJobDlgType::standalone;
    button(QStringLiteral("saveToJobs"))->setVisible(standalone);
    button(QStringLiteral("previous"))->setEnabled(m_state.currentStep > 1);
    button(QStringLiteral("next"))->setVisible(!last);
    button(QStringLiteral("save"))->setVisible(last && !standalone);
    button(QStringLiteral("run"))->setVisible(last && standalone);
}

void SyncJobDlg::goToStep(int step)
{
    // The state decides which step becomes current and which count as visited; the dialog only
    // displays the outcome.
    m_state.goToStep(step);
    showStep();
}

void SyncJobDlg::next()
{
    m_state.next();
    showStep();
}

void SyncJobDlg::previous()
{
    m_state.previous();
    showStep();
}

void SyncJobDlg::showError(const QString &message) { errorNotice(this, message); }

void SyncJobDlg::showRefusal(const QString &message, SyncJobState::RefusalTopic topic)
{
    // The topic picks the title of the notice, so a problem with the schedule is not headed as a
    // general error.
    if (topic == SyncJobState::RefusalTopic::scheduling)
        scheduleNotice(this, message);
    else
        showError(message);
}

void SyncJobDlg::close() { closeDialogOf(this); }

// The job is taken by value so that the coroutine owns its copy while it waits for the
// destinations.
QCoro::Task<> SyncJobDlg::loadTask(QPointer<SyncJobDlg> self, Job job)
{
    const LoadedDestinations loaded = co_await SyncJobState::readDestinations(job);
    if (!self)
        co_return;
    self->m_state.applyDestinations(loaded);
    self->m_loaded = true;
    // Only the storage page is made again here; showStep() then refreshes the step marks and
    // buttons.
    self->m_storage->rebuild();
    self->showStep();
    if (!self->m_state.loadError.isEmpty())
        self->showError(l10n().jobSettingsUnreadable(self->m_state.loadError));
    // Emitted after a failed read as well, once the error notice has been requested, so receivers
    // cannot take it as proof of success.
    Q_EMIT self->loaded();
}

void SyncJobDlg::save()
{
    // Does nothing while the destinations are still being read or another save is under way; a
    // second click therefore cannot store the job twice.
    if (!m_loaded || m_saving)
        return;
    SyncJobState::RefusalTopic topic{};
    const QString refusal = m_state.refusal(SyncJobState::Action::save, &topic);
    if (!refusal.isEmpty()) {
        showRefusal(refusal, topic);
        return;
    }
    // Plan and exclude rules are taken here in one go. Changes made in the editor while the save
    // is waiting do not reach the stored job.
    saveTask(this, m_state.savePlan(QDateTime::currentDateTime()), m_state.config().rcloneExcludeRules());
}

// Checks the patterns, stores the plan, then reports back to the editor if it still exists. Each
// exit that finds the editor alive has cleared m_saving, so after a failure the user can correct
// the input and save again.
QCoro::Task<> SyncJobDlg::saveTask(QPointer<SyncJobDlg> self, SyncJobSavePlan plan, QStringList excludeRules)
{
    // A QCoro task starts running at the call, so the flag is up before save() returns.
    self->m_saving = true;
    // rclone reads the patterns when a run starts: one it cannot read is refused now,
    // in rclone's words, before the job is stored.
    if (!excludeRules.isEmpty()) {
        QCoro::Task<QString> checking = API::checkExcludeRules(excludeRules, self.data());
        const QString reason = co_await std::move(checking);
        if (!self)
            co_return;
        if (!reason.isEmpty()) {
            self->m_saving = false;
            self->showError(l10n().excludePatternRefused(reason));
            co_return;
        }
    }
    const SyncJobDlgType type = plan.type;
    const SyncJobSaveResult result = co_await saveSyncJob(plan);
    // Placed before the check of self on purpose: closing the editor during the save must not keep
    // the scheduler from picking up the new schedule. It also runs when the save failed.
    if (TaskScheduler *s = TaskScheduler::tryInstance())
        s->rescheduleTasks();
    if (!self)
        co_return;
    self->m_saving = false;
    if (!result.ok()) {
        appLogError(QStringLiteral("Saving the sync job failed: ") + result.error);
        self->showError(result.error);
        co_return;
    }
    // From here on the job is stored. The job list is refreshed and the signal sent before the
    // editor closes, so receivers still find it open.
    if (self->m_options.refreshJobs)
        self->m_options.refreshJobs();
    OrderedJson params;
    params.add(QStringLiteral("job_type"), syncJobDlgTypeText(type))
        .add(QStringLiteral("1_to_n"), !result.childIds.isEmpty());
    UsageDataCollector::instance().logEvent(QStringLiteral("sync_job_dlg_save_job"), params);
    Q_EMIT self->saved(result.parentId);
    self->close();
}

// Starts the configured sync without storing it as a job, then closes the editor.
void SyncJobDlg::run()
{
    SyncJobState::RefusalTopic topic{};
    const QString refusal = m_state.refusal(SyncJobState::Action::run, &topic);
    if (!refusal.isEmpty()) {
        showRefusal(refusal, topic);
        return;
    }
    // The runs outlive the editor: they report to the window's own log.
    const QPointer<OperationLogSink> ref = globalReference();
    // Each job in the list becomes a run of its own. The runs are not awaited, so the editor
    // closes at once and their results go to the log sink.
    for (const Job &job : m_state.unstoredJobs(SyncJobState::Action::run, QDateTime::currentDateTime()))
        JobRunner::runSync(job, ref);
    close();
}

void SyncJobDlg::dryRun()
{
    SyncJobState::RefusalTopic topic{};
    const QString refusal = m_state.refusal(SyncJobState::Action::dryRun, &topic);
    if (!refusal.isEmpty()) {
        showRefusal(refusal, topic);
        return;
    }
    QList<Job> jobs = m_state.unstoredJobs(SyncJobState::Action::dryRun, QDateTime::currentDateTime());
    // takeFirst() needs a list with at least one job, which is why the refusal check comes first.
    // Three jobs give the first as the main one and leave two in the list as further destinations.
    const Job main = jobs.takeFirst();
    DryRunDialogs::dryRunSync(this, main, jobs, globalReference());
}

// Asks for a job name in a prompt and then takes the same path as the save button. Cancelling
// leaves the name in the state untouched.
void SyncJobDlg::saveToJobs()
{
    auto *field = new QLineEdit(m_state.jobName);
    field->setObjectName(QStringLiteral("saveJobName"));
    field->setMaxLength(SyncJobState::kNameLimit);
    field->setPlaceholderText(l10n().allowedCharacters());
    field->setMinimumWidth(320);
    // The field is rewritten only if the filter dropped something, since setText() moves the
    // cursor to the end. It emits no textEdited, so the handler does not call itself.
    connect(field, &QLineEdit::textEdited, field, [field](const QString &typed) {
        const QString kept = SyncJobState::filterJobName(typed);
        if (kept != typed)
            field->setText(kept);
    });
    auto *title = new QLabel(l10n().jobName());
    {
        QFont f = currentTheme().font();
        f.setPixelSize(22);
        title->setFont(f);
    }
    QPushButton *cancel = makeTextButton([] { return l10n().cancel(); });
    QPushButton *ok = makeTextButton([] { return l10n().save(); });
    cancel->setObjectName(QStringLiteral("saveJobCancel"));
    ok->setObjectName(QStringLiteral("saveJobSave"));
    auto *dialog = new CustomDialog(title, field, {cancel, ok});
    dialog->setObjectName(QStringLiteral("saveJobPrompt"));
    DialogOverlay *overlay = openDialog(this, dialog);
    connect(cancel, &QPushButton::clicked, overlay, &DialogOverlay::close);
    // The name is read before the overlay closes, because the field belongs to the dialog inside
    // it. Closing comes before save() so that a refusal appears over the editor. The name stays in
    // the state even if the save is refused, and the next prompt starts with it.
    connect(ok, &QPushButton::clicked, this, [this, overlay, field] {
        m_state.jobName = field->text();
        overlay->close();
        save();
    });
    field->setFocus();
}

// Opens the folder picker and passes the choice to the callback. With no opener registered nothing
// happens and the callback is not called.
void SyncJobDlg::pickFolder(QString remote, QString path, std::function<void(QString, QString)> chosen)
{
    const auto &opener = ScreenOpeners::current().remoteFolder;
    if (!opener)
        return;
    // A static function takes everything as parameters, which are copied into the coroutine frame.
    // The captures of a coroutine lambda would be lost with the lambda object when pickFolder()
    // returns.
    struct Pick {
        static QCoro::Task<> run(QPointer<SyncJobDlg> self, QCoro::Task<std::optional<FileItemPtr>> picking,
                                 std::function<void(QString, QString)> chosen)
        {
            const std::optional<FileItemPtr> folder = co_await std::move(picking);
            // Nothing is reported if the editor has gone, no folder was returned, or the returned
            // item pointer is null.
            if (!self || !folder || !*folder)
                co_return;
            // An item without a remote is passed on with an empty remote name.
            chosen((*folder)->Remote.value_or(QString()), (*folder)->Path);
        }
    };
    Pick::run(this, opener(this, remote, path), std::move(chosen));
}

} // namespace vantrel
