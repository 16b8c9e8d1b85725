#include "core/engine/rclone_paths.h"
#include "core/explorer/file_list_rows.h"
#include "support/canned_server.h"
#include "support/file_items.h"
#include "support/rc_session.h"
#include "support/rclone_daemon.h"
#include "support/test_env.h"

#include <QCoroTask>

#include <QDir>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThreadPool>

#include <functional>

using namespace vantrel;
using vantrel::test::folderItem;

namespace {

FileItemPtr entry(const QString &name, bool dir, qint64 size, const QString &mime = {}, const QString &modTime = {})
{
    auto i = std::make_shared<FileItem>();
    i->Name = name;
    i->Path = QStringLiteral("f/") + name;
    i->IsDir = dir;
    i->Size = dir ? -1 : size;
    i->MimeType = dir ? QStringLiteral("inode/directory") : mime;
    i->ModTime = modTime;
    i->Remote = QStringLiteral("ali");
    return i;
}

// Folders "B" and "a", files "c.txt" (30 B, newest), "D.png" (10 B, oldest), "e" (size unknown).
FileItemList sample()
{
    FileItemList items{entry(QStringLiteral("c.txt"), false, 30, QStringLiteral("text/plain"), QStringLiteral("2024-03-03T00:00:00Z")),
                       entry(QStringLiteral("a"), true, -1, {}, QStringLiteral("2024-02-01T00:00:00Z")),
                       entry(QStringLiteral("D.png"), false, 10, QStringLiteral("image/png"), QStringLiteral("2024-01-01T00:00:00Z")),
                       entry(QStringLiteral("B"), true, -1, {}, QStringLiteral("2024-02-02T00:00:00Z")),
                       entry(QStringLiteral("e"), false, -1, QStringLiteral("application/octet-stream"), QStringLiteral("2024-02-03T00:00:00Z"))};
    for (const FileItemPtr &i : items)
        i->Parent = folderItem(QStringLiteral("ali"), QStringLiteral("f"));
    return items;
}

// An operations/list answer with one file entry per name, in folder "f".
QByteArray listAnswer(const QStringList &files)
{
    QByteArray out = "{\"list\":[";
    for (int i = 0; i < files.size(); ++i)
        out += (i ? "," : "") + QStringLiteral("{\"Path\":\"f/%1\",\"Name\":\"%1\",\"Size\":1,\"MimeType\":\"text/plain\","
                                              "\"ModTime\":\"2024-05-01T10:11:12Z\",\"IsDir\":false}")
                                   .arg(files[i])
                                   .toUtf8();
    return out + "]}";
}

QStringList names(const FileItemList &items)
{
    QStringList out;
    for (const FileItemPtr &i : items)
        out << i->Name;
    return out;
}

} // namespace

class TestFileListRows : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void ordering_data()
    {
        QTest::addColumn<std::optional<FileListSort>>("sort");
        QTest::addColumn<QStringList>("order");
        using S = std::optional<FileListSort>;
        const auto up = Qt::AscendingOrder;
        const auto down = Qt::DescendingOrder;
        // Code-unit order: upper case before lower case.
        QTest::newRow("unsorted: folders, then files, by name") << S() << QStringList{"B", "a", "D.png", "c.txt", "e"};
        QTest::newRow("name up") << S(FileListSort{ColumnId::name, up}) << QStringList{"B", "D.png", "a", "c.txt", "e"};
        QTest::newRow("name down") << S(FileListSort{ColumnId::name, down}) << QStringList{"e", "c.txt", "a", "D.png", "B"};
        QTest::newRow("date up") << S(FileListSort{ColumnId::dateModified, up}) << QStringList{"D.png", "a", "B", "e", "c.txt"};
        QTest::newRow("date down") << S(FileListSort{ColumnId::dateModified, down}) << QStringList{"c.txt", "e", "B", "a", "D.png"};
        QTest::newRow("size up") << S(FileListSort{ColumnId::size, up}) << QStringList{"a|B|e", "D.png", "c.txt"};
        QTest::newRow("size down") << S(FileListSort{ColumnId::size, down}) << QStringList{"c.txt", "D.png", "a|B|e"};
        // Folders first both ways; files by MIME type in the chosen direction.
        QTest::newRow("type up") << S(FileListSort{ColumnId::type, up}) << QStringList{"a|B", "e", "D.png", "c.txt"};
        QTest::newRow("type down") << S(FileListSort{ColumnId::type, down}) << QStringList{"a|B", "c.txt", "D.png", "e"};
    }
    void ordering()
    {
        QFETCH(std::optional<FileListSort>, sort);
        QFETCH(QStringList, order);
        FileItemList items = sample();
        orderFileItems(items, sort);
        // "a|B": entries that tie may come in either order.
        const QStringList got = names(items);
        qsizetype at = 0;
        for (const QString &group : order) {
            const QStringList tied = group.split(QLatin1Char('|'));
            const QStringList part = got.mid(at, tied.size());
            QCOMPARE(QSet<QString>(part.begin(), part.end()), QSet<QString>(tied.begin(), tied.end()));
            at += tied.size();
        }
        QCOMPARE(at, got.size());
    }

    // A large listing is ordered in slices that are merged: every sort still gives one
    // order, and entries that tie keep the order they came in, whether the entries come
    // scrambled or by name (as rclone lists them, folders among the files). A header sort
    // of a large list runs with the loading flag set, and the last one asked for wins.
    void largeListings_data()
    {
        QTest::addColumn<bool>("byName");
        QTest::newRow("scrambled") << false;
        QTest::newRow("by name") << true;
    }
    void largeListings()
    {
        QFETCH(bool, byName);
        constexpr int count = 40000;
        FileItemList input;
        input.reserve(count);
        for (int i = 0; i < count; ++i) {
            // Names in a scrambled order; few distinct sizes, dates and types, so that most
            // entries tie with others.
            const int n = byName ? i : (i * 7919) % count;
            const bool dir = i % 13 == 0;
            input << entry(QStringLiteral("n%1").arg(n, 6, 10, QLatin1Char('0')), dir, (i * 31) % 97,
                           QStringLiteral("type/%1").arg(i % 5), QStringLiteral("2024-01-%1T00:00:00Z").arg(1 + i % 28, 2, 10, QLatin1Char('0')));
        }
        QHash<const FileItem *, int> position;
        for (int i = 0; i < count; ++i)
            position.insert(input[i].get(), i);
        using Key = std::function<QString(const FileItem &)>;
        const auto number = [](qint64 v) { return QString::number(v + 1).rightJustified(4, QLatin1Char('0')); };
        const struct {
            std::optional<FileListSort> sort;
            Key key;
        } cases[] = {
            {std::nullopt, [](const FileItem &e) { return QLatin1String(e.IsDir ? "0" : "1") + e.Name; }},
            {FileListSort{ColumnId::name, Qt::AscendingOrder}, [](const FileItem &e) { return e.Name; }},
            {FileListSort{ColumnId::size, Qt::AscendingOrder}, [number](const FileItem &e) { return number(e.Size); }},
            {FileListSort{ColumnId::size, Qt::DescendingOrder}, [number](const FileItem &e) { return number(e.Size); }},
            {FileListSort{ColumnId::dateModified, Qt::DescendingOrder}, [](const FileItem &e) { return e.ModTime; }},
            {FileListSort{ColumnId::type, Qt::DescendingOrder}, [](const FileItem &e) { return e.MimeType; }},
        };
        for (const auto &c : cases) {
            FileItemList items = input;
            orderFileItems(items, c.sort);
            QCOMPARE(items.size(), count);
            QSet<const FileItem *> distinct;
            for (const FileItemPtr &e : items)
                distinct.insert(e.get());
            QCOMPARE(distinct.size(), count);
            const bool down = c.sort && c.sort->order == Qt::DescendingOrder;
            const bool dirsFirst = !c.sort || c.sort->column == ColumnId::type;
            for (int i = 1; i < count; ++i) {
                const FileItem &a = *items[i - 1];
                const FileItem &b = *items[i];
                if (dirsFirst && a.IsDir != b.IsDir) {
                    QVERIFY(a.IsDir);
                    continue;
                }
                const int cmp = QStringView(c.key(a)).compare(QStringView(c.key(b)));
                QVERIFY2(down ? cmp >= 0 : cmp <= 0, qPrintable(QString::number(i)));
                if (cmp == 0)
                    QVERIFY2(position.value(&a) < position.value(&b), qPrintable(QString::number(i)));
            }
        }

        FileListRows rows;
        rows.setFolder(folderItem(QStringLiteral("ali"), QStringLiteral("f")));
        rows.setEntries(input);
        rows.setLoading(false);
        QCOMPARE(rows.count(), count + 1);
        const int files = rows.numFiles();
        QList<bool> loading;
        connect(&rows, &FileListRows::loadingChanged, this, [&loading](bool on) { loading << on; });
        // Two sorts at once on a pool of two threads (a two-core machine): each waits for
        // its slices, and those must still find a thread.
        QThreadPool *pool = QThreadPool::globalInstance();
        const int threads = pool->maxThreadCount();
        pool->setMaxThreadCount(2);
        QCoro::Task<> first = rows.sortBy(FileListSort{ColumnId::name, Qt::DescendingOrder});
        QCoro::Task<> second = rows.sortBy(FileListSort{ColumnId::size, Qt::AscendingOrder});
        QVERIFY(rows.isLoading());
        QCoro::waitFor(std::move(first));
        QCoro::waitFor(std::move(second));
        pool->setMaxThreadCount(threads);
        QVERIFY(!rows.isLoading());
        QCOMPARE(loading.last(), false);
        QCOMPARE(rows.count(), count + 1);
        QVERIFY(isParentRow(rows.rowAt(0)));
        QCOMPARE(rows.numFiles(), files);
        for (int i = 2; i <= count; ++i)
            QVERIFY(rows.rowAt(i - 1)->Size <= rows.rowAt(i)->Size);
    }

    // Counts leave out the parent row and unknown sizes; a sort keeps the counts and the
    // parent row on top, and works on the rows in memory.
    void entriesAndParentRow()
    {
        FileListRows rows;
        rows.setFolder(folderItem(QStringLiteral("ali"), QStringLiteral("f")));
        rows.setEntries(sample());
        QCOMPARE(rows.count(), 6);
        QCOMPARE(rows.rowAt(0)->Name, QStringLiteral(".."));
        QCOMPARE(rows.rowAt(0)->Path, QString());
        QCOMPARE(rows.numFiles(), 3);
        QCOMPARE(rows.numFolders(), 2);
        QCOMPARE(rows.totalSize(), 40);
        const FileItemPtr c = rows.rowAt(4);
        QCoro::waitFor(rows.sortBy(FileListSort{ColumnId::name, Qt::DescendingOrder}));
        QCOMPARE(rows.rowAt(0)->Name, QStringLiteral(".."));
        QCOMPARE(rows.rowAt(2), c); // the same items, re-ordered
        QCOMPARE(rows.numFiles(), 3);

        FileListRows root;
        root.setFolder(folderItem(QStringLiteral("ali"), QString()));
        root.setEntries({});
        QCOMPARE(root.count(), 1);
        QCOMPARE(root.rowAt(0)->Name, QStringLiteral("."));
        QCOMPARE(root.numFiles(), 0);
        // "." neither opens nor selects.
        FileItemPtr out;
        QCOMPARE(root.doubleClick(0, &out), FileListRows::DoubleClick::nothing);
        QVERIFY(!root.click(0, false, false));
        QVERIFY(root.selection().isEmpty());
    }

    void selection()
    {
        FileListRows rows;
        rows.setFolder(folderItem(QStringLiteral("ali"), QStringLiteral("x/f")));
        rows.setEntries(sample()); // .., B, a, D.png, c.txt, e
        // Shift before any plain click changes nothing.
        rows.click(3, false, true);
        QVERIFY(rows.selection().isEmpty());
        rows.click(2, false, false);
        QCOMPARE(names(rows.selection()), QStringList{"a"});
        QCOMPARE(rows.anchor(), 2);
        rows.click(4, true, false);
        QCOMPARE(names(rows.selection()), (QStringList{"a", "c.txt"}));
        rows.click(2, true, false); // Ctrl toggles off, anchor stays
        QCOMPARE(names(rows.selection()), QStringList{"c.txt"});
        rows.click(5, false, true); // range from the anchor
        QCOMPARE(names(rows.selection()), (QStringList{"a", "D.png", "c.txt", "e"}));
        rows.click(1, false, true); // back above the anchor
        QCOMPARE(names(rows.selection()), (QStringList{"B", "a"}));
        // ".." opens the parent, named after it.
        const FileItemPtr up = rows.click(0, false, false);
        QVERIFY(up);
        QCOMPARE(up->Name, QStringLiteral("x"));
        QCOMPARE(up->Path, QStringLiteral("x"));
        // A double click opens a folder and downloads a file.
        FileItemPtr out;
        QCOMPARE(rows.doubleClick(1, &out), FileListRows::DoubleClick::openFolder);
        QCOMPARE(out->Name, QStringLiteral("B"));
        QCOMPARE(rows.doubleClick(4, &out), FileListRows::DoubleClick::download);
        // A new folder forgets the selection and the anchor.
        rows.setFolder(folderItem(QStringLiteral("ali"), QStringLiteral("g")));
        QVERIFY(rows.selection().isEmpty());
        QVERIFY(!rows.anchor());
    }

    void selectAll()
    {
        FileListRows rows;
        rows.setFolder(folderItem(QStringLiteral("ali"), QStringLiteral("f")));
        rows.setEntries(sample().mid(0, 3));
        QCOMPARE(rows.selectAllState(), SelectAllState::clear);
        rows.clickSelectAll();
        QCOMPARE(rows.selection().size(), 3);
        QCOMPARE(rows.selectAllState(), SelectAllState::ticked);
        rows.toggleChecked(1);
        QCOMPARE(rows.selectAllState(), SelectAllState::mixed);
        rows.clickSelectAll();
        QVERIFY(rows.selection().isEmpty());
        // What a menu acts on: the selection, else the row.
        QCOMPARE(rows.targets(rows.rowAt(2)), FileItemList{rows.rowAt(2)});
        rows.toggleChecked(1);
        QCOMPARE(rows.targets(rows.rowAt(2)), FileItemList{rows.rowAt(1)});
    }

    void dates_data()
    {
        QTest::addColumn<QString>("modTime");
        QTest::addColumn<QString>("shown");
        QTest::newRow("rclone, offset, nanoseconds") << QStringLiteral("2024-03-01T23:30:00.123456789+02:00") << QStringLiteral("01/03/2024 21:30");
        QTest::newRow("utc") << QStringLiteral("2024-03-01T10:20:30Z") << QStringLiteral("01/03/2024 10:20");
        QTest::newRow("no zone, as written") << QStringLiteral("2024-03-01 23:59:00.500") << QStringLiteral("01/03/2024 23:59");
        QTest::newRow("empty") << QString() << QString();
    }
    void dates()
    {
        QFETCH(QString, modTime);
        QFETCH(QString, shown);
        QCOMPARE(fileListDate(modTime), shown);
    }

    // Each dropped file keeps its own folder, so files of the same name from two folders
    // stay two different files.
    void desktopDrops()
    {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("one")));
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("two/sub")));
        for (const char *f : {"one/a.txt", "two/a.txt"}) {
            QFile file(dir.path() + QLatin1Char('/') + QLatin1String(f));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("12345");
        }
        const QString base = dir.path().mid(1); // without the root's "/"
        const FileItemList items = desktopDropItems({dir.path() + QStringLiteral("/one/a.txt"),
                                                     dir.path() + QStringLiteral("/two/a.txt"),
                                                     dir.path() + QStringLiteral("/two/sub")});
        QCOMPARE(items.size(), 3);
        QCOMPARE(items[0]->Path, base + QStringLiteral("/one/a.txt"));
        QCOMPARE(items[1]->Path, base + QStringLiteral("/two/a.txt"));
        QCOMPARE(items[0]->Parent->Path, base + QStringLiteral("/one"));
        QCOMPARE(items[1]->Parent->Path, base + QStringLiteral("/two"));
        QCOMPARE(items[1]->Parent, items[2]->Parent); // one folder entry per folder
        for (const FileItemPtr &i : items)
            QCOMPARE(i->Remote, QStringLiteral("/"));
        QCOMPARE(items[0]->Size, 5);
        QVERIFY(!items[0]->ModTime.isEmpty());
        QVERIFY(items[2]->IsDir);
        QCOMPARE(items[2]->Size, 0);

        const FileItemList windows = desktopDropItems({QStringLiteral("C:\\Users\\ann\\x.txt"), QStringLiteral("D:\\y.txt")});
        QCOMPARE(windows[0]->Remote, QStringLiteral("C:/"));
        QCOMPARE(windows[0]->Path, QStringLiteral("Users/ann/x.txt"));
        QCOMPARE(windows[0]->Parent->Path, QStringLiteral("Users/ann"));
        QCOMPARE(windows[1]->Remote, QStringLiteral("D:/"));
        QCOMPARE(windows[1]->Path, QStringLiteral("y.txt"));
        QCOMPARE(windows[1]->Parent->Path, QString());
    }

    // A listing that failed is not an empty folder: no rows at all (not even the parent
    // row that an empty folder shows), rclone's reason, and the next load lists again.
    void failedListingIsNotAnEmptyFolder()
    {
        test::CannedServer s;
        QVERIFY(s.listen());
        bool refuse = true;
        s.setHandler([&refuse](const test::CannedServer::Request &) {
            return refuse ? test::CannedServer::Reply{500, "{\"error\":\"couldn't list directory: token expired\",\"status\":500}"}
                          : test::CannedServer::Reply{200, listAnswer({"a.txt"})};
        });
        test::RcSession session;
        session.select(s.url());
        SyncItemsInfo info;
        ServiceRegistration<SyncItemsInfo> infoSlot(&info);
        FileListRows rows;
        rows.setFolder(folderItem(QStringLiteral("ali"), QStringLiteral("f")));
        QCoro::waitFor(rows.reload());
        QVERIFY(!rows.isLoading());
        QCOMPARE(rows.count(), 0);
        QCOMPARE(rows.listingError(), QStringLiteral("couldn't list directory: token expired"));
        refuse = false;
        QCoro::waitFor(rows.reload());
        QVERIFY(rows.listingError().isEmpty());
        QCOMPARE(names(rows.rows()), QStringList({"..", "a.txt"}));
    }

    // The same when the daemon has gone: the list tells why instead of showing nothing.
    void daemonThatEndedIsNotAnEmptyFolder()
    {
        test::RcloneDaemon d;
        QVERIFY2(d.start(), qPrintable(d.errorString()));
        d.writeFile(QStringLiteral("f/a.txt"), "alpha");
        test::RcSession session;
        session.select(d.url(), d.user(), d.password());
        SyncItemsInfo info;
        ServiceRegistration<SyncItemsInfo> infoSlot(&info);
        FileListRows rows;
        rows.setFolder(folderItem(QStringLiteral("ali"), QStringLiteral("f")));
        QCoro::waitFor(rows.reload());
        QCOMPARE(names(rows.rows()), QStringList({"..", "a.txt"}));
        d.stop();
        QCoro::waitFor(rows.reload());
        QCOMPARE(rows.count(), 0);
        QVERIFY(!rows.listingError().isEmpty());
        QCOMPARE(rows.numFiles(), 0);
    }

    // Two loads of one folder: the older answer lands last and is not shown, and that
    // load says so (the view tells of a load only when it showed its answer).
    void newestLoadWins()
    {
        test::CannedServer s;
        QVERIFY(s.listen());
        int calls = 0;
        s.setHandler([&calls](const test::CannedServer::Request &) {
            if (++calls == 1)
                return test::CannedServer::Reply{.body = listAnswer({"old.txt"}), .delayMs = 700};
            return test::CannedServer::Reply{200, listAnswer({"old.txt", "new.txt"})};
        });
        test::RcSession session;
        session.select(s.url());
        SyncItemsInfo info;
        ServiceRegistration<SyncItemsInfo> infoSlot(&info);
        FileListRows rows;
        rows.setFolder(folderItem(QStringLiteral("ali"), QStringLiteral("f")));
        auto older = rows.reload();
        auto newer = rows.reload();
        QVERIFY(QCoro::waitFor(std::move(newer)));
        QCOMPARE(names(rows.rows()), QStringList({"..", "new.txt", "old.txt"}));
        QVERIFY(!rows.isLoading());
        QVERIFY(!QCoro::waitFor(std::move(older)));
        QCOMPARE(calls, 2);
        QCOMPARE(names(rows.rows()), QStringList({"..", "new.txt", "old.txt"}));
        QCOMPARE(rows.numFiles(), 2);
        QVERIFY(!rows.isLoading());
    }
};

VANTREL_TEST_CORE_MAIN(TestFileListRows)
#include "tst_file_list_rows.moc"
