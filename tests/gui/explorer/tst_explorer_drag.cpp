#include "core/explorer/copy_cut_paste_state.h"
#include "core/explorer/cut_copy_paste.h"
#include "core/explorer/drag_target.h"
#include "core/jobs/job_state_log.h"
#include "core/settings/preference_store.h"
#include "core/settings/settings_controller.h"
#include "gui/explorer/explorer_view.h"
#include "gui/explorer/file_list_view.h"
#include "gui/explorer/folder_tree_view.h"
#include "gui/shell/key_handler.h"
#include "gui/widgets/dialog_helpers.h"
#include "gui/widgets/dialog_overlay.h"
#include "support/monitoring_services.h"
#include "support/rc_session.h"
#include "support/rclone_daemon.h"
#include "support/temp_prefs.h"
#include "support/test_env.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QGuiApplication>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

using namespace vantrel;
using namespace vantrel::test;

namespace {

// A private X server for this process. The offscreen platform has no drag loop (a drag
// there ends at once, dropping nothing), so real drags need a display: when the test
// would run offscreen and Xvfb is installed, it starts one, picks the display number the
// server reports, and the test runs on the xcb platform against it.
class PrivateDisplay {
public:
    bool start()
    {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (xvfb.isEmpty())
            return false;
        int fds[2];
        if (pipe(fds) != 0)
            return false;
        const QByteArray exe = xvfb.toLocal8Bit();
        const QByteArray fd = QByteArray::number(fds[1]);
        const char *argv[] = {exe.constData(), "-displayfd", fd.constData(), "-screen", "0", "1600x1000x24",
                              "-nolisten", "tcp", nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        const int rc = posix_spawn(&m_pid, exe.constData(), &actions, nullptr, const_cast<char **>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        if (rc != 0) {
            close(fds[0]);
            m_pid = 0;
            return false;
        }
        // The server writes its display number once it listens.
        QByteArray number;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(fds[0]);
        if (number.isEmpty())
            return false;
        qputenv("DISPLAY", ":" + number);
        qputenv("QT_QPA_PLATFORM", "xcb");
        return true;
    }
    ~PrivateDisplay()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }

private:
    pid_t m_pid = 0;
};

int rowNamed(const FileListView *list, const QString &name)
{
    const FileItemList &rows = list->rows()->rows();
    for (int i = 0; i < rows.size(); ++i)
        if (rows[i]->Name == name)
            return i;
    return -1;
}

} // namespace

// In-app drags with Qt's own drag loop, started and ended by mouse events: a file of one
// pane's list dropped on another pane's list or tree, or on a folder of its own list,
// against the real daemon.
class TestExplorerDrag : public QObject {
    Q_OBJECT

    RcloneDaemon d;
    RcSession session;
    std::unique_ptr<MonitoringServices> s;
    std::unique_ptr<ServiceRegistration<JobStateLogNotifier>> logSlot;
    TempPrefs prefsFile;
    std::unique_ptr<PreferenceStore> prefs;
    std::unique_ptr<SettingsController> settings;
    std::unique_ptr<ServiceRegistration<SettingsController>> settingsSlot;
    QWidget window;
    std::unique_ptr<KeyHandler> keys; // the main page's: it sees every key of the window
    QString xdotool;

    QString ali(const QString &rel) const { return d.aliasRoot() + QLatin1Char('/') + rel; }

    ExplorerView *pane(const QString &remote, int left)
    {
        ExplorerView::Tab tab;
        tab.roots = {RemoteItem(remote, QStringLiteral("alias"))};
        tab.displayNames = {remote};
        auto *p = new ExplorerView(ExplorerViewLayout::horizontal, tab, &window);
        p->setGeometry(left, 0, 700, 600);
        p->show();
        return p;
    }

    struct DragRun {
        bool ranLoop = false;  // the release came while the drag was running
        FileItemPtr shownTarget; // the drop target the feedback showed just before it
    };

    // Presses on `from` at `at` and moves far enough to start the drag; from inside the
    // drag's loop a timer moves over `to` and releases at `drop`, which ends the drag.
    static DragRun drag(QWidget *from, QPoint at, QWidget *to, QPoint drop)
    {
        struct State {
            bool returned = false, released = false;
            DragRun run;
        };
        auto state = std::make_shared<State>();
        QTest::mousePress(from, Qt::LeftButton, {}, at);
        QTimer::singleShot(150, to, [state, to, drop] {
            state->run.ranLoop = !state->returned;
            QTest::mouseMove(to, drop - QPoint(6, 3));
            QTest::mouseMove(to, drop);
            state->run.shownTarget = dragTargetProvider().value();
            QTest::mouseRelease(to, Qt::LeftButton, {}, drop);
            state->released = true;
        });
        QTest::mouseMove(from, at + QPoint(QApplication::startDragDistance() + 4, 0)); // runs the drag
        state->returned = true;
        if (!QTest::qWaitFor([state] { return state->released; }, 2000))
            return {};
        return state->run;
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (QGuiApplication::platformName() == QLatin1String("offscreen"))
            QSKIP("no display for Qt's drag loop (Xvfb is not installed)");
        QVERIFY2(d.start(), qPrintable(d.errorString()));
        session.select(d.url(), d.user(), d.password(), true);
        const QByteArray create = "{\"name\":\"two\",\"type\":\"alias\",\"parameters\":{\"remote\":\""
                                  + (d.root() + "/two").toUtf8() + "\"}}";
        QCOMPARE(d.post("config/create", create), 200);
        prefs = std::make_unique<PreferenceStore>(prefsFile.path());
        settings = std::make_unique<SettingsController>(prefs.get(), prefsFile.folder());
        settingsSlot = std::make_unique<ServiceRegistration<SettingsController>>(settings.get());
        settings->updateConfirmDragAndDrop(false);
        keys = std::make_unique<KeyHandler>(std::function<void()>());
        xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
        ScaffoldKey::attach(&window); // dialogs open over the window, as over the main page
        window.setGeometry(20, 20, 1400, 600);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }

    void init()
    {
        for (const QString &dir : {d.aliasRoot(), d.root() + "/two"}) {
            QDir(dir).removeRecursively();
            QDir().mkpath(dir);
        }
        d.writeFile("src/a.txt", "alpha");
        d.writeFile("src/pics/p.jpg", "jpeg");
        QDir().mkpath(d.root() + "/two/in");
        s = std::make_unique<MonitoringServices>();
        logSlot = std::make_unique<ServiceRegistration<JobStateLogNotifier>>(&s->log);
        QCoro::waitFor(s->remotes.fetchAllRemoteDetails());
    }

    void cleanup()
    {
        qDeleteAll(window.findChildren<ExplorerView *>(QString(), Qt::FindDirectChildrenOnly));
        CutCopyPaste::clearItems();
        copyCutPasteStateProvider().resetState();
        settings->updateConfirmDragAndDrop(false);
        if (!xdotool.isEmpty()) // the X pointer leaves the window, where the drags expect it
            QProcess::execute(xdotool, {QStringLiteral("mousemove"), QStringLiteral("1590"), QStringLiteral("990")});
        logSlot.reset();
        s.reset();
    }

    // Moves the X server's pointer to `at` in `w`, clicks there and at once types `keys`,
    // the way a quick user does: all of it reaches the window as real X events.
    bool clickAndType(QWidget *w, QPoint at, const QString &keys) const
    {
        const QPoint g = w->mapToGlobal(at);
        QStringList args{QStringLiteral("mousemove"), QString::number(g.x()), QString::number(g.y()),
                         QStringLiteral("click"), QStringLiteral("1")};
        if (!keys.isEmpty())
            args << QStringLiteral("key") << keys;
        return QProcess::execute(xdotool, args) == 0;
    }

    // The source pane on ali:src and its list, loaded.
    ExplorerView *sourcePane()
    {
        ExplorerView *from = pane(QStringLiteral("ali"), 0);
        auto src = std::make_shared<FileItem>();
        src->IsDir = true;
        src->Name = src->Path = QStringLiteral("src");
        src->Remote = QStringLiteral("ali");
        from->onFolderSelectedByTreeView(src);
        [&] { QTRY_VERIFY_WITH_TIMEOUT(rowNamed(from->list(), QStringLiteral("a.txt")) > 0, 10000); }();
        return from;
    }

    // A button of the open dialog, wherever the dialog opened.
    static QPushButton *dialogButton(const QString &name)
    {
        for (DialogOverlay *o : DialogOverlay::openDialogs())
            if (auto *b = o->findChild<QPushButton *>(name))
                return b->isVisible() ? b : nullptr;
        return nullptr;
    }

    static QPoint nameOf(FileListView *list, const QString &row)
    {
        const QRect r = list->rowRect(rowNamed(list, row));
        return {list->checkRect(0).right() + 60, r.center().y()};
    }

    void clipboardKeysThroughTheXServer_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("moved");
        QTest::addColumn<bool>("confirm"); // the paste asks, and Enter answers OK
        QTest::newRow("Ctrl+C, Ctrl+V: copy") << "ctrl+c" << false << false;
        QTest::newRow("Ctrl+X, Ctrl+V, Enter: move") << "ctrl+x" << true << true;
    }
    // A row clicked and copied at once, before the click's double-click interval is over:
    // what is copied is that row, not what was selected before the click.
    void clipboardKeysThroughTheXServer()
    {
        QFETCH(QString, key);
        QFETCH(bool, moved);
        QFETCH(bool, confirm);
        if (xdotool.isEmpty())
            QSKIP("xdotool is not installed");
        ExplorerView *from = sourcePane();
        ExplorerView *to = pane(QStringLiteral("two"), 700);
        FileListView *source = from->list();
        QTRY_VERIFY_WITH_TIMEOUT(rowNamed(to->list(), QStringLiteral("in")) > 0, 10000);
        QVERIFY(clickAndType(source->table()->viewport(), nameOf(source, QStringLiteral("pics")), QString()));
        QTRY_COMPARE(source->rows()->selection().size(), 1); // the earlier selection: pics
        QVERIFY(clickAndType(source->table()->viewport(), nameOf(source, QStringLiteral("a.txt")), key));
        QTRY_VERIFY(copyCutPasteStateProvider().value().isCopyWaiting);
        QCOMPARE(CutCopyPaste::items().size(), 1);
        QCOMPARE(CutCopyPaste::items().first()->Name, QStringLiteral("a.txt"));

        QSignalSpy finished(&s->monitor, &JobStatusNotifier::jobFinished);
        QWidget *target = to->list()->table()->viewport();
        settings->updateConfirmDragAndDrop(confirm);
        QVERIFY(clickAndType(target, QPoint(200, target->height() - 20), QStringLiteral("ctrl+v")));
        if (confirm) {
            QTRY_VERIFY(dialogButton(QStringLiteral("confirmOk")));
            QCOMPARE(QProcess::execute(xdotool, {QStringLiteral("key"), QStringLiteral("Return")}), 0);
        }
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(d.root() + "/two/a.txt"), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(QFileInfo::exists(ali("src/a.txt")), !moved, 5000);
        QVERIFY(!QFileInfo::exists(d.root() + "/two/pics"));
        QVERIFY(!CutCopyPaste::hasItems());
    }

    // Delete and Enter go to the list that was clicked.
    void listKeysThroughTheXServer()
    {
        if (xdotool.isEmpty())
            QSKIP("xdotool is not installed");
        ExplorerView *from = sourcePane();
        FileListView *list = from->list();
        QVERIFY(clickAndType(list->table()->viewport(), nameOf(list, QStringLiteral("a.txt")), QStringLiteral("Delete")));
        QTRY_VERIFY(dialogButton(QStringLiteral("deleteConfirm")));
        QCOMPARE(dialogButton(QStringLiteral("deleteConfirm"))->window()->findChild<QLabel *>(QStringLiteral("dialogTitle"))->text(),
                 QStringLiteral("Delete 1 item(s)?"));
        QCOMPARE(QProcess::execute(xdotool, {QStringLiteral("key"), QStringLiteral("Return")}), 0); // the focused Delete
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(ali("src/a.txt")), 10000);
        QVERIFY(QFileInfo::exists(ali("src/pics/p.jpg")));

        // The dialog gave the focus back to the list: Enter opens the folder clicked.
        QTRY_VERIFY(!list->rows()->isLoading() && rowNamed(list, QStringLiteral("a.txt")) == -1
                    && rowNamed(list, QStringLiteral("pics")) > 0);
        QVERIFY(clickAndType(list->table()->viewport(), nameOf(list, QStringLiteral("pics")), QStringLiteral("Return")));
        QTRY_COMPARE(list->rows()->folder()->Path, QStringLiteral("src/pics"));
        QTRY_VERIFY_WITH_TIMEOUT(rowNamed(list, QStringLiteral("p.jpg")) > 0, 10000);
    }

    void dropsWhereThePointerLets_data()
    {
        QTest::addColumn<QString>("onto");
        QTest::addColumn<QString>("target"); // remote:path
        QTest::addColumn<QString>("landed");
        QTest::addColumn<bool>("ctrl"); // held on the X server's keyboard all through the drag
        QTest::addColumn<bool>("moved");
        QTest::newRow("other remote's list: copy") << "list" << "two:" << "two/a.txt" << false << false;
        QTest::newRow("other remote's list, Ctrl: move") << "list" << "two:" << "two/a.txt" << true << true;
        QTest::newRow("other remote's tree folder: copy") << "tree" << "two:in" << "two/in/a.txt" << false << false;
        QTest::newRow("folder row of its own list: move") << "own" << "ali:src/pics" << "alias/src/pics/a.txt" << false
                                                          << true;
    }
    void dropsWhereThePointerLets()
    {
        QFETCH(QString, onto);
        QFETCH(QString, target);
        QFETCH(QString, landed);
        QFETCH(bool, ctrl);
        QFETCH(bool, moved);
        if (ctrl && xdotool.isEmpty())
            QSKIP("xdotool is not installed");
        ExplorerView *from = sourcePane();
        ExplorerView *to = pane(QStringLiteral("two"), 700);
        FileListView *source = from->list();
        QTRY_VERIFY_WITH_TIMEOUT(rowNamed(to->list(), QStringLiteral("in")) > 0, 10000);
        FolderTreeView *tree = to->tree();
        QTRY_VERIFY(!tree->leadingRect(tree->nodeOf(QStringLiteral("two"), QString())).isEmpty());
        QTest::mouseClick(tree->view()->viewport(), Qt::LeftButton, {},
                          tree->leadingRect(tree->nodeOf(QStringLiteral("two"), QString())).center());
        QTRY_VERIFY_WITH_TIMEOUT(tree->nodeOf(QStringLiteral("two"), QStringLiteral("in")), 10000);
        const QRect inRow = tree->bodyRect(tree->nodeOf(QStringLiteral("two"), QStringLiteral("in")));
        QVERIFY(!inRow.isEmpty());

        const QRect row = source->rowRect(rowNamed(source, QStringLiteral("a.txt")));
        const QPoint at(source->checkRect(0).right() + 60, row.center().y());
        QWidget *onWidget = nullptr;
        QPoint drop;
        if (onto == QLatin1String("list")) {
            onWidget = to->list()->table()->viewport();
            drop = QPoint(200, onWidget->height() - 20); // below the rows: the listed folder
        } else if (onto == QLatin1String("tree")) {
            onWidget = tree->view()->viewport();
            drop = inRow.center();
        } else {
            onWidget = source->table()->viewport();
            const QRect pics = source->rowRect(rowNamed(source, QStringLiteral("pics")));
            drop = QPoint(at.x(), pics.center().y());
        }
        QSignalSpy finished(&s->monitor, &JobStatusNotifier::jobFinished);
        // A running drag holds the keyboard, so Ctrl is read from the keyboard's state.
        if (ctrl)
            QCOMPARE(QProcess::execute(xdotool, {QStringLiteral("keydown"), QStringLiteral("ctrl")}), 0);
        const DragRun run = drag(source->table()->viewport(), at, onWidget, drop);
        if (ctrl)
            QCOMPARE(QProcess::execute(xdotool, {QStringLiteral("keyup"), QStringLiteral("ctrl")}), 0);
        QVERIFY2(run.ranLoop, "the drag did not run its loop");
        QVERIFY(run.shownTarget);
        QCOMPARE(run.shownTarget->Remote.value_or(QString()) + QLatin1Char(':') + run.shownTarget->Path, target);
        QVERIFY(!dragTargetProvider().value()); // cleared when the drag ended
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(d.root() + QLatin1Char('/') + landed), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(QFileInfo::exists(ali("src/a.txt")), !moved, 5000);
        // The panes that show the changed folders reload them.
        if (onto == QLatin1String("list"))
            QTRY_VERIFY(rowNamed(to->list(), QStringLiteral("a.txt")) > 0);
        if (moved)
            QTRY_COMPARE(rowNamed(source, QStringLiteral("a.txt")), -1);
    }
};

int main(int argc, char **argv)
{
    vantrel::test::prepareEnvironment();
    PrivateDisplay display;
    if (qgetenv("QT_QPA_PLATFORM") == "offscreen")
        display.start();
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    TestExplorerDrag tc;
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_explorer_drag.moc"
