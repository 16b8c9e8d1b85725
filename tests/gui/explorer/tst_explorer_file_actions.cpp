/*
 * Drives an explorer pane's file actions the way a user does, with drops, pastes, menu entries and
 * typed names, and checks the result on disk, in the job monitor and in the dialogs. The remotes
 * "ali" and "two" stand on local folders of a running rclone daemon, so a finished transfer can be
 * read back with QFileInfo. The daemon, session and window last for the whole class, while
 * folders, services, settings and the object under test are made anew before a test. Tests that
 * need a scripted reply point the shared session at a canned server and then back at the daemon.
 */
#include "core/common/app_log.h"
#include "core/explorer/cut_copy_paste.h"
#include "core/jobs/job_state_log.h"
#include "core/settings/preference_store.h"
#include "core/settings/settings_controller.h"
#include "gui/explorer/explorer_file_actions.h"
#include "gui/explorer/file_item_mime.h"
#include "gui/explorer/file_list_view.h"
#include "gui/widgets/dialog_overlay.h"
#include "support/canned_server.h"
#include "support/file_items.h"
#include "support/monitoring_services.h"
#include "support/rc_session.h"
#include "support/rclone_daemon.h"
#include "support/temp_prefs.h"
#include "support/test_env.h"
#include "support/waits.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QUrl>

using namespace vantrel;
using namespace vantrel::test;

namespace {

// An empty path stands for the root of the remote; the tests hang their folder items below it as
// parent.
FileItemPtr rootOf(const QString &remote) { return folderItem(remote, QString()); }

// The next file picker that opens: its title and mode, answered with `folder` (accepted
// there) or cancelled when `folder` is empty.
struct PickerAnswer {
    // Stays false when no picker came up in time, which lets a test tell that case from a
    // cancelled picker.
    bool opened = false;
    QString title;
    QFileDialog::FileMode mode = QFileDialog::AnyFile;
    // The one input, set before the wait starts; the other fields are filled in when the picker
    // appears.
    QString folder;
};
// Call this before the action that opens the picker: the timer has to be running already, because
// a modal dialog keeps its caller waiting and the answer can then come only from the event loop.
// `answer` is kept as a plain pointer and has to live until the picker is answered or the wait
// runs out.
void answerNextPicker(PickerAnswer *answer)
{
    auto *poll = new QTimer;
    poll->setInterval(20);
    // With the timer as context object the connection ends together with it, so no tick can touch
    // `answer` after the timer is gone.
    QObject::connect(poll, &QTimer::timeout, poll, [poll, answer] {
        // Another modal widget fails the cast and counts as no picker yet, so polling goes on.
        auto *picker = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!picker)
            return;
        // Deletion waits for the event loop, so the timer is still valid for the rest of this
        // call, and one picker at most is answered.
        poll->deleteLater();
        answer->opened = true;
        answer->title = picker->windowTitle();
        answer->mode = picker->fileMode();
        if (answer->folder.isEmpty()) {
            picker->reject();
        } else {
            picker->setDirectory(answer->folder);
            // accept() is protected in QFileDialog, so it is called by name through the
            // meta-object.
            QMetaObject::invokeMethod(picker, "accept");
        }
    });
    poll->start();
    // The timer is also the receiver here: if a picker was answered earlier and the timer is gone,
    // this shot does nothing.
    QTimer::singleShot(5000, poll, &QObject::deleteLater); // none opened
}

// Right-clicks a row of a list and triggers a menu entry ("MenuAction.download").
void triggerRowEntry(FileListView *list, int row, const QString &action)
{
    // Mouse events of a table go to its viewport, so the point is given in the viewport's
    // coordinates.
    QWidget *vp = list->table()->viewport();
    const QPoint at(list->rowRect(row).left() + 120, list->rowRect(row).center().y());
    QTest::mousePress(vp, Qt::RightButton, {}, at);
    QTest::mouseRelease(vp, Qt::RightButton, {}, at);
    QMenu *menu = nullptr;
    // The menu may come up a little after the click, so it is polled for; the assignment inside
    // the check keeps the menu that was found.
    QTRY_VERIFY((menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())));
    QAction *entry = nullptr;
    // Entries are matched by the action's data, not by their visible text, so wording and
    // translation do not matter here.
    for (QAction *a : menu->actions())
        if (a->data().toString() == action)
            entry = a;
    QVERIFY2(entry, qPrintable(action));
    entry->trigger();
    // Triggering an action from code does not close its popup as a click would, and an open one
    // would be found as the active popup by the next call.
    menu->close();
}

} // namespace

// The pane's file actions against a real daemon: what lands where on disk, and the
// dialogs answered with real clicks and keys.
class TestExplorerFileActions : public QObject {
    Q_OBJECT

    RcloneDaemon d;
    // Declared after the daemon and so destroyed before it.
    RcSession session;
    std::unique_ptr<MonitoringServices> s;
    // Registers the log that lives inside `s`, so it has to be reset before `s`.
    std::unique_ptr<ServiceRegistration<JobStateLogNotifier>> logSlot;
    std::unique_ptr<TempPrefs> prefsFile;
    std::unique_ptr<PreferenceStore> prefs;
    std::unique_ptr<SettingsController> settings;
    std::unique_ptr<ServiceRegistration<SettingsController>> settingsSlot;
    // Shown once and reused by all tests, which is why dialogs and lists put on it must be removed
    // at the end of a test.
    QWidget window;
    // What the actions passed to setListLoading, in order: {true} is an indicator switched on and
    // left on, {true, false} one that was cleared again.
    QList<bool> loading;
    // The folder the host reports as shown; null, as at the start of a test, means that none is.
    FileItemPtr listed;
    std::unique_ptr<ExplorerFileActions> actions;

    // Absolute disk path of an entry on "ali", so ali("src/a.txt") is the file that the item
    // "ali:src/a.txt" stands for; two() does the same for the other remote.
    QString ali(const QString &rel) const { return d.aliasRoot() + QLatin1Char('/') + rel; }
    QString two(const QString &rel) const { return d.root() + QStringLiteral("/two/") + rel; }

    // Null when no dialog is open, and the tests use that to see whether one was opened, stayed
    // open or has closed.
    QWidget *dialogBody() const { return actions->openDialog() ? actions->openDialog()->body() : nullptr; }
    template <typename T>
    T *inDialog(const char *name) const
    {
        // Children are found by object name; the result is null without a dialog as well as for an
        // unknown name or a wrong type.
        QWidget *body = dialogBody();
        return body ? body->findChild<T *>(QLatin1String(name)) : nullptr;
    }
    void click(const char *button)
    {
        QPushButton *b = inDialog<QPushButton>(button);
        // A failed check leaves this helper only; the calling test carries on with its next line.
        QVERIFY2(b, button);
        QTest::mouseClick(b, Qt::LeftButton);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(d.start(), qPrintable(d.errorString()));
        session.select(d.url(), d.user(), d.password(), true);
        // An rclone alias remote maps a name to another path, here "two" to the folder two under
        // the daemon's root. That gives a second remote on the same disk, which the copy-or-move
        // cases need.
        const QByteArray create = "{\"name\":\"two\",\"type\":\"alias\",\"parameters\":{\"remote\":\""
                                  + (d.root() + "/two").toUtf8() + "\"}}";
        QCOMPARE(d.post("config/create", create), 200);
        window.resize(900, 700);
        window.show();
        // isVisible() on a dialog's label is true only if the window around it is shown too, so
        // the tests start after the window is up.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }

    void init()
    {
        // Moves, renames and deletes change the folders for good, so both are emptied and refilled
        // for each test and data row.
        for (const QString &dir : {d.aliasRoot(), d.root() + "/two"}) {
            QDir(dir).removeRecursively();
            QDir().mkpath(dir);
        }
        // Later checks rely on this content: src holds exactly three entries, a.txt, b.txt and
        // pics, and b.txt is 4 bytes long.
        d.writeFile("src/a.txt", "alpha");
        d.writeFile("src/b.txt", "beta");
        d.writeFile("src/pics/p.jpg", "jpeg");
        d.writeFile("dst/keep.txt", "k");
        QDir().mkpath(two("in"));
        // The order follows the dependencies: the log registration needs the services, the
        // controller needs the store, and the store needs the file's path.
        s = std::make_unique<MonitoringServices>();
        logSlot = std::make_unique<ServiceRegistration<JobStateLogNotifier>>(&s->log);
        // Blocks until the coroutine is done, so the remotes' details are fetched before an action
        // is run.
        QCoro::waitFor(s->remotes.fetchAllRemoteDetails());
        prefsFile = std::make_unique<TempPrefs>();
        prefs = std::make_unique<PreferenceStore>(prefsFile->path());
        settings = std::make_unique<SettingsController>(prefs.get(), prefsFile->folder());
        settingsSlot = std::make_unique<ServiceRegistration<SettingsController>>(settings.get());
        loading.clear();
        listed.reset();
        // The callbacks read the members when they are called, so a test can set `listed` after
        // this and the actions will see it.
        actions = std::make_unique<ExplorerFileActions>(ExplorerFileActions::Host{
            .setListLoading = [this](bool on) { loading << on; },
            .listedFolder = [this] { return listed; },
            .dialogContext = [this] { return &window; },
        });
    }

    void cleanup()
    {
        // A test that stopped at a failed check can leave its dialog open on the shared window; it
        // is closed while the actions behind it still exist.
        for (DialogOverlay *o : DialogOverlay::openDialogs(&window))
            o->close();
        // Taken down against the order of init(), so that nothing outlives the object it was given
        // a pointer to.
        actions.reset();
        settingsSlot.reset();
        settings.reset();
        prefs.reset();
        logSlot.reset();
        s.reset();
    }

    // Copy or move by where the items go and whether Ctrl is held; a drop from the
    // desktop copies unless Ctrl asks for a move, also onto the same local disk.
    void dropCopiesOrMoves_data()
    {
        QTest::addColumn<QString>("to");
        QTest::addColumn<bool>("ctrl");
        QTest::addColumn<bool>("desktop");
        // The expected result follows one rule: the same remote moves, another remote or the
        // desktop copies, and Ctrl turns either into the other. The desktop rows carry "/" in
        // `to`, which the test does not read, since it builds that target itself.
        QTest::addColumn<bool>("moves");
        QTest::newRow("same remote moves") << "ali" << false << false << true;
        QTest::newRow("same remote, Ctrl copies") << "ali" << true << false << false;
        QTest::newRow("other remote copies") << "two" << false << false << false;
        QTest::newRow("other remote, Ctrl moves") << "two" << true << false << true;
        QTest::newRow("desktop drop copies") << "/" << false << true << false;
        QTest::newRow("desktop drop, Ctrl moves") << "/" << true << true << true;
    }
    void dropCopiesOrMoves()
    {
        QFETCH(QString, to);
        QFETCH(bool, ctrl);
        QFETCH(bool, desktop);
        QFETCH(bool, moves);
        // Without this the drop would open the question and no job would start.
        settings->updateConfirmDragAndDrop(false);
        // Set up before the drop, so a job that ends quickly is still counted.
        QSignalSpy finished(&s->monitor, &JobStatusNotifier::jobFinished);
        QString landed;
        if (desktop) {
            // Files from two folders, as the desktop's file manager hands them over.
            auto mime = std::make_unique<QMimeData>();
            mime->setUrls({QUrl::fromLocalFile(ali("src/a.txt")), QUrl::fromLocalFile(ali("src/pics/p.jpg"))});
            const FileItemList items = desktopItemsFromMime(mime.get());
            QCOMPARE(items.size(), 2);
            // An item's path is relative to its remote, here "/", so the leading slash is cut:
            // "/tmp/x/dst" becomes "tmp/x/dst".
            const QString local = ali("dst").mid(1);
            actions->onDesktopDrop(items, folderItem("/", local, rootOf("/")), ctrl);
            landed = ali("dst");
        } else {
            const FileItemPtr src = folderItem("ali", "src", rootOf("ali"));
            const FileItemList items{fileItem("ali", "src/a.txt", 1, src), folderItem("ali", "src/pics", src)};
            const FileItemPtr target = to == "ali" ? folderItem("ali", "dst", rootOf("ali"))
                                                   : folderItem("two", "in", rootOf("two"));
            actions->onDrop(items, target, ctrl);
            landed = to == "ali" ? ali("dst") : two("in");
        }
        // Two dropped items make two jobs, one per item, whether the item is a file or a folder.
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(landed + "/a.txt"), 5000);
        // The desktop drop names p.jpg itself, so it lands directly in the target; the other drop
        // carries the folder pics, so the file arrives inside it.
        QVERIFY(QFileInfo::exists(landed + (desktop ? "/p.jpg" : "/pics/p.jpg")));
        // The source is there after a copy and gone after a move, hence the comparison with
        // !moves.
        QTRY_COMPARE_WITH_TIMEOUT(QFileInfo::exists(ali("src/a.txt")), !moves, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(QFileInfo::exists(ali("src/pics/p.jpg")), !moves, 5000);
        // b.txt lies beside the dragged items but was not dragged, so it has to stay in both
        // cases.
        QVERIFY(QFileInfo::exists(ali("src/b.txt")));
    }

    // With the setting on a drop asks first: Cancel does nothing (and an unticked box
    // switches the setting off at once), OK moves.
    void dropAsksFirst()
    {
        // The preference file is new for this test, so this also checks that asking is the
        // default.
        QVERIFY(settings->state().confirmDragAndDrop);
        const FileItemPtr src = folderItem("ali", "src", rootOf("ali"));
        const FileItemList items{fileItem("ali", "src/a.txt", 1, src)};
        // The display name is set to differ from the folder's own name, so the title shows which
        // one is used: "Target" and not "dst".
        auto *dst = new FileItem(*folderItem("ali", "dst", rootOf("ali")));
        dst->DisplayName = QStringLiteral("Target");
        const FileItemPtr target(dst);

        actions->onDrop(items, target, false);
        QVERIFY(dialogBody());
        QCOMPARE(inDialog<QLabel>("dialogTitle")->text(), QStringLiteral("Are you sure you want to move 1 item(s) to Target?"));
        QCOMPARE(inDialog<QTableView>("dropItems")->model()->index(0, 1).data().toString(), QStringLiteral("a.txt"));
        QCheckBox *again = inDialog<QCheckBox>("confirmAgain");
        QVERIFY(again->isChecked());
        // Clicks near the left edge, on the box itself, because the middle of a wide check box may
        // be empty space that does not toggle it.
        QTest::mouseClick(again, Qt::LeftButton, {}, QPoint(8, again->height() / 2));
        // Checked while the dialog is still open: the box writes the setting by itself, without
        // waiting for OK or Cancel.
        QVERIFY(!settings->state().confirmDragAndDrop);
        click("confirmCancel");
        QTRY_VERIFY(!dialogBody());
        QVERIFY(settle()); // a move would have been started
        QVERIFY(QFileInfo::exists(ali("src/a.txt")));
        QVERIFY(s->monitor.registeredJobIds().isEmpty());

        // The box has just switched the question off, and the drops below need it again.
        settings->updateConfirmDragAndDrop(true);
        // A root is named by its remote; a copy to another remote says so.
        actions->onDrop(items, rootOf("two"), false);
        QCOMPARE(inDialog<QLabel>("dialogTitle")->text(), QStringLiteral("Are you sure you want to copy 1 item(s) to two?"));
        click("confirmCancel");
        QTRY_VERIFY(!dialogBody());
        // A folder no listing reached (a pane's start folder) has no parent but is no root.
        actions->onDrop(items, folderItem("two", "in/deep", nullptr), false);
        QCOMPARE(inDialog<QLabel>("dialogTitle")->text(), QStringLiteral("Are you sure you want to copy 1 item(s) to deep?"));
        click("confirmCancel");
        QTRY_VERIFY(!dialogBody());

        QSignalSpy finished(&s->monitor, &JobStatusNotifier::jobFinished);
        actions->onDrop(items, target, false);
        click("confirmOk");
        // The cancelled drops started nothing, so the confirmed one is the first job to be
        // counted.
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(ali("dst/a.txt")), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(ali("src/a.txt")), 5000);
    }

    // A keyboard paste follows the clipboard's cut flag, not the remotes; a menu paste
    // never asks; items pasted where they already are are left out.
    void pastes()
    {
        const FileItemPtr src = folderItem("ali", "src", rootOf("ali"));
        const FileItemPtr a = fileItem("ali", "src/a.txt", 1, src);
        const FileItemPtr b = fileItem("ali", "src/b.txt", 1, src);
        QSignalSpy finished(&s->monitor, &JobStatusNotifier::jobFinished);

        settings->updateConfirmDragAndDrop(false);
        // Going by the remotes, a drop from "ali" to "two" would copy; the cut flag makes it a
        // move, so a.txt must vanish from src.
        actions->onDrop({a}, folderItem("two", "in", rootOf("two")), false, /*isCut*/ true, /*isKeyPaste*/ true);
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(two("in/a.txt")) && !QFileInfo::exists(ali("src/a.txt")), 5000);

        settings->updateConfirmDragAndDrop(true);
        // The flag false marks the item as copied, not cut. The question is switched on just
        // above, so the missing dialog after the menu paste is due to the paste and not to the
        // setting.
        CutCopyPaste::setItems({b}, false);
        // onto a file: into the folder that holds it
        actions->onPaste(&window, fileItem("ali", "dst/keep.txt", 1, folderItem("ali", "dst", rootOf("ali"))));
        QVERIFY(!dialogBody());
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(ali("dst/b.txt")), 5000);
        QVERIFY(QFileInfo::exists(ali("src/b.txt")));
        // Copied items stay on the clipboard after a paste and can be pasted again, as the next
        // step does.
        QVERIFY(CutCopyPaste::hasItems());

        actions->onPaste(&window, src); // b already lies in src: nothing to do
        QVERIFY(settle()); // a copy would have been started
        // The two earlier jobs have left the register by now, so an empty list means that no new
        // one was started.
        QVERIFY(s->monitor.registeredJobIds().isEmpty());
        // The clipboard is static and outlives this test, so it is emptied for those that follow.
        CutCopyPaste::clearItems();
    }

    // The list's Download and Upload are the pane's: a default download folder that is
    // gone gives way to a picker, whose folder the file lands in, and the upload picker
    // says what it is for.
    void listDownloadsAndUploadsThroughThePane()
    {
        QTemporaryDir into;
        // A path inside the temporary folder that is not created, so the default download folder
        // is set but missing.
        settings->updateDefaultDownloadFolder(into.filePath(QStringLiteral("gone")));
        // The list is given the pane's operations, so its menu entries run through `actions`.
        auto *list = new FileListView(folderItem("ali", "src", rootOf("ali")), actions->ops(), {}, &window);
        list->setGeometry(0, 0, 800, 500);
        list->show();
        QTRY_VERIFY(!list->rows()->isLoading() && list->rows()->count() == 4); // .., pics, a.txt, b.txt
        // Pins the row used below: "..", the folder pics, then a.txt at index 2.
        QCOMPARE(list->rows()->rowAt(2)->Name, QStringLiteral("a.txt"));

        PickerAnswer download;
        download.folder = into.path();
        answerNextPicker(&download);
        triggerRowEntry(list, 2, QStringLiteral("MenuAction.download"));
        QVERIFY(download.opened);
        QCOMPARE(download.mode, QFileDialog::Directory);
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(into.filePath(QStringLiteral("a.txt"))), 10000);
        // The missing default folder must not be created along the way.
        QVERIFY(!QFileInfo::exists(into.filePath(QStringLiteral("gone"))));

        PickerAnswer upload;
        // `folder` is left empty, so the picker is cancelled and just its title and mode are
        // looked at.
        answerNextPicker(&upload);
        triggerRowEntry(list, 2, QStringLiteral("MenuAction.upload"));
        QVERIFY(upload.opened);
        QCOMPARE(upload.title, QStringLiteral("Select files to upload"));
        QCOMPARE(upload.mode, QFileDialog::ExistingFiles);
        // The window outlives the test, and the list uses operations of `actions`, so it goes
        // before cleanup() resets them.
        delete list;
    }

    // New folder, rename and delete through their dialogs; what they make lands on disk.
    void nameDialogsAndDelete()
    {
        const FileItemPtr src = folderItem("ali", "src", rootOf("ali"));
        QSignalSpy finished(&s->monitor, &JobStatusNotifier::jobFinished);

        actions->onCreateDirectory(&window, src);
        QCOMPARE(inDialog<QLabel>("dialogTitle")->text(), QStringLiteral("Create Directory under \"src\""));
        QTest::keyClicks(inDialog<QLineEdit>("nameField"), "never");
        click("nameCancel");
        QTRY_VERIFY(!dialogBody());
        actions->onCreateDirectory(&window, src);
        // A name of blanks alone closes the dialog and creates nothing: the job count is still 1
        // after the real creation below.
        QTest::keyClicks(inDialog<QLineEdit>("nameField"), "   ");
        QTest::keyClick(inDialog<QLineEdit>("nameField"), Qt::Key_Return);
        QTRY_VERIFY(!dialogBody());
        actions->onCreateDirectory(&window, src);
        // The dialog starts empty and does not bring back the blanks typed before.
        QVERIFY(inDialog<QLineEdit>("nameField")->text().isEmpty());
        // Outer blanks are cut off, so "  fresh " makes the folder "fresh".
        QTest::keyClicks(inDialog<QLineEdit>("nameField"), "  fresh ");
        QTest::keyClick(inDialog<QLineEdit>("nameField"), Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(ali("src/fresh")).isDir(), 5000);
        QVERIFY(!QFileInfo::exists(ali("src/never")));

        // A rename in the listed folder shows the list's indicator.
        listed = src;
        actions->onRename(&window, fileItem("ali", "src/a.txt", 1, src));
        QCOMPARE(inDialog<QLabel>("dialogTitle")->text(), QStringLiteral("Rename \"a.txt\""));
        // Typed without clearing the field first, and the result must still be exactly z.txt.
        QTest::keyClicks(inDialog<QLineEdit>("nameField"), "z.txt");
        click("nameAccept");
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(ali("src/z.txt")) && !QFileInfo::exists(ali("src/a.txt")), 5000);
        // A rename that succeeds reports true and no false; the false after a failed request is
        // checked in failedRenameClearsTheIndicator().
        QCOMPARE(loading, QList<bool>{true});
        QVERIFY(s->publishedPaths().contains("ali:src"));

        // ...and one elsewhere leaves it alone.
        const FileItemPtr pics = folderItem("ali", "src/pics", src);
        // `listed` is still src while this file's folder is src/pics, so the list of values must
        // not grow.
        actions->onRename(&window, fileItem("ali", "src/pics/p.jpg", 1, pics));
        QTest::keyClicks(inDialog<QLineEdit>("nameField"), "q.jpg");
        click("nameAccept");
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 3, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(ali("src/pics/q.jpg")), 5000);
        QCOMPARE(loading, QList<bool>{true});

        actions->onDelete(&window, {fileItem("ali", "src/b.txt", 1, src), pics});
        QCOMPARE(inDialog<QLabel>("dialogTitle")->text(), QStringLiteral("Delete 2 item(s)?"));
        click("deleteCancel");
        QTRY_VERIFY(!dialogBody());
        QVERIFY(Global::logger().contains(QStringLiteral("onDelete: value=Cancel")));
        actions->onDelete(&window, {fileItem("ali", "src/b.txt", 1, src), pics});
        click("deleteConfirm");
        // Three jobs from before plus one for each deleted item, the file and the folder, make
        // five.
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 5, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(ali("src/b.txt")) && !QFileInfo::exists(ali("src/pics")), 5000);
    }

    // A separator or "." / ".." is refused with a message and the dialog stays open.
    void refusedNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("slash") << "a/b";
        QTest::newRow("dot") << ".";
        QTest::newRow("dot dot") << "..";
    }
    void refusedNames()
    {
        QFETCH(QString, name);
        const FileItemPtr src = folderItem("ali", "src", rootOf("ali"));
        // Both dialogs have to refuse the same names, so each name is tried in the create dialog
        // and then in the rename dialog.
        for (bool rename : {false, true}) {
            if (rename)
                actions->onRename(&window, fileItem("ali", "src/a.txt", 1, src));
            else
                actions->onCreateDirectory(&window, src);
            QTest::keyClicks(inDialog<QLineEdit>("nameField"), name);
            click("nameAccept");
            QVERIFY(dialogBody());
            QVERIFY(inDialog<QLabel>("nameError")->isVisible());
            QVERIFY(!inDialog<QLabel>("nameError")->text().isEmpty());
            click("nameCancel");
            QTRY_VERIFY(!dialogBody());
        }
        QVERIFY(settle()); // a job would have been started
        QVERIFY(s->monitor.registeredJobIds().isEmpty());
        // Still a.txt, b.txt and pics; a folder made by mistake would give four.
        QCOMPARE(QDir(ali("src")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size(), 3);
    }

    // A name that an entry of the folder has is refused in the dialog, naming it; the
    // item's own entry does not count against it.
    void takenNamesAreRefusedInTheDialog()
    {
        const FileItemPtr src = folderItem("ali", "src", rootOf("ali"));
        const FileItemPtr a = fileItem("ali", "src/a.txt", 1, src);
        const FileItemList entries{a, fileItem("ali", "src/b.txt", 1, src), folderItem("ali", "src/pics", src)};
        // Replaces the object from init() with one whose host can tell a folder's entries. The
        // callbacks not named here stay empty.
        actions = std::make_unique<ExplorerFileActions>(ExplorerFileActions::Host{
            .dialogContext = [this] { return &window; },
            .entriesOf = [entries, src](const FileItemPtr &folder) {
                return folder && folder->Path == src->Path ? entries : FileItemList();
            },
        });
        struct Case {
            bool rename;
            const char *name;
        };
        // Files and folders both count as taken, for a rename as well as for a new folder.
        for (const Case &c : {Case{true, "b.txt"}, Case{true, "pics"}, Case{false, "pics"}, Case{false, "a.txt"}}) {
            if (c.rename)
                actions->onRename(&window, a);
            else
                actions->onCreateDirectory(&window, src);
            QTest::keyClicks(inDialog<QLineEdit>("nameField"), c.name);
            QTest::keyClick(inDialog<QLineEdit>("nameField"), Qt::Key_Return);
            // Checked without waiting: the entries are at hand, so the refusal is there as soon as
            // Return has been handled.
            QVERIFY(dialogBody());
            QVERIFY(inDialog<QLabel>("nameError")->isVisible());
            QCOMPARE(inDialog<QLabel>("nameError")->text(),
                     QStringLiteral("\"%1\" already exists in this folder. Choose another name.").arg(c.name));
            click("nameCancel");
            QTRY_VERIFY(!dialogBody());
        }
        QVERIFY(settle()); // a job would have been started
        QVERIFY(s->monitor.registeredJobIds().isEmpty());
        // Still the 4 bytes of "beta"; a.txt moved over it would have left the 5 bytes of "alpha".
        QCOMPARE(QFile(ali("src/b.txt")).size(), 4);
        QVERIFY(QFileInfo(ali("src/a.txt")).isFile());
    }

    // A rename whose request fails clears the indicator it set.
    void failedRenameClearsTheIndicator()
    {
        CannedServer c;
        QVERIFY(c.listen());
        // Just the move itself fails. Other requests get an empty object, which must pass as a
        // free name, or the rename would not get as far as this call.
        c.setReply("/operations/movefile", {500, "{\"error\":\"no\"}"});
        c.setDefaultReply({200, "{}"});
        session.select(c.url(), {}, {}, true);
        const FileItemPtr src = folderItem("ali", "src", rootOf("ali"));
        listed = src;
        actions->onRename(&window, fileItem("ali", "src/a.txt", 1, src));
        QTest::keyClicks(inDialog<QLineEdit>("nameField"), "z.txt");
        click("nameAccept");
        // The move request fails after the indicator was set, so true has to be followed by false.
        // The extra parentheses keep the macro from splitting the list at its comma.
        QTRY_COMPARE(loading, (QList<bool>{true, false}));
        // The session is shared by the class, so it goes back to the daemon for the tests that
        // follow.
        session.select(d.url(), d.user(), d.password(), true);
    }

    // A name the list does not show is asked of rclone with a visible wait; a check that
    // fails says so with rclone's reason (not that the name is taken) and changes
    // nothing; a free name then renames with no second check.
    void renameCheckShowsItsWaitAndItsFailure()
    {
        CannedServer c;
        QVERIFY(c.listen());
        c.setReply("/operations/stat", {500, "{\"error\":\"boom\"}", "application/json", false, 300});
        c.setDefaultReply({200, "{}"});
        session.select(c.url(), {}, {}, true);
        const FileItemPtr src = folderItem("ali", "src", rootOf("ali"));
        const FileItemPtr a = fileItem("ali", "src/a.txt", 1, src);
        actions->onRename(&window, a);
        QTest::keyClicks(inDialog<QLineEdit>("nameField"), "z.txt");
        click("nameAccept");
        // The waiting state has to be there when the click returns, before the reply is in, and
        // the disabled button prevents a second check meanwhile.
        QVERIFY(!inDialog<QPushButton>("nameAccept")->isEnabled());
        QVERIFY(inDialog<QLabel>("nameError")->isVisible());
        QCOMPARE(inDialog<QLabel>("nameError")->text(), QStringLiteral("Checking whether \"z.txt\" is free…"));
        // The button comes back after the failure, so the same dialog and name can be tried again,
        // as the two steps below do.
        QTRY_VERIFY(inDialog<QPushButton>("nameAccept")->isEnabled());
        QCOMPARE(inDialog<QLabel>("nameError")->text(),
                 QStringLiteral("Could not check whether \"z.txt\" is free (boom), so nothing was changed."));
        QVERIFY(c.requestsFor("/operations/movefile").isEmpty());

        // An item in the reply means that the name is in use. The typed name is still in the
        // field, so another click repeats the check.
        c.setReply("/operations/stat", {200, "{\"item\":{\"Path\":\"src/z.txt\",\"IsDir\":false}}"});
        click("nameAccept");
        QTRY_COMPARE(inDialog<QLabel>("nameError")->text(),
                     QStringLiteral("\"z.txt\" already exists in this folder. Choose another name."));
        QVERIFY(c.requestsFor("/operations/movefile").isEmpty());

        // A null item means that nothing has this name, so the dialog closes and the move is sent.
        c.setReply("/operations/stat", {200, "{\"item\":null}"});
        click("nameAccept");
        QTRY_VERIFY(!dialogBody());
        QTRY_COMPARE(c.requestsFor("/operations/movefile").size(), 1);
        // One check for each of the three clicks; a repeated check before the move would make
        // four.
        QCOMPARE(c.requestsFor("/operations/stat").size(), 3);
        session.select(d.url(), d.user(), d.password(), true);
    }

    void dropAcceptance_data()
    {
        QTest::addColumn<QString>("dragged");
        QTest::addColumn<QString>("onto");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("folder onto itself") << "ali:A" << "ali:A" << false;
        QTest::newRow("onto the folder holding it") << "ali:A" << "ali:" << false;
        QTest::newRow("into its own subtree") << "ali:A" << "ali:A/B" << false;
        QTest::newRow("into a sibling's depth") << "ali:A" << "ali:C/D/E" << true;
        // "A" is a prefix of "AB" as text but not as a path, so the test for a subtree has to
        // respect the separator.
        QTest::newRow("name prefix is no subtree") << "ali:A" << "ali:AB" << true;
        QTest::newRow("file into its folder") << "ali:C/f.txt" << "ali:C" << false;
        // The same path counts as the same folder only within one remote.
        QTest::newRow("another remote, same path") << "ali:A" << "two:A" << true;
        QTest::newRow("onto a file") << "ali:A" << "ali:f.txt" << false;
        QTest::newRow("onto the parent row") << "ali:A" << "ali:C/.." << false;
    }
    void dropAcceptance()
    {
        QFETCH(QString, dragged);
        QFETCH(QString, onto);
        QFETCH(bool, accepted);
        auto parse = [](const QString &t) {
            // Splits at the first colon: "ali:C/f.txt" gives the remote "ali" and the path
            // "C/f.txt", and "ali:" gives an empty path, the root. An ending of .txt makes the
            // item a file.
            const QString remote = t.section(':', 0, 0), path = t.section(':', 1);
            auto item = path.endsWith(".txt") ? fileItem(remote, path, 1) : folderItem(remote, path);
            // Marks the item as the parent row by giving it the name "..".
            if (path.endsWith(".."))
                item->Name = "..";
            return item;
        };
        QCOMPARE(checkDropAcceptance({parse(dragged)}, parse(onto)), accepted);
    }

    // Each dropped file keeps its own root and folder.
    void desktopItems()
    {
        // A drive letter becomes the item's root, and the backslashes after it become slashes. In
        // a path that starts with a slash, a backslash is part of the name and is kept.
        const FileItemList items = desktopItemsFromPaths(
            {"/home/u/a.txt", "/tmp/x/b.txt", "C:\\Users\\u\\c.txt", "D:\\d.txt", "/home/u/back\\slash"});
        QCOMPARE(items.size(), 5);
        // Written as remote|path|path of the folder. D:\d.txt lies directly in its root, so its
        // last part is empty.
        const QStringList expected{"/|home/u/a.txt|home/u", "/|tmp/x/b.txt|tmp/x", "C:/|Users/u/c.txt|Users/u",
                                   "D:/|d.txt|", "/|home/u/back\\slash|home/u"};
        for (int i = 0; i < items.size(); ++i) {
            const FileItemPtr &it = items.at(i);
            QCOMPARE(*it->Remote + "|" + it->Path + "|" + it->Parent->Path, expected.at(i));
            QCOMPARE(it->Parent->Remote, it->Remote);
        }
        // a.txt and back\slash both lie in /home/u and share a single parent object, not two equal
        // ones.
        QCOMPARE(items.at(0)->Parent, items.at(4)->Parent); // one folder item per folder
        QCOMPARE(items.at(4)->Name, QStringLiteral("back\\slash"));
    }
};

VANTREL_TEST_GUI_MAIN(TestExplorerFileActions)
#include "tst_explorer_file_actions.moc"
