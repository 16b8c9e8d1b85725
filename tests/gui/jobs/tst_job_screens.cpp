/*
 * Works the jobs area, the job manager and the run history with real clicks against a running
 * rclone daemon and a job database, and checks cells, dialogs, stored runs and files. initTestCase
 * builds the session, monitoring, settings and database, registers the services the screens look
 * up, and puts the jobs area in one window shared by the tests. A test starts a copy or stores
 * jobs and runs, acts on the screen, and polls until the daemon's answers have arrived. What a
 * test changes in shared state, such as the bandwidth limit, the database or the theme, is put
 * back within it.
 */
#include "gui/jobs/job_alerts.h"
#include "gui/jobs/job_history_dialog.h"
#include "gui/jobs/job_manager_dialog.h"
#include "gui/jobs/job_tables.h"
#include "gui/jobs/jobs_tab_bar_view.h"

#include "core/common/app_log.h"
#include "core/common/service_slot.h"
#include "core/common/ui_language.h"
#include "core/engine/file_item.h"
#include "core/jobs/file_operation.h"
#include "core/jobs/history.h"
#include "core/jobs/job.h"
#include "core/jobs/job_config.h"
#include "core/jobs/job_database.h"
#include "core/jobs/job_list_rows.h"
#include "core/jobs/job_state_log.h"
#include "core/jobs/two_way_pair.h"
#include "core/engine/rclone_paths.h"
#include "core/l10n/app_localizations_notifier.h"
#include "core/settings/preference_store.h"
#include "core/settings/preference_values.h"
#include "core/settings/settings_controller.h"
#include "gui/style/theme.h"
#include "gui/widgets/custom_filled_button.h"
#include "gui/widgets/custom_tab_item.h"
#include "gui/widgets/dialog_helpers.h"
#include "gui/widgets/dialog_overlay.h"

#include "support/file_items.h"
#include "support/monitoring_services.h"
#include "support/rc_session.h"
#include "support/rclone_daemon.h"
#include "support/screens.h"
#include "support/temp_prefs.h"
#include "support/test_env.h"

#include <QClipboard>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QHeaderView>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QSqlQuery>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

using namespace vantrel;
using namespace vantrel::test;

namespace {

// Builds a job that is not stored yet; its id comes from Job::insert. The connection name decides
// whether the manager lists it: jobManager stores one under "another" and expects not to see it.
// Callers turn the job into a further destination by setting the child flag and the parent id.
Job storedJob(const QString &title, int type, const QString &src, const QString &dst)
{
    Job j;
    j.setTitle(title)
        .setType(type)
        .setSrcRemote(QStringLiteral("ali"))
        .setSrcPath(src)
        .setDstRemote(QStringLiteral("ali"))
        .setDstPath(dst)
        .setConfigJson(QString::fromUtf8(JobConfig::newJob().toJson()))
        .setLastExecution(QString())
        .setCreated(QStringLiteral("2026-12-14 10:00:00"))
        .setIsChildJob(false)
        .setConnectionName(QStringLiteral("test"));
    return j;
}

// A table receives its mouse events through the viewport, so the cell's rectangle is used in
// viewport coordinates. The row has to be scrolled into view for the click to land on it.
void clickCell(JobTableView *table, int row, int column)
{
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->cellRect(row, column).center());
}

// A double-click as the window system delivers it: press, release, press (which becomes
// the double-click), release.
void doubleClickCell(JobTableView *table, int row, int column)
{
    // The events go to the native window, so the cell's centre is mapped to window coordinates
    // first. The window must have been shown, or it has no handle.
    QWidget *top = table->window();
    const QPoint at = table->viewport()->mapTo(top, table->cellRect(row, column).center());
    QTest::mouseDClick(top->windowHandle(), Qt::LeftButton, {}, at);
}

// Presses a button of the alert opened last and answers its text.
QString answerAlert(int button)
{
    (void)QTest::qWaitFor([] { return lastChoiceAlert() && lastChoiceAlert()->isOpen(); }, 10000);
    // Button 0 is the alert's Cancel and button 1 goes ahead. When the wait ran out, the text
    // returned below matches no expected question, so the caller's comparison fails and shows that
    // no alert came.
    DialogOverlay *alert = lastChoiceAlert();
    if (!alert || !alert->isOpen())
        return QStringLiteral("<no alert>");
    // Read before the click, which closes the alert and may take its labels along.
    const QString text = alert->findChild<QLabel *>(QStringLiteral("alertText"))->text();
    QTest::mouseClick(alert->findChild<QPushButton *>(QStringLiteral("alertButton%1").arg(button)), Qt::LeftButton);
    return text;
}

// Reads the model, not the painted cell. A row that is not there yet gives an empty text, so tests
// can poll for a row that is still to come.
QString cellText(JobTableView *table, int row, int column)
{
    return table->model()->index(row, column).data().toString();
}

// Clicks a cell and copies what the field it opens holds selected; "<none>" when no
// read-only field opens.
QString copiedCellText(JobTableView *table, int row, int column)
{
    clickCell(table, row, column);
    QLineEdit *field = nullptr;
    const bool opened = QTest::qWaitFor([&] {
        for (QLineEdit *f : table->findChildren<QLineEdit *>(QStringLiteral("jobCellText")))
            if (f->isVisible())
                field = f;
        return field != nullptr;
    }, 2000);
    if (!opened || !field->isReadOnly())
        return QStringLiteral("<none>");
    // Emptied first, so that a copy that does nothing gives an empty text and not what an earlier
    // call left there.
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(field, Qt::Key_C, Qt::ControlModifier);
    const QString copied = QGuiApplication::clipboard()->text();
    // Closes the field, so that the next call does not take it for its own.
    QTest::keyClick(field, Qt::Key_Escape);
    return copied;
}

// The row the job manager shows a job in; -1 when it shows none.
int rowOfJob(JobManager *m, qint64 jobId)
{
    // Relies on shown() having one entry per table row in the same order, rows of unfolded further
    // destinations included.
    for (int r = 0; r < m->table()->model()->rowCount(); ++r)
        if (m->rows()->shown()[r].id() == jobId)
            return r;
    return -1;
}

// Waits in an event loop, so the screens go on updating while the database is asked; this makes it
// usable inside the QTRY macros.
QList<History> runsOf(qint64 jobId) { return QCoro::waitFor(History::getHistoryOfJob(jobId)).value; }

// True once at least one run is stored and none is still running; failed runs count as finished.
// Without the check for an empty list, a wait started right after pressing Run would end before
// the run was recorded.
bool allFinished(qint64 jobId)
{
    const QList<History> runs = runsOf(jobId);
    for (const History &h : runs)
        if (h.status() == History::kRunning)
            return false;
    return !runs.isEmpty();
}

} // namespace

// Qt Test runs the slots in the order they are declared. jobManager expects exactly its own jobs
// in the shared database, so tests that store jobs there have to come after it; they use titles
// and folders of their own.
class TestJobScreens : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<RcloneDaemon> m_daemon;
    RcSession m_session;
    std::unique_ptr<MonitoringServices> m_monitoring;
    // Each registration is declared after the object it publishes, so on destruction the slot is
    // given up before the object goes.
    std::unique_ptr<ServiceRegistration<JobStateLogNotifier>> m_logSlot;
    TempPrefs m_prefsFile;
    std::unique_ptr<PreferenceStore> m_prefs;
    std::unique_ptr<SettingsController> m_settings;
    std::unique_ptr<ServiceRegistration<SettingsController>> m_settingsSlot;
    QTemporaryDir m_docs;
    std::unique_ptr<JobDatabase> m_db;
    std::unique_ptr<ServiceRegistration<JobDatabase>> m_dbSlot;
    std::unique_ptr<QWidget> m_page;
    // Owned by m_page as its child widget.
    JobsTabBarView *m_area = nullptr;
    // Source and destination remotes handed over by the jobs area when a job row is
    // double-clicked.
    QList<std::pair<QString, QString>> m_opened;

    QList<DialogOverlay *> dialogs() const { return DialogOverlay::openDialogs(m_page.get()); }
    // The member hides the helper of the same name, hence the qualified call. The check turns a
    // dialog that will not close into a failure of the test.
    void closeDialogs() { QVERIFY(test::closeDialogs(m_page.get())); }
    // Null when no manager is open. The search covers the dialogs over the page, since the manager
    // sits inside an overlay and other dialogs may lie on top of it.
    JobManager *manager() const
    {
        for (DialogOverlay *d : dialogs())
            if (auto *m = d->findChild<JobManager *>())
                return m;
        return nullptr;
    }
    // The history opens over the manager, so both can be found at the same time.
    JobHistoryDlg *history() const
    {
        for (DialogOverlay *d : dialogs())
            if (auto *h = d->findChild<JobHistoryDlg *>())
                return h;
        return nullptr;
    }
    // Opens the job manager and, once it has loaded, clicks the job's name; null when it
    // does not open or lists no such job.
    JobManager *managerAtJob(qint64 jobId)
    {
        JobManager::show(m_page.get());
        // The dialog is there as soon as show returns, but its rows are loaded afterwards, hence
        // the wait before a row is looked up.
        JobManager *m = manager();
        if (!m || !QTest::qWaitFor([m] { return !m->isLoading(); }))
            return nullptr;
        const int row = rowOfJob(m, jobId);
        if (row < 0)
            return nullptr;
        // This selects the job; until then Run and the other buttons that need a job are muted.
        clickCell(m->table(), row, JobListModel::name);
        return m;
    }
    // Paces the daemon's transfers from now on ("off" lifts the limit), so that a copy
    // started next stays on screen long enough to be looked at. rclone's limiter is a
    // token bucket that fills while nothing is sent: under a --bwlimit given at start, a
    // copy begun after the daemon has idled (between tests, on a loaded machine) runs
    // its first part at once. A limit set through core/bwlimit starts with an empty bucket.
    bool pace(const char *rate) { return m_daemon->setBandwidthLimit(rate); }
    // Replaces the database in use. The old registration ends first, since the assignment destroys
    // the database it points to, and the new one starts once its database exists. A test that
    // switches to a temporary folder has to switch back before that folder is removed.
    void useDatabase(const QString &folder)
    {
        m_dbSlot.reset();
        m_db = std::make_unique<JobDatabase>(folder);
        m_dbSlot = std::make_unique<ServiceRegistration<JobDatabase>>(m_db.get());
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_daemon = std::make_unique<RcloneDaemon>();
        QVERIFY2(m_daemon->start(), qPrintable(m_daemon->errorString()));
        // The address and login exist once the daemon has started.
        m_session.select(m_daemon->url(), m_daemon->user(), m_daemon->password(), true);
        m_monitoring = std::make_unique<MonitoringServices>();
        m_logSlot = std::make_unique<ServiceRegistration<JobStateLogNotifier>>(&m_monitoring->log);
        // The tests copy between remotes straight away, so this is finished before the first of
        // them begins.
        QCoro::waitFor(m_monitoring->remotes.init());
        m_prefs = std::make_unique<PreferenceStore>(m_prefsFile.path());
        // The controller works on the store and is what the screens find through the slot, so the
        // three are built in this order.
        m_settings = std::make_unique<SettingsController>(m_prefs.get(), m_prefsFile.folder());
        m_settingsSlot = std::make_unique<ServiceRegistration<SettingsController>>(m_settings.get());
        useDatabase(m_docs.path());

        ThemeController::instance().apply(kBlueThemeColor, ThemeController::Mode::light, QLocale());
        m_page = std::make_unique<QWidget>();
        m_page->resize(1280, 800);
        auto *v = new QVBoxLayout(m_page.get());
        // The stretch takes the upper 500 pixels and leaves the jobs area its fixed 300 at the
        // bottom of the window.
        v->addStretch(1);
        m_area = new JobsTabBarView([this](const QString &s, const QString &d) { m_opened << std::pair{s, d}; },
                                    m_page.get());
        m_area->setFixedHeight(300);
        v->addWidget(m_area);
        m_page->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_page.get()));
        ScaffoldKey::attach(m_page.get());
    }
    // Also runs after a failed test, so a dialog left open does not cover the window for the next
    // one.
    void cleanup() { closeDialogs(); }

    // A folder copy of 300 files shows live in Transfer with its figures and files; its
    // cancel asks first and then stops the job in rclone; finished jobs show in Completed
    // with their files, and the operation log in Log.
    void transfersCompletedAndLog()
    {
        // 300 files of 4,096 bytes make 1,228,800 bytes, the "1.2 MB" expected in the Received
        // column. The names are padded, from f000.bin to f299.bin.
        for (int i = 0; i < 300; ++i)
            m_daemon->writeFile(QStringLiteral("big/f%1.bin").arg(i, 3, 10, QLatin1Char('0')), QByteArray(4096, 'x'));
        m_daemon->writeFile(QStringLiteral("small/one.txt"), "one");
        const FileItemPtr root = folderItem(QStringLiteral("ali"), QString());
        const FileItemPtr dst = folderItem(QStringLiteral("ali"), QStringLiteral("copies"), root);
        JobTableView *live = m_area->table(0);
        QVERIFY(!live->isVisible()); // "No jobs" in its place

        // 1.2 MB at 40 kB/s take 30 s: still running when it is cancelled.
        QVERIFY(pace("40k"));
        // The call answers with rclone's job id once the job has been started, not when it is
        // done.
        const int jobId = QCoro::waitFor(FileOperation::copyFileItems(&m_monitoring->log,
                                                                      {folderItem(QStringLiteral("ali"), QStringLiteral("big"), root)}, dst));
        QVERIFY(jobId > 0);
        // A second row means that at least one file in flight is listed below the job, and
        // progress above zero that data has moved.
        QTRY_VERIFY_WITH_TIMEOUT(live->isVisible() && live->model()->rowCount() > 1
                                     && live->model()->index(0, TransferringModel::progress).data(ProgressRole).toDouble() > 0,
                                 10000);
        QCOMPARE(cellText(live, 0, TransferringModel::job), QStringLiteral("Copy"));
        QVERIFY(cellText(live, 0, TransferringModel::source).startsWith(QStringLiteral("ali:")));
        QCOMPARE(cellText(live, 0, TransferringModel::jobId), QString::number(jobId));
        // Polled, because the total is known only after rclone has gone through the folder.
        QTRY_VERIFY(cellText(live, 0, TransferringModel::received).endsWith(QStringLiteral("/ 1.2 MB")));
        QTRY_VERIFY(cellText(live, 0, TransferringModel::speed).contains(QStringLiteral("kB/s")));
        QVERIFY(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d$"))
                    .match(cellText(live, 0, TransferringModel::timeLeft)).hasMatch());

        // A live job starts expanded into its files in flight; its button folds it.
        QCOMPARE(cellText(live, 1, TransferringModel::destination), QStringLiteral("(New)"));
        // The id stands in the job's row alone; file rows leave it empty.
        QCOMPARE(cellText(live, 1, TransferringModel::jobId), QString());
        // Folds and unfolds again, so that the file row is back for the checks after it.
        clickCell(live, 0, TransferringModel::expand);
        QTRY_COMPARE(live->model()->rowCount(), 1);
        clickCell(live, 0, TransferringModel::expand);
        QTRY_VERIFY(live->model()->rowCount() > 1);
        // File rows show the name within the copied folder, without the "ali:" of the job row.
        QVERIFY(cellText(live, 1, TransferringModel::source).startsWith(QStringLiteral("f")));
        shootBothThemes(m_page.get(), QStringLiteral("jobs-transfer"));

        // Cancel asks; Cancel in the alert leaves the job running, Proceed stops it.
        clickCell(live, 0, TransferringModel::cancel);
        QCOMPARE(answerAlert(0), QStringLiteral("Cancelling the job will cancel all tasks associated with the same "
                                                "Job ID. Do you wish to proceed?"));
        // The job is still active after the first alert, so Cancel there changed nothing.
        QVERIFY(JobStatsByJobIdNotifier::instance().isActive(jobId));
        clickCell(live, 0, TransferringModel::cancel);
        answerAlert(1);
        QTRY_COMPARE_WITH_TIMEOUT(live->model()->rowCount(), 0, 10000);
        QByteArray answer;
        // Asks rclone itself, since an empty table could also mean that the row was merely hidden.
        // A stopped job is finished but not successful.
        QCOMPARE(m_daemon->post(QStringLiteral("job/status"), QStringLiteral("{\"jobid\":%1}").arg(jobId).toUtf8(), &answer),
                 200);
        const QJsonObject status = QJsonDocument::fromJson(answer).object();
        QVERIFY(status.value(QStringLiteral("finished")).toBool());
        QVERIFY(!status.value(QStringLiteral("success")).toBool());
        // Fewer than 300 files arrived, so the copy was cut short and did not simply end.
        QVERIFY(QDir(m_daemon->aliasRoot() + QStringLiteral("/copies/big")).entryList(QDir::Files).size() < 300);
        // The daemon serves the following tests too, which would crawl under the limit.
        QVERIFY(pace("off"));

        QCoro::waitFor(FileOperation::copyFileItems(&m_monitoring->log, {folderItem(QStringLiteral("ali"), QStringLiteral("small"), root)}, dst));
        QTest::mouseClick(m_area->tabs()[1], Qt::LeftButton);
        QCOMPARE(m_area->selectedTab(), 1);
        JobTableView *done = m_area->table(1);
        // The newest finished job belongs in row 0. The wait is for its source, so a row that
        // stood there before does not satisfy it.
        QTRY_VERIFY_WITH_TIMEOUT(cellText(done, 0, CompletedModel::source).endsWith(QStringLiteral("small")), 15000);
        QCOMPARE(cellText(done, 0, CompletedModel::status), QStringLiteral("Success"));
        QCOMPARE(copiedCellText(done, 0, CompletedModel::status), QStringLiteral("Success"));
        // A click on the source opens no field to copy from, unlike the status.
        QCOMPARE(copiedCellText(done, 0, CompletedModel::source), QStringLiteral("<none>"));
        // Finished jobs start folded, so the file row appears with this click.
        clickCell(done, 0, CompletedModel::expand);
        QTRY_COMPARE(cellText(done, 1, CompletedModel::source), QStringLiteral("one.txt"));
        QCOMPARE(cellText(done, 1, CompletedModel::status), QStringLiteral("Success"));
        QCOMPARE(cellText(done, 1, CompletedModel::files), QStringLiteral("1/1"));
        doubleClickCell(done, 0, CompletedModel::source);
        doubleClickCell(done, 1, CompletedModel::source); // a file row: nothing
        // Both rows were double-clicked and one entry came in, from the job's row.
        QCOMPARE(m_opened.size(), 1);
        QCOMPARE(m_opened.first(), (std::pair{QStringLiteral("ali"), QStringLiteral("ali")}));
        QVERIFY(m_area->clearButton()->isVisible());
        shootBothThemes(m_page.get(), QStringLiteral("jobs-completed"));

        QTest::mouseClick(m_area->tabs()[2], Qt::LeftButton);
        JobTableView *log = m_area->table(2);
        QVERIFY(log->model()->rowCount() > 0);
        QCOMPARE(cellText(log, log->model()->rowCount() - 1, 3), QStringLiteral("Copy request completed successfully."));
        // Message and Details can be selected and copied.
        const int last = log->model()->rowCount() - 1;
        // The field has to hand over the text the cell shows.
        QCOMPARE(copiedCellText(log, last, 3), QStringLiteral("Copy request completed successfully."));
        // The table's last row belongs to the last entry of the log's list, so the two can be
        // compared directly.
        QCOMPARE(copiedCellText(log, last, 4), m_monitoring->log.value().last().details);
        QVERIFY(!m_monitoring->log.value().last().details.isEmpty());
        shootBothThemes(m_page.get(), QStringLiteral("jobs-log"));

        // Hidden by the setting, the Log tab goes and comes back with its entries.
        m_settings->updateShowJobStateLog(false);
        QCOMPARE(m_area->tabCount(), 2);
        QCOMPARE(m_area->selectedTab(), 0);
        m_settings->updateShowJobStateLog(true);
        QCOMPARE(m_area->tabCount(), 3);
        QVERIFY(log->model()->rowCount() > 0);

        QTest::mouseClick(m_area->tabs()[1], Qt::LeftButton);
        // Leaves Completed empty, so that row 0 in the following tests is their own job.
        QTest::mouseClick(m_area->clearButton(), Qt::LeftButton);
        QCOMPARE(done->model()->rowCount(), 0);
    }

    // One small file copied, ended before the first poll: its Completed row shows the
    // real size, file count and speed.
    void completedRowOfOneSmallFile()
    {
        m_daemon->writeFile(QStringLiteral("tiny/note.txt"), "a few bytes");
        const FileItemPtr root = folderItem(QStringLiteral("ali"), QString());
        // folderItem describes a folder, so the item is turned into a file by the two lines below.
        FileItemPtr file = folderItem(QStringLiteral("ali"), QStringLiteral("tiny/note.txt"), folderItem(QStringLiteral("ali"), QStringLiteral("tiny"), root));
        file->IsDir = false;
        // The length of "a few bytes", which the Size column has to show as "11 B".
        file->Size = 11;
        const int jobId = QCoro::waitFor(FileOperation::copyFileItems(&m_monitoring->log, {file}, folderItem(QStringLiteral("ali"), QStringLiteral("copies"), root)));
        QVERIFY(jobId > 0);
        QTest::mouseClick(m_area->tabs()[1], Qt::LeftButton);
        JobTableView *done = m_area->table(1);
        // Matches on the job id, since the row might belong to another copy.
        QTRY_VERIFY_WITH_TIMEOUT(done->isVisible() && cellText(done, 0, CompletedModel::jobId) == QString::number(jobId), 10000);
        // Polled, as the figures may arrive after the row itself.
        QTRY_COMPARE(cellText(done, 0, CompletedModel::files), QStringLiteral("1/1"));
        QCOMPARE(cellText(done, 0, CompletedModel::size), QStringLiteral("11 B"));
        // The job was over before the first poll, yet its speed must not be shown as zero.
        QVERIFY(!cellText(done, 0, CompletedModel::speed).startsWith(QStringLiteral("0.00")));

        shootBothThemes(m_page.get(), QStringLiteral("jobs-completed-small"));
        QTest::mouseClick(m_area->clearButton(), Qt::LeftButton);
        QTest::mouseClick(m_area->tabs()[0], Qt::LeftButton);
    }

    // A folder of three files copied where one cannot be written: its Completed row counts
    // two of three files, and a click on its reason opens it whole, wrapped, where the row is.
    void partlyFailedCopyRow()
    {
        for (const char *name : {"a.txt", "b.txt", "c.txt"})
            m_daemon->writeFile(QStringLiteral("three/") + QLatin1String(name), "some bytes");
        // Puts a folder named c.txt where the file c.txt has to go. The folder inside it keeps it
        // from being empty, so it cannot just be replaced by the file.
        QVERIFY(QDir().mkpath(m_daemon->aliasRoot() + QStringLiteral("/copies3/three/c.txt/taken")));
        const FileItemPtr root = folderItem(QStringLiteral("ali"), QString());
        const int jobId = QCoro::waitFor(FileOperation::copyFileItems(
            &m_monitoring->log, {folderItem(QStringLiteral("ali"), QStringLiteral("three"), root)},
            folderItem(QStringLiteral("ali"), QStringLiteral("copies3"), root)));
        QVERIFY(jobId > 0);
        QTest::mouseClick(m_area->tabs()[1], Qt::LeftButton);
        JobTableView *done = m_area->table(1);
        // Waits for the reason as well as the job id, as the row can appear before its final
        // status.
        QTRY_VERIFY_WITH_TIMEOUT(done->isVisible() && cellText(done, 0, CompletedModel::jobId) == QString::number(jobId)
                                     && cellText(done, 0, CompletedModel::status).contains(QStringLiteral("is a directory")),
                                 20000);
        QTRY_COMPARE(cellText(done, 0, CompletedModel::files), QStringLiteral("2/3"));
        // Kept before the click, to compare the opened text with the complete reason in the model.
        const QString reason = cellText(done, 0, CompletedModel::status);
        clickCell(done, 0, CompletedModel::status);
        QPlainTextEdit *whole = nullptr;
        // Looked up anew on each poll, as the editor is created by the click and shown a moment
        // later.
        QTRY_VERIFY((whole = done->findChild<QPlainTextEdit *>(QStringLiteral("jobCellWholeText"))) && whole->isVisible());
        QCOMPARE(whole->toPlainText(), reason);
        QCOMPARE(whole->verticalScrollBar()->maximum(), 0); // no line of it hidden
        QVERIFY(whole->geometry().intersects(done->cellRect(0, CompletedModel::status)));
        // Taller than its row, so the text is wrapped over several lines.
        QVERIFY(whole->height() > done->cellRect(0, CompletedModel::status).height());
        shootBothThemes(m_page.get(), QStringLiteral("jobs-completed-reason"));
        QTest::keyClick(whole, Qt::Key_Escape);
        // The editor is deleted some time after Escape, so the check waits for it to be gone, not
        // just hidden.
        QTRY_VERIFY(!done->findChild<QPlainTextEdit *>(QStringLiteral("jobCellWholeText")));
        QTest::mouseClick(m_area->clearButton(), Qt::LeftButton);
        QTest::mouseClick(m_area->tabs()[0], Qt::LeftButton);
    }

    // A cell's whole text opens as tall as its wrapped lines, none hidden under a scroll
    // bar, whatever its length, its words and its line breaks (a reason names folders whose
    // names differ from run to run).
    void wholeTextShowsEveryLine()
    {
        QWidget view;
        view.resize(900, 700);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QStandardItemModel model(1, 1);
        // Tried without a table: the loop makes the delegate's calls itself, in the order a view
        // makes them.
        JobCellDelegate delegate;
        QStyleOptionViewItem option;
        option.initFrom(&view);
        // A narrow cell, so that even the shortest text has to wrap.
        option.rect = QRect(10, 10, 220, 28);
        QStringList hidden;
        // Text n has at least 60 + 3n characters, so the lengths run from 60 to over 500. The
        // texts are computed and not random, so a failure can be repeated.
        for (int n = 0; n < 150; ++n) {
            QString text = n % 4 == 0 ? QStringLiteral("Failed to copy\n") : QString();
            // Word i is (7n + 5i) % 13 + 1 letters long, between 1 and 13. For n = 0 that gives 1,
            // 6 and 11 letters: "a bbbbbb ccccccccccc". Each ninth word ends in a slash instead of
            // a space, as in a path.
            for (int i = 0; text.size() < 60 + 3 * n; ++i)
                text += QString((n * 7 + i * 5) % 13 + 1, QLatin1Char('a' + (i % 26))) + QLatin1Char(i % 9 == 8 ? '/' : ' ');
            QStandardItem *item = model.item(0, 0) ? model.item(0, 0) : new QStandardItem;
            item->setText(text);
            item->setData(true, SelectableTextRole);
            item->setData(true, WholeTextRole);
            model.setItem(0, 0, item);
            const QModelIndex index = model.index(0, 0);
            // Freed at the end of each round, so the editors do not pile up in the view.
            std::unique_ptr<QWidget> editor(delegate.createEditor(&view, option, index));
            // With both roles set the delegate has to give the multi-line editor; any other kind
            // makes the cast null.
            auto *whole = qobject_cast<QPlainTextEdit *>(editor.get());
            QVERIFY(whole);
            // The text goes in before the geometry is set, because the height follows from the
            // wrapped lines.
            delegate.setEditorData(whole, index);
            delegate.updateEditorGeometry(whole, option, index);
            whole->show();
            // Lets the layout settle; the scroll bar's range is not final before that.
            QCoreApplication::processEvents();
            // A maximum of zero means there is nothing to scroll to. Misses are collected, so that
            // one failure lists all texts concerned with their heights.
            if (whole->verticalScrollBar()->maximum() != 0)
                hidden << QStringLiteral("%1 (%2 px)").arg(text).arg(whole->height());
        }
        QVERIFY2(hidden.isEmpty(), qPrintable(hidden.join(QLatin1Char('\n'))));
    }

    // A dry run's log of 100,000 lines: its row shows a bounded summary with the counts
    // (the cell is laid out on every repaint), and a click opens the whole text.
    void aHugeLogEntryStaysBounded()
    {
        QString huge;
        for (int i = 0; i < 100000; ++i)
            huge += QStringLiteral("{\"level\":\"warning\",\"msg\":\"Skipped copy as --dry-run is set (size 16)\","
                                   "\"object\":\"f%1.txt\",\"size\":16,\"skipped\":\"copy\"}\n").arg(i);
        // Added straight to the log, as just the display of the entry is tested and no dry run is
        // needed for it.
        m_monitoring->log.addJobStateLog(QStringLiteral("INFO"), QStringLiteral("Sync"), OperationStatus::success, huge);
        m_area->selectTab(2);
        JobTableView *log = m_area->table(2);
        QTRY_VERIFY(log->isVisible() && log->model()->rowCount() > 0);
        const QModelIndex details = log->model()->index(0, 4);
        // The tooltip is held to the same limit as the cell, since it could otherwise bring up the
        // whole text.
        for (int role : {int(Qt::DisplayRole), int(Qt::ToolTipRole)}) {
            const QString shown = details.data(role).toString();
            // The allowance of 120 characters is for the counts that follow the shortened text.
            QVERIFY2(shown.size() < JobStateLogItem::kSummaryChars + 120, qPrintable(QString::number(shown.size())));
            QVERIFY(shown.startsWith(QStringLiteral("{\"level\":\"warning\"")));
            // Accepts "100,000", another separator or none, as the number may follow the locale.
            QVERIFY2(QRegularExpression(QStringLiteral("100.?000 lines")).match(shown).hasMatch(), qPrintable(shown.right(120)));
        }
        clickCell(log, 0, 4);
        QPlainTextEdit *whole = nullptr;
        // Searched from the page, as this text opens in a dialog of its own and not in an editor
        // within the table.
        QTRY_VERIFY((whole = m_page->findChild<QPlainTextEdit *>(QStringLiteral("logEntryText"))));
        // The full 100,000 lines, with nothing dropped or shortened.
        QCOMPARE(whole->toPlainText(), huge);
        QVERIFY(whole->isReadOnly());
        QTest::mouseClick(m_page->findChild<QPushButton *>(QStringLiteral("logEntryClose")), Qt::LeftButton);
        QTRY_VERIFY(!m_page->findChild<QPlainTextEdit *>(QStringLiteral("logEntryText")));
        // Takes the large entry out of the log that the later tests share.
        m_area->clearJobStateLogs();
        m_area->selectTab(0);
    }

    // Every fixed-width column of the jobs area and the job manager shows its whole header
    // in every language (a sort indicator, drawn only in the sorted column, aside).
    void headersFitInEveryLanguage()
    {
        // Registered for this test alone; the texts follow the language set on it. The
        // registration is destroyed before the notifier it points to.
        AppLocalizationsNotifier holder;
        ServiceRegistration<AppLocalizationsNotifier> reg(&holder);
        JobManager::show(m_page.get());
        JobManager *m = manager();
        QVERIFY(m);
        QTRY_VERIFY(!m->isLoading());
        const QList<JobTableView *> tables{m_area->table(0), m_area->table(1), m_area->table(2), m->table()};
        QStringList cut;
        for (UILanguage language : allUILanguages()) {
            holder.setUiLanguage(indexOf(language));
            // The theme is given the same locale as the texts, so that both match when the header
            // is measured.
            ThemeController::instance().apply(kBlueThemeColor, ThemeController::Mode::light, uiLanguageLocale(language));
            for (JobTableView *t : tables) {
                // Holds as long as all four tables use a JobTableModel; a table with another model
                // must not be added to the list.
                const auto *model = static_cast<const JobTableModel *>(t->model());
                QHeaderView *header = t->horizontalHeader();
                // The arrow would add to the size hint of the sorted column, so it is switched off
                // for the measurement and then restored.
                const bool indicator = header->isSortIndicatorShown();
                header->setSortIndicatorShown(false);
                for (int i = 0; i < model->columns().size(); ++i) {
                    const QString text = model->headerData(i, Qt::Horizontal, Qt::DisplayRole).toString();
                    // A positive width marks a fixed column. The others take the space that is
                    // left and are not checked.
                    if (model->columns()[i].width > 0 && header->sectionSizeHint(i) > t->columnWidth(i))
                        cut << holder.value().localeName() + QLatin1String(": ") + text
                                   + QStringLiteral(" needs %1 in %2").arg(header->sectionSizeHint(i)).arg(t->columnWidth(i));
                }
                header->setSortIndicatorShown(indicator);
            }
        }
        // Language and theme are put back before the check, because QVERIFY2 leaves the test when
        // it fails.
        holder.setUiLanguage(0);
        ThemeController::instance().apply(kBlueThemeColor, ThemeController::Mode::light, QLocale());
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QLatin1String("; "))));
    }

    // The manager lists the connection's jobs with their further destinations, runs
    // one (the label follows; Proceed on a running job starts a new run), dry-runs,
    // duplicates and deletes; the history lists runs per destination and deletes them.
    void jobManager()
    {
        // 40 files of 8,192 bytes are 327,680 bytes per destination, about 8 seconds at the paced
        // rate.
        for (int i = 0; i < 40; ++i)
            m_daemon->writeFile(QStringLiteral("msrc/f%1.bin").arg(i), QByteArray(8192, 'y'));
        Job parent = storedJob(QStringLiteral("Photos"), Job::kTypeSync, QStringLiteral("msrc"), QStringLiteral("m1"));
        // The parent goes in first because the children need its id. Their ids are then written
        // back to the parent, so the link is stored on both sides.
        const qint64 parentId = QCoro::waitFor(Job::insert(parent)).value;
        QList<qint64> childIds;
        for (const char *dst : {"m2", "m3"}) {
            Job child = storedJob(QStringLiteral("Photos"), Job::kTypeSync, QStringLiteral("msrc"), QString::fromLatin1(dst));
            child.setIsChildJob(true).setParentId(parentId);
            childIds << QCoro::waitFor(Job::insert(child)).value;
        }
        parent.setId(parentId).setChildJobIds(childIds);
        QVERIFY(QCoro::waitFor(Job::update(parent)).ok());
        m_daemon->writeFile(QStringLiteral("bsrc/x.txt"), "x");
        // The folder exists but is empty, which the resync question further down has to mention.
        QDir().mkpath(m_daemon->aliasRoot() + QStringLiteral("/bdst"));
        const qint64 mirrorId =
            QCoro::waitFor(Job::insert(storedJob(QStringLiteral("Mirror"), Job::kTypeBisync, QStringLiteral("bsrc"),
                                                 QStringLiteral("bdst"))
                                           .setAnotherAddTargetList(QStringLiteral("[]"))))
                .value;
        // Belongs to another connection, so it must not be among the two rows counted below.
        Job other = storedJob(QStringLiteral("Elsewhere"), Job::kTypeSync, QStringLiteral("a"), QStringLiteral("b"));
        other.setConnectionName(QStringLiteral("another"));
        QCoro::waitFor(Job::insert(other));

        JobManager::show(m_page.get());
        JobManager *m = manager();
        QVERIFY(m);
        QTRY_VERIFY(!m->isLoading());
        // Centred in the 1280-pixel window, wholly inside it.
        const QRect frame(m->mapTo(m_page.get(), QPoint(0, 0)), m->size());
        QVERIFY2(m_page->rect().contains(frame), qPrintable(QStringLiteral("%1,%2 %3x%4").arg(frame.x()).arg(frame.y())
                                                                .arg(frame.width()).arg(frame.height())));
        // Compares the left and right margins. QRect::right() is the last pixel inside, hence the
        // extra 1. A frame 1,001 pixels wide at 139 ends at 1139, leaving 1280 - 1139 - 1 = 140 on
        // the right, and that one-pixel difference is allowed.
        QVERIFY(qAbs(frame.left() - (m_page->width() - frame.right() - 1)) <= 1);
        JobTableView *table = m->table();
        // Photos, still folded, and Mirror.
        QCOMPARE(table->model()->rowCount(), 2);
        // A job can be added with nothing selected.
        QVERIFY(!m->button(QStringLiteral("addJob"))->isMuted());
        QVERIFY(m->button(QStringLiteral("editJob"))->isMuted()); // nothing selected yet
        QVERIFY(m->button(QStringLiteral("run"))->isMuted());

        clickCell(table, 0, JobListModel::name);
        QCOMPARE(m->rows()->selectedJobId(), parentId);
        QVERIFY(!m->button(QStringLiteral("run"))->isMuted());
        clickCell(table, 0, JobListModel::expand);
        // The two further destinations come in below Photos: 2 + 2 = 4.
        QCOMPARE(table->model()->rowCount(), 4);
        QCOMPARE(cellText(table, 2, JobListModel::destination), QStringLiteral("ali:m3"));
        // The row of a further destination leaves the name blank, as it stands above in the job's
        // own row.
        QCOMPARE(cellText(table, 2, JobListModel::name), QString());

        // Three destinations of 320 kB at 40 kB/s take 24 s: the run is still under way
        // when Run is pressed again; the limit goes once the second run has started.
        QVERIFY(pace("40k"));
        QTest::mouseClick(m->button(QStringLiteral("run")), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(m->button(QStringLiteral("run"))->text(), QStringLiteral("Running"), 10000);
        // The run is also stored, not just shown on the button.
        QTRY_VERIFY(!runsOf(parentId).isEmpty());
        shootBothThemes(m_page.get(), QStringLiteral("jobs-manager-running"));
        QTest::mouseClick(m->button(QStringLiteral("run")), Qt::LeftButton);
        QCOMPARE(answerAlert(1), QStringLiteral("The job is already in progress. Do you still want to execute it again?"));
        QTRY_COMPARE_WITH_TIMEOUT(runsOf(parentId).size(), 2, 10000);
        QVERIFY(pace("off"));
        // The parent and its further destinations keep separate runs, so all three have to be
        // waited for.
        for (qint64 id : {parentId, childIds[0], childIds[1]})
            QTRY_VERIFY_WITH_TIMEOUT(allFinished(id), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(m->button(QStringLiteral("run"))->text(), QStringLiteral("Run"), 10000);
        // The last destination ran twice too, so both presses went through the whole job.
        QCOMPARE(runsOf(childIds[1]).size(), 2);
        QVERIFY(QFile::exists(m_daemon->aliasRoot() + QStringLiteral("/m3/f39.bin")));
        // Closes what the runs may have opened, but keeps the manager, whose rows and selection
        // are used further on.
        for (DialogOverlay *d : dialogs())
            if (!d->findChild<JobManager *>())
                d->close();

        // The history of the second further destination opens on its tab.
        QTRY_COMPARE(table->model()->rowCount(), 4);
        clickCell(table, 2, JobListModel::history);
        JobHistoryDlg *h = history();
        QVERIFY(h);
        // Tab 0 is the job's own destination, so the second further one is tab 2.
        QCOMPARE(h->selectedTab(), 2);
        QCOMPARE(h->tabs().size(), 3);
        // Each page loads its runs by itself, so each is waited for; both presses of Run left one
        // run per destination.
        for (HistoryTabContent *page : h->pages())
            QTRY_COMPARE(page->rows()->count(), 2);
        QCOMPARE(h->pages()[0]->table()->model()->index(0, 2).data().toString().isEmpty(), false);
        shootBothThemes(m_page.get(), QStringLiteral("jobs-history"));
        QTest::mouseClick(h->tabs()[1], Qt::LeftButton);
        QCOMPARE(h->selectedTab(), 1);
        // Empties the selected destination; the runs of the first tab must still be there
        // afterwards.
        QTest::mouseClick(h->findChild<CustomFilledButton *>(QStringLiteral("historyDeleteAll")), Qt::LeftButton);
        QCOMPARE(answerAlert(1), QStringLiteral("Are you sure you want to delete all history of ali:m2?"));
        QTRY_COMPARE(h->pages()[1]->rows()->count(), 0);
        QCOMPARE(h->pages()[0]->rows()->count(), 2);
        clickCell(h->pages()[0]->table(), 0, HistoryRows::remove);
        QTRY_COMPARE(h->pages()[0]->rows()->count(), 1);
        // Read from the database, so the run is gone there as well and not just from the table.
        QCOMPARE(runsOf(parentId).size(), 1);
        QTest::mouseClick(h->findChild<CustomFilledButton *>(QStringLiteral("historyCloseButton")), Qt::LeftButton);
        QTRY_VERIFY(!history());

        // Dry run through the dry-run dialogs.
        QTest::mouseClick(m->button(QStringLiteral("dryRun")), Qt::LeftButton);
        // True when one of the open dialogs has the dry-run result as its body.
        auto dryResult = [this] {
            for (DialogOverlay *d : dialogs())
                if (d->body() && d->body()->objectName() == QLatin1String("dryRunResult"))
                    return true;
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(dryResult(), 20000);
        for (DialogOverlay *d : dialogs())
            if (!d->findChild<JobManager *>())
                d->close();

        // Duplicate: a copy with its own two further destinations.
        clickCell(table, 0, JobListModel::name);
        QTest::mouseClick(m->button(QStringLiteral("duplicate")), Qt::LeftButton);
        QTRY_COMPARE(table->model()->rowCount(), 5); // the expanded original, the copy, Mirror
        // Kept to compare the number of stored jobs once the copy has been deleted.
        QList<Job> all = QCoro::waitFor(Job::getAll()).value;
        Job copy;
        for (const Job &j : all)
            if (j.title() == QLatin1String("Photos (1)") && !j.isChildJob())
                copy = j;
        QVERIFY(!copy.isEmpty());
        QCOMPARE(QCoro::waitFor(Job::getChildJobs(copy)).size(), 2);
        // Duplicating leaves nothing selected, so the copy has to be clicked before it can be
        // deleted.
        QCOMPARE(m->rows()->selectedJobId(), -1);

        // Delete the copy: its rows, its further destinations and their runs go.
        const int copyRow = rowOfJob(m, copy.id());
        QVERIFY(copyRow >= 0);
        clickCell(table, copyRow, JobListModel::name);
        QTest::mouseClick(m->button(QStringLiteral("delete")), Qt::LeftButton);
        QCOMPARE(answerAlert(1), QStringLiteral("Are you sure you want to delete Photos (1)?"));
        QTRY_COMPARE(table->model()->rowCount(), 4);
        // Three jobs fewer: the copy and its two further destinations.
        QCOMPARE(QCoro::waitFor(Job::getAll()).value.size(), all.size() - 3);

        // A two-way job that never ran asks about the resync first.
        const int mirrorRow = rowOfJob(m, mirrorId);
        clickCell(table, mirrorRow, JobListModel::name);
        QTest::mouseClick(m->button(QStringLiteral("run")), Qt::LeftButton);
        QTRY_VERIFY(lastChoiceAlert() && lastChoiceAlert()->isOpen());
        // The help text has to be looked for before answerAlert closes the alert.
        QVERIFY(lastChoiceAlert()->findChild<QLabel *>(QStringLiteral("resyncHelp")));
        const QString question = answerAlert(1);
        QVERIFY2(question.startsWith(QStringLiteral("This is the first run of the two-way job, so it runs as a resync."))
                     && question.contains(QStringLiteral("Path 2 is empty: the resync would copy the one file of Path 1 "
                                                         "into it.")),
                 qPrintable(question));
        QTRY_VERIFY_WITH_TIMEOUT(allFinished(mirrorId), 30000);
        // The job's first and so far single run.
        QCOMPARE(runsOf(mirrorId).first().status(), History::kCompleted);
        QTRY_VERIFY(QFile::exists(m_daemon->aliasRoot() + QStringLiteral("/bdst/x.txt")));
    }

    // A two-way job that has runs but no record of a complete one, and no refusal of rclone
    // noted yet: Run asks about the resync at once (rclone would refuse the run), as a first
    // run when none completed (a first resync cut short), else as a record gone.
    void twoWayRunWithoutRecordAsks_data()
    {
        // The statuses are stored as earlier runs of the job; the second column is how the
        // question has to begin.
        QTest::addColumn<QStringList>("statuses");
        QTest::addColumn<QString>("why");
        QTest::newRow("first resync cut short")
            << QStringList{History::kError} << QStringLiteral("This is the first run of the two-way job, so it runs as a resync.");
        QTest::newRow("record gone since")
            << QStringList{History::kCompleted, History::kError}
            << QStringLiteral("rclone's record of the last complete run of these two folders is gone, so this run is a resync.");
    }
    void twoWayRunWithoutRecordAsks()
    {
        QFETCH(QStringList, statuses);
        QFETCH(QString, why);
        // Gives nsrc1 and nsrc2, so the rows work on different folders and what is kept for one
        // pair cannot affect the other.
        const QString src = QStringLiteral("nsrc%1").arg(statuses.size());
        m_daemon->writeFile(src + QStringLiteral("/a.txt"), "a");
        Job job = storedJob(QStringLiteral("Unrecorded"), Job::kTypeBisync, src, src + QStringLiteral("dst"));
        job.setAnotherAddTargetList(QStringLiteral("[]"));
        const qint64 id = QCoro::waitFor(Job::insert(job)).value;
        for (const QString &status : statuses) {
            // Stored directly, without running rclone: the job then has a history, but rclone has
            // no record of the two folders.
            History run;
            run.setJobId(id).setStartTime(QStringLiteral("2026-12-14T10:00:00.000")).setStatus(status);
            QVERIFY(QCoro::waitFor(History::insert(run)).ok());
        }
        JobManager *m = managerAtJob(id);
        QVERIFY(m);
        QTest::mouseClick(m->button(QStringLiteral("run")), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(lastChoiceAlert() && lastChoiceAlert()->isOpen(), 20000);
        // Answered with Cancel.
        const QString asked = answerAlert(0);
        QVERIFY2(asked.startsWith(why), qPrintable(asked));
        // Just the runs stored above: neither the question nor its Cancel added one.
        QCOMPARE(runsOf(id).size(), statuses.size());
    }

    // A two-way job that ran before but whose record of a complete run is gone: Run asks about the resync and names
    // what it would copy and replace, with both versions of a file it replaces. A file
    // that appears after the question was shown: Run with --resync runs nothing and asks
    // again, saying so; run then, the resync leaves Path 1's copy on both sides, as told.
    void twoWayResyncQuestion()
    {
        // Registered so that the open question can be switched to another language later in the
        // test.
        AppLocalizationsNotifier language;
        ServiceRegistration<AppLocalizationsNotifier> languageSlot(&language);
        // In local time, as the question shows the file times as "09:00:00" and "10:00:00".
        const QDateTime earlier(QDate(2026, 12, 14), QTime(9, 0), Qt::LocalTime);
        // Writes through the daemon and then sets the file's time, which QFile can do only while
        // the file is open.
        const auto write = [this](const QString &file, const QByteArray &content, const QDateTime &time) {
            m_daemon->writeFile(file, content);
            QFile f(m_daemon->aliasRoot() + QLatin1Char('/') + file);
            return f.open(QIODevice::ReadWrite) && f.setFileTime(time, QFileDevice::FileModificationTime);
        };
        // Same content and time on both sides, so this file counts as unchanged.
        QVERIFY(write(QStringLiteral("rsrc/same.txt"), "same", earlier));
        QVERIFY(write(QStringLiteral("rdst/same.txt"), "same", earlier));
        // 14 bytes dated 10:00 against 21 bytes dated 09:00; the question has to give both
        // versions with these figures.
        QVERIFY(write(QStringLiteral("rsrc/notes.txt"), "Path 1's notes", earlier.addSecs(3600)));
        QVERIFY(write(QStringLiteral("rdst/notes.txt"), "Path 2's longer notes", earlier));
        QVERIFY(write(QStringLiteral("rsrc/only1.txt"), "1", earlier));
        Job job = storedJob(QStringLiteral("Halfway"), Job::kTypeBisync, QStringLiteral("rsrc"), QStringLiteral("rdst"));
        job.setAnotherAddTargetList(QStringLiteral("[]"));
        const qint64 id = QCoro::waitFor(Job::insert(job)).value;
        // An earlier failed run, so that this does not count as a job that never ran.
        History cut;
        cut.setJobId(id).setStartTime(QStringLiteral("2026-12-14T10:00:00.000")).setStatus(History::kError);
        QVERIFY(QCoro::waitFor(History::insert(cut)).ok());
        // rclone refused that run for want of a record, and the pair's note says so.
        TwoWayPair::Note refused;
        refused.host = TwoWayPair::thisHost();
        refused.needsChoiceTold = true;
        // The note is kept under the two folders in this order, written as rclone names them.
        const QString path1 = makeFsString(job.srcRemote(), job.srcPath()).first;
        const QString path2 = makeFsString(job.dstRemote(), job.dstPath()).first;
        QVERIFY(TwoWayPair::writeNote(path1, path2, refused));
        // Removes the note on each way out, also when a failing check returns from the test early.
        const auto forget = qScopeGuard([&] { TwoWayPair::removeNote(path1, path2); });

        JobManager *m = managerAtJob(id);
        QVERIFY(m);
        QTest::mouseClick(m->button(QStringLiteral("run")), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(lastChoiceAlert() && lastChoiceAlert()->isOpen(), 20000);
        // Running is offered under a name that says it is a resync, so the user does not start one
        // unawares.
        QCOMPARE(lastChoiceAlert()->findChild<QPushButton *>(QStringLiteral("alertButton1"))->text(),
                 QStringLiteral("Run with --resync"));
        m_daemon->writeFile(QStringLiteral("rdst/late.txt"), "late"); // while the question is open
        // The text is that of the first question, drawn up before late.txt was written; the press
        // then asks for the run.
        const QString asked = answerAlert(1);
        for (const QString &part :
             {QStringLiteral("rclone's record of the last complete run of these two folders is gone, so this run is a resync."),
              QStringLiteral("Path 1 is ali:rsrc, Path 2 is ali:rdst."),
              QStringLiteral("1 file is only on Path 1 and would be copied to Path 2:\n\u2022 only1.txt (1 B, "
                             "2026-12-14 09:00:00)"),
              QStringLiteral("1 file differs, and Path 1's copy would replace Path 2's:\n\u2022 notes.txt\n   Path 1 "
                             "(14 B, 2026-12-14 10:00:00) would replace Path 2 (21 B, 2026-12-14 09:00:00)"),
              QStringLiteral("1 file is the same on both sides and stays as it is.")})
            QVERIFY2(asked.contains(part), qPrintable(part + QStringLiteral("\n--- not in ---\n") + asked));

        // Asked again, with the file that came since; nothing ran.
        const auto askedAgain = [] {
            // The first alert may still be closing, so being open and beginning with the new
            // sentence are both required.
            DialogOverlay *a = lastChoiceAlert();
            return a && a->isOpen()
                && a->findChild<QLabel *>(QStringLiteral("alertText"))->text().startsWith(
                    QStringLiteral("Files on the two sides changed since this question was shown, so nothing ran."));
        };
        QTRY_VERIFY_WITH_TIMEOUT(askedAgain(), 20000);
        // Still the stored failed run alone.
        QCOMPARE(runsOf(id).size(), 1);
        // The question follows the language, open as it is.
        shootBothThemes(m_page.get(), QStringLiteral("jobs-two-way-resync-en"));
        // Changed while the alert is open: its text has to follow in place, without a new
        // question.
        language.setUiLanguage(indexOf(UILanguage::japanese));
        ThemeController::instance().apply(kBlueThemeColor, ThemeController::Mode::light,
                                          uiLanguageLocale(UILanguage::japanese));
        const QString japanese = lastChoiceAlert()->findChild<QLabel *>(QStringLiteral("alertText"))->text();
        shoot(m_page.get(), QStringLiteral("jobs-two-way-resync-ja"));
        // Put back before the check on the Japanese text, which would leave the test if it failed.
        language.setUiLanguage(0);
        ThemeController::instance().apply(kBlueThemeColor, ThemeController::Mode::light, QLocale());
        QVERIFY2(japanese.contains(QStringLiteral("1個のファイルがパス2にしかなく、パス1にコピーされます：\n\u2022 late.txt")),
                 qPrintable(japanese));
        // The second question names the new file, and nothing has changed since, so this press
        // does start the resync.
        QVERIFY(answerAlert(1).contains(QStringLiteral("late.txt")));
        // Two runs: the stored failed one and the resync.
        QTRY_VERIFY_WITH_TIMEOUT(runsOf(id).size() == 2 && allFinished(id), 30000);
        QCOMPARE(runsOf(id).last().status(), History::kCompleted);
        const auto content = [this](const QString &file) {
            QFile f(m_daemon->aliasRoot() + QLatin1Char('/') + file);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<none>");
        };
        // Path 1's version replaced the longer one, as the question had announced.
        QCOMPARE(content(QStringLiteral("rdst/notes.txt")), QByteArray("Path 1's notes"));
        // A file found on one side is copied to the other, in both directions: late.txt to Path 1
        // and only1.txt to Path 2.
        QCOMPARE(content(QStringLiteral("rsrc/late.txt")), QByteArray("late"));
        QCOMPARE(content(QStringLiteral("rdst/only1.txt")), QByteArray("1"));
        // same, notes, only1 and late: no second version of notes.txt is left on either side.
        for (const char *side : {"rsrc", "rdst"})
            QCOMPARE(QDir(m_daemon->aliasRoot() + QLatin1Char('/') + QLatin1String(side)).entryList(QDir::Files).size(),
                     4);
    }

    // Two quick presses of Run: the second comes while the first start still waits for
    // rclone and goes through the "already running" question; Cancel leaves one run.
    void runPressedTwiceAsks()
    {
        for (int i = 0; i < 20; ++i)
            m_daemon->writeFile(QStringLiteral("tsrc/f%1.bin").arg(i), QByteArray(8192, 't'));
        const qint64 id = QCoro::waitFor(Job::insert(storedJob(QStringLiteral("Twice"), Job::kTypeSync,
                                                               QStringLiteral("tsrc"), QStringLiteral("tdst"))
                                                         .setAnotherAddTargetList(QStringLiteral("[]"))))
                              .value;
        JobManager *m = managerAtJob(id);
        QVERIFY(m);
        QCOMPARE(m->rows()->selectedJobId(), id);
        QTest::mouseClick(m->button(QStringLiteral("run")), Qt::LeftButton);
        // No event loop runs between the two clicks, so the first start cannot have finished when
        // this one is handled.
        QTest::mouseClick(m->button(QStringLiteral("run")), Qt::LeftButton);
        // The question has to come although the first run may not be stored yet, so the manager
        // cannot rely on the history alone here.
        QCOMPARE(answerAlert(0), QStringLiteral("The job is already in progress. Do you still want to execute it again?"));
        QTRY_VERIFY_WITH_TIMEOUT(allFinished(id), 30000);
        // Counted after the run is over, so a second one would have had time to show up.
        QCOMPARE(runsOf(id).size(), 1);
    }

    // The run history of a job with two destinations: a tab each; Speed sorts by the
    // speed, not by its text.
    void historyOfTwoDestinations()
    {
        Job parent = storedJob(QStringLiteral("Backup"), Job::kTypeSync, QStringLiteral("hsrc"), QStringLiteral("h1"));
        const qint64 parentId = QCoro::waitFor(Job::insert(parent)).value;
        Job child = storedJob(QStringLiteral("Backup"), Job::kTypeSync, QStringLiteral("hsrc"), QStringLiteral("h2"));
        child.setIsChildJob(true).setParentId(parentId);
        child.setId(QCoro::waitFor(Job::insert(child)).value);
        // Both directions of the link are set: the child names its parent and the parent lists the
        // child.
        parent.setId(parentId).setChildJobIds({child.id()});
        QVERIFY(QCoro::waitFor(Job::update(parent)).ok());
        // Runs on over both loops and gives each run a start date of its own, from 2026-12-10 to
        // 2026-12-15.
        int n = 0;
        // With an elapsed time of 1 the bytes are the speed: 131,596,288 / 1,048,576 = 125.5 MB/s,
        // then 3 MB/s and 10 KB/s. Sorted as text, "125.5 MB/s" would come before "3 MB/s", so the
        // order shows which was used.
        for (qint64 bytes : {131596288LL, 3145728LL, 10240LL})
            for (qint64 job : {parentId, child.id()}) {
                History h;
                h.setJobId(job).setStartTime(QStringLiteral("2026-12-1%1T10:00:00.000").arg(n++ % 10))
                    .setStatus(History::kCompleted).setElapsedTime(1).setNumBytes(bytes).setNumFiles(3);
                QVERIFY(QCoro::waitFor(History::insert(h)).ok());
            }
        // Opened directly, without the manager underneath.
        JobHistoryDlg::show(m_page.get(), {parent, child}, 0);
        JobHistoryDlg *h = history();
        QVERIFY(h);
        QCOMPARE(h->tabs().size(), 2);
        JobTableView *table = h->pages()[0]->table();
        QTRY_COMPARE(table->model()->rowCount(), 3);
        QHeaderView *header = table->horizontalHeader();
        // Clicks the Speed header and returns the column from top to bottom. The point lies 20
        // pixels inside the section, clear of the edge where a press would resize the column.
        auto sortBySpeed = [&] {
            QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                              QPoint(header->sectionViewportPosition(HistoryRows::speed) + 20, header->height() / 2));
            QStringList speeds;
            for (int r = 0; r < 3; ++r)
                speeds << cellText(table, r, HistoryRows::speed);
            return speeds.join(QStringLiteral(" | "));
        };
        // The first click sorts ascending, the next descending, as the indicator shows.
        QCOMPARE(sortBySpeed(), QStringLiteral("10 KB/s | 3 MB/s | 125.5 MB/s"));
        QCOMPARE(header->sortIndicatorOrder(), Qt::AscendingOrder);
        QCOMPARE(sortBySpeed(), QStringLiteral("125.5 MB/s | 3 MB/s | 10 KB/s"));
        QCOMPARE(header->sortIndicatorOrder(), Qt::DescendingOrder);
        // A third click goes back to ascending and does not switch sorting off.
        QCOMPARE(sortBySpeed(), QStringLiteral("10 KB/s | 3 MB/s | 125.5 MB/s"));
        shootBothThemes(m_page.get(), QStringLiteral("jobs-history-two-destinations"));
        QTest::mouseClick(h->findChild<CustomFilledButton *>(QStringLiteral("historyCloseButton")), Qt::LeftButton);
        QTRY_VERIFY(!history());
        QVERIFY(QCoro::waitFor(JobListActions::remove(parent)));
    }

    // 1,000 stored jobs with 100 runs each: the manager and a job's history open at once.
    void manyJobsOpenQuickly()
    {
        // A database of its own, so that the many jobs do not turn up in the shared one.
        QTemporaryDir docs;
        useDatabase(docs.path());
        const DbStatus filled = QCoro::waitFor(m_db->run<std::monostate>([](QSqlDatabase &db) {
            // One transaction for all 101,000 rows; SQLite would otherwise commit each insert by
            // itself, which takes far longer.
            db.transaction();
            QSqlQuery job(db);
            // Prepared once and executed with new values in each round. The connection name is the
            // one storedJob uses, so the manager lists these jobs.
            job.prepare(QStringLiteral("INSERT INTO job (title, type, lastExecution, created, srcRemote, srcPath, "
                                       "dstRemote, dstPath, configJson, anotherAddTargetList, isChildJob, connectionName) "
                                       "VALUES (?, 7, '', '2026-12-14 10:00:00', 'ali', 'a', 'ali', ?, '{}', '[]', "
                                       "'false', 'test')"));
            QSqlQuery run(db);
            run.prepare(QStringLiteral("INSERT INTO history (jobId, startTime, elapsedTime, status, numFiles, numBytes) "
                                       "VALUES (?, '2026-12-14T10:00:00.000', ?, 'completed', ?, ?)"));
            for (int i = 1; i <= 1000; ++i) {
                job.addBindValue(QStringLiteral("Job %1").arg(i));
                job.addBindValue(QStringLiteral("d%1").arg(i));
                if (!job.exec())
                    return DbStatus::failure(QStringLiteral("job insert"));
                // The key SQLite gave the job, which ties its 100 runs to it.
                const qint64 id = job.lastInsertId().toLongLong();
                for (int r = 0; r < 100; ++r) {
                    run.addBindValue(id);
                    run.addBindValue(r + 1);
                    run.addBindValue(r);
                    run.addBindValue(qint64(r) * 1000);
                    if (!run.exec())
                        return DbStatus::failure(QStringLiteral("history insert"));
                }
            }
            db.commit();
            return DbStatus{};
        }));
        // A partly filled database would make the times below meaningless.
        QVERIFY2(filled.ok(), qPrintable(filled.error));

        QElapsedTimer t;
        // The time covers opening, loading and one full paint.
        t.start();
        JobManager::show(m_page.get());
        JobManager *m = manager();
        QTRY_VERIFY(!m->isLoading());
        // repaint() draws at once, whereas update() would leave the painting for later and outside
        // the measured time.
        m->table()->viewport()->repaint();
        const qint64 managerMs = t.elapsed();
        QCOMPARE(m->table()->model()->rowCount(), 1000);

        // Timed from the click, so that opening the manager does not count twice.
        t.restart();
        clickCell(m->table(), 0, JobListModel::history);
        JobHistoryDlg *h = history();
        QVERIFY(h);
        QTRY_COMPARE(h->pages()[0]->rows()->count(), 100);
        h->pages()[0]->table()->viewport()->repaint();
        const qint64 historyMs = t.elapsed();
        qInfo("1,000 jobs x 100 runs: manager shown in %lld ms, history of a job in %lld ms", managerMs, historyMs);
        // Both limits are generous, so that a slow machine passes while a wait growing with the
        // number of rows is noticed.
        QVERIFY2(managerMs < 3000 && historyMs < 3000, "a visible stall");
        // Has to happen before the temporary folder is removed at the end of the test.
        useDatabase(m_docs.path());
    }

    // A window that goes while an alert is open over it: the alert's waiter resumes,
    // with nothing chosen.
    void alertWaiterResumesWhenItsWindowGoes()
    {
        // A window of its own on the heap, since it is deleted below and m_page is needed by other
        // tests.
        auto *window = new QWidget;
        window->resize(800, 600);
        window->show();
        const LocalizedText words([] { return QStringLiteral("Delete?"); });
        // The task starts at once and then waits for a button, so the alert is already open or
        // about to open.
        auto asking = askChoice(window, words, words, {words, words});
        QTRY_VERIFY(lastChoiceAlert() && lastChoiceAlert()->isVisible());
        // Takes the alert along; the task must not go on waiting for a click that can no longer
        // come.
        delete window;
        QTRY_VERIFY(asking.isReady());
        // Buttons count from 0, so -1 cannot be mistaken for a choice.
        QCOMPARE(QCoro::waitFor(std::move(asking)), -1);
    }

    // A job database that is not one: the manager says so and offers nothing that
    // writes; the file stays as it was.
    void unreadableDatabase()
    {
        QTemporaryDir docs;
        const QString file = docs.path() + QStringLiteral("/vantrel.db");
        {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray("this is not a database, only the user's words\n").repeated(200));
        }
        // Hashes the whole file, so a single changed byte would show.
        auto digest = [&file] {
            QFile f(file);
            f.open(QIODevice::ReadOnly);
            return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
        };
        const QByteArray before = digest();
        useDatabase(docs.path());

        JobManager::show(m_page.get());
        JobManager *m = manager();
        QTRY_VERIFY(!m->isLoading());
        // Told apart from an empty job list, which would invite the user to add jobs to a file
        // that cannot hold them.
        QVERIFY(m->isUnreadable());
        QVERIFY(m->errorText()->isVisible());
        // The message names the file, so that the user knows which one is meant.
        QVERIFY2(m->errorText()->text().contains(file), qPrintable(m->errorText()->text()));
        // Covers Add as well, which is otherwise available with no job selected. Each button is
        // disabled and also has no action behind it.
        for (const char *name : {"addJob", "editJob", "duplicate", "delete", "dryRun", "run"}) {
            QVERIFY(!m->button(QString::fromLatin1(name))->isEnabled());
            QVERIFY(!m->button(QString::fromLatin1(name))->hasAction());
        }
        shootBothThemes(m_page.get(), QStringLiteral("jobs-manager-unreadable"));
        // Closed before the second digest, so that anything written on closing would be noticed
        // too.
        closeDialogs();
        QCOMPARE(digest(), before);
        // No journal, backup or new database was put beside the file either.
        QCOMPARE(QDir(docs.path()).entryList(QDir::Files), QStringList{QStringLiteral("vantrel.db")});
        useDatabase(m_docs.path());
    }
};

// As the class is defined in a source file, its moc output is included right after this.
VANTREL_TEST_GUI_MAIN(TestJobScreens)
#include "tst_job_screens.moc"
