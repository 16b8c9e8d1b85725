#include "core/engine/daemon_health.h"
#include "core/engine/rclone_paths.h"
#include "core/explorer/copy_cut_paste_state.h"
#include "core/explorer/cut_copy_paste.h"
#include "core/jobs/file_operation.h"
#include "core/l10n/app_localizations_notifier.h"
#include "gui/explorer/explorer_view.h"
#include "gui/explorer/file_list_model.h"
#include "gui/explorer/explorer_common.h"
#include "core/explorer/folder_tree_rows.h"
#include "gui/explorer/file_list_view.h"
#include "gui/explorer/folder_tree_view.h"
#include "gui/widgets/elided_label.h"
#include "gui/style/catalogue.h"
#include "gui/style/theme.h"
#include "support/file_items.h"
#include "support/monitoring_services.h"
#include "support/process_probe.h"
#include "support/rc_session.h"
#include "support/rclone_daemon.h"
#include "support/screens.h"
#include "support/test_env.h"
#include "support/thread_clock.h"
#include "support/waits.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScopeGuard>
#include <QMimeData>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QUrl>

#include <optional>
#include <utime.h>

using namespace vantrel;
using vantrel::test::folderItem;
using test::RcloneDaemon;

namespace {

// What a list handed to its pane.
struct Recorder {
    struct Drop {
        FileItemList items;
        FileItemPtr target;
        bool ctrl, isCut, isKeyPaste;
    };
    QList<Drop> drops;
    QList<FileItemPtr> pastes, renames, created, reloads, opened;
    QList<FileItemList> deletes;

    ExplorerPaneOps ops()
    {
        ExplorerPaneOps o;
        o.onFolderSelected = [this](const FileItemPtr &f) { opened << f; };
        o.onReload = [this](QWidget *, const FileItemPtr &f) { reloads << f; };
        o.onDrop = [this](const FileItemList &i, const FileItemPtr &t, bool c, bool cut, bool key) {
            drops << Drop{i, t, c, cut, key};
        };
        o.onPaste = [this](QWidget *, const FileItemPtr &t) { pastes << t; };
        o.onCreateDirectory = [this](QWidget *, const FileItemPtr &p) { created << p; };
        o.onRename = [this](QWidget *, const FileItemPtr &i) { renames << i; };
        o.onDelete = [this](QWidget *, const FileItemList &i) { deletes << i; };
        return o;
    }
};

QStringList rowNames(const FileListView *list)
{
    QStringList out;
    for (const FileItemPtr &r : list->rows()->rows())
        out << r->Name;
    return out;
}

QStringList names(const FileItemList &items)
{
    QStringList out;
    for (const FileItemPtr &i : items)
        out << i->Name;
    return out;
}

void setTime(const QString &path, const char *iso)
{
    const qint64 t = QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate).toSecsSinceEpoch();
    utimbuf times{time_t(t), time_t(t)};
    utime(QFile::encodeName(path).constData(), &times);
}

void clickRow(FileListView *list, int row, Qt::KeyboardModifiers mods = {})
{
    const QRect r = list->rowRect(row);
    QTest::mouseClick(list->table()->viewport(), Qt::LeftButton, mods, QPoint(r.left() + 120, r.center().y()));
}

void clickCheck(FileListView *list, int row)
{
    QTest::mouseClick(list->table()->viewport(), Qt::LeftButton, {}, list->checkRect(row).center());
}

// Right-clicks a row (or the empty space under the rows) and answers the menu's entries
// with their texts ("MenuAction.cut=Cut 2 item(s)"), leaving the menu open.
QMenu *rightClick(FileListView *list, int row)
{
    QWidget *vp = list->table()->viewport();
    const QPoint at = row >= 0 ? QPoint(list->rowRect(row).left() + 120, list->rowRect(row).center().y())
                               : QPoint(40, vp->height() - 10);
    QTest::mousePress(vp, Qt::RightButton, {}, at);
    QTest::mouseRelease(vp, Qt::RightButton, {}, at);
    QMenu *menu = nullptr;
    // A menu that does not open answers null, which the caller's checks report.
    (void)QTest::qWaitFor([&menu] { return (menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) != nullptr; });
    return menu;
}

QStringList entries(QMenu *menu)
{
    QStringList out;
    for (QAction *a : menu->actions())
        if (!a->isSeparator())
            out << a->data().toString().mid(11) + QLatin1Char('=') + a->text();
    return out;
}

void trigger(QMenu *menu, const QString &action)
{
    for (QAction *a : menu->actions())
        if (a->data().toString() == QStringLiteral("MenuAction.") + action) {
            a->trigger();
            break;
        }
    menu->close();
}

} // namespace

class TestFileList : public QObject {
    Q_OBJECT

    std::unique_ptr<test::RcSession> m_session;
    SyncItemsInfo m_info;
    ServiceRegistration<SyncItemsInfo> m_infoSlot{&m_info};
    std::unique_ptr<test::MonitoringServices> m_mon;
    RcloneDaemon m_daemon;
    QWidget m_window;
    QTemporaryDir m_local;

    FileListView *makeList(Recorder &rec, const QString &remote, const QString &path, std::function<bool()> shown = {})
    {
        auto *list = new FileListView(folderItem(remote, path), rec.ops(), std::move(shown), &m_window);
        list->setGeometry(0, 0, 900, 500);
        list->show();
        // The callers check the rows they expect, which fails for a list that never loaded.
        (void)QTest::qWaitFor([list] { return !list->rows()->isLoading() && list->rows()->count() > 0; }, 10000);
        return list;
    }

    void useConnection(bool embedded) { m_session->select(m_daemon.url(), m_daemon.user(), m_daemon.password(), embedded); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(m_daemon.start(), qPrintable(m_daemon.errorString()));
        m_session = std::make_unique<test::RcSession>();
        useConnection(true);
        m_mon = std::make_unique<test::MonitoringServices>();
        QCoro::waitFor(m_mon->remotes.fetchAllRemoteDetails());
        m_daemon.writeFile(QStringLiteral("docs/a.txt"), "abc");
        m_daemon.writeFile(QStringLiteral("docs/b.png"), "0123456789");
        m_daemon.writeFile(QStringLiteral("docs/sub/c.txt"), "c");
        m_daemon.writeFile(QStringLiteral("other/x.txt"), "xx");
        const QString docs = m_daemon.aliasRoot() + QStringLiteral("/docs/");
        setTime(docs + QStringLiteral("sub"), "2024-01-01T00:00:00");
        setTime(docs + QStringLiteral("b.png"), "2024-02-01T00:00:00");
        setTime(docs + QStringLiteral("a.txt"), "2024-03-01T00:00:00");
        QDir(m_local.path()).mkpath(QStringLiteral("one"));
        QDir(m_local.path()).mkpath(QStringLiteral("two"));
        for (const char *f : {"one/same.txt", "two/same.txt"}) {
            QFile file(m_local.path() + QLatin1Char('/') + QLatin1String(f));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(f);
        }
        m_info.localRoots = {QStringLiteral("/")};
        m_info.viewCount = 2;
        m_window.resize(1000, 700);
        m_window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&m_window));
    }
    void init()
    {
        ThemeController::instance().apply(kBlueThemeColor, ThemeController::Mode::light, QLocale());
        CutCopyPaste::clearItems();
        copyCutPasteStateProvider().resetState();
        useConnection(true);
    }
    void cleanup()
    {
        if (QWidget *popup = QApplication::activePopupWidget())
            popup->close();
        qDeleteAll(m_window.findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly));
    }
    void cleanupTestCase()
    {
        m_mon.reset();
        m_session.reset();
    }

    // The rows, their cells and the summary; each header sorts one way, then the other,
    // with the parent row kept on top and without asking rclone again.
    void listsAndSortsByEachColumn()
    {
        Recorder rec;
        FileListView *list = makeList(rec, QStringLiteral("ali"), QStringLiteral("docs"));
        QCOMPARE(rowNames(list), (QStringList{"..", "sub", "a.txt", "b.png"}));
        QCOMPARE(list->summaryText(), QStringLiteral("2 files, 1 folder, Total file size: 13 B"));
        auto cell = [list](int row, int column) { return list->model()->index(row, column).data().toString(); };
        QCOMPARE(cell(1, FileListModel::type), QStringLiteral("Folder"));
        QCOMPARE(cell(2, FileListModel::type), QStringLiteral("Text Document"));
        QCOMPARE(cell(3, FileListModel::type), QStringLiteral("Image"));
        QCOMPARE(cell(0, FileListModel::type), QString());
        QCOMPARE(cell(3, FileListModel::size), QStringLiteral("10 B"));
        QCOMPARE(cell(1, FileListModel::size), QString());
        QVERIFY(cell(2, FileListModel::dateModified).startsWith(QStringLiteral("0")));

        const FileItemPtr a = list->rows()->rowAt(2);
        QHeaderView *header = list->table()->horizontalHeader();
        struct Case {
            int column;
            QStringList up, down;
        };
        const QList<Case> cases{
            {FileListModel::name, {"a.txt", "b.png", "sub"}, {"sub", "b.png", "a.txt"}},
            {FileListModel::dateModified, {"sub", "b.png", "a.txt"}, {"a.txt", "b.png", "sub"}},
            {FileListModel::type, {"sub", "b.png", "a.txt"}, {"sub", "a.txt", "b.png"}},
            {FileListModel::size, {"sub", "a.txt", "b.png"}, {"b.png", "a.txt", "sub"}},
        };
        for (const Case &c : cases) {
            const QPoint at(header->sectionViewportPosition(c.column) + 20, header->height() / 2);
            QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
            QTRY_COMPARE(rowNames(list), QStringList{".."} + c.up);
            QCOMPARE(header->sortIndicatorOrder(), Qt::AscendingOrder);
            QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
            QTRY_COMPARE(rowNames(list), QStringList{".."} + c.down);
            QCOMPARE(header->sortIndicatorOrder(), Qt::DescendingOrder);
        }
        QVERIFY(list->rows()->rows().contains(a)); // the same items: nothing listed again
    }

    void selectsWithClicksAndBoxes()
    {
        Recorder rec;
        FileListView *list = makeList(rec, QStringLiteral("ali"), QStringLiteral("docs")); // .., sub, a.txt, b.png
        auto selected = [list] { return names(list->rows()->selection()); };
        clickRow(list, 2, Qt::ShiftModifier); // no anchor yet
        QTest::qWait(QApplication::doubleClickInterval() + 100); // the pause is the point: past the single-click timer
        QVERIFY(selected().isEmpty());
        clickRow(list, 1);
        QTRY_COMPARE(selected(), QStringList{"sub"});
        clickRow(list, 3, Qt::ControlModifier);
        QTRY_COMPARE(selected(), (QStringList{"sub", "b.png"}));
        clickRow(list, 1, Qt::ControlModifier);
        QTRY_COMPARE(selected(), QStringList{"b.png"});
        clickRow(list, 3, Qt::ShiftModifier); // from the anchor (sub) to b.png
        QTRY_COMPARE(selected(), (QStringList{"sub", "a.txt", "b.png"}));
        clickRow(list, 2);
        QTRY_COMPARE(selected(), QStringList{"a.txt"});
        // The row's box toggles it; the parent row's box selects all, then clears.
        clickCheck(list, 3);
        QCOMPARE(selected(), (QStringList{"a.txt", "b.png"}));
        QCOMPARE(list->rows()->selectAllState(), SelectAllState::mixed);
        clickCheck(list, 0);
        QCOMPARE(list->rows()->selectAllState(), SelectAllState::clear);
        clickCheck(list, 0);
        QCOMPARE(selected().size(), 3);
        QCOMPARE(list->rows()->selectAllState(), SelectAllState::ticked);
        clickCheck(list, 2);
        QCOMPARE(list->rows()->selectAllState(), SelectAllState::mixed);
        QVERIFY(rec.opened.isEmpty());
    }

    // The menu's icons take the menu's text colour: light on the dark theme's menus,
    // dark on the light ones.
    void menuIconsReadInBothThemes()
    {
        Recorder rec;
        FileListView *list = makeList(rec, QStringLiteral("ali"), QStringLiteral("docs"));
        for (auto mode : {ThemeController::Mode::dark, ThemeController::Mode::light}) {
            ThemeController::instance().apply(kBlueThemeColor, mode, QLocale());
            QMenu *menu = list->buildMenu(list->rows()->rowAt(2));
            const QColor text = menu->palette().color(QPalette::Text);
            QVERIFY(!menu->actions().isEmpty());
            for (QAction *a : menu->actions()) {
                const QImage icon = a->icon().pixmap(16).toImage().convertToFormat(QImage::Format_ARGB32);
                QColor ink;
                for (int y = 0; y < icon.height() && !ink.isValid(); ++y)
                    for (int x = 0; x < icon.width() && !ink.isValid(); ++x)
                        if (qAlpha(icon.pixel(x, y)) == 255)
                            ink = QColor(icon.pixel(x, y));
                QVERIFY2(ink.isValid(), qPrintable(a->text()));
                QVERIFY2(qAbs(ink.lightness() - text.lightness()) < 40,
                         qPrintable(a->text() + QStringLiteral(" %1 on %2").arg(ink.name(), text.name())));
            }
            delete menu;
        }
    }

    // The keys of a file manager's list, pressed on the table: the arrows, the page keys,
    // Home and End move the keyboard's row and select it, Shift extends from the anchor,
    // Ctrl only moves and Space toggles, Ctrl+A selects all, Enter opens a folder (the
    // parent row goes up), and the keyboard's row stays in view.
    void keysMoveSelectAndOpen()
    {
        Recorder rec;
        FileListView *list = makeList(rec, QStringLiteral("ali"), QStringLiteral("docs")); // .., sub, a.txt, b.png
        FileListTable *table = list->table();
        auto selected = [list] { return names(list->rows()->selection()); };
        table->setFocus();
        QTRY_VERIFY(table->hasFocus());
        struct Step {
            int key;
            Qt::KeyboardModifiers mods;
            QStringList selection;
            int current;
        };
        const QList<Step> steps{
            {Qt::Key_Down, {}, {"sub"}, 1}, // the first entry below the parent row
            {Qt::Key_Down, {}, {"a.txt"}, 2},
            {Qt::Key_Down, Qt::ShiftModifier, {"a.txt", "b.png"}, 3},
            {Qt::Key_Down, {}, {"b.png"}, 3}, // the last row stays the last
            {Qt::Key_Home, Qt::ShiftModifier, {"sub", "a.txt", "b.png"}, 0}, // never the parent row
            {Qt::Key_End, {}, {"b.png"}, 3},
            {Qt::Key_Up, Qt::ControlModifier, {"b.png"}, 2},
            {Qt::Key_Space, {}, {"b.png", "a.txt"}, 2},
            {Qt::Key_PageUp, {}, {}, 0},
            {Qt::Key_PageDown, {}, {"b.png"}, 3},
            {Qt::Key_A, Qt::ControlModifier, {"sub", "a.txt", "b.png"}, 3},
            {Qt::Key_Up, {}, {"a.txt"}, 2},
        };
        for (const Step &step : steps) {
            QTest::keyClick(table, Qt::Key(step.key), step.mods);
            QCOMPARE(selected(), step.selection);
            QCOMPARE(list->rows()->current(), step.current);
        }
        QCOMPARE(list->rows()->selectAllState(), SelectAllState::mixed);
        QTest::keyClick(table, Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(list->rows()->selectAllState(), SelectAllState::ticked);
        QTest::keyClick(table, Qt::Key_Return); // a file: nothing opens
        QVERIFY(rec.opened.isEmpty());
        QTest::keyClick(table, Qt::Key_Home);
        QTest::keyClick(table, Qt::Key_Down);
        QTest::keyClick(table, Qt::Key_Return); // into "sub"
        QTRY_COMPARE(rec.opened.size(), 1);
        QCOMPARE(rec.opened.last()->Path, QStringLiteral("docs/sub"));
        QTRY_VERIFY(!list->rows()->isLoading() && list->rows()->count() == 2);
        QVERIFY(!list->rows()->current()); // a new folder starts without one
        QTest::keyClick(table, Qt::Key_Home);
        QTest::keyClick(table, Qt::Key_Enter); // the parent row goes back up
        QTRY_COMPARE(rec.opened.size(), 2);
        QCOMPARE(rec.opened.last()->Path, QStringLiteral("docs"));
        QTRY_VERIFY(!list->rows()->isLoading() && list->rows()->count() == 4);

        // A folder of 100,000 rows in a short list: End brings the last row into view, and
        // Ctrl+A and Shift+Home are quick.
        FileItemList many;
        many.reserve(100000);
        for (int i = 0; i < 100000; ++i)
            many << test::fileItem(QStringLiteral("ali"), QStringLiteral("docs/f%1").arg(i, 6, 10, QLatin1Char('0')), i);
        list->rows()->setEntries(std::move(many));
        QCOMPARE(list->rows()->count(), 100001);
        // In the GUI thread's processor time: what the key costs, not how long a loaded
        // machine kept the thread waiting.
        const auto timed = [&](Qt::Key key, Qt::KeyboardModifiers mods) {
            const qint64 before = test::threadCpuMs();
            QTest::keyClick(table, key, mods);
            table->viewport()->repaint();
            return test::threadCpuMs() - before;
        };
        qint64 selectAll = 1 << 30, shiftHome = 1 << 30;
        for (int round = 0; round < 3; ++round) { // the best of three
            list->rows()->clearSelection();
            selectAll = std::min(selectAll, timed(Qt::Key_A, Qt::ControlModifier));
            QCOMPARE(list->rows()->selection().size(), 100000);
            QTest::keyClick(table, Qt::Key_End);
            QCOMPARE(selected(), QStringList{"f099999"});
            shiftHome = std::min(shiftHome, timed(Qt::Key_Home, Qt::ShiftModifier));
            QCOMPARE(list->rows()->selection().size(), 100000);
        }
        // The sanitizers make every memory access several times dearer.
#ifdef __SANITIZE_ADDRESS__
        constexpr qint64 kBound = 200;
#else
        constexpr qint64 kBound = 50;
#endif
        QVERIFY2(selectAll < kBound, qPrintable(QString::number(selectAll)));
        QVERIFY2(shiftHome < kBound, qPrintable(QString::number(shiftHome)));
        QTest::keyClick(table, Qt::Key_End);
        const QRect last = list->rowRect(100000);
        QVERIFY(table->viewport()->rect().contains(last));
        QTest::keyClick(table, Qt::Key_PageUp);
        QVERIFY(table->viewport()->rect().contains(list->rowRect(*list->rows()->current())));
    }

    // The columns fill the list's width: spare width goes to type and size; a shortfall
    // comes out of the name down to 24 characters, then the type gives way (its short
    // text, then hidden), then the name down to 12 characters, then the date goes. The
    // name reads whole in one of two panels and 12 characters in one of three; a column
    // the user sized keeps its width. In a right-to-left layout the check box is on the
    // right and still takes its clicks.
    void columnsFitTheWidthAndMirror()
    {
        m_daemon.writeFile(QStringLiteral("names/holiday-photos-2024.jpeg"), "jpeg");
        m_daemon.writeFile(QStringLiteral("names/Meeting notes March.docx"), "docx");
        m_daemon.writeFile(QStringLiteral("names/a.txt"), "abc");
        m_daemon.writeFile(QStringLiteral("names/sub/c.txt"), "c");
        Recorder rec;
        FileListView *list = makeList(rec, QStringLiteral("ali"), QStringLiteral("names"));
        QCOMPARE(rowNames(list), (QStringList{"..", "sub", "Meeting notes March.docx", "a.txt", "holiday-photos-2024.jpeg"}));
        QHeaderView *header = list->table()->horizontalHeader();
        auto widths = [header] {
            QList<int> w;
            for (int c = 0; c < header->count(); ++c)
                w << (header->isSectionHidden(c) ? 0 : header->sectionSize(c));
            return w;
        };
        auto viewport = [list] { return list->table()->viewport()->width(); };
        auto total = [&widths] {
            int sum = 0;
            for (int w : widths())
                sum += w;
            return sum;
        };
        const QFontMetrics fm(list->table()->font());
        auto cellText = [list](int row, int column) { return list->model()->index(row, column).data().toString(); };
        // The widest text a column holds whole (its cells keep 6 on each side).
        auto fits = [&](int column) {
            for (int r = 0; r < list->model()->rowCount(); ++r)
                if (fm.horizontalAdvance(cellText(r, column)) + 12 > widths()[column])
                    return false;
            return true;
        };
        // How much of a name the name column shows before it cuts it.
        auto nameRoom = [&] {
            return FileListDelegate::nameRect(QRect(0, 0, widths()[FileListModel::name], 32)).width() - 8;
        };
        const QString longest = QStringLiteral("holiday-photos-2024.jpeg"); // 24 characters
        auto inView = [&](int column) {
            const int at = header->sectionViewportPosition(column);
            return !header->isSectionHidden(column) && at >= 0 && at + widths()[column] <= viewport();
        };
        int typeText = 0;
        for (int r = 0; r < list->model()->rowCount(); ++r)
            typeText = std::max(typeText, fm.horizontalAdvance(cellText(r, FileListModel::type)) + 14);
        const int type = std::max(100, typeText);

        list->resize(1100, 400);
        QTRY_COMPARE(total(), viewport());
        QCOMPARE(widths().mid(0, 2), (QList<int>{450, 150}));
        // The spare width is shared out between type and size.
        QVERIFY(widths()[2] > type && widths()[3] > 100);
        QVERIFY(qAbs((widths()[2] - type) - (widths()[3] - 100)) <= 1);

        struct Case {
            int width;
            const char *what;
            bool typeWhole; // else the short type text or none
            int nameChars;  // of the longest name, at least
            bool date;
        };
        // The list of one panel, one of two and one of three in a 1280-pixel window.
        const QList<Case> cases{
            {900, "one panel", true, 24, true},
            {600, "a wide pane", true, 24, true},
            {460, "one of two panels", false, 24, true},
            {419, "one of two panels, its tree wider", false, 24, true},
            {274, "one of three panels", false, 12, false},
        };
        for (const Case &c : cases) {
            list->resize(c.width, 400);
            QTRY_COMPARE_WITH_TIMEOUT(list->table()->horizontalScrollBar()->maximum(), 0, 2000);
            QCOMPARE(total(), viewport());
            const QByteArray what = QByteArray(c.what) + " " + QByteArray::number(widths()[0]) + "/"
                                    + QByteArray::number(widths()[1]) + "/" + QByteArray::number(widths()[2]) + "/"
                                    + QByteArray::number(widths()[3]);
            QVERIFY2(nameRoom() >= fm.horizontalAdvance(longest.left(c.nameChars)), what.constData());
            QVERIFY2(fits(FileListModel::size) && inView(FileListModel::size), what.constData());
            QVERIFY2(inView(FileListModel::dateModified) == c.date, what.constData());
            if (c.date)
                QVERIFY2(fits(FileListModel::dateModified), what.constData());
            if (c.typeWhole)
                QVERIFY2(fits(FileListModel::type), what.constData());
            else if (inView(FileListModel::type)) // cut short: only while the name reads whole
                QVERIFY2(nameRoom() >= fm.horizontalAdvance(longest), what.constData());
        }
        // Narrower than that: the table scrolls, and sizes stay whole.
        list->resize(150, 400);
        QTRY_VERIFY(list->table()->horizontalScrollBar()->maximum() > 0);
        QVERIFY(fits(FileListModel::size));
        list->resize(600, 400);
        QTRY_COMPARE(total(), viewport());
        header->resizeSection(FileListModel::dateModified, 200); // as a drag on its edge does
        QCOMPARE(widths()[FileListModel::dateModified], 200);
        QCOMPARE(total(), viewport());
        list->resize(700, 400);
        QTRY_COMPARE(total(), viewport());
        QCOMPARE(widths()[FileListModel::dateModified], 200);

        // The summary line gives way by whole parts, never inside a word or a figure.
        auto *summary = list->findChild<ElidedLabel *>("fileListSummary");
        QVERIFY(summary);
        for (int width : {700, 320, 200, 120}) {
            list->resize(width, 400);
            QCoreApplication::processEvents();
            const QString shown = summary->shownText();
            QVERIFY2(summary->fontMetrics().horizontalAdvance(shown) <= summary->contentsRect().width(),
                     qPrintable(shown));
            if (shown != summary->fullText()) {
                QVERIFY2(shown.endsWith(QStringLiteral("…")), qPrintable(shown));
                const QString head = shown.chopped(1);
                QVERIFY2(summary->fullText().startsWith(head), qPrintable(shown));
                const QChar next = summary->fullText().at(head.size());
                QVERIFY2(next == ' ' || next == ',', qPrintable(shown));
            }
        }
        list->resize(700, 400);

        list->setLayoutDirection(Qt::RightToLeft);
        QTRY_VERIFY(list->checkRect(3).left() > viewport() / 2);
        clickCheck(list, 3);
        QCOMPARE(names(list->rows()->selection()), QStringList{"a.txt"});
    }

    // A double click goes into a folder, ".." back out; the pane follows and so does its path row.
    void opensFoldersInThePane()
    {
        ExplorerView::Tab tab;
        tab.roots = {RemoteItem(QStringLiteral("ali"), QStringLiteral("alias"))};
        tab.displayNames = {QStringLiteral("ali")};
        FileItemPtr told;
        tab.onSelectedFolder = [&told](const FileItemPtr &f) { told = f; };
        auto *pane = new ExplorerView(ExplorerViewLayout::horizontal, tab, &m_window);
        pane->setGeometry(0, 0, 1000, 600);
        pane->show();
        FileListView *list = pane->list();
        QTRY_VERIFY_WITH_TIMEOUT(!list->rows()->isLoading() && list->rows()->count() > 1, 10000);
        QCOMPARE(list->rows()->rowAt(0)->Name, QStringLiteral("."));
        QTRY_VERIFY(told); // the tab learns the start folder after the first frame
        QCOMPARE(m_info.syncInfoAt(0).remoteName, QStringLiteral("ali"));
        const int docs = rowNames(list).indexOf(QStringLiteral("docs"));
        QVERIFY(docs > 0);
        const QRect r = list->rowRect(docs);
        QTest::mouseDClick(list->table()->viewport(), Qt::LeftButton, {}, QPoint(r.left() + 120, r.center().y()));
        QTRY_COMPARE(pane->selectedFolder()->Path, QStringLiteral("docs"));
        QTRY_COMPARE(rowNames(list), (QStringList{"..", "sub", "a.txt", "b.png"}));
        QCOMPARE(told->Path, QStringLiteral("docs"));
        QCOMPARE(pane->pathText(), QStringLiteral("ali > docs"));
        QTest::qWait(QApplication::doubleClickInterval() + 100); // the pause is the point: past the single-click timer
        QVERIFY(list->rows()->selection().isEmpty()); // the double click selected nothing
        // A folder made on disk meanwhile: the list's listing of the root shows it in the
        // tree too, which listed the root before.
        QTRY_VERIFY(pane->tree()->rows()->isCached(QString()));
        QVERIFY(QDir().mkpath(m_daemon.aliasRoot() + QStringLiteral("/made")));
        clickRow(list, 0);
        QTRY_COMPARE(pane->selectedFolder()->Path, QString());
        QTRY_VERIFY(rowNames(list).contains(QStringLiteral("docs")));
        QTRY_VERIFY(pane->tree()->nodeOf(QStringLiteral("ali"), QStringLiteral("made")));
        QVERIFY(QDir(m_daemon.aliasRoot() + QStringLiteral("/made")).removeRecursively());
        // The tree tells of a folder: the list follows it.
        pane->onFolderSelectedByTreeView(folderItem(QStringLiteral("ali"), QStringLiteral("other")));
        QTRY_COMPARE(rowNames(list), (QStringList{"..", "x.txt"}));
        // With one panel there is no Compare; a remote tab has Mount and close.
        m_info.viewCount = 1;
        pane->refreshToolbar();
        QVERIFY(pane->compareButton()->isHidden());
        m_info.viewCount = 2;
        pane->refreshToolbar();
        QVERIFY(!pane->compareButton()->isHidden());
        QVERIFY(!pane->mountButton()->isHidden() && !pane->closeButton()->isHidden());
        // The handle shares the space; far past one end the tree takes it all.
        const qreal before = pane->treeShare();
        pane->dragHandle(-5000);
        QCOMPARE(pane->treeShare(), 0.0);
        pane->dragHandle(5000);
        QCOMPARE(pane->treeShare(), 1.0);
        pane->setViewLayout(ExplorerViewLayout::vertical);
        QVERIFY(pane->list()->isHidden());
        pane->dragHandle(-(1.0 - before)
                         * (pane->handle()->parentWidget()->height() - 2 * ExplorerView::kGutter - ExplorerView::kHandle));
        QVERIFY(qAbs(pane->treeShare() - before) < 0.01);
    }

    // The entries of the background and row menus, by situation.
    void menusPerSituation_data()
    {
        QTest::addColumn<QString>("place");   // "ali:docs" or "local"
        QTest::addColumn<bool>("embedded");
        QTest::addColumn<QList<int>>("selectedRows");
        QTest::addColumn<int>("clickedRow");   // -1: the background
        QTest::addColumn<int>("clipboard");
        QTest::addColumn<QStringList>("expected");
        const QString remote = QStringLiteral("ali:docs");
        const QString local = QStringLiteral("local");
        QTest::newRow("background") << remote << true << QList<int>{} << -1 << 0
                                    << QStringList{"upload=Upload", "newFolder=New Folder", "reload=Reload"};
        QTest::newRow("background, clipboard") << remote << true << QList<int>{} << -1 << 2
                                               << QStringList{"upload=Upload", "paste=Paste 2 item(s)", "newFolder=New Folder", "reload=Reload"};
        QTest::newRow("background, one selected") << remote << true << QList<int>{2} << -1 << 0
                                                  << QStringList{"download=Download", "upload=Upload", "cut=Cut", "copy=Copy", "delete=Delete", "rename=Rename", "newFolder=New Folder", "reload=Reload"};
        QTest::newRow("background, two selected") << remote << true << QList<int>{2, 3} << -1 << 0
                                                  << QStringList{"download=Download", "upload=Upload", "cut=Cut 2 item(s)", "copy=Copy 2 item(s)", "delete=Delete 2 item(s)", "newFolder=New Folder", "reload=Reload"};
        QTest::newRow("row") << remote << true << QList<int>{} << 2 << 0
                             << QStringList{"download=Download", "upload=Upload", "cut=Cut", "copy=Copy", "delete=Delete", "rename=Rename", "newFolder=New Folder", "reload=Reload"};
        QTest::newRow("unselected row, two selected") << remote << true << QList<int>{2, 3} << 1 << 0
                                                      << QStringList{"download=Download", "upload=Upload", "cut=Cut 2 item(s)", "copy=Copy 2 item(s)", "delete=Delete 2 item(s)", "rename=Rename", "newFolder=New Folder", "reload=Reload"};
        QTest::newRow("row, daemon elsewhere") << remote << false << QList<int>{} << 2 << 0
                                               << QStringList{"cut=Cut", "copy=Copy", "delete=Delete", "rename=Rename", "newFolder=New Folder", "reload=Reload"};
        QTest::newRow("local row") << local << true << QList<int>{} << 1 << 0
                                   << QStringList{"cut=Cut", "copy=Copy", "delete=Delete", "rename=Rename", "newFolder=New Folder", "openInExplorer=Open in Explorer", "reload=Reload"};
        QTest::newRow("local row, daemon elsewhere") << local << false << QList<int>{} << 1 << 0
                                                     << QStringList{"cut=Cut", "copy=Copy", "delete=Delete", "rename=Rename", "newFolder=New Folder", "reload=Reload"};
        QTest::newRow("local background") << local << true << QList<int>{} << -1 << 0
                                          << QStringList{"newFolder=New Folder", "reload=Reload"};
    }
    void menusPerSituation()
    {
        QFETCH(QString, place);
        QFETCH(bool, embedded);
        QFETCH(QList<int>, selectedRows);
        QFETCH(int, clickedRow);
        QFETCH(int, clipboard);
        QFETCH(QStringList, expected);
        useConnection(embedded);
        Recorder rec;
        FileListView *list = place == QLatin1String("local")
                                 ? makeList(rec, QStringLiteral("/"), m_local.path().mid(1))
                                 : makeList(rec, QStringLiteral("ali"), QStringLiteral("docs"));
        for (int row : selectedRows)
            clickCheck(list, row);
        FileItemList onClipboard;
        for (int i = 0; i < clipboard; ++i)
            onClipboard << list->rows()->rowAt(1);
        CutCopyPaste::setItems(onClipboard, false);
        QMenu *menu = rightClick(list, clickedRow);
        QVERIFY(menu);
        QCOMPARE(entries(menu), expected);
        menu->close();
    }

    // Menu entries act on the selection, else on the clicked row; Rename renames the row.
    void menuEntriesActOnTheirTargets()
    {
        Recorder rec;
        FileListView *list = makeList(rec, QStringLiteral("ali"), QStringLiteral("docs")); // .., sub, a.txt, b.png
        clickCheck(list, 2);
        clickCheck(list, 3);
        trigger(rightClick(list, 1), QStringLiteral("cut"));
        QCOMPARE(CutCopyPaste::items().size(), 2);
        QVERIFY(CutCopyPaste::isCut());
        trigger(rightClick(list, 1), QStringLiteral("rename"));
        QCOMPARE(names(rec.renames), QStringList{"sub"});
        trigger(rightClick(list, 1), QStringLiteral("delete"));
        QCOMPARE(names(rec.deletes.value(0)), (QStringList{"a.txt", "b.png"}));
        // Paste from a folder row goes into it, from a file row into the listed folder.
        list->rows()->clearSelection();
        trigger(rightClick(list, 1), QStringLiteral("paste"));
        trigger(rightClick(list, 2), QStringLiteral("paste"));
        QCOMPARE(rec.pastes.size(), 2);
        QCOMPARE(rec.pastes[0]->Name, QStringLiteral("sub"));
        QCOMPARE(rec.pastes[1]->Name, QStringLiteral("a.txt"));
        QCOMPARE(CutCopyPaste::items().size(), 2); // a menu paste keeps the clipboard
        trigger(rightClick(list, -1), QStringLiteral("newFolder"));
        QCOMPARE(rec.created.value(0)->Path, QStringLiteral("docs"));
        trigger(rightClick(list, -1), QStringLiteral("reload"));
        QCOMPARE(rec.reloads.value(0)->Path, QStringLiteral("docs"));
    }

    // Ctrl+C, Ctrl+X and Ctrl+V act only in the list under the pointer.
    void keyboardActsOnlyUnderThePointer()
    {
        Recorder recA, recB;
        FileListView *a = makeList(recA, QStringLiteral("ali"), QStringLiteral("docs"));
        FileListView *b = makeList(recB, QStringLiteral("ali"), QStringLiteral("other"));
        a->setGeometry(0, 0, 480, 500);
        b->setGeometry(500, 0, 480, 500);
        clickCheck(a, 2); // a.txt
        CopyCutPasteStateNotifier &keys = copyCutPasteStateProvider();
        // Over B, which has no selection: nothing is copied and nothing waits.
        QTest::mouseMove(b->table()->viewport(), QPoint(100, 100));
        QTRY_VERIFY(b->isPointerInside());
        QVERIFY(!a->isPointerInside());
        keys.setCopyPressed();
        QTRY_VERIFY(!keys.value().isCopyPressed);
        QVERIFY(!CutCopyPaste::hasItems());
        QVERIFY(!keys.value().isCopyWaiting);
        // Over A: its selection goes on the clipboard and waits for a paste.
        QTest::mouseMove(a->table()->viewport(), QPoint(100, 100));
        QTRY_VERIFY(a->isPointerInside());
        keys.setCopyPressed();
        QTRY_VERIFY(keys.value().isCopyWaiting);
        QCOMPARE(CutCopyPaste::items().size(), 1);
        QCOMPARE(CutCopyPaste::items().first()->Name, QStringLiteral("a.txt"));
        QVERIFY(!CutCopyPaste::isCut());
        // A plain click elsewhere changes nothing on the clipboard; the paste goes to B.
        clickRow(a, 3);
        QTRY_COMPARE(names(a->rows()->selection()), QStringList{"b.png"});
        QTest::mouseMove(b->table()->viewport(), QPoint(100, 100));
        QTRY_VERIFY(b->isPointerInside());
        keys.setPastePressed();
        QTRY_COMPARE(recB.drops.size(), 1);
        QVERIFY(recA.drops.isEmpty());
        QCOMPARE(names(recB.drops[0].items), QStringList{"a.txt"});
        QCOMPARE(recB.drops[0].target->Path, QStringLiteral("other"));
        QVERIFY(recB.drops[0].isKeyPaste);
        QVERIFY(!recB.drops[0].isCut);
        QVERIFY(!CutCopyPaste::hasItems()); // a keyboard paste empties the clipboard
        QVERIFY(!keys.value().isPastePressed);
        // Cut over A marks the paste as a move.
        QTest::mouseMove(a->table()->viewport(), QPoint(100, 100));
        QTRY_VERIFY(a->isPointerInside());
        keys.setCutPressed();
        QTRY_VERIFY(keys.value().isCopyWaiting);
        QVERIFY(CutCopyPaste::isCut());
        QCOMPARE(CutCopyPaste::items().first()->Name, QStringLiteral("b.png"));
    }

    // Files dropped from the desktop: each from its own folder, a copy unless Ctrl asks
    // for a move, only on the shown tab's list and only on the embedded connection.
    void desktopDrops()
    {
        Recorder rec;
        bool shown = true;
        FileListView *list = makeList(rec, QStringLiteral("ali"), QStringLiteral("other"), [&shown] { return shown; });
        auto send = [list](const QStringList &paths, Qt::KeyboardModifiers mods) {
            QMimeData mime;
            QList<QUrl> urls;
            for (const QString &p : paths)
                urls << QUrl::fromLocalFile(p);
            mime.setUrls(urls);
            QWidget *vp = list->table()->viewport();
            const QPoint at(100, 100);
            QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, mods);
            QApplication::sendEvent(vp, &enter);
            QDropEvent dropEvent(QPointF(at), Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, mods);
            QApplication::sendEvent(vp, &dropEvent);
            return enter.isAccepted();
        };
        const QStringList files{m_local.path() + QStringLiteral("/one/same.txt"),
                                m_local.path() + QStringLiteral("/two/same.txt")};
        QVERIFY(send(files, {}));
        QCOMPARE(rec.drops.size(), 1);
        const Recorder::Drop &d = rec.drops[0];
        QCOMPARE(d.items.size(), 2);
        QCOMPARE(d.items[0]->Parent->Path, m_local.path().mid(1) + QStringLiteral("/one"));
        QCOMPARE(d.items[1]->Parent->Path, m_local.path().mid(1) + QStringLiteral("/two"));
        QCOMPARE(d.items[0]->Remote, QStringLiteral("/"));
        QCOMPARE(d.target->Path, QStringLiteral("other"));
        QVERIFY(!d.isCut); // a copy
        send(files, Qt::ControlModifier);
        QCOMPARE(rec.drops.size(), 2);
        QVERIFY(rec.drops[1].isCut); // Ctrl asks for a move
        shown = false;
        QVERIFY(!send(files, {}));
        QCOMPARE(rec.drops.size(), 2);
        shown = true;
        useConnection(false);
        QVERIFY(!send(files, {}));
        QCOMPARE(rec.drops.size(), 2);
    }

    // A finished copy reloads every pane showing its destination folder, marks nothing
    // in the others, and its item is removed soon after.
    void finishedJobsReloadExactlyThePanesShowingTheFolder()
    {
        auto makePane = [this](const QString &path) {
            ExplorerView::Tab tab;
            tab.roots = {RemoteItem(QStringLiteral("ali"), QStringLiteral("alias"))};
            tab.displayNames = {QStringLiteral("ali")};
            auto *pane = new ExplorerView(ExplorerViewLayout::horizontal, tab, &m_window);
            pane->setGeometry(0, 0, 800, 400);
            pane->show();
            pane->onFolderSelectedByTreeView(folderItem(QStringLiteral("ali"), path));
            return pane;
        };
        ExplorerView *p1 = makePane(QStringLiteral("docs"));
        ExplorerView *p2 = makePane(QStringLiteral("docs"));
        ExplorerView *p3 = makePane(QStringLiteral("other"));
        for (ExplorerView *p : {p1, p2, p3})
            QTRY_VERIFY_WITH_TIMEOUT(!p->list()->rows()->isLoading() && p->list()->rows()->count() > 1, 10000);
        QSignalSpy l1(p1->list(), &FileListView::loaded), l2(p2->list(), &FileListView::loaded),
            l3(p3->list(), &FileListView::loaded);
        const FileItemPtr other = folderItem(QStringLiteral("ali"), QStringLiteral("other"));
        auto x = std::make_shared<FileItem>();
        x->Name = QStringLiteral("x.txt");
        x->Path = QStringLiteral("other/x.txt");
        x->Size = 2;
        x->Remote = QStringLiteral("ali");
        x->Parent = other;
        QSignalSpy finished(&m_mon->monitor, &JobStatusNotifier::jobFinished);
        QVERIFY(QCoro::waitFor(FileOperation::copyFileItems(&m_mon->log, {x}, p1->selectedFolder())) >= 0);
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
        QTRY_VERIFY(rowNames(p1->list()).contains(QStringLiteral("x.txt")));
        QTRY_VERIFY(rowNames(p2->list()).contains(QStringLiteral("x.txt")));
        QCOMPARE(l1.count(), 1);
        QCOMPARE(l2.count(), 1);
        QTRY_VERIFY(m_mon->publishedPaths().isEmpty());
        QVERIFY(test::settle()); // a second listing would have been asked
        QCOMPARE(l1.count(), 1); // handled once
        QCOMPARE(l3.count(), 0);
    }

    // A folder that cannot be listed shows rclone's reason and a Retry, not "No files
    // found"; Retry lists it again.
    void failedListingShowsWhyAndRetries()
    {
        Recorder rec;
        auto *list = new FileListView(folderItem(QStringLiteral("ali"), QStringLiteral("later")), rec.ops(), {}, &m_window);
        list->setGeometry(0, 0, 900, 500);
        list->show();
        auto *failed = list->findChild<QWidget *>(QStringLiteral("listingFailed"));
        QVERIFY(failed);
        QTRY_VERIFY_WITH_TIMEOUT(failed->isVisible(), 15000);
        QVERIFY(list->findChild<QLabel *>(QStringLiteral("listingFailedText"))->text().contains(QStringLiteral("directory not found")));
        QVERIFY(!list->findChild<QWidget *>(QStringLiteral("noFilesFound"))->isVisible());
        QVERIFY(!list->table()->isVisible());
        m_daemon.writeFile(QStringLiteral("later/n.txt"), "n");
        auto *retry = list->findChild<QPushButton *>(QStringLiteral("listingRetry"));
        QCOMPARE(retry->text(), QStringLiteral("Retry"));
        QTest::mouseClick(retry, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(list->table()->isVisible(), 10000);
        QCOMPARE(list->rows()->count(), 2);
        QVERIFY(!failed->isVisible());
    }

    // A pane open on a remote whose configuration changed lists again from where the
    // remote now points, and so does a pane on an alias over an alias over it; a pane on
    // another remote does not.
    void panesFollowAnEditedRemote()
    {
        const auto configure = [this](const QString &call, const QString &name, const QString &target) {
            const QByteArray body = QStringLiteral(R"({"name":"%1","type":"alias","parameters":{"remote":"%2"}})")
                                        .arg(name, target)
                                        .toUtf8();
            return m_daemon.post(call, body);
        };
        const QString docs = m_daemon.aliasRoot() + QStringLiteral("/docs");
        QCOMPARE(configure(QStringLiteral("config/create"), QStringLiteral("moved"), docs), 200);
        QCOMPARE(configure(QStringLiteral("config/create"), QStringLiteral("over"), QStringLiteral("moved:")), 200);
        QCOMPARE(configure(QStringLiteral("config/create"), QStringLiteral("top"), QStringLiteral("over:")), 200);
        const auto removeRemotes = qScopeGuard([this] {
            for (const char *name : {"top", "over", "moved"})
                m_daemon.post(QStringLiteral("config/delete"), QStringLiteral(R"({"name":"%1"})").arg(QLatin1String(name)).toUtf8());
            QCoro::waitFor(m_mon->remotes.fetchAllRemoteDetails());
        });
        QCoro::waitFor(m_mon->remotes.fetchAllRemoteDetails());
        const auto makePane = [this](const QString &remote) {
            ExplorerView::Tab tab;
            tab.roots = {RemoteItem(remote, QStringLiteral("alias"))};
            tab.displayNames = {remote};
            auto *pane = new ExplorerView(ExplorerViewLayout::horizontal, tab, &m_window);
            pane->setGeometry(0, 0, 800, 400);
            pane->show();
            return pane;
        };
        ExplorerView *moved = makePane(QStringLiteral("moved"));
        ExplorerView *top = makePane(QStringLiteral("top"));
        ExplorerView *other = makePane(QStringLiteral("ali"));
        for (ExplorerView *pane : {moved, top})
            QTRY_VERIFY_WITH_TIMEOUT(rowNames(pane->list()).contains(QStringLiteral("a.txt")), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(rowNames(other->list()).contains(QStringLiteral("docs")), 10000);
        QSignalSpy otherLoaded(other->list(), &FileListView::loaded);

        QCOMPARE(configure(QStringLiteral("config/update"), QStringLiteral("moved"), m_daemon.aliasRoot() + QStringLiteral("/other")), 200);
        QVERIFY(QCoro::waitFor(m_mon->remotes.remoteConfigurationChanged(QStringLiteral("moved"))));
        for (ExplorerView *pane : {moved, top}) {
            QTRY_VERIFY_WITH_TIMEOUT(rowNames(pane->list()).contains(QStringLiteral("x.txt")), 10000);
            QVERIFY(!rowNames(pane->list()).contains(QStringLiteral("a.txt")));
        }
        QVERIFY(test::settle()); // a listing of the other pane would have been asked
        QCOMPARE(otherLoaded.count(), 0);
    }

    // A list still loading from a daemon that stopped answering (SIGSTOP) says so, with
    // Retry, instead of a spinner for ever; the daemon resumed, the listing ends.
    void silentDaemonIsShownInTheList()
    {
        DaemonHealthWatch health;
        ServiceRegistration<DaemonHealthWatch> healthSlot(&health);
        health.setTiming(std::chrono::milliseconds(200), std::chrono::milliseconds(400), std::chrono::milliseconds(50));
        useConnection(false); // no embedded manager would end it: only the state is shown
        std::optional<test::StoppedProcess> paused(m_daemon.pid()); // resumed when it goes
        QVERIFY(paused->stopped());
        Recorder rec;
        auto *list = new FileListView(folderItem(QStringLiteral("ali"), QStringLiteral("docs")), rec.ops(), {}, &m_window);
        list->setGeometry(0, 0, 900, 500);
        list->show();
        auto *failed = list->findChild<QWidget *>(QStringLiteral("listingFailed"));
        QTRY_VERIFY_WITH_TIMEOUT(failed->isVisible(), 10000);
        QCOMPARE(list->findChild<QLabel *>(QStringLiteral("listingFailedText"))->text(), l10n().rcloneNotAnswering());
        auto *retry = list->findChild<QPushButton *>(QStringLiteral("listingRetry"));
        QVERIFY(retry->isVisible());
        QVERIFY(list->rows()->isLoading());
        paused.reset();
        QTest::mouseClick(retry, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(list->table()->isVisible(), 10000);
        QVERIFY(rowNames(list).contains(QStringLiteral("a.txt")));
        QTRY_VERIFY(!health.notAnswering());
    }

    // Pictures of a pane (both layouts, light and dark, Japanese, right to left) over a
    // folder of a few dozen mixed entries, when a folder is named.
    void screenshots()
    {
        const QString dir = qEnvironmentVariable("VANTREL_SHOT_DIR");
        if (dir.isEmpty())
            QSKIP("VANTREL_SHOT_DIR names no folder");
        const QStringList files{
            "notes.txt", "report-2024.pdf", "budget.xlsx", "slides.ppt", "letter.docx", "photo.jpg",
            "scan.png", "song.mp3", "clip.mp4", "setup.exe", "installer.msi", "backup.zip", "archive.7z",
            "data.json", "README", "style.css", "index.html", "script.sh", "Photo.JPG", "movie.mkv",
            "a file with a rather long name that does not fit into its column at all.txt",
            "議事録_2024年度第3四半期の売上報告書と来期の計画.docx", "写真.jpg", "empty.bin"};
        const QStringList folders{"Documents", "Pictures", "Music", "Videos", "Projects", "Downloads",
                                  "archive 2023", "a folder whose name is long enough to be cut", "設定"};
        for (const QString &f : files)
            m_daemon.writeFile(QStringLiteral("mixed/") + f, f.toUtf8().repeated(f.size() * 37));
        for (const QString &f : folders)
            m_daemon.writeFile(QStringLiteral("mixed/") + f + QStringLiteral("/inner.txt"), "x");
        AppLocalizationsNotifier holder;
        ServiceRegistration<AppLocalizationsNotifier> reg(&holder);
        struct Shot {
            const char *name;
            ExplorerViewLayout layout;
            ThemeController::Mode mode;
            int language; // 0 English, 6 Japanese
            Qt::LayoutDirection direction = Qt::LeftToRight;
            int width = 1000; // 411 is one of three panels in a 1280-pixel window
        };
        const QList<Shot> shots{
            {"pane-horizontal-light", ExplorerViewLayout::horizontal, ThemeController::Mode::light, 0},
            {"pane-vertical-light", ExplorerViewLayout::vertical, ThemeController::Mode::light, 0},
            {"pane-horizontal-dark", ExplorerViewLayout::horizontal, ThemeController::Mode::dark, 0},
            {"pane-vertical-dark", ExplorerViewLayout::vertical, ThemeController::Mode::dark, 0},
            {"pane-horizontal-ja", ExplorerViewLayout::horizontal, ThemeController::Mode::light, 6},
            {"pane-vertical-ja-dark", ExplorerViewLayout::vertical, ThemeController::Mode::dark, 6},
            {"pane-horizontal-rtl", ExplorerViewLayout::horizontal, ThemeController::Mode::light, 0,
             Qt::RightToLeft},
            {"pane-narrow-light", ExplorerViewLayout::horizontal, ThemeController::Mode::light, 0, Qt::LeftToRight,
             411}};
        for (const Shot &shot : shots) {
            holder.setUiLanguage(shot.language);
            ThemeController::instance().apply(kBlueThemeColor, shot.mode,
                                              shot.language ? QLocale(QLocale::Japanese) : QLocale());
            ExplorerView::Tab tab;
            tab.roots = {RemoteItem(QStringLiteral("ali"), QStringLiteral("alias"))};
            tab.displayNames = {QStringLiteral("ali")};
            auto *pane = new ExplorerView(shot.layout, tab, &m_window);
            pane->setLayoutDirection(shot.direction);
            pane->setAutoFillBackground(true);
            pane->setGeometry(0, 0, shot.width, 640);
            pane->show();
            // Opened from the list, so that the tree reveals it too.
            const FileItemPtr mixed = folderItem(QStringLiteral("ali"), QStringLiteral("mixed"));
            pane->onFolderSelectedByTreeView(mixed);
            pane->onFolderSelectedByListView(mixed);
            FileListView *list = pane->list();
            QTRY_VERIFY_WITH_TIMEOUT(!list->rows()->isLoading() && list->rows()->count() > 30, 10000);
            clickCheck(list, 2);
            clickRow(list, 12, Qt::ControlModifier);
            QTRY_VERIFY(list->rows()->selection().contains(list->rows()->rows().at(12)));
            // The pointer over a row, for its hover shade.
            const QRect hover = list->rowRect(5);
            QMouseEvent move(QEvent::MouseMove, QPointF(hover.left() + 200, hover.center().y()), QPointF(),
                             Qt::NoButton, Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(list->table()->viewport(), &move);
            test::settleForShot(pane); // the tree's reveal and scroll
            QVERIFY(pane->grab().save(dir + QLatin1Char('/') + QLatin1String(shot.name) + QStringLiteral(".png")));
            delete pane;
        }
        holder.setUiLanguage(0);
    }
};

VANTREL_TEST_GUI_MAIN(TestFileList)
#include "tst_file_list.moc"
