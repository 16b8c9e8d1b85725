/*
 * Drives the folder picker dialogs in a shown window against an rclone daemon started for the run,
 * and checks the tree, the answers and the log. initTestCase fills the daemon's remote once; the
 * tests share that content, the remote list and the one window. A test opens a picker through
 * openPicker, waits for openingDone, acts with mouse or key events and reads the tree back by
 * path, the empty path being the root. Listings arrive asynchronously, so what depends on one is
 * polled with the QTRY macros, while a plain QCOMPARE after an event states that the effect is
 * immediate.
 */
#include "core/common/app_log.h"
#include "core/common/service_slot.h"
#include "core/engine/fetch_remote_list.h"
#include "core/engine/rclone_paths.h"
#include "gui/explorer/folder_picker_dialog.h"
#include "gui/explorer/remote_folder_dialog.h"
#include "gui/widgets/row_tree_model.h"
#include "gui/style/theme.h"
#include "support/rc_session.h"
#include "support/rclone_daemon.h"
#include "support/screens.h"
#include "support/test_env.h"
#include "gui/widgets/dialog_overlay.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

using namespace vantrel;
using test::RcloneDaemon;

namespace {

// What a row offers in front of its icon.
enum class Leading { chevronRight, chevronDown, progress, none };

// Translates the tree's own enumerator into what the user sees: a folder that can be expanded
// shows a chevron to the right, one that can be collapsed a chevron down. The switch has no
// default, so compilers that warn about unhandled enumerators point here when one is added.
Leading leadingKind(FolderTreeRows::Leading shown)
{
    switch (shown) {
    case FolderTreeRows::Leading::expand: return Leading::chevronRight;
    case FolderTreeRows::Leading::collapse: return Leading::chevronDown;
    case FolderTreeRows::Leading::progress: return Leading::progress;
    case FolderTreeRows::Leading::none: break;
    }
    return Leading::none;
}

// Keeps the order of the candidates, so the result can be compared directly with an expected list
// written in that order. A path with no row in the tree yet gives an invalid index and is left
// out, just like a collapsed one.
QStringList expandedPaths(const FolderPickerTree *tree, const QStringList &candidates)
{
    QStringList out;
    for (const QString &p : candidates)
        if (const QModelIndex row = tree->indexOf(p); row.isValid() && tree->view()->isExpanded(row))
            out << p;
    return out;
}

// Whether a part of a row is laid out inside the tree's viewport.
bool shown(FolderPickerTree *tree, const QRect &part)
{
    // The centre decides: a row cut off at the viewport's edge still counts while its middle is
    // inside, and one scrolled out does not, although its rectangle is valid.
    return part.isValid() && tree->view()->viewport()->rect().contains(part.center());
}

// Waits until the row offers a chevron before clicking, since a row still showing progress has
// none to hit. If the wait runs out, the macro records the failure and leaves this helper without
// a click.
void clickLeading(FolderPickerTree *tree, const QString &path)
{
    auto chevron = [tree, path] {
        const Leading kind = leadingKind(tree->leadingOf(path));
        return (kind == Leading::chevronRight || kind == Leading::chevronDown) && shown(tree, tree->leadingRect(path));
    };
    QTRY_VERIFY2(chevron(), qPrintable(path));
    // The rectangle is asked for again here, because rows may have moved while the wait above was
    // processing events.
    QTest::mouseClick(tree->view()->viewport(), Qt::LeftButton, {}, tree->leadingRect(path).center());
}

void clickName(FolderPickerTree *tree, const QString &path)
{
    // Waiting also covers a row whose parent has just been listed and which has no place in the
    // layout yet.
    QTRY_VERIFY2(shown(tree, tree->nameRect(path)), qPrintable(path));
    const QRect name = tree->nameRect(path);
    // Lands 10 pixels in from the left edge of the name, at mid height, and so clear of the
    // chevron, whose click would expand the row.
    QTest::mouseClick(tree->view()->viewport(), Qt::LeftButton, {}, QPoint(name.x() + 10, name.center().y()));
}

} // namespace

class TestFolderPicker : public QObject {
    Q_OBJECT

    test::RcSession m_session;
    // Members are built in this order and destroyed in reverse, so each service exists before the
    // registration that holds its address and outlives it. The window comes last and is therefore
    // destroyed first, while the services and the daemon are still there.
    SyncItemsInfo m_info;
    ServiceRegistration<SyncItemsInfo> m_infoSlot{&m_info};
    FetchRemoteList m_remotes;
    ServiceRegistration<FetchRemoteList> m_remotesSlot{&m_remotes};
    RcloneDaemon m_daemon;
    QWidget m_window;

    // Works for both dialogs, as each takes a remote and a path and has a finished signal. The
    // overlay closes on that signal, yet the tests go on using the returned pointer to read
    // result() after the dialog has finished.
    template <typename Dialog>
    Dialog *openPicker(const QString &remote, const QString &path)
    {
        auto *picker = new Dialog(remote, path);
        DialogOverlay *overlay = openDialog(&m_window, picker, false);
        connect(picker, &Dialog::finished, overlay, &DialogOverlay::close);
        return picker;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The daemon has to run first: the session is then given its address and login, and the
        // files go into its directory. A failure in initTestCase makes Qt Test skip the test
        // functions.
        QVERIFY2(m_daemon.start(), qPrintable(m_daemon.errorString()));
        m_session.select(m_daemon.url(), m_daemon.user(), m_daemon.password());
        // The paths bring the folders into being. Counts and neighbours in the tests rest on them,
        // for instance the two children of docs, so a folder added here changes expected numbers
        // further down.
        for (const char *f : {"docs/2024/march/a.txt", "docs/other/b.txt", "Photos/p.jpg", "empty/.keep"})
            m_daemon.writeFile(QString::fromLatin1(f), "x");
        // The file was needed just to create its folder; with it removed, "empty" stays behind as
        // a folder with nothing to list.
        QDir(m_daemon.aliasRoot()).remove(QStringLiteral("empty/.keep"));
        // Makes d00 to d13. The number is padded to two digits, so 3 becomes d03 and sorting by
        // name equals sorting by number, which offsetForExpandedNodes relies on when it counts the
        // rows up to d12.
        for (int i = 0; i < 14; ++i)
            m_daemon.writeFile(QStringLiteral("many/d%1/f").arg(i, 2, 10, QLatin1Char('0')), "x");
        QCoro::waitFor(m_remotes.init());
        // The remote dialog's test expects this entry first among its names.
        m_info.localRoots = {QStringLiteral("/")};
        m_window.resize(1300, 900);
        m_window.show();
        // Clicks are aimed at rectangles inside the viewport, so the window must be on screen
        // before the first test.
        QVERIFY(QTest::qWaitForWindowExposed(&m_window));
    }
    // Runs before each test function and each data row. Clearing the log matters because the tests
    // search it for text: a line left by an earlier row would otherwise satisfy a later one.
    void init()
    {
        ThemeController::instance().apply(kBlueThemeColor, ThemeController::Mode::light, QLocale());
        Global::logger().clear();
    }
    // Runs after a failed test too. A failing check returns from the test early and can leave its
    // dialog open over the window the next test uses.
    void cleanup()
    {
        for (DialogOverlay *o : DialogOverlay::openDialogs(&m_window))
            o->close();
    }

    // The opening walk along the caller's path: the folders on the way are listed and
    // expanded, the last one selected; a miss stops the walk with the root selected.
    void opensAlongThePath_data()
    {
        // The expanded lists must follow the order of the candidates in opensAlongThePath, root
        // first. An empty "logged" means that the log is not checked for that row.
        QTest::addColumn<QString>("initialPath");
        QTest::addColumn<QStringList>("expanded");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QString>("logged");
        // An empty path and "/" both end on the root, but differ in the tree: without a path
        // nothing is listed and the root stays closed, while "/" lists and opens it.
        QTest::newRow("empty") << QString() << QStringList() << QString() << QString();
        QTest::newRow("root") << QStringLiteral("/") << QStringList{QString()} << QString() << QString();
        QTest::newRow("nested") << QStringLiteral("/docs/2024") << QStringList{QString(), QStringLiteral("docs")}
                                << QStringLiteral("docs/2024") << QStringLiteral("Selected folder path: docs/2024");
        QTest::newRow("no leading slash") << QStringLiteral("docs/other") << QStringList{QString(), QStringLiteral("docs")}
                                          << QStringLiteral("docs/other") << QString();
        // docs is found and opened, then "gone" is looked for and not found. The log names "gone"
        // and not "x", as the walk ends there; docs stays open although the selection falls back
        // to the root.
        QTest::newRow("missing") << QStringLiteral("/docs/gone/x") << QStringList{QString(), QStringLiteral("docs")}
                                 << QString() << QStringLiteral("item not found: gone");
        // The part after the last slash is an empty name, which is looked for like any other and
        // not found. So docs is opened but not selected, and the log line ends after the colon.
        QTest::newRow("trailing slash") << QStringLiteral("/docs/") << QStringList{QString(), QStringLiteral("docs")}
                                        << QString() << QStringLiteral("item not found: ");
        // The folder is called Photos; names are matched with their case.
        QTest::newRow("case differs") << QStringLiteral("/photos") << QStringList{QString()} << QString()
                                      << QStringLiteral("item not found: photos");
    }
    void opensAlongThePath()
    {
        QFETCH(QString, initialPath);
        QFETCH(QStringList, expanded);
        QFETCH(QString, selected);
        QFETCH(QString, logged);
        auto *picker = openPicker<BrowseFolderSelectDialog>(QStringLiteral("ali"), initialPath);
        QTRY_VERIFY_WITH_TIMEOUT(picker->openingDone(), 10000);
        FolderPickerTree *tree = picker->tree();
        // docs/2024 is among the candidates to show that the folder a walk ends on is not opened
        // itself.
        const QStringList all{QString(), QStringLiteral("docs"), QStringLiteral("docs/2024")};
        QCOMPARE(expandedPaths(tree, all), expanded);
        QCOMPARE(tree->selectedFolder()->Path, selected);
        QVERIFY(tree->showsSelected(selected));
        // the selected folder itself is not listed
        QVERIFY(!tree->isCached(selected) || expanded.contains(selected));
        if (!logged.isEmpty())
            QVERIFY2(Global::logger().contains(logged), qPrintable(logged));
        QTest::mouseClick(picker->okButton(), Qt::LeftButton);
        // The answer has no leading slash, so "/docs/2024" comes back as "docs/2024". The root is
        // answered as an empty string, which differs from the empty optional that cancelling
        // gives.
        QCOMPARE(picker->result(), std::optional<QString>(selected));
    }

    // Browsing by hand: expand with the chevrons, choose a nested folder by its name,
    // collapse again; an empty folder loses its expand button. Cancel and the close
    // button answer nothing.
    void choosesANestedFolderByClicking()
    {
        auto *picker = openPicker<BrowseFolderSelectDialog>(QStringLiteral("ali"), QString());
        QTRY_VERIFY(picker->openingDone());
        FolderPickerTree *tree = picker->tree();
        QCOMPARE(tree->model()->rowCount(), 1);
        QCOMPARE(tree->rootItem()->Name, QStringLiteral("/"));
        // No children and yet an expand button: the root has not been listed, so whether it has
        // subfolders is still open.
        QCOMPARE(tree->model()->rowCount(tree->indexOf(QString())), 0);
        QCOMPARE(leadingKind(tree->leadingOf(QString())), Leading::chevronRight);

        clickLeading(tree, QString());
        // Listing (or, when its answer came while the click was handled, already open).
        const Leading afterClick = leadingKind(tree->leadingOf(QString()));
        QVERIFY2(afterClick == Leading::progress || afterClick == Leading::chevronDown, qPrintable(QString::number(int(afterClick))));
        QTRY_COMPARE(leadingKind(tree->leadingOf(QString())), Leading::chevronDown);
        // Photos, docs, empty and many.
        QCOMPARE(tree->model()->rowCount(tree->indexOf(QString())), 4); // folders only
        clickLeading(tree, QStringLiteral("empty"));
        QTRY_COMPARE(leadingKind(tree->leadingOf(QStringLiteral("empty"))), Leading::none);
        clickLeading(tree, QStringLiteral("docs"));
        QTRY_VERIFY(tree->rowOf(QStringLiteral("docs/2024")));
        clickName(tree, QStringLiteral("docs/2024"));
        QCOMPARE(tree->selectedFolder()->Path, QStringLiteral("docs/2024"));
        QVERIFY(!tree->isCached(QStringLiteral("docs/2024"))); // selecting does not list
        QVERIFY(!tree->showsSelected(QString()));

        clickLeading(tree, QStringLiteral("docs")); // collapse, no new listing
        QVERIFY(!tree->rowOf(QStringLiteral("docs"))->isExpanded());
        QCOMPARE(leadingKind(tree->leadingOf(QStringLiteral("docs"))), Leading::chevronRight);
        // Opening again is checked without waiting: the two children from the first listing are
        // still there, so nothing has to be fetched.
        clickLeading(tree, QStringLiteral("docs"));
        QVERIFY(tree->rowOf(QStringLiteral("docs"))->isExpanded());
        QCOMPARE(tree->rowOf(QStringLiteral("docs"))->childCount(), 2);
        // darkTheme runs this function a second time, so the picture's name follows the theme to
        // keep the two apart.
        test::shoot(picker, QLatin1String(ThemeController::instance().theme().isDark() ? "picker-dark" : "picker-light"));

        QTest::mouseClick(picker->okButton(), Qt::LeftButton);
        QCOMPARE(picker->result(), std::optional<QString>(QStringLiteral("docs/2024")));
        // The overlay may close some time after the answer is there; the loop below should start
        // with no dialog open.
        QTRY_VERIFY(DialogOverlay::openDialogs(&m_window).isEmpty());

        for (bool viaClose : {false, true}) {
            auto *p = openPicker<BrowseFolderSelectDialog>(QStringLiteral("ali"), QStringLiteral("/docs"));
            QTRY_VERIFY(p->openingDone());
            // The cast gives both branches of the conditional one type, QWidget pointer.
            QTest::mouseClick(viaClose ? static_cast<QWidget *>(p->closeButton()) : p->cancelButton(), Qt::LeftButton);
            QVERIFY(p->isFinished());
            QCOMPARE(p->result(), std::optional<QString>());
        }
    }

    // The keys in the tree, which has the focus from the start: Up, Down, Home and End
    // select, Right opens a folder and then goes into it, Left goes to the parent and
    // closes an open folder, Enter chooses.
    void choosesAFolderWithTheKeys()
    {
        auto *picker = openPicker<BrowseFolderSelectDialog>(QStringLiteral("ali"), QString());
        QTRY_VERIFY(picker->openingDone());
        FolderPickerTree *tree = picker->tree();
        QWidget *view = tree->view();
        // QTest sends a key straight to the widget it is given, whether or not that has the focus,
        // so the focus needs a check of its own.
        QTRY_VERIFY(view->hasFocus());
        // Reads the selection right after the key, so every comparison made on the returned path
        // also states that the selection moves at once. Where a key starts a listing, the result
        // is ignored and the expansion is waited for.
        auto press = [view, tree](Qt::Key key) {
            QTest::keyClick(view, key);
            return tree->selectedFolder()->Path;
        };
        QCOMPARE(tree->selectedFolder()->Path, QString());
        press(Qt::Key_Right); // lists the root and opens it
        QTRY_VERIFY(tree->rowOf(QString())->isExpanded());
        // The root is open now, so the same key moves into its first child. Photos comes before
        // docs in the tree's order.
        QCOMPARE(press(Qt::Key_Right), QStringLiteral("Photos"));
        QCOMPARE(press(Qt::Key_Down), QStringLiteral("docs"));
        press(Qt::Key_Right);
        QTRY_VERIFY(tree->rowOf(QStringLiteral("docs"))->isExpanded());
        QCOMPARE(press(Qt::Key_Right), QStringLiteral("docs/2024"));
        QCOMPARE(press(Qt::Key_Down), QStringLiteral("docs/other"));
        QCOMPARE(press(Qt::Key_Left), QStringLiteral("docs"));
        QCOMPARE(press(Qt::Key_Left), QStringLiteral("docs")); // closes it
        QVERIFY(!tree->rowOf(QStringLiteral("docs"))->isExpanded());
        // docs is closed again, so the next row down is its sibling and not docs/2024.
        QCOMPARE(press(Qt::Key_Down), QStringLiteral("empty"));
        QCOMPARE(press(Qt::Key_End), QStringLiteral("many"));
        QCOMPARE(press(Qt::Key_Home), QString());
        // Up on the first row leaves the selection where it is.
        QCOMPARE(press(Qt::Key_Up), QString());
        QCOMPARE(press(Qt::Key_Down), QStringLiteral("Photos"));
        QVERIFY(tree->showsSelected(QStringLiteral("Photos")));
        QTest::keyClick(view, Qt::Key_Return);
        QVERIFY(picker->isFinished());
        QCOMPARE(picker->result(), std::optional<QString>(QStringLiteral("Photos")));
    }

    // A folder whose listing fails once the attempts are spent is not taken for one
    // without subfolders: it keeps its expand button and is marked with the reason; the
    // walk stops there and the root stays selected.
    void folderThatCannotBeListed()
    {
        auto *picker = openPicker<BrowseFolderSelectDialog>(QStringLiteral("nosuchremote"), QStringLiteral("/a"));
        QTRY_COMPARE(leadingKind(picker->tree()->leadingOf(QString())), Leading::progress);
        // Longer than the 10 seconds used elsewhere, since the listing is attempted more than once
        // before it is given up.
        QTRY_VERIFY_WITH_TIMEOUT(picker->openingDone(), 15000);
        QCOMPARE(leadingKind(picker->tree()->leadingOf(QString())), Leading::chevronRight);
        QVERIFY(!picker->tree()->rows()->listingError(picker->tree()->rootItem()).isEmpty());
        QCOMPARE(picker->tree()->selectedFolder(), picker->tree()->rootItem());
        QVERIFY(Global::logger().contains(QStringLiteral("children is null")));
        QTest::mouseClick(picker->okButton(), Qt::LeftButton);
        // OK still answers after the failure, with the root as an empty string.
        QCOMPARE(picker->result(), std::optional<QString>(QString()));
    }

    // The picker of any remote: local roots first, then the remotes; without a remote a
    // hint stands in for the tree; a tap on a remote lists its root; OK answers the
    // remote and the folder.
    void remoteFolderDialogSwitchesRemotes()
    {
        auto *picker = openPicker<RemoteFolderDialog>(QString(), QString());
        QTRY_VERIFY(picker->openingDone());
        QCOMPARE(picker->names().first(), QStringLiteral("/"));
        QVERIFY(picker->names().contains(QStringLiteral("ali")) && picker->names().contains(QStringLiteral("mem")));
        QVERIFY(picker->placeholder()->isVisible());
        QVERIFY(!picker->tree()->isVisible());

        QTest::mouseClick(picker->remoteRow(QStringLiteral("ali")), Qt::LeftButton);
        QTRY_VERIFY(picker->remoteRow(QStringLiteral("ali"))->property("selected").toBool());
        QVERIFY(picker->tree()->isVisible() && !picker->placeholder()->isVisible());
        FolderPickerTree *tree = picker->tree();
        // Choosing a remote lists and opens its root without a click on the chevron, unlike the
        // other dialog when it is opened with an empty path.
        QTRY_COMPARE(leadingKind(tree->leadingOf(QString())), Leading::chevronDown);
        clickLeading(tree, QStringLiteral("docs"));
        QTRY_VERIFY(tree->rowOf(QStringLiteral("docs/other")));
        clickName(tree, QStringLiteral("docs/other"));
        test::shoot(picker, QLatin1String(ThemeController::instance().theme().isDark() ? "remote-picker-dark" : "remote-picker-light"));

        // another remote starts afresh
        QTest::mouseClick(picker->remoteRow(QStringLiteral("mem")), Qt::LeftButton);
        // The tree object stays the same across remotes and its folders are found by path alone.
        // What was listed for "ali" must be gone, or its docs would be taken for a folder of
        // "mem".
        QCOMPARE(tree->selectedFolder()->Remote, std::optional<QString>(QStringLiteral("mem")));
        QVERIFY(!tree->isCached(QStringLiteral("docs")));
        QTest::mouseClick(picker->remoteRow(QStringLiteral("ali")), Qt::LeftButton);
        // Back on "ali" the earlier expansion and selection are gone as well, so docs has to be
        // opened once more.
        QTRY_VERIFY(tree->rowOf(QStringLiteral("docs")));
        clickLeading(tree, QStringLiteral("docs"));
        QTRY_VERIFY(tree->rowOf(QStringLiteral("docs/2024")));
        clickName(tree, QStringLiteral("docs/2024"));
        QTest::mouseClick(picker->okButton(), Qt::LeftButton);
        // Two levels are checked before both are dereferenced below: that there is an answer at
        // all, and that the item in it is not null.
        QVERIFY(picker->result() && *picker->result());
        QCOMPARE((*picker->result())->Remote, std::optional<QString>(QStringLiteral("ali")));
        QCOMPARE((*picker->result())->Path, QStringLiteral("docs/2024"));

        auto *again = openPicker<RemoteFolderDialog>(QStringLiteral("ali"), QStringLiteral("/docs/2024/march"));
        QTRY_VERIFY(again->openingDone());
        QCOMPARE(again->tree()->selectedFolder()->Path, QStringLiteral("docs/2024/march"));
        // The log keeps the path as the caller gave it, with the slash, while the selected
        // folder's path has none.
        QVERIFY(Global::logger().contains(QStringLiteral("loadPath : path = /docs/2024/march")));
        QTest::mouseClick(again->cancelButton(), Qt::LeftButton);
        QCOMPARE(again->result(), std::optional<FileItemPtr>());
    }

    // A picker open on an alias over a remote that is then pointed elsewhere lists the
    // new place, down to the folder selected where it is found there too.
    void followsAnEditedRemoteUnderneath()
    {
        // The two places overlap in 2024 alone. After the switch, 2025 appearing and kept
        // disappearing prove a new listing, and 2024 can stay selected because both have it.
        const QString old = m_daemon.root() + QStringLiteral("/old");
        const QString now = m_daemon.root() + QStringLiteral("/now");
        for (const QString &dir : {old + "/2024", old + "/kept", now + "/2024", now + "/2025"})
            QVERIFY(QDir().mkpath(dir));
        // Returns the HTTP status. Passing both values in one arg call replaces the markers in a
        // single pass, so a percent sign in the first value is not taken for a marker.
        const auto configure = [this](const QString &call, const QString &name, const QString &target) {
            const QByteArray body = QStringLiteral(R"({"name":"%1","type":"alias","parameters":{"remote":"%2"}})")
                                        .arg(name, target)
                                        .toUtf8();
            return m_daemon.post(call, body);
        };
        QCOMPARE(configure(QStringLiteral("config/create"), QStringLiteral("under"), old), 200);
        // "over" points to "under:", which points to the directory. The picker is opened on "over"
        // and the edit is made to "under", so the change has to be noticed through the alias.
        QCOMPARE(configure(QStringLiteral("config/create"), QStringLiteral("over"), QStringLiteral("under:")), 200);
        // The checks below return early when they fail, so the removal hangs on leaving the scope.
        // Fetching the details again takes both remotes out of the shared list before later tests
        // use it.
        const auto removeRemotes = qScopeGuard([this] {
            m_daemon.post(QStringLiteral("config/delete"), R"({"name":"over"})");
            m_daemon.post(QStringLiteral("config/delete"), R"({"name":"under"})");
            QCoro::waitFor(m_remotes.fetchAllRemoteDetails());
        });
        QCoro::waitFor(m_remotes.fetchAllRemoteDetails());
        auto *picker = openPicker<BrowseFolderSelectDialog>(QStringLiteral("over"), QStringLiteral("/2024"));
        QTRY_VERIFY_WITH_TIMEOUT(picker->openingDone(), 10000);
        FolderPickerTree *tree = picker->tree();
        QVERIFY(tree->rowOf(QStringLiteral("kept")));
        // A second picker on an unrelated remote serves as the control: the edit must not make it
        // list again. Its count is taken after its opening walk, or its own first listings would
        // spoil the comparison.
        auto *other = openPicker<BrowseFolderSelectDialog>(QStringLiteral("ali"), QStringLiteral("/"));
        QTRY_VERIFY_WITH_TIMEOUT(other->openingDone(), 10000);
        const int otherListings = other->tree()->rows()->listingCount();

        QCOMPARE(configure(QStringLiteral("config/update"), QStringLiteral("under"), now), 200);
        // The edit went straight to the daemon, so the application's side is told about it here
        // and the picker can react.
        QVERIFY(QCoro::waitFor(m_remotes.remoteConfigurationChanged(QStringLiteral("under"))));
        QTRY_VERIFY_WITH_TIMEOUT(tree->rowOf(QStringLiteral("2025")), 10000);
        QVERIFY(!tree->rowOf(QStringLiteral("kept")));
        // Polled, because the selection may be restored after the new rows have appeared.
        QTRY_COMPARE(tree->selectedFolder()->Path, QStringLiteral("2024"));
        QVERIFY(tree->showsSelected(QStringLiteral("2024")));
        QCOMPARE(other->tree()->rows()->listingCount(), otherListings);
        QTest::mouseClick(picker->okButton(), Qt::LeftButton);
        QCOMPARE(picker->result(), std::optional<QString>(QStringLiteral("2024")));
    }

    // Rows above the selection, counting expanded folders, and the scroll it gives.
    void offsetForExpandedNodes()
    {
        // d12 is the thirteenth of the fourteen folders in "many", and the count includes the
        // selected row itself.
        auto *picker = openPicker<RemoteFolderDialog>(QStringLiteral("ali"), QStringLiteral("/many/d12"));
        QTRY_VERIFY(picker->openingDone());
        FolderPickerTree *tree = picker->tree();
        // Photos, docs and empty (one row each), 2 for the folder on the way, d00..d12
        QCOMPARE(tree->calculateOffsetForExpandedNodes(tree->rootItem(), tree->selectedFolder()), 3 + 2 + 13);
        // an expanded sibling before it (two children) counts them and 2
        clickLeading(tree, QStringLiteral("docs"));
        QTRY_VERIFY(tree->rowOf(QStringLiteral("docs/2024")));
        // Opening docs turns its 1 into 2 children plus 2, so the total goes from 18 to 21.
        QCOMPARE(tree->calculateOffsetForExpandedNodes(tree->rootItem(), tree->selectedFolder()), 1 + (2 + 2) + 1 + 2 + 13);
        QTest::mouseClick(picker->okButton(), Qt::LeftButton);
    }

    // Calls the two tests as plain functions, so init and cleanup do not run between them: the
    // dark theme holds for both, and the log is not cleared in between. The next test's init
    // brings the light theme back.
    void darkTheme()
    {
        ThemeController::instance().apply(kBlueThemeColor, ThemeController::Mode::dark, QLocale());
        choosesANestedFolderByClicking();
        remoteFolderDialogSwitchesRemotes();
    }
};

// The .moc include below is needed because the Q_OBJECT class is defined in a source file and not
// in a header.
VANTREL_TEST_GUI_MAIN(TestFolderPicker)
#include "tst_folder_picker.moc"
