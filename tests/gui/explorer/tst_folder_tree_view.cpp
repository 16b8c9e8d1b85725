/*
 * Drives a folder tree widget with mouse, drag and key-state input and compares what it shows with
 * folders served by a running rclone daemon. initTestCase() starts the daemon and adds a second
 * remote, init() rebuilds the folders on disk and clears the shared clipboard and key state, and
 * each test then builds its tree through makeTree(). What the tree asks of its pane is recorded in
 * calls, while the listing count of its rows shows whether it went back to the daemon. Listings
 * arrive asynchronously, so tests wait for a node to appear or a reveal to end before they click
 * or measure.
 */
#include "core/engine/rclone_paths.h"
#include "core/explorer/copy_cut_paste_state.h"
#include "core/explorer/cut_copy_paste.h"
#include "core/explorer/drag_target.h"
#include "core/explorer/folder_listing.h"
#include "core/explorer/folder_tree_rows.h"
#include "gui/explorer/drag_feedback.h"
#include "gui/explorer/file_item_mime.h"
#include "gui/explorer/folder_tree_view.h"
#include "gui/style/screen_openers.h"
#include "gui/style/theme.h"
#include "support/file_items.h"
#include "support/rc_session.h"
#include "support/rclone_daemon.h"
#include "support/test_env.h"
#include "support/waits.h"

#include <QDir>
#include <QDragMoveEvent>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QTest>
#include <QTreeView>

using namespace vantrel;
using namespace vantrel::test;

namespace {

// A root is the folder item with an empty path. Its display name is set by hand to the name of the
// remote, since there is no last path segment to take it from.
FileItemPtr rootOf(const QString &remote)
{
    FileItemPtr root = folderItem(remote, QString());
    root->DisplayName = remote;
    return root;
}

// Stands in for the pane: each callback only appends its arguments to a list. The lambdas made by
// ops() capture this, so the object must stay at the same address for as long as a tree holds
// them.
struct Calls {
    QList<FileItemPtr> selected;
    struct Drop {
        // Filled by position in onDrop, so the order of these members must match the order used
        // there; the three bools could be swapped without a compile error.
        FileItemList items;
        FileItemPtr target;
        bool ctrl, isCut, isKeyPaste;
    };
    QList<Drop> drops;
    QList<FileItemPtr> pastes, reloads;

    ExplorerPaneOps ops()
    {
        ExplorerPaneOps o;
        o.onFolderSelected = [this](const FileItemPtr &f) { selected << f; };
        o.onReload = [this](QWidget *, const FileItemPtr &f) { reloads << f; };
        o.onDrop = [this](const FileItemList &items, const FileItemPtr &t, bool ctrl, bool cut, bool key) {
            drops << Drop{items, t, ctrl, cut, key};
        };
        o.onPaste = [this](QWidget *, const FileItemPtr &t) { pastes << t; };
        return o;
    }
};

} // namespace

// The explorer's folder tree on a real daemon: lazy listing, revealing the list's folder,
// its menu, drops, keyboard copy and paste, and reloading changed folders.
class TestFolderTreeView : public QObject {
    Q_OBJECT

    RcloneDaemon d;
    RcSession session;
    SyncItemsInfo info;
    // Registers info for the lifetime of the test object, so a test can read back what the tree
    // stored in it. info is declared first and so is destroyed after the registration that points
    // to it.
    ServiceRegistration<SyncItemsInfo> infoSlot{&info};
    std::unique_ptr<QWidget> window;
    Calls calls;

    // The place on disk behind a path of the remote "ali", used to change folders without the tree
    // being told.
    QString ali(const QString &rel) const { return d.aliasRoot() + QLatin1Char('/') + rel; }

    // Replaces the window of an earlier call and returns a shown tree, or null if the window is
    // not exposed in time. The tree is a child of the window and is deleted with it. The 1 passed
    // to the constructor is the panel number that syncWorksOnTheSelectedFolder() expects back.
    FolderTreeView *makeTree(const FileItemList &roots, const FileItemPtr &selected, int height = 400)
    {
        window = std::make_unique<QWidget>();
        window->resize(400, height); // room beside the tree for the pointer
        // Assigned in place rather than replaced, so the address captured by ops() on the next
        // line stays valid. The previous window is already gone here, so its tree can no longer
        // write into the lists.
        calls = Calls();
        auto *tree = new FolderTreeView(roots, selected, 1, calls.ops(), window.get());
        tree->setGeometry(0, 0, 300, height);
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get()))
            return nullptr;
        return tree;
    }
    static void clickLeading(FolderTreeView *tree, const FileItemPtr &node)
    {
        // A node has no rectangle until it is laid out in an unfolded parent. On a time-out the
        // macro returns from this helper only; the calling test runs on to its next check.
        QTRY_VERIFY(!tree->leadingRect(node).isEmpty());
        QTest::mouseClick(tree->view()->viewport(), Qt::LeftButton, {}, tree->leadingRect(node).center());
    }
    static QStringList menuEntries(FolderTreeView *tree, const FileItemPtr &node)
    {
        // qWaitFor() rather than QTRY_VERIFY, because that macro contains a plain return and
        // cannot be used in a function with a result. A time-out gives an empty list, which then
        // fails the caller's comparison.
        if (!QTest::qWaitFor([&] { return !tree->bodyRect(node).isEmpty(); }))
            return {};
        // Only the press is sent. The menu must be open once it has been handled, and it stays
        // open so that the caller can click an entry or close it.
        QTest::mousePress(tree->view()->viewport(), Qt::RightButton, {}, tree->bodyRect(node).center());
        QStringList out;
        if (QMenu *m = tree->openMenu())
            for (QAction *a : m->actions())
                out << a->objectName() + (a->isEnabled() ? "" : "(off)");
        return out;
    }
    // Delivers a drag event straight to the viewport, with no real drag running. sendEvent()
    // returns after the event is handled, so callers can check the outcome on the next line. The
    // node must already be visible, as the position is the centre of its body. No modifier keys
    // are set, which is why takesDrops() expects ctrl to be false.
    void sendDrag(FolderTreeView *tree, QEvent::Type type, const FileItemPtr &node, QMimeData *mime)
    {
        const QPoint at = tree->bodyRect(node).center();
        QWidget *vp = tree->view()->viewport();
        if (type == QEvent::Drop) {
            QDropEvent e(at, Qt::CopyAction | Qt::MoveAction, mime, Qt::LeftButton, {});
            QApplication::sendEvent(vp, &e);
        } else {
            QDragMoveEvent e(at, Qt::CopyAction | Qt::MoveAction, mime, Qt::LeftButton, {}, type);
            QApplication::sendEvent(vp, &e);
        }
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(d.start(), qPrintable(d.errorString()));
        // Needs the running daemon, whose address and login are passed on here.
        session.select(d.url(), d.user(), d.password(), true);
        // A second alias remote with a folder of its own gives the tests two roots that differ in
        // remote but share the empty path.
        const QByteArray create = "{\"name\":\"two\",\"type\":\"alias\",\"parameters\":{\"remote\":\""
                                  + (d.root() + "/two").toUtf8() + "\"}}";
        QCOMPARE(d.post("config/create", create), 200);
        QDir().mkpath(d.root() + "/two/t1");
    }
    void init()
    {
        QDir(d.aliasRoot()).removeRecursively();
        // The names matter. "foo" is a prefix of "foobar" as a string but not as a path, so a
        // match by characters instead of segments shows up in reloadsChangedFolders(). "e" holds
        // just a file and so loses its expander once listed. The eight folders at the top make the
        // list long enough to scroll in a low window.
        for (const char *f : {"a/b/c/d/f", "a/x/f", "foo/y/f", "foobar/z/f", "e/f", "g/f", "h/f", "i/f", "j/f"})
            d.writeFile(QString::fromLatin1(f), "x");
        // Clipboard and key state are reached through global accessors and outlive a tree, so a
        // leftover cut would leak into the next test's menu or paste.
        CutCopyPaste::clearItems();
        copyCutPasteStateProvider().resetState();
    }
    // Deletes the tree while calls and info still exist.
    void cleanup() { window.reset(); }

    // One listing per folder expanded, none for a folder already listed.
    void listsLazily()
    {
        const FileItemPtr root = rootOf("ali");
        FolderTreeView *tree = makeTree({root}, root);
        QTRY_VERIFY(!tree->isRevealing());
        // The selected folder is the root itself, which has no ancestors to list, so showing the
        // tree costs no listing.
        QCOMPARE(tree->rows()->listingCount(), 0);
        clickLeading(tree, root);
        QTRY_VERIFY(tree->nodeOf("ali", "a"));
        QCOMPARE(tree->rows()->listingCount(), 1);
        clickLeading(tree, root); // fold
        // Folding takes away the row's rectangle but not the node: nodeOf() still finds "a", which
        // is what lets the next click show it without a new listing.
        QTRY_VERIFY(tree->leadingRect(tree->nodeOf("ali", "a")).isEmpty());
        clickLeading(tree, root); // unfold: from the cache
        QTRY_VERIFY(!tree->leadingRect(tree->nodeOf("ali", "a")).isEmpty());
        QCOMPARE(tree->rows()->listingCount(), 1);
        clickLeading(tree, tree->nodeOf("ali", "e"));
        QTRY_COMPARE(tree->rows()->listingCount(), 2);
        // e has no subfolder: no expander any more
        QTRY_COMPARE(tree->rows()->leadingOf(tree->rows()->rowOf("ali", "e")), FolderTreeRows::Leading::none);
    }

    // The list's folder is revealed: its ancestors listed and unfolded, the row above it
    // scrolled to the top, the folder marked.
    void revealsTheListsFolder()
    {
        const FileItemPtr root = rootOf("ali");
        // A height of 90 leaves too little room for all rows, so the reveal has to scroll.
        FolderTreeView *tree = makeTree({root}, root, 90);
        QTRY_VERIFY(!tree->isRevealing());
        tree->folderSelected(folderItem("ali", "a/b/c"));
        QTRY_VERIFY(tree->nodeOf("ali", "a/b/c"));
        // The node exists as soon as its parent is listed, which can be before the scrolling is
        // done, so the end of the reveal is awaited separately.
        QTRY_VERIFY(!tree->isRevealing());
        // The three listings are those of the root, "a" and "a/b". The revealed folder itself is
        // not listed.
        QCOMPARE(tree->rows()->listingCount(), 3);
        const FileItemPtr c = tree->nodeOf("ali", "a/b/c");
        QVERIFY(tree->rows()->isSelected(tree->rows()->rowOf(c)));
        // Visible rows count from 0: the root is 0, "a" 1, "a/b" 2 and "a/b/c" 3.
        QCOMPARE(tree->rows()->visibleRowIndex(c), 3);
        const int rowHeight = tree->view()->visualRect(tree->view()->model()->index(0, 0)).height();
        QScrollBar *bar = tree->view()->verticalScrollBar();
        // The row above the folder has index 2, so its top lies two row heights down: with rows of
        // 24 pixels the bar should stand at 48. The bar cannot pass its maximum, hence the smaller
        // of the two.
        QTRY_COMPARE(bar->value(), qMin(2 * rowHeight, bar->maximum()));
        QVERIFY(bar->value() > 0);
        // Once listed, revealing again lists nothing.
        tree->folderSelected(folderItem("ali", "a/b"));
        QTRY_VERIFY(!tree->isRevealing());
        QCOMPARE(tree->rows()->listingCount(), 3);
        QVERIFY(calls.selected.isEmpty()); // the list chose it: the pane is not told again
    }

    // Folders many levels down keep their whole names in a narrow tree: the tree scrolls
    // sideways instead of cutting them.
    void deepNamesStayWhole()
    {
        const QString deep = QStringLiteral("level one/level two/level three/level four/level five/level six");
        d.writeFile(deep + QStringLiteral("/f"), "x");
        const FileItemPtr root = rootOf("ali");
        FolderTreeView *tree = makeTree({root}, root);
        tree->setGeometry(0, 0, 160, 400);
        QTRY_VERIFY(!tree->isRevealing());
        tree->folderSelected(folderItem("ali", deep));
        QTRY_VERIFY(tree->nodeOf("ali", deep));
        QTRY_VERIFY(!tree->isRevealing());
        // Lets queued events run before the rectangles are measured.
        QCoreApplication::processEvents();
        const QFontMetrics fm = tree->view()->fontMetrics();
        for (const QString &path : {QStringLiteral("level one/level two/level three"), deep}) {
            const FileItemPtr node = tree->nodeOf("ali", path);
            QVERIFY(node);
            const QRect body = tree->bodyRect(node);
            // section('/', -1) is the last path segment, "level three" for the first path. If that
            // name is 70 pixels wide, the body must be at least 22 + 70 + 12 = 104.
            QVERIFY2(body.width() >= 22 + fm.horizontalAdvance(path.section('/', -1)) + 12, qPrintable(path));
        }
        QVERIFY(tree->view()->horizontalScrollBar()->maximum() > 0);
    }

    // In a tree as narrow as one beside the list in one of three panels of a 1280-pixel
    // window, the folder the list shows is readable however deep it lies: the tree
    // indents less and scrolls sideways to the folder's name.
    void theListsFolderIsReadableInANarrowTree_data()
    {
        QTest::addColumn<Qt::LayoutDirection>("direction");
        QTest::newRow("left to right") << Qt::LeftToRight;
        QTest::newRow("right to left") << Qt::RightToLeft;
    }
    void theListsFolderIsReadableInANarrowTree()
    {
        QFETCH(Qt::LayoutDirection, direction);
        const QString deep = QStringLiteral("Projects/Customer reports/Quarterly summaries/Year two/Final drafts");
        d.writeFile(deep + QStringLiteral("/f"), "x");
        const FileItemPtr root = folderItem("ali", "");
        root->DisplayName = QStringLiteral("ali");
        FolderTreeView *tree = makeTree({root}, root);
        // Direction and width are changed before the deep folder is selected, so the reveal works
        // with the final geometry.
        tree->setLayoutDirection(direction);
        tree->setGeometry(0, 0, 117, 400);
        QTRY_VERIFY(!tree->isRevealing());
        tree->folderSelected(folderItem("ali", deep));
        QTRY_VERIFY(tree->nodeOf("ali", deep));
        QTRY_VERIFY(!tree->isRevealing());
        const FileItemPtr node = tree->nodeOf("ali", deep);
        const QWidget *vp = tree->view()->viewport();
        const QFontMetrics fm = tree->view()->fontMetrics();
        const int textWidth = fm.horizontalAdvance(QStringLiteral("Final drafts"));
        // The name's text (the box less its padding of 4) lies wholly in the viewport.
        const auto readable = [&] {
            // The icon's 22 pixels and a gap of 2 come off the side where reading starts. A body
            // from 10 to 109 becomes 14 to 105 without padding, and left to right the text then
            // runs from 38 to 105, a width of 68.
            QRect text = tree->bodyRect(node).adjusted(4, 0, -4, 0);
            if (direction == Qt::LeftToRight)
                text.setLeft(text.left() + 22 + 2); // the icon comes first
            else
                text.setRight(text.right() - 22 - 2);
            // QRect::right() is the last pixel inside the rectangle, so it must be strictly less
            // than the viewport's width. The width check rejects a box that fits but is too small
            // for the name.
            return text.left() >= 0 && text.right() < vp->width() && text.width() >= textWidth;
        };
        QTRY_VERIFY2(readable(), qPrintable(QStringLiteral("name at %1..%2 in a viewport of %3")
                                                .arg(tree->bodyRect(node).left())
                                                .arg(tree->bodyRect(node).right())
                                                .arg(vp->width())));
        QScrollBar *bar = tree->view()->horizontalScrollBar();
        QVERIFY(bar->maximum() > 0);
        // The test never moves the bar, so a value above the minimum comes from the tree's own
        // scrolling.
        QVERIFY(bar->value() > bar->minimum());
    }

    // An empty node means the root, and clipboard is the number of items held. The list shows the
    // root in each row and sync is expected off; syncWorksOnTheSelectedFolder() covers it enabled.
    // The lists are compared in order, so moving a menu entry fails the test too.
    void menuEntries_data()
    {
        QTest::addColumn<QString>("remote");
        QTest::addColumn<QString>("node");
        QTest::addColumn<int>("clipboard");
        QTest::addColumn<QStringList>("entries");
        QTest::newRow("remote root") << "ali" << "" << 0
                                     << QStringList{"sync(off)", "mount(off)", "upload", "copy", "newFolder", "reload"};
        QTest::newRow("remote folder") << "ali" << "a" << 3
                                       << QStringList{"sync(off)", "mount(off)", "download", "upload", "cut", "copy",
                                                      "paste", "delete", "rename", "newFolder", "reload"};
        QTest::newRow("local root") << "/" << "" << 0
                                    << QStringList{"sync(off)", "mount(off)", "copy", "newFolder", "openInExplorer",
                                                   "reload"};
    }
    // Overloads the static helper menuEntries(tree, node). Qt Test runs this one because it is a
    // private slot without arguments, and pairs it with menuEntries_data() by name.
    void menuEntries()
    {
        QFETCH(QString, remote);
        QFETCH(QString, node);
        QFETCH(int, clipboard);
        QFETCH(QStringList, entries);
        const FileItemPtr root = rootOf(remote);
        FolderTreeView *tree = makeTree({root}, root);
        FileItemPtr target = root;
        if (!node.isEmpty()) {
            // A folder below the root has no node until the root has been unfolded and listed.
            clickLeading(tree, root);
            QTRY_VERIFY(tree->nodeOf(remote, node));
            target = tree->nodeOf(remote, node);
        }
        FileItemList held;
        // The items are named "0", "1" and "2" and need not exist on the remote, as nothing is
        // pasted here; the menu only has to count them.
        for (int i = 0; i < clipboard; ++i)
            held << folderItem("ali", QString::number(i));
        CutCopyPaste::setItems(held, false);
        QCOMPARE(menuEntries(tree, target), entries);
        if (clipboard)
            QCOMPARE(tree->openMenu()->findChild<QAction *>("paste")->text(), QStringLiteral("Paste 3 item(s)"));
        tree->openMenu()->close();
    }

    // Sync opens the editor on the list's folder, whichever node was right-clicked.
    void syncWorksOnTheSelectedFolder()
    {
        const FileItemPtr root = rootOf("ali");
        const FileItemPtr shown = folderItem("ali", "a/b");
        FolderTreeView *tree = makeTree({root}, shown);
        // Once "a/b" has a node, the root has been listed as well, so "e" can be right-clicked
        // without unfolding anything.
        QTRY_VERIFY(tree->nodeOf("ali", "a/b"));
        QList<int> opened;
        // Replaces the shared opener with one that records the panel. It refers to the local list,
        // so it is cleared again right after the click.
        ScreenOpeners::current().syncEditor = [&opened](QWidget *, int panel) { opened << panel; };
        QVERIFY(menuEntries(tree, tree->nodeOf("ali", "e")).contains("sync"));
        QMenu *menu = tree->openMenu();
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(menu->findChild<QAction *>("sync")).center());
        ScreenOpeners::current().syncEditor = nullptr;
        QCOMPARE(opened, QList<int>{1});
        QCOMPARE(info.syncInfoAt(1), (SyncInfo{"ali", "a/b"}));
    }

    // Dragged items are offered to a node by the drop test; the drop goes to the pane.
    void takesDrops()
    {
        const FileItemPtr root = rootOf("ali");
        FolderTreeView *tree = makeTree({root}, root);
        clickLeading(tree, root);
        QTRY_VERIFY(tree->nodeOf("ali", "foobar"));
        const FileItemPtr foo = tree->nodeOf("ali", "foo"), foobar = tree->nodeOf("ali", "foobar");
        // The tree gets a copy of the item, not one of its own nodes, so the drop test has to go
        // by remote and path.
        auto dragged = std::make_shared<FileItem>(*folderItem("ali", "foo/y"));
        std::unique_ptr<QMimeData> mime(makeFileItemsMime({dragged}));

        // Created by hand because sendDrag() starts no real drag; the tree's verdict on each event
        // is read from it.
        DragFeedback feedback(dragged, nullptr, false);
        sendDrag(tree, QEvent::DragEnter, foo, mime.get());
        QCOMPARE(dragTargetProvider().value(), nullptr); // foo/y already lies in foo
        QCOMPARE(tree->frameColor(), currentTheme().error);
        QCOMPARE(feedback.shown(), DragFeedback::Shown::cannotDrop);
        sendDrag(tree, QEvent::DragMove, foobar, mime.get());
        // The pointer has moved to a node that does not hold "foo/y" yet, so the refusal turns
        // into a target, a move text and a frame in another colour.
        QCOMPARE(dragTargetProvider().value(), foobar);
        QCOMPARE(feedback.text(), QStringLiteral("Move to foobar"));
        QVERIFY(tree->frameColor() != currentTheme().error && tree->frameColor().alpha() > 0);
        sendDrag(tree, QEvent::Drop, foobar, mime.get());
        QCOMPARE(dragTargetProvider().value(), nullptr);
        QCOMPARE(calls.drops.size(), 1);
        QCOMPARE(calls.drops.at(0).items, FileItemList{dragged});
        QCOMPARE(calls.drops.at(0).target, foobar);
        QVERIFY(!calls.drops.at(0).isKeyPaste && !calls.drops.at(0).ctrl);
        // An alpha of 0 means that no frame is left once the drop is done.
        QCOMPARE(tree->frameColor().alpha(), 0);

        // A drag from elsewhere (the desktop) is not taken by the tree.
        QMimeData desktop;
        desktop.setUrls({QUrl::fromLocalFile(ali("e/f"))});
        sendDrag(tree, QEvent::DragEnter, foobar, &desktop);
        sendDrag(tree, QEvent::Drop, foobar, &desktop);
        // Still the one drop from above: neither the enter nor the drop of plain URLs reached the
        // pane.
        QCOMPARE(calls.drops.size(), 1);
    }

    // Key requests act only in the tree under the pointer, on the list's folder.
    void keyboardCopyAndPaste()
    {
        const FileItemPtr root = rootOf("ali");
        const FileItemPtr shown = folderItem("ali", "a");
        FolderTreeView *tree = makeTree({root}, shown);
        QTRY_VERIFY(!tree->isRevealing());
        // The tree is 300 wide in a window of 400, so x = 390 lies beside it and x = 50 further
        // down lies on it. Each move is awaited through underMouse() before a key request is made.
        QTest::mouseMove(window->windowHandle(), QPoint(390, 10));
        QTRY_VERIFY(!tree->underMouse());
        copyCutPasteStateProvider().setCopyPressed();
        runPendingEvents(); // a copy is taken through a zero-delay timer
        QVERIFY(!CutCopyPaste::hasItems()); // the pointer is elsewhere

        QTest::mouseMove(window->windowHandle(), QPoint(50, 10));
        QTRY_VERIFY(tree->underMouse());
        // Clears the copy request that the tree ignored, so that the cut starts from a fresh
        // state.
        copyCutPasteStateProvider().resetState();
        copyCutPasteStateProvider().setCutPressed();
        QTRY_VERIFY(CutCopyPaste::hasItems());
        QCOMPARE(CutCopyPaste::items(), FileItemList{shown});
        QVERIFY(CutCopyPaste::isCut());
        QVERIFY(copyCutPasteStateProvider().value().isCopyWaiting);
        QCOMPARE(tree->frameColor().alpha(), 255);

        copyCutPasteStateProvider().resetState();
        copyCutPasteStateProvider().setPastePressed();
        // A key paste arrives through onDrop with isKeyPaste set, the same way as a dragged drop.
        // Its target is the list's folder, not the node under the pointer.
        QTRY_COMPARE(calls.drops.size(), 1);
        QCOMPARE(calls.drops.at(0).target, shown);
        QVERIFY(calls.drops.at(0).isKeyPaste && calls.drops.at(0).isCut);
        // Pasting cut items uses them up: the clipboard is emptied and the key state is back to
        // its default, so a second paste has nothing to move.
        QVERIFY(!CutCopyPaste::hasItems());
        QCOMPARE(copyCutPasteStateProvider().value(), CopyCutPasteState{});
    }

    // A folder marked changed is listed again once shown: new folders come, vanished
    // ones go with what was cached below them, by whole path segments, and on the right
    // root among several roots with the same path.
    void reloadsChangedFolders()
    {
        const FileItemPtr ali = rootOf("ali"), two = rootOf("two");
        FolderTreeView *tree = makeTree({ali, two}, folderItem("ali", "foobar/z"));
        QTRY_VERIFY(tree->nodeOf("ali", "foobar/z"));
        QTRY_VERIFY(!tree->isRevealing());
        clickLeading(tree, tree->nodeOf("ali", "foo"));
        QTRY_VERIFY(tree->nodeOf("ali", "foo/y"));
        clickLeading(tree, two);
        QTRY_VERIFY(tree->nodeOf("two", "t1"));
        // Taken after all the unfolding above, so the next check counts only the listing caused by
        // the reload.
        const int listed = tree->rows()->listingCount();

        // All changes are made on disk before the first reload. When only "two" is reloaded, "foo"
        // must still be in the tree although its folder is gone, which shows that "ali" was not
        // listed again.
        QDir(this->ali("foo")).removeRecursively();
        QDir().mkpath(this->ali("k"));
        QDir().mkpath(d.root() + "/two/t2");
        tree->reloadRequired("two", "");
        QTRY_VERIFY(tree->nodeOf("two", "t2"));
        QCOMPARE(tree->rows()->listingCount(), listed + 1);
        QVERIFY(tree->nodeOf("ali", "foo")); // the other root with the same path is untouched

        tree->reloadRequired("ali", "");
        QTRY_VERIFY(tree->nodeOf("ali", "k"));
        QVERIFY(!tree->nodeOf("ali", "foo") && !tree->nodeOf("ali", "foo/y"));
        // "foo" leaves the cache together with "foo/y" below it, while "foobar" stays cached and
        // unfolded although its name starts with the same letters.
        QVERIFY(!tree->rows()->isCached(QStringLiteral("foo")));
        QVERIFY(tree->rows()->isCached(QStringLiteral("foobar")));
        QVERIFY(tree->rows()->isExpanded(tree->nodeOf("ali", "foobar")));
        QVERIFY(calls.selected.isEmpty()); // foobar/z is still there

        // The selected folder's way gone: the reloaded folder becomes the selection.
        QDir(this->ali("foobar")).removeRecursively();
        // The selected "foobar/z" vanishes with its parent. The tree falls back to the folder that
        // was reloaded, here the root, and this time tells the pane.
        tree->reloadRequired("ali", "");
        QTRY_COMPARE(calls.selected.size(), 1);
        QCOMPARE(calls.selected.at(0), ali);
    }

    // Folders made or removed after the tree listed their parent appear or go once
    // another view lists that parent (the file list), with no listing of the tree's own.
    void followsAnotherViewsListing()
    {
        const FileItemPtr ali = rootOf("ali");
        FolderTreeView *tree = makeTree({ali}, folderItem("ali", "foo"));
        QTRY_VERIFY(tree->nodeOf("ali", "foo"));
        QTRY_VERIFY(!tree->isRevealing());
        const int listed = tree->rows()->listingCount();
        QDir().mkpath(this->ali("made"));
        QDir(this->ali("g")).removeRecursively();
        // Fetches the listing outside the tree, as a file list would, so it does not add to the
        // tree's own count. waitFor() blocks until the coroutine has finished.
        const ParsedListing listing = QCoro::waitFor(fetchChildFileItemsOrError(folderItem("ali", ""), false));
        QVERIFY(listing.error.isEmpty());
        tree->rows()->takeListing(folderItem("ali", ""), listing.items);
        QTRY_VERIFY(tree->nodeOf("ali", "made"));
        QVERIFY(!tree->nodeOf("ali", "g"));
        QVERIFY(tree->nodeOf("ali", "foo"));
        // Both "made" appearing and "g" going came from the listing handed over, without a request
        // by the tree.
        QCOMPARE(tree->rows()->listingCount(), listed);
        // A folder the tree never listed is left to its own first listing.
        tree->rows()->takeListing(folderItem("ali", "made"), {folderItem("ali", "made/inner")});
        QVERIFY(!tree->rows()->isCached(QStringLiteral("made")));
    }
};

// The class with Q_OBJECT is defined in this .cpp, so its generated moc code has to be included
// below it; without that the meta-object symbols are missing at link time.
VANTREL_TEST_GUI_MAIN(TestFolderTreeView)
#include "tst_folder_tree_view.moc"
