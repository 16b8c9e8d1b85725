/*
 * Drives the sync job editor as a user would, by clicks and keystrokes, against a started rclone
 * daemon and a job database in a temporary folder. initTestCase() builds the services, the
 * remote's files and one page window; the test methods open dialogs on that page, find them again
 * through open<T>(), and compare widgets, editor state, stored jobs and files on disk. Many
 * reactions arrive through the event loop, so results are mostly polled with the QTRY macros. The
 * daemon, database and panel settings are shared by the tests, which Qt Test runs in declaration
 * order, while cleanup() closes the dialogs after each one.
 */
#include "gui/jobs/job_manager_dialog.h"
#include "gui/jobs/job_tables.h"
#include "gui/jobs/sync_job_dialog.h"
#include "gui/jobs/sync_job_steps.h"

#include "core/common/service_slot.h"
#include "core/common/ui_language.h"
#include "core/engine/rclone_paths.h"
#include "core/jobs/history.h"
#include "core/jobs/job.h"
#include "core/jobs/job_config.h"
#include "core/jobs/job_database.h"
#include "core/jobs/task_scheduler.h"
#include "core/l10n/app_localizations_notifier.h"
#include "core/settings/preference_values.h"
#include "gui/explorer/folder_picker_tree.h"
#include "gui/explorer/remote_folder_dialog.h"
#include "gui/style/screen_openers.h"
#include "gui/style/catalogue.h"
#include "gui/style/theme.h"
#include "gui/widgets/custom_filled_button.h"
#include "gui/widgets/custom_icon_text_button.h"
#include "gui/widgets/custom_tab_item.h"
#include "gui/widgets/dialog_helpers.h"
#include "gui/widgets/dialog_overlay.h"

#include "support/layout_checks.h"
#include "support/monitoring_services.h"
#include "support/rc_session.h"
#include "support/rclone_daemon.h"
#include "support/screens.h"
#include "support/test_env.h"

#include <QCheckBox>
#include <QImage>
#include <QTableView>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

using namespace vantrel;
using namespace vantrel::test;

namespace {

// QCoro::waitFor runs a nested event loop until the coroutine ends, so timers and queued signals
// are still handled while a test waits here.
QList<History> runsOf(qint64 jobId) { return QCoro::waitFor(History::getHistoryOfJob(jobId)).value; }

// An empty history counts as not finished. Polled right after a click on Run, the check therefore
// cannot pass before the first run has been recorded: no rows gives false, one running row gives
// false, one ended row gives true.
bool finished(qint64 jobId)
{
    const QList<History> runs = runsOf(jobId);
    for (const History &h : runs)
        if (h.status() == History::kRunning)
            return false;
    return !runs.isEmpty();
}

// Sends real key events instead of calling setText(), so a field's own filtering of characters
// applies. Backspace removes the selected old text first, and the focus stays in the field
// afterwards.
void typeInto(QLineEdit *field, const QString &text)
{
    field->setFocus();
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, text);
}

// A null widget fails the running test, but QVERIFY returns only from this helper, so the caller
// goes on to its next line.
void click(QWidget *w)
{
    QVERIFY(w);
    QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(w->width() / 2, w->height() / 2));
}

// A click on a part of a row of the exclude-pattern list.
void clickPattern(SyncFilterStep *filter, int group, int child, PatternRowDelegate::Part part)
{
    // Child -1 addresses the group's own row, and 0 and up its patterns. An empty rectangle means
    // that the part is not there to be clicked. Item views take mouse input on their viewport, so
    // the click goes there.
    const QRect at = filter->partRect(group, child, part);
    QVERIFY(!at.isEmpty());
    QTest::mouseClick(filter->patternView()->viewport(), Qt::LeftButton, {}, at.center());
}

} // namespace

// The order of the members matters, since they are destroyed in reverse. The page goes first, with
// the dialogs in it, then each registration before the object it registers, and the database
// before the temporary folder that holds it.
class TestSyncJobDialog : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<RcloneDaemon> m_daemon;
    RcSession m_session;
    std::unique_ptr<MonitoringServices> m_monitoring;
    std::unique_ptr<ServiceRegistration<JobStateLogNotifier>> m_logSlot;
    QTemporaryDir m_docs;
    std::unique_ptr<JobDatabase> m_db;
    std::unique_ptr<ServiceRegistration<JobDatabase>> m_dbSlot;
    // Gets a run callback that does nothing in initTestCase(), so jobs can be scheduled here
    // without being started by the clock.
    TaskScheduler m_scheduler;
    ServiceRegistration<TaskScheduler> m_schedulerSlot{&m_scheduler};
    // What the editor takes its default source and destination from. Values set by one test stay
    // for the next, so a test that depends on them sets them before it opens the editor.
    SyncItemsInfo m_panels;
    ServiceRegistration<SyncItemsInfo> m_panelsSlot{&m_panels};
    std::unique_ptr<QWidget> m_page;

    QList<DialogOverlay *> dialogs() const { return DialogOverlay::openDialogs(m_page.get()); }
    // Gives the first match among the open dialogs, or nullptr, which makes it usable as a polling
    // condition both for a dialog that opens and for one that closes. The pointer belongs to its
    // dialog and must not be used once that has closed.
    template <typename T>
    T *open() const
    {
        for (DialogOverlay *d : dialogs())
            if (auto *w = d->findChild<T *>())
                return w;
        return nullptr;
    }
    // The qualifier is needed: inside the class the plain name would find this member and not the
    // helper in the test namespace.
    void closeDialogs() { QVERIFY(test::closeDialogs(m_page.get())); }
    // Takes the first label of more than 20 characters, which passes over short titles such as
    // "Error" or "Scheduling". With no notice open the result is empty, so a polled contains()
    // keeps waiting.
    QString alertText() const
    {
        for (DialogOverlay *d : dialogs())
            if (!d->findChild<SyncJobDlg *>() && !d->findChild<JobManager *>())
                for (QLabel *l : d->findChildren<QLabel *>())
                    if (l->text().size() > 20)
                        return l->text();
        return {};
    }
    // The texts of the topmost notice (not the editor or the manager): title and text.
    QStringList noticeTexts() const
    {
        // Only the last dialog of the list is looked at. If that is the editor or the manager, the
        // result is empty, so an empty list also serves as the check that no notice is on top.
        const QList<DialogOverlay *> all = dialogs();
        QStringList out;
        if (!all.isEmpty() && !all.last()->findChild<SyncJobDlg *>() && !all.last()->findChild<JobManager *>())
            for (QLabel *l : all.last()->findChildren<QLabel *>())
                out << l->text();
        return out;
    }
    // Closes the topmost notice (not the editor or the manager).
    void dismissNotice()
    {
        // The list is taken once, before close(), so that the overlay being waited for is the one
        // that was closed. Without the wait the next alertText() could still read the old message:
        // two refusals in a row that both name "Minute" would then pass on the first one alone.
        const QList<DialogOverlay *> all = dialogs();
        if (!all.isEmpty() && !all.last()->findChild<SyncJobDlg *>() && !all.last()->findChild<JobManager *>()) {
            all.last()->close();
            QVERIFY(waitDestroyed(QList<DialogOverlay *>{all.last()}));
        }
    }
    // Chooses a folder of "ali" in the picker that a Select button opened.
    void pick(const QString &path)
    {
        // The picker fills step by step, so each click waits for what it needs: the picker itself,
        // the end of its opening, the folder's row inside the viewport, and the selection before
        // OK is pressed. The path has no leading slash, so "src" here becomes "ali:/src" in the
        // editor.
        QTRY_VERIFY(open<RemoteFolderDialog>());
        RemoteFolderDialog *picker = open<RemoteFolderDialog>();
        QTRY_VERIFY(picker->openingDone());
        click(picker->remoteRow(QStringLiteral("ali")));
        FolderPickerTree *tree = picker->tree();
        QTRY_VERIFY(tree->nameRect(path).isValid()
                    && tree->view()->viewport()->rect().contains(tree->nameRect(path).center()));
        // Read again after the wait, because rows that load in the meantime can move the name. The
        // click lands 10 pixels in from the left edge of the name, at half its height.
        const QRect name = tree->nameRect(path);
        QTest::mouseClick(tree->view()->viewport(), Qt::LeftButton, {}, QPoint(name.x() + 10, name.center().y()));
        QTRY_VERIFY(tree->selectedFolder() && tree->selectedFolder()->Path == path);
        click(picker->okButton());
        QTRY_VERIFY(!open<RemoteFolderDialog>());
    }
    // Maps a path on the remote to the local file behind it, so tests can prepare and inspect
    // files without asking rclone.
    QString ali(const QString &path) const { return m_daemon->aliasRoot() + QLatin1Char('/') + path; }

private Q_SLOTS:
    void initTestCase()
    {
        // The order counts: the session needs the address and login of a daemon that has started,
        // and the remotes are read through that session. QVERIFY2 stops the setup when the daemon
        // does not start, and Qt Test then skips the tests.
        m_daemon = std::make_unique<RcloneDaemon>();
        QVERIFY2(m_daemon->start(), qPrintable(m_daemon->errorString()));
        m_session.select(m_daemon->url(), m_daemon->user(), m_daemon->password(), true);
        m_monitoring = std::make_unique<MonitoringServices>();
        m_logSlot = std::make_unique<ServiceRegistration<JobStateLogNotifier>>(&m_monitoring->log);
        QCoro::waitFor(m_monitoring->remotes.init());
        m_db = std::make_unique<JobDatabase>(m_docs.path());
        m_dbSlot = std::make_unique<ServiceRegistration<JobDatabase>>(m_db.get());
        // A stored schedule may come due while the tests run. With this empty callback that copies
        // nothing, so runs are started only by the Run buttons.
        m_scheduler.setRunJob([](const Job &) {});
        // Puts the real folder picker behind the hook for choosing a remote folder, which is the
        // dialog that pick() then operates.
        ScreenOpeners::current().remoteFolder = [](QWidget *from, QString remote, QString path) {
            return RemoteFolderDialog::pick(from, std::move(remote), std::move(path));
        };

        ThemeController::instance().apply(kBlueThemeColor, ThemeController::Mode::light, QLocale());
        // One window serves all the tests as the parent of their dialogs. It is shown and exposed
        // before the first of them, since visibility checks, mouse positions and screenshots need
        // a window that is really on screen.
        m_page = std::make_unique<QWidget>();
        m_page->resize(1280, 1000);
        m_page->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_page.get()));
        ScaffoldKey::attach(m_page.get());

        // Each file but a.txt is there to be left out for a reason of its own: b.mp3 by the user's
        // pattern, c.boxnote by a default one, big.bin with its 2 MiB by the size limit of 1, and
        // old.txt by the age limit. A run that copies a.txt alone shows that all four took effect.
        m_daemon->writeFile(QStringLiteral("src/a.txt"), "kept");
        m_daemon->writeFile(QStringLiteral("src/b.mp3"), "user pattern");
        m_daemon->writeFile(QStringLiteral("src/c.boxnote"), "default pattern");
        m_daemon->writeFile(QStringLiteral("src/big.bin"), QByteArray(2 * 1024 * 1024, 'b'));
        m_daemon->writeFile(QStringLiteral("src/old.txt"), "old");
        QFile old(ali(QStringLiteral("src/old.txt")));
        QVERIFY(old.open(QIODevice::ReadWrite));
        // QFile can change a file's time only while the file is open. Sixty days back is well
        // beyond the 30d limit typed in the filter step.
        QVERIFY(old.setFileTime(QDateTime::currentDateTime().addDays(-60), QFileDevice::FileModificationTime));
        // The destinations must exist beforehand, as the picker can only select a folder that it
        // lists.
        for (const char *d : {"d1", "d2", "d3"})
            QDir().mkpath(ali(QString::fromLatin1(d)));
    }

    // The schedule's month view in every interface language: weeks start on Sunday, each
    // day sits under its weekday, and today (also the first and the last of a month) is
    // drawn as every other day, not marked and not moved onto another day.
    void calendarDaysAndTodayInEveryLanguage()
    {
        // This test has its own language holder. The registration is declared after it and
        // therefore ends first, so the slot never points to a destroyed object.
        AppLocalizationsNotifier holder;
        ServiceRegistration<AppLocalizationsNotifier> reg(&holder);
        const QDate now = QDate::currentDate();
        const QDate first(now.year(), now.month(), 1);
        // On 15 May this gives 1 May, 15 May, 31 May and 1 June: the start, the middle and the end
        // of a month, and the start of the next one.
        const QList<QDate> days{first, now, first.addDays(first.daysInMonth() - 1), first.addMonths(1)};
        for (int language = 0; language < allUILanguages().size(); ++language) {
            holder.setUiLanguage(language);
            for (const QDate &day : days) {
                RunCalendar calendar;
                calendar.setLanguage(l10n().localeName());
                calendar.setSelectedDate(day); // where the view puts today
                calendar.setCurrentPage(day.year(), day.month());
                // The height of 196 is 16 for the weekday names and 30 for each of the six week
                // rows. The pixel comparison below steps by 30 to reach the neighbouring row, so
                // the two must change together.
                calendar.resize(300, 16 + 6 * 30);
                calendar.show();
                QVERIFY(QTest::qWaitForWindowExposed(&calendar));
                // Names the language and the date in a failure message, since one test method
                // covers every combination.
                const QByteArray what = l10n().localeName().toUtf8() + ' ' + day.toString(Qt::ISODate).toUtf8();
                QVERIFY2(calendar.firstDayOfWeek() == Qt::Sunday, what.constData());
                auto *view = calendar.findChild<QTableView *>();
                QVERIFY(view);
                QAbstractItemModel *model = view->model();
                // The cells of the shown month run from its "1" to the next month's "1".
                QModelIndex cell;
                int ones = 0;
                // Row 0 holds the weekday names, so the search starts at 1. It ends at the first
                // match, as both loops also test whether the cell is still invalid.
                for (int r = 1; r < model->rowCount() && !cell.isValid(); ++r)
                    for (int c = 0; c < 7 && !cell.isValid(); ++c) {
                        const QString text = model->index(r, c).data().toString();
                        // Counts the cells that read "1" in order to tell the months apart.
                        // Looking for 31, a 31 left over from the previous month is met while the
                        // count is 0 and passed over; after the next month's "1" the count is 2
                        // and nothing matches any more. The count is raised before the test, so
                        // day 1 finds its own cell.
                        ones += text == QLatin1String("1");
                        if (ones == 1 && text == QString::number(day.day()))
                            cell = model->index(r, c);
                    }
                QVERIFY2(cell.isValid(), what.constData());
                // Qt numbers Monday 1 to Sunday 7. The remainder by 7 puts Sunday in column 0,
                // Monday in 1 and Saturday in 6, the order of a week that starts on Sunday.
                QVERIFY2(cell.column() == day.dayOfWeek() % 7, what.constData());
                // Nothing of the selection's colour anywhere: today carries no mark.
                const QImage shot = view->viewport()->grab().toImage();
                const QRgb mark = view->palette().color(QPalette::Highlight).rgb();
                const QRect r = view->visualRect(cell);
                int marked = 0;
                for (int y = 0; y < shot.height(); ++y)
                    for (int x = 0; x < shot.width(); ++x)
                        marked += shot.pixel(x, y) == mark;
                QVERIFY2(marked == 0, what.constData());
                // Compares the background near the corner of today's cell with the same spot one
                // week away. A cell whose top is at 46 is compared with the row above, y 48
                // against 18; one at 16 has only the header above it and is compared with the row
                // below, y 18 against 48.
                QVERIFY2(shot.pixel(r.left() + 2, r.top() + 2) == shot.pixel(r.left() + 2, r.top() + 2 + (r.top() > 40 ? -30 : 30)),
                         what.constData());
                // The run marks are set only after the pixel checks, which expect a calendar with
                // no marked days.
                if (l10n().localeName() == QLatin1String("de") && day == now) {
                    calendar.setRuns({QDateTime(day.addDays(1), QTime(2, 20)), QDateTime(day.addDays(3), QTime(2, 20))});
                    test::shoot(&calendar, QStringLiteral("schedule-calendar-de"));
                }
            }
        }
        holder.setUiLanguage(0);
    }
    // Qt Test calls this after each test function and each data row, failed ones too. A dialog
    // left behind would otherwise be the one that open<T>() finds in the next test.
    void cleanup() { closeDialogs(); }

    // From the job manager's Add, by clicks and typing: a source and two destinations,
    // options, patterns and limits, a schedule that is checked and previewed; Save stores
    // parent and children and the scheduler takes the parent. Opened again it shows what
    // was stored and saves the same text; a run leaves out what the filters exclude.
    void addEditAndRunFromTheManager()
    {
        JobManager::show(m_page.get());
        JobManager *manager = open<JobManager>();
        // The manager reads its jobs asynchronously. The table and the buttons that act on a row
        // are used only once loading has ended.
        QTRY_VERIFY(!manager->isLoading());
        click(manager->button(QStringLiteral("addJob")));
        SyncJobDlg *dlg = open<SyncJobDlg>();
        QVERIFY(dlg);
        QCOMPARE(dlg->findChild<QLabel *>(QStringLiteral("syncJobTitle"))->text(), QStringLiteral("Add Job"));
        QVERIFY(dlg->stepIndicator(4));
        QVERIFY(!dlg->button(QStringLiteral("previous"))->isEnabled());
        QVERIFY(!dlg->button(QStringLiteral("saveToJobs"))->isVisible());

        // Step 1: the name keeps only what its hint lists.
        SyncStorageStep *storage = dlg->storageStep();
        // The full stop is dropped while the space and the parentheses stay, so the title stored
        // later is "Nightlybackup (ali)".
        typeInto(storage->nameField(), QStringLiteral("Nightly.backup (ali)"));
        QCOMPARE(storage->nameField()->text(), QStringLiteral("Nightlybackup (ali)"));
        click(storage->selectButton(0));
        pick(QStringLiteral("src"));
        QTRY_COMPARE(storage->locationText(0)->property("location").toString(), QStringLiteral("ali:/src"));
        // Fetches the label anew on every call, since rows appear as destinations are added. A
        // missing row gives an empty string, so the polling goes on instead of following a null
        // pointer. Row 0 is the source, row 1 the first destination, and the further ones follow.
        auto location = [storage](int row) {
            return storage->locationText(row) ? storage->locationText(row)->property("location").toString() : QString();
        };
        click(storage->selectButton(1));
        pick(QStringLiteral("d1"));
        QTRY_COMPARE(location(1), QStringLiteral("ali:/d1"));
        click(storage->addDestinationButton());
        pick(QStringLiteral("d2"));
        QTRY_COMPARE(location(2), QStringLiteral("ali:/d2"));
        click(storage->addDestinationButton());
        pick(QStringLiteral("d3"));
        QTRY_COMPARE(location(3), QStringLiteral("ali:/d3"));
        QVERIFY(!storage->directionButton(1)->isEnabled()); // further destinations: one-way only
        QVERIFY(storage->removeButton(0));
        shootBothThemes(m_page.get(), QStringLiteral("editor-step1-storage"));

        // Step 2: the stepper stops at the top of the range.
        click(dlg->button(QStringLiteral("next")));
        SyncAdvancedStep *advanced = dlg->advancedStep();
        // Starting at 63, the first click gives 64 and the second has to leave it there, which
        // shows that the stepper keeps to its upper limit.
        typeInto(advanced->numberField(SyncNumber::transfers), QStringLiteral("63"));
        click(advanced->stepButton(SyncNumber::transfers, true));
        click(advanced->stepButton(SyncNumber::transfers, true));
        QCOMPARE(advanced->numberField(SyncNumber::transfers)->text(), QStringLiteral("64"));
        click(advanced->checkSumBox());
        QVERIFY(!advanced->resyncBox()); // one-way
        shootBothThemes(m_page.get(), QStringLiteral("editor-step2-advanced"));

        // Step 3: limits and a pattern of the user's beside the default ones.
        click(dlg->button(QStringLiteral("next")));
        SyncFilterStep *filter = dlg->filterStep();
        // Box 0 belongs to the size limit and box 1 to the age limit, each with a field of the
        // same number.
        click(filter->limitBox(0));
        typeInto(filter->limitField(0), QStringLiteral("1"));
        click(filter->limitBox(1));
        typeInto(filter->limitField(1), QStringLiteral("30d"));
        // The blanks around the pattern are trimmed when it is added: the stored rule checked
        // below is "b.mp3".
        typeInto(filter->addField(), QStringLiteral(" b.mp3 "));
        click(filter->addButton());
        // Group 6 collects the user's patterns and unfolds when one is added. The new pattern
        // starts unticked, so it needs a click of its own before it excludes anything.
        QVERIFY(filter->isExpanded(6));
        clickPattern(filter, 6, 0, PatternRowDelegate::Part::box);
        QCOMPARE(filter->patternState(6, 0), Qt::Checked);
        QCOMPARE(filter->patternState(5), Qt::Checked); // Box Docs, as in every new job
        clickPattern(filter, 0, -1, PatternRowDelegate::Part::expander);
        // Ticking the group ticks its patterns, and unticking one of them leaves the group
        // partially checked. From there a click on the group completes it and another clears it,
        // hence the two clicks before the unchecked state is expected.
        clickPattern(filter, 0, -1, PatternRowDelegate::Part::box);
        clickPattern(filter, 0, 0, PatternRowDelegate::Part::box);
        QCOMPARE(filter->patternState(0), Qt::PartiallyChecked);
        clickPattern(filter, 0, -1, PatternRowDelegate::Part::box);
        clickPattern(filter, 0, -1, PatternRowDelegate::Part::box);
        QCOMPARE(filter->patternState(0), Qt::Unchecked);
        shootBothThemes(m_page.get(), QStringLiteral("editor-step3-filters"));

        // Step 4: a field the scheduler cannot read is named and kept; a good schedule is
        // previewed on the calendar and in the list.
        click(dlg->button(QStringLiteral("next")));
        QVERIFY(dlg->button(QStringLiteral("save"))->isVisible());
        QVERIFY(!dlg->button(QStringLiteral("next"))->isVisible());
        SyncScheduleStep *schedule = dlg->scheduleStep();
        click(schedule->enableBox());
        QLineEdit *minute = schedule->field(ScheduleField5::minute);
        minute->setFocus();
        // The characters are all allowed, so the field accepts the text. It is the range as a
        // whole that is refused, as it runs backwards, and that comes up only at Simulate or Save.
        QTest::keyClicks(minute, QStringLiteral("30-10"));
        QCOMPARE(minute->text(), QStringLiteral("30-10"));
        click(schedule->simulateButton());
        QTRY_VERIFY(alertText().contains(QStringLiteral("Minute")));
        QVERIFY(alertText().contains(QStringLiteral("30-10")));
        dismissNotice();
        click(dlg->button(QStringLiteral("save")));
        QTRY_VERIFY(alertText().contains(QStringLiteral("Minute")));
        dismissNotice();
        QCOMPARE(schedule->field(ScheduleField5::minute)->text(), QStringLiteral("30-10"));
        // Expects an empty table, so this test has to run before the others that store jobs and
        // leave them there.
        QCOMPARE(QCoro::waitFor(Job::getAll()).value.size(), 0);
        typeInto(schedule->field(ScheduleField5::minute), QStringLiteral("20"));
        typeInto(schedule->field(ScheduleField5::hour), QStringLiteral("2"));
        typeInto(schedule->field(ScheduleField5::dayOfWeek), QStringLiteral("1,3,57")); // the 7 is refused
        QCOMPARE(schedule->field(ScheduleField5::dayOfWeek)->text(), QStringLiteral("1,3,5"));
        // From 3 to 10 in steps of 3 gives March, June and September; the next step, 12, is past
        // the end. The months checked in the loop below come from this.
        typeInto(schedule->field(ScheduleField5::month), QStringLiteral("3-10/3"));
        click(schedule->simulateButton());
        schedule = dlg->scheduleStep();
        QTableWidget *list = schedule->runList();
        // A reference into the editor's own state, valid only while the editor is open. It is last
        // used before the click on Save.
        const QList<QDateTime> &runs = dlg->state().runs;
        QVERIFY(runs.size() >= 10);
        for (int r = 0; r < 10; ++r) {
            QCOMPARE(list->item(r, 1)->text(), runs[r].toString(QStringLiteral("yyyy-MM-dd HH:mm")));
            QVERIFY(runs[r].time() == QTime(2, 20) && QList<int>({3, 6, 9}).contains(runs[r].date().month()));
        }
        QVERIFY(schedule->calendar()->isMarked(runs.first().date()));
        // The preview opens on the month of the first run rather than on the current one, with the
        // first month tab selected.
        QCOMPARE(schedule->calendar()->monthShown(), runs.first().date().month());
        QCOMPARE(schedule->monthTabs()[0]->isSelected(), true);
        QVERIFY(!dlg->state().monthLabel(1).isEmpty());
        shootBothThemes(m_page.get(), QStringLiteral("editor-step4-schedule"));

        // Save: three rows, linked, with their times; the scheduler has the parent.
        click(dlg->button(QStringLiteral("save")));
        QTRY_VERIFY(!open<SyncJobDlg>());
        QList<Job> all = QCoro::waitFor(Job::getAll()).value;
        QCOMPARE(all.size(), 3);
        // The parent is told apart by its child flag and not by its position, so the order in
        // which the rows come back does not matter.
        Job parent;
        for (const Job &j : all)
            if (!j.isChildJob())
                parent = j;
        QCOMPARE(parent.title(), QStringLiteral("Nightlybackup (ali)"));
        const QList<Job> children = QCoro::waitFor(Job::getChildJobs(parent));
        QCOMPARE(children.size(), 2);
        QStringList childDestinations;
        for (const Job &c : children) {
            childDestinations << c.dstPath();
            // The link to the parent is kept as text, so the number has to be converted before the
            // two are compared.
            QCOMPARE(c.parentId(), QString::number(parent.id()));
        }
        // The first destination belongs to the parent itself, and only the further ones become
        // children, in the order in which they were added.
        QCOMPARE(childDestinations, (QStringList{QStringLiteral("/d2"), QStringLiteral("/d3")}));
        QCOMPARE(parent.dstPath(), QStringLiteral("/d1"));
        for (const Job &j : all) {
            QVERIFY(!j.created().isEmpty());
            QCOMPARE(j.lastUpdated(), j.created());
            QCOMPARE(j.connectionName(), QStringLiteral("test"));
        }
        const JobConfig::Read stored = JobConfig::read(parent.configJson());
        QVERIFY(stored.ok());
        QCOMPARE(stored.config.transfers, 64);
        QVERIFY(stored.config.checkSumEnabled);
        QCOMPARE(stored.config.excludeRules, QStringList{QStringLiteral("b.mp3")});
        QVERIFY(stored.config.excludeRulesEnabled.contains(QStringLiteral(".boxnote"))); // as typed, no "*"
        QCOMPARE(stored.config.excludeRulesEnabled.last(), QStringLiteral("b.mp3"));
        QCOMPARE(stored.config.daysOfWeek, QStringLiteral("1,3,5"));
        // Polled because the scheduler may take the job only after the editor has closed. It lists
        // the parent alone for the whole set that was saved.
        QTRY_VERIFY(m_scheduler.scheduledJobIds().contains(parent.id()));
        QTRY_VERIFY(!manager->isLoading());
        // Three jobs are stored but one row is shown, as children are not listed on their own.
        QCOMPARE(manager->table()->model()->rowCount(), 1);

        // Edit: every stored value is shown; an unchanged save writes the same text.
        QTest::mouseClick(manager->table()->viewport(), Qt::LeftButton, {},
                          manager->table()->cellRect(0, JobListModel::name).center());
        click(manager->button(QStringLiteral("editJob")));
        dlg = open<SyncJobDlg>();
        QVERIFY(dlg);
        // Editing reads the stored job asynchronously, so the fields are compared only after this.
        QTRY_VERIFY(dlg->isLoaded());
        QCOMPARE(dlg->findChild<QLabel *>(QStringLiteral("syncJobTitle"))->text(), QStringLiteral("Edit Job"));
        storage = dlg->storageStep();
        QCOMPARE(storage->nameField()->text(), QStringLiteral("Nightlybackup (ali)"));
        QTRY_COMPARE(storage->locationText(2)->property("location").toString(), QStringLiteral("ali:/d2"));
        QCOMPARE(dlg->advancedStep()->numberField(SyncNumber::transfers)->text(), QStringLiteral("64"));
        QVERIFY(dlg->filterStep()->limitBox(1)->isChecked());
        QCOMPARE(dlg->filterStep()->limitField(1)->text(), QStringLiteral("30d"));
        // The preview is worked out on loading, without a click on Simulate.
        QVERIFY(!dlg->state().runs.isEmpty());
        click(dlg->stepIndicator(4));
        QCOMPARE(dlg->scheduleStep()->field(ScheduleField5::month)->text(), QStringLiteral("3-10/3"));
        QVERIFY(dlg->scheduleStep()->enableBox()->isChecked());
        click(dlg->button(QStringLiteral("save")));
        QTRY_VERIFY(!open<SyncJobDlg>());
        const Job again = QCoro::waitFor(Job::get(parent.id())).value;
        // The whole text is compared, so even a changed order of keys or a default filled in
        // differently would fail. The creation time and the list of further destinations must also
        // survive an edit.
        QCOMPARE(again.configJson(), parent.configJson());
        QCOMPARE(again.created(), parent.created());
        QCOMPARE(again.anotherAddTargetList(), parent.anotherAddTargetList());
        QTRY_VERIFY(!manager->isLoading());

        // A run: the size and age limits and both patterns leave files out in rclone.
        QTest::mouseClick(manager->table()->viewport(), Qt::LeftButton, {},
                          manager->table()->cellRect(0, JobListModel::name).center());
        click(manager->button(QStringLiteral("run")));
        // One click on the parent runs its children too. Their ids were read before the edit, so
        // this also shows that saving an unchanged job keeps its child rows.
        QTRY_VERIFY_WITH_TIMEOUT(finished(parent.id()) && finished(children[0].id()) && finished(children[1].id()), 30000);
        // The list has to be exactly a.txt: an excluded file that slips through fails the test
        // just as a missing copy would.
        for (const QString &dst : {QStringLiteral("d1"), QStringLiteral("d2"), QStringLiteral("d3")}) {
            QStringList files = QDir(ali(dst)).entryList(QDir::Files);
            QCOMPARE(files, QStringList{QStringLiteral("a.txt")});
        }
    }

    // The pattern list by keyboard and mouse: Right and Left expand and fold a group (Left
    // on a pattern goes to its group first), Space ticks the keyboard's row, Delete and the
    // remove button take a pattern of the user's away and leave the others.
    void patternListByKeyboardAndMouse()
    {
        SyncJobDlg::show(m_page.get(), {.type = SyncJobDlgType::add, .tabIndex = 0});
        SyncJobDlg *dlg = open<SyncJobDlg>();
        QVERIFY(dlg);
        // Goes straight to the filters. Sources and destinations play no part here, since nothing
        // is saved or run.
        dlg->goToStep(3);
        SyncFilterStep *filter = dlg->filterStep();
        for (const QString &pattern : {QStringLiteral("*.draft"), QStringLiteral("*.tmp"), QStringLiteral("*.bak")}) {
            typeInto(filter->addField(), pattern);
            click(filter->addButton());
        }
        QListView *view = filter->patternView();
        view->setFocus();
        // The list model is flat: a row number counts the rows now on show, groups and unfolded
        // patterns alike. Row 0 is the first group, and once that is unfolded Down reaches its
        // first pattern.
        view->setCurrentIndex(view->model()->index(0, 0));
        QTest::keyClick(view, Qt::Key_Right);
        QVERIFY(filter->isExpanded(0));
        QTest::keyClick(view, Qt::Key_Down);
        QTest::keyClick(view, Qt::Key_Space);
        QCOMPARE(filter->patternState(0, 0), Qt::Checked);
        QCOMPARE(filter->patternState(0), Qt::PartiallyChecked);
        // The first Left only moves from the pattern to its group, which stays open. The second
        // one folds it.
        QTest::keyClick(view, Qt::Key_Left);
        QVERIFY(filter->isExpanded(0));
        QCOMPARE(view->currentIndex().row(), 0);
        QTest::keyClick(view, Qt::Key_Left);
        QVERIFY(!filter->isExpanded(0));
        QTest::keyClick(view, Qt::Key_Delete); // a group stays
        // Seven group rows and the three added patterns, whose group is still unfolded. The first
        // group has just been folded and adds none.
        QCOMPARE(view->model()->rowCount(), 7 + 3);

        const int others = dlg->state().filters.othersIndex();
        // With ten rows the added patterns are on rows 7, 8 and 9, so the last but one, row 8, is
        // "*.tmp".
        view->setCurrentIndex(view->model()->index(view->model()->rowCount() - 2, 0)); // "*.tmp"
        QTest::keyClick(view, Qt::Key_Delete);
        QCOMPARE(dlg->state().filters.userPatterns(), (QStringList{"*.draft", "*.bak"}));
        // After "*.tmp" has gone, child 0 is "*.draft". Removing it through the mouse leaves
        // "*.bak" as the last pattern of the user's.
        clickPattern(filter, others, 0, PatternRowDelegate::Part::remove);
        QCOMPARE(dlg->state().filters.userPatterns(), QStringList{"*.bak"});
        QCOMPARE(view->model()->rowCount(), 7 + 1);
        QVERIFY(filter->partRect(0, -1, PatternRowDelegate::Part::remove).isEmpty()); // a group has none
    }

    // In every language each step shows each control whole, each label at its text's
    // width and each icon button's label within the button, a further destination and a
    // pattern of the user's included.
    void stepsFit_data()
    {
        QTest::addColumn<int>("language"); // the language setting's index
        // The row is named after the locale, so a failure shows the language, while the value is
        // the position in the list of languages.
        for (UILanguage language : allUILanguages())
            QTest::newRow(qPrintable(uiLanguageLocale(language).name())) << indexOf(language);
    }
    void stepsFit()
    {
        QFETCH(int, language);
        AppLocalizationsNotifier holder;
        ServiceRegistration<AppLocalizationsNotifier> reg(&holder);
        holder.setUiLanguage(language);
        ThemeController::instance().apply(kBlueThemeColor, ThemeController::Mode::light, holder.locale());
        // The theme is shared by all the tests. The guard puts its locale back even when a QVERIFY
        // leaves the method early.
        const auto restore = qScopeGuard([] {
            ThemeController::instance().apply(kBlueThemeColor, ThemeController::Mode::light, QLocale());
        });
        m_panels.viewCount = 2;
        m_panels.setSyncInfo(0, QStringLiteral("ali"), QStringLiteral("src"));
        m_panels.setSyncInfo(1, QStringLiteral("ali"), QStringLiteral("d1"));
        SyncJobDlg::show(m_page.get(), {.type = SyncJobDlgType::add, .tabIndex = 0});
        SyncJobDlg *dlg = open<SyncJobDlg>();
        QVERIFY(dlg);
        // Written directly into the editor's state, which does not redraw anything by itself. The
        // rebuild() that follows makes the extra row appear, so that it is measured as well.
        dlg->state().extraDestinations << SyncDestination{QStringLiteral("ali"), QStringLiteral("/d2"), std::nullopt};
        dlg->storageStep()->rebuild();
        dlg->goToStep(3);
        typeInto(dlg->filterStep()->addField(), QStringLiteral("*.sehr-lange-dateiendung"));
        click(dlg->filterStep()->addButton());
        const QString name = holder.value().localeName();
        for (int step = 1; step <= 4; ++step) {
            dlg->goToStep(step);
            // Lets the pending layout and show events run, as sizes read before that would not be
            // the final ones.
            QCoreApplication::processEvents();
            // Pictures are saved only when a folder for them is set; the checks below run either
            // way.
            if (const QString dir = shotDir(); !dir.isEmpty())
                dlg->window()->grab().save(dir + QStringLiteral("/editor-step%1-%2.png").arg(step).arg(name));
            const QString cut = firstCut(dlg);
            QVERIFY2(cut.isEmpty(), qPrintable(QStringLiteral("step %1: ").arg(step) + cut));
            // Buttons that are hidden in the current step are passed over, because only what is on
            // show has to fit.
            for (const CustomIconTextButton *b : dlg->findChildren<CustomIconTextButton *>())
                QVERIFY2(!b->isVisible() || b->labelFits(), qPrintable(b->objectName()));
        }
    }

    // A new job turned two-way in step 1 shows resync and force in step 2, and loses them
    // again when it turns one-way; a ticked Force sync stays ticked meanwhile.
    void stepTwoFollowsTheDirection()
    {
        SyncJobDlg::show(m_page.get(), {.type = SyncJobDlgType::add});
        SyncJobDlg *dlg = open<SyncJobDlg>();
        QVERIFY(dlg);
        // Direction 1 is two-way and 0 is one-way. The button is fetched anew in each line because
        // choosing a direction rebuilds the step, and a pointer kept from before the click might
        // belong to a control that has been replaced.
        auto chooseDirection = [dlg](int direction) {
            // A rebuilt step shows its new controls once the event loop has run.
            QTRY_VERIFY(dlg->storageStep()->directionButton(direction)->isVisible());
            click(dlg->storageStep()->directionButton(direction));
            QTRY_VERIFY(dlg->storageStep()->directionButton(direction)->isChecked());
        };
        // False for a box that does not exist, otherwise waits for it to become visible, up to the
        // default time limit of Qt Test. A box that has just been created is not visible until the
        // event loop has run.
        auto shown = [](QCheckBox *box) { return box && QTest::qWaitFor([box] { return box->isVisible(); }); };

        chooseDirection(1);
        QCOMPARE(dlg->state().syncDirection, 1);
        click(dlg->button(QStringLiteral("next")));
        // The step object is kept throughout the test while its boxes come and go with the
        // direction, so the boxes are asked for again each time.
        SyncAdvancedStep *advanced = dlg->advancedStep();
        QVERIFY(shown(advanced->resyncBox()));
        QVERIFY(shown(advanced->forceSyncBox()));
        QVERIFY(shown(advanced->checkSumBox()));
        click(advanced->forceSyncBox());
        QVERIFY(dlg->state().forceSync);
        shootBothThemes(m_page.get(), QStringLiteral("editor-step2-two-way"));

        click(dlg->stepIndicator(1));
        chooseDirection(0);
        click(dlg->button(QStringLiteral("next")));
        // In a one-way job the two boxes do not exist at all, which is why null is checked and not
        // visibility.
        QVERIFY(!advanced->resyncBox());
        QVERIFY(!advanced->forceSyncBox());
        QVERIFY(shown(advanced->checkSumBox()));

        click(dlg->button(QStringLiteral("previous")));
        chooseDirection(1);
        click(dlg->button(QStringLiteral("next")));
        QVERIFY(shown(advanced->forceSyncBox()));
        // The box was created anew, so its tick can only come from the editor's state, which kept
        // it while the job was one-way.
        QVERIFY(advanced->forceSyncBox()->isChecked());
        QVERIFY(dlg->state().forceSync);
    }

    // From a panel's folder: three steps; Dry run shows its result and leaves the editor
    // open; Run copies through monitoring and closes it; Save to Jobs stores the job.
    void standaloneFromThePanels()
    {
        m_daemon->writeFile(QStringLiteral("s2/one.txt"), "one");
        QDir().mkpath(ali(QStringLiteral("t2")));
        m_panels.viewCount = 2;
        // One panel gives the remote with a colon and the other without. Both have to end up in
        // the same form, "ali:/s2" and "ali:/t2".
        m_panels.setSyncInfo(0, QStringLiteral("ali:"), QStringLiteral("s2"));
        m_panels.setSyncInfo(1, QStringLiteral("ali"), QStringLiteral("t2"));
        auto openEditor = [this] {
            SyncJobDlg::show(m_page.get(), {.type = SyncJobDlgType::standalone, .tabIndex = 0});
            return open<SyncJobDlg>();
        };
        SyncJobDlg *dlg = openEditor();
        QVERIFY(dlg);
        QCOMPARE(dlg->findChild<QLabel *>(QStringLiteral("syncJobTitle"))->text(), QStringLiteral("Sync"));
        // A one-off sync has no schedule step and no name field; the name is asked for only when
        // it is saved as a job.
        QVERIFY(!dlg->stepIndicator(4));
        QVERIFY(!dlg->storageStep()->nameField());
        QCOMPARE(dlg->storageStep()->locationText(0)->property("location").toString(), QStringLiteral("ali:/s2"));
        QCOMPARE(dlg->storageStep()->locationText(1)->property("location").toString(), QStringLiteral("ali:/t2"));
        QVERIFY(dlg->button(QStringLiteral("saveToJobs"))->isVisible());

        // Dry run from step 1: the result dialog over the editor, nothing copied.
        click(dlg->button(QStringLiteral("dryRun")));
        // Recognises the result by the object name of its body, since other notices can be open as
        // well. The cast on the last return gives both returns the same type, which the deduced
        // return type of a lambda requires.
        auto dryResult = [this] {
            for (DialogOverlay *d : dialogs())
                if (d->body() && d->body()->objectName() == QLatin1String("dryRunResult"))
                    return d;
            return static_cast<DialogOverlay *>(nullptr);
        };
        QTRY_VERIFY_WITH_TIMEOUT(dryResult(), 20000);
        dryResult()->close();
        // Compares the pointer, so the same editor has to be open still and not a new one.
        QVERIFY(open<SyncJobDlg>() == dlg);
        QVERIFY(!QFile::exists(ali(QStringLiteral("t2/one.txt"))));

        // A number to compare with later, as earlier tests may have left jobs in the database.
        const qsizetype stored = QCoro::waitFor(Job::getAll()).value.size();
        // A number outside the runner's range stops Run with a message.
        click(dlg->button(QStringLiteral("next")));
        // The field accepts the 9 and Next does not object. The range of 0 to 8 is enforced only
        // when Run is pressed.
        typeInto(dlg->advancedStep()->numberField(SyncNumber::multiThreadStreams), QStringLiteral("9"));
        click(dlg->button(QStringLiteral("next")));
        QVERIFY(dlg->button(QStringLiteral("run"))->isVisible());
        QVERIFY(!dlg->button(QStringLiteral("save"))->isVisible());
        click(dlg->button(QStringLiteral("run")));
        QTRY_VERIFY(alertText().contains(QStringLiteral("0 ~ 8")));
        dismissNotice();
        click(dlg->stepIndicator(2));
        typeInto(dlg->advancedStep()->numberField(SyncNumber::multiThreadStreams), QStringLiteral("2"));
        click(dlg->stepIndicator(3));
        click(dlg->button(QStringLiteral("run")));
        QTRY_VERIFY(!open<SyncJobDlg>());
        // The editor closes before the copy is done, so the file is waited for separately, with a
        // longer limit than the default.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(ali(QStringLiteral("t2/one.txt"))), 15000);
        // Monitoring publishes the destination without the slash that the editor shows: "ali:t2"
        // and not "ali:/t2".
        QTRY_VERIFY_WITH_TIMEOUT(m_monitoring->publishedPaths().contains(QStringLiteral("ali:t2")), 15000);
        QCOMPARE(QCoro::waitFor(Job::getAll()).value.size(), stored); // nothing stored by Run

        // Save to Jobs asks for a name and stores the job.
        dlg = openEditor();
        click(dlg->button(QStringLiteral("saveToJobs")));
        QLineEdit *name = nullptr;
        // The assignment inside the condition is intended: it keeps the field as soon as it
        // exists, and until then null keeps the polling going.
        QTRY_VERIFY((name = m_page->findChild<QLineEdit *>(QStringLiteral("saveJobName"))));
        typeInto(name, QStringLiteral("From.panel"));
        QCOMPARE(name->text(), QStringLiteral("Frompanel"));
        click(m_page->findChild<QPushButton *>(QStringLiteral("saveJobSave")));
        QTRY_VERIFY(!open<SyncJobDlg>());
        // Looked up by title because other jobs may be stored too. "[]" stands for no further
        // destinations, and a job saved from here has no schedule switched on.
        bool found = false;
        for (const Job &j : QCoro::waitFor(Job::getAll()).value)
            if (j.title() == QLatin1String("Frompanel")) {
                found = true;
                QCOMPARE(j.dstPath(), QStringLiteral("/t2"));
                QCOMPARE(j.anotherAddTargetList(), QStringLiteral("[]"));
                QVERIFY(!JobConfig::read(j.configJson()).config.enableScheduling);
            }
        QVERIFY(found);
    }

    void editStoredDestinations_data()
    {
        QTest::addColumn<int>("further");
        QTest::newRow("none") << 0; // anotherAddTargetList "[]": the read ends at once
        QTest::newRow("one") << 1;
        QTest::newRow("several") << 3;
    }
    // Edit Job from the manager on a stored job with no, one or several further
    // destinations: the editor opens with every destination in its storage step.
    void editStoredDestinations()
    {
        QFETCH(int, further);
        // A title of its own for each data row, so that the search in the manager's table finds
        // the job of this row.
        const QString title = QStringLiteral("Stored %1").arg(further);
        const QString now = QDateTime::currentDateTime().toString(Qt::ISODate);
        JobConfig stored = JobConfig::newJob();
        stored.source = stored.target = QStringLiteral("ali");
        stored.sourcePath = QStringLiteral("/src");
        stored.targetPath = QStringLiteral("/d1");
        const QString config = QString::fromUtf8(stored.toJson());
        // Builds a complete job that differs only in its destination. It is returned by value, so
        // a child can have its flag set on the copy without changing the parent's row.
        auto row = [&](const QString &dst) {
            Job j;
            j.setTitle(title).setType(Job::kTypeSync).setCreated(now).setLastUpdated(now);
            j.setSrcRemote(QStringLiteral("ali")).setSrcPath(QStringLiteral("/src"));
            j.setDstRemote(QStringLiteral("ali")).setDstPath(dst).setConfigJson(config);
            j.setConnectionName(QStringLiteral("test")).setIsChildJob(false).setChildJobIds({});
            return j;
        };
        // Parent and children refer to each other, so they are stored in two rounds. The children
        // go in first, because the parent records their ids; the parent's own id exists only after
        // its insert and is then written into each child.
        QList<qint64> childIds;
        QStringList expected{QStringLiteral("ali:/src"), QStringLiteral("ali:/d1")};
        for (int c = 0; c < further; ++c) {
            const QString dst = QStringLiteral("/c%1").arg(c + 1);
            const DbResult<qint64> id = QCoro::waitFor(Job::insert(row(dst).setIsChildJob(true)));
            QVERIFY(id.ok());
            childIds << id.value;
            expected << QStringLiteral("ali:") + dst;
        }
        Job parent = row(QStringLiteral("/d1"));
        parent.setChildJobIds(childIds);
        const DbResult<qint64> parentId = QCoro::waitFor(Job::insert(parent));
        QVERIFY(parentId.ok());
        for (qint64 id : childIds)
            QVERIFY(QCoro::waitFor(Job::updateParentId(id, parentId.value)).ok());

        JobManager::show(m_page.get());
        JobManager *manager = open<JobManager>();
        QTRY_VERIFY(!manager->isLoading());
        // Finds the row by its title, as the position depends on what else is stored. A value
        // still at -1 means that the manager does not list the job.
        int at = -1;
        QAbstractItemModel *model = manager->table()->model();
        for (int r = 0; r < model->rowCount(); ++r)
            if (model->index(r, JobListModel::name).data().toString() == title)
                at = r;
        QVERIFY(at >= 0);
        QTest::mouseClick(manager->table()->viewport(), Qt::LeftButton, {},
                          manager->table()->cellRect(at, JobListModel::name).center());
        click(manager->button(QStringLiteral("editJob")));
        SyncJobDlg *dlg = open<SyncJobDlg>();
        QVERIFY(dlg);
        QTRY_VERIFY(dlg->isLoaded());
        SyncStorageStep *storage = dlg->storageStep();
        QCOMPARE(storage->nameField()->text(), title);
        QStringList shown;
        // locationText() gives null after the last row, which ends the loop. An extra or a missing
        // destination therefore shows up in the comparison; three further ones give /src, /d1,
        // /c1, /c2 and /c3.
        for (int r = 0; storage->locationText(r); ++r)
            shown << storage->locationText(r)->property("location").toString();
        QCOMPARE(shown, expected);
        // The editor also has to remember which child rows it loaded, in the order of the
        // destinations.
        QCOMPARE(dlg->state().loadedChildIds, childIds);

        // The children are found by the parent's id, so they are deleted before the parent.
        QVERIFY(QCoro::waitFor(Job::deleteChildJobs(parentId.value)).ok());
        QVERIFY(QCoro::waitFor(Job::remove(parentId.value)).ok());
    }

    // What can never run is refused before anything runs or is stored: a destination that
    // overlaps the source (the one-panel default) at Dry run, Run and Save, naming both; a
    // pattern rclone cannot read, in rclone's words; a schedule of empty fields, under the
    // schedule's title. A stored pattern that is also a default one is ticked in both groups.
    void refusalsBeforeAnythingRuns()
    {
        m_daemon->writeFile(QStringLiteral("same/one.txt"), "one");
        // With a single panel the editor proposes the same folder as source and destination, which
        // is exactly the overlap wanted here.
        m_panels.viewCount = 1;
        m_panels.setSyncInfo(0, QStringLiteral("ali"), QStringLiteral("same"));
        const qsizetype logged = m_monitoring->log.value().size();
        const qsizetype jobs = QCoro::waitFor(Job::getAll()).value.size();
        for (SyncJobDlgType type : {SyncJobDlgType::standalone, SyncJobDlgType::add}) {
            SyncJobDlg::show(m_page.get(), {.type = type, .tabIndex = 0});
            SyncJobDlg *dlg = open<SyncJobDlg>();
            QVERIFY(dlg);
            QCOMPARE(dlg->storageStep()->locationText(1)->property("location").toString(), QStringLiteral("ali:/same"));
            const QString action = type == SyncJobDlgType::standalone ? QStringLiteral("dryRun") : QStringLiteral("save");
            // The one-off sync has two ways to start, Dry run in any step and Run in the last one,
            // and both are tried. The job editor has only Save, in step 4.
            if (type == SyncJobDlgType::standalone) {
                click(dlg->button(QStringLiteral("dryRun")));
                QTRY_VERIFY(alertText().contains(QStringLiteral("destination ali:/same overlaps the source ali:/same")));
                // The title is too short for alertText(), so it is read from the complete list of
                // texts.
                QVERIFY(noticeTexts().contains(QStringLiteral("Error")));
                dismissNotice();
                dlg->goToStep(3);
                click(dlg->button(QStringLiteral("run")));
            } else {
                dlg->goToStep(4);
                click(dlg->button(QStringLiteral("save")));
            }
            QTRY_VERIFY(alertText().contains(QStringLiteral("destination ali:/same overlaps the source ali:/same")));
            dismissNotice();
            QVERIFY(open<SyncJobDlg>() == dlg);
            // Needed within the loop, since open<SyncJobDlg>() in the next pass could otherwise
            // find the editor of this one.
            closeDialogs();
        }
        // Both counts are compared with those taken before the loop, so a refused attempt must
        // leave neither a log entry nor a job.
        QCOMPARE(m_monitoring->log.value().size(), logged); // nothing was asked of rclone
        QCOMPARE(QCoro::waitFor(Job::getAll()).value.size(), jobs);

        // A pattern rclone cannot read: its reason, and nothing stored.
        m_panels.viewCount = 2;
        // Only the destination changes. The source stays "ali:/same", so the paths no longer
        // overlap and Save gets as far as the patterns.
        m_panels.setSyncInfo(1, QStringLiteral("ali"), QStringLiteral("d1"));
        SyncJobDlg::show(m_page.get(), {.type = SyncJobDlgType::add, .tabIndex = 0});
        SyncJobDlg *dlg = open<SyncJobDlg>();
        dlg->goToStep(3);
        SyncFilterStep *filter = dlg->filterStep();
        typeInto(filter->addField(), QStringLiteral("[abc{x\\"));
        click(filter->addButton());
        clickPattern(filter, 6, 0, PatternRowDelegate::Part::box);
        dlg->goToStep(4);
        click(dlg->button(QStringLiteral("save")));
        // Longer than the default wait, because the pattern is judged by rclone and the answer has
        // to come back first.
        QTRY_VERIFY_WITH_TIMEOUT(alertText().contains(QStringLiteral("mismatched '[' and ']' in glob")), 10000);
        QVERIFY(alertText().startsWith(QStringLiteral("rclone cannot read the exclude patterns")));
        dismissNotice();
        QCOMPARE(QCoro::waitFor(Job::getAll()).value.size(), jobs);
        // A refused save must also end the saving state, as the same editor is used to save again
        // below.
        QVERIFY(!dlg->isSaving());

        // Scheduling on with every field empty is every minute: Simulate lists the coming
        // minutes. A field the scheduler cannot read is told under "Scheduling", at Save
        // and Simulate.
        dlg->goToStep(3);
        // With the pattern unticked, the schedule is the one thing left for Save to refuse.
        clickPattern(dlg->filterStep(), 6, 0, PatternRowDelegate::Part::box); // the unreadable pattern off again
        dlg->goToStep(4);
        click(dlg->scheduleStep()->enableBox());
        click(dlg->scheduleStep()->simulateButton());
        QVERIFY(noticeTexts().isEmpty());
        // A reference to the live list, so it is read before the next Simulate can change it.
        // Consecutive entries lie 60 seconds apart.
        const QList<QDateTime> &everyMinute = dlg->state().runs;
        QVERIFY(everyMinute.size() >= 10);
        QCOMPARE(everyMinute[1], everyMinute[0].addSecs(60));
        QCOMPARE(dlg->scheduleStep()->runList()->item(0, 1)->text(),
                 everyMinute[0].toString(QStringLiteral("yyyy-MM-dd HH:mm")));
        typeInto(dlg->scheduleStep()->field(ScheduleField5::minute), QStringLiteral("30-10"));
        click(dlg->button(QStringLiteral("save")));
        QTRY_VERIFY(noticeTexts().contains(QStringLiteral("Scheduling")));
        QVERIFY(noticeTexts().join(' ').contains(QStringLiteral("30-10")));
        dismissNotice();
        QCOMPARE(QCoro::waitFor(Job::getAll()).value.size(), jobs);
        click(dlg->scheduleStep()->simulateButton());
        QTRY_VERIFY(noticeTexts().contains(QStringLiteral("Scheduling")));
        dismissNotice();
        closeDialogs();

        // "*.mp3" stored once as enabled, and as a pattern of the user's: ticked in Music and Others.
        JobConfig c = JobConfig::newJob();
        // One list holds the user's own patterns, the other the text of the ticked ones without
        // naming a group. A single enabled "*.mp3" therefore has to tick both places where that
        // text occurs.
        c.excludeRules = {QStringLiteral("*.mp3")};
        c.excludeRulesEnabled = {QStringLiteral("*.mp3")};
        Job stored;
        stored.setTitle(QStringLiteral("Music")).setType(Job::kTypeSync).setSrcRemote(QStringLiteral("ali"))
            .setSrcPath(QStringLiteral("/src")).setDstRemote(QStringLiteral("ali")).setDstPath(QStringLiteral("/d1"))
            .setConfigJson(QString::fromUtf8(c.toJson())).setIsChildJob(false).setConnectionName(QStringLiteral("test"))
            .setAnotherAddTargetList(QStringLiteral("[]"));
        // The insert assigns the id. It is put into the local copy so that the editor loads the
        // stored row and the removal at the end finds it.
        stored.setId(QCoro::waitFor(Job::insert(stored)).value);
        SyncJobDlg::show(m_page.get(), {.type = SyncJobDlgType::edit, .job = stored});
        dlg = open<SyncJobDlg>();
        QTRY_VERIFY(dlg->isLoaded());
        dlg->goToStep(3);
        filter = dlg->filterStep();
        // Both groups are unfolded by hand: loading a stored pattern, unlike adding one, leaves
        // its group folded, and the rows have to be on show for their boxes to have a rectangle.
        clickPattern(filter, 0, -1, PatternRowDelegate::Part::expander);
        clickPattern(filter, 6, -1, PatternRowDelegate::Part::expander);
        // Pins down that child 21 is "*.mp3", so a change in the default patterns fails here with
        // a clear reason and not at the tick below.
        QCOMPARE(dlg->state().filters.node(0, 21).title, QStringLiteral("*.mp3"));
        QVERIFY(!filter->partRect(0, 21, PatternRowDelegate::Part::box).isEmpty() && !filter->partRect(6, 0, PatternRowDelegate::Part::box).isEmpty());
        QCOMPARE(filter->patternState(0, 21), Qt::Checked);
        QCOMPARE(filter->patternState(6, 0), Qt::Checked);
        closeDialogs();
        QVERIFY(QCoro::waitFor(Job::remove(stored.id())).ok());
    }
};

// The .moc include after this line is required because the Q_OBJECT class is defined in a source
// file and not in a header.
VANTREL_TEST_GUI_MAIN(TestSyncJobDialog)
#include "tst_sync_job_dialog.moc"
