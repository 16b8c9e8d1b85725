#include "core/common/app_log.h"
#include "core/engine/rclone_paths.h"
#include "core/explorer/folder_tree_rows.h"
#include "support/canned_server.h"
#include "support/rc_session.h"
#include "support/rclone_daemon.h"
#include "support/test_env.h"

#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

using namespace vantrel;
using test::RcloneDaemon;

class TestFolderTreeRows : public QObject {
    Q_OBJECT

    test::RcSession m_session;
    SyncItemsInfo m_info;
    ServiceRegistration<SyncItemsInfo> m_infoSlot{&m_info};
    RcloneDaemon m_daemon;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(m_daemon.start(), qPrintable(m_daemon.errorString()));
        m_session.select(m_daemon.url(), m_daemon.user(), m_daemon.password());
        for (const char *f : {"foo/x/f", "foobar/y/f"})
            m_daemon.writeFile(QString::fromLatin1(f), "x");
    }

    void pathWithinWholeSegments_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("within");
        QTest::newRow("root holds all") << QString() << QStringLiteral("a/b") << true;
        QTest::newRow("itself") << QStringLiteral("foo") << QStringLiteral("foo") << true;
        QTest::newRow("child") << QStringLiteral("foo") << QStringLiteral("foo/bar") << true;
        QTest::newRow("longer name") << QStringLiteral("foo") << QStringLiteral("foobar") << false;
        QTest::newRow("inside longer name") << QStringLiteral("foo") << QStringLiteral("foobar/x") << false;
        QTest::newRow("nested longer name") << QStringLiteral("a/b") << QStringLiteral("a/bc/d") << false;
        QTest::newRow("parent of folder") << QStringLiteral("foo/bar") << QStringLiteral("foo") << false;
    }
    void pathWithinWholeSegments()
    {
        QFETCH(QString, folder);
        QFETCH(QString, path);
        QFETCH(bool, within);
        QCOMPARE(pathWithin(folder, path), within);
    }

    // "foo" is expanded above "foobar": its row and child count as rows above the
    // target, and the walk goes on into "foobar", not into "foo".
    void offsetPassesASiblingWithTheSamePrefix()
    {
        FolderTreeRows rows(QStringLiteral("ali"));
        QCoro::waitFor(rows.loadPath(QStringLiteral("/foo")));
        QCoro::waitFor(rows.loadChildren(rows.selectedFolder()));
        QCoro::waitFor(rows.loadPath(QStringLiteral("/foobar/y")));
        QCOMPARE(rows.selectedFolder()->Path, QStringLiteral("foobar/y"));
        QVERIFY(rows.isExpanded(rows.rowOf(QStringLiteral("foo"))->item));
        // the expanded foo counts its one child and 2, foobar on the way 2, then y itself
        QCOMPARE(rows.calculateOffsetForExpandedNodes(rows.rootItem(), rows.selectedFolder()), (1 + 2) + 2 + 1);
    }

    // Two listings of one folder under way at once (the opening walk and a press on the
    // expander) give its rows once, announced once.
    void concurrentListingsAddRowsOnce()
    {
        FolderTreeRows rows(QStringLiteral("ali"));
        QSignalSpy inserts(&rows, &RowTree::rowsInserted);
        auto first = rows.loadChildren(rows.rootItem());
        auto second = rows.loadChildren(rows.rootItem());
        QCoro::waitFor(std::move(first));
        QCoro::waitFor(std::move(second));
        QCOMPARE(rows.rootRow()->childCount(), 2);
        QCOMPARE(inserts.count(), 1);
        QCOMPARE(rows.leadingOf(rows.rootRow()), FolderTreeRows::Leading::collapse);
    }

    // A listing that ends after the remote changed adds nothing to the new tree.
    void staleListingIsDropped()
    {
        FolderTreeRows rows(QStringLiteral("ali"));
        auto stale = rows.loadChildren(rows.rootItem());
        rows.resetRemote(QStringLiteral("mem"));
        QCoro::waitFor(std::move(stale));
        QCOMPARE(rows.rootRow()->childCount(), 0);
        QVERIFY(!rows.isCached(QString()));
        QCOMPARE(rows.rootItem()->Remote, std::optional<QString>(QStringLiteral("mem")));
    }

    // A listing that fails changes nothing the tree had: the rows and cached subtrees
    // stay, the selection below stays, and the folder is marked with the reason. A folder
    // never listed is not cached as having no subfolders; asked again, it lists.
    void failedListingKeepsWhatTheTreeHad()
    {
        RcloneDaemon d;
        QVERIFY2(d.start(), qPrintable(d.errorString()));
        d.writeFile(QStringLiteral("a/x/f"), "x");
        d.writeFile(QStringLiteral("b/y/f"), "x");
        m_session.select(d.url(), d.user(), d.password());
        auto restore = qScopeGuard([this] { m_session.select(m_daemon.url(), m_daemon.user(), m_daemon.password()); });
        FolderTreeRows rows(QStringLiteral("ali"));
        QCoro::waitFor(rows.loadPath(QStringLiteral("/a/x")));
        QCOMPARE(rows.selectedFolder()->Path, QStringLiteral("a/x"));
        QCOMPARE(rows.rootRow()->childCount(), 2);
        QSignalSpy lost(&rows, &FolderTreeRows::selectionLost);

        d.stop();
        const FolderTreeRows::LoadOptions forced{.expand = false, .force = true, .updateState = true};
        QCoro::waitFor(rows.loadTreeChildren(rows.rootItem(), forced));
        QCOMPARE(rows.rootRow()->childCount(), 2);
        QVERIFY(rows.isCached(QStringLiteral("a")));
        QCOMPARE(rows.childrenProvider(rows.rowOf(QStringLiteral("a"))->item).size(), 1);
        QCOMPARE(rows.selectedFolder()->Path, QStringLiteral("a/x"));
        QCOMPARE(lost.count(), 0);
        QVERIFY(!rows.listingError(rows.rootItem()).isEmpty());
        QVERIFY(!rows.isLoading(QString()));

        const FileItemPtr b = rows.rowOf(QStringLiteral("b"))->item;
        QCoro::waitFor(rows.loadChildren(b));
        QVERIFY(!rows.isCached(b));
        QVERIFY(!rows.listingError(b).isEmpty());
        QCOMPARE(rows.leadingOf(rows.rowOf(b)), FolderTreeRows::Leading::expand);
        QVERIFY(!rows.canFetchMore(rows.rowOf(b))); // not again by itself, only when asked

        RcloneDaemon again; // the same folders, back from another daemon
        QVERIFY2(again.start(), qPrintable(again.errorString()));
        again.writeFile(QStringLiteral("b/y/f"), "x");
        m_session.select(again.url(), again.user(), again.password());
        QCoro::waitFor(rows.loadChildren(b));
        QVERIFY2(rows.isCached(b), qPrintable(rows.listingError(b)));
        QVERIFY(rows.listingError(b).isEmpty());
        QCOMPARE(rows.childrenProvider(b).size(), 1);
    }

    // Two listings of one folder: the newest is stored whatever order the answers come
    // in, and a load that is not forced waits for the one under way.
    void newestListingWins()
    {
        test::CannedServer s;
        QVERIFY(s.listen());
        const auto folders = [](const QStringList &names) {
            QByteArray out = "{\"list\":[";
            for (int i = 0; i < names.size(); ++i)
                out += (i ? "," : "") + QStringLiteral("{\"Path\":\"%1\",\"Name\":\"%1\",\"Size\":-1,\"MimeType\":"
                                                      "\"inode/directory\",\"ModTime\":\"2024-05-01T10:11:12Z\",\"IsDir\":true}")
                                           .arg(names[i])
                                           .toUtf8();
            return out + "]}";
        };
        int calls = 0;
        s.setHandler([&calls, folders](const test::CannedServer::Request &) {
            if (++calls == 1)
                return test::CannedServer::Reply{.body = folders({"a"}), .delayMs = 700};
            return test::CannedServer::Reply{200, folders({"a", "b"})};
        });
        m_session.select(s.url());
        auto restore = qScopeGuard([this] { m_session.select(m_daemon.url(), m_daemon.user(), m_daemon.password()); });
        FolderTreeRows rows(QStringLiteral("ali"));
        const FolderTreeRows::LoadOptions forced{.expand = true, .force = true, .updateState = true};
        auto older = rows.loadTreeChildren(rows.rootItem(), forced);
        auto newer = rows.loadTreeChildren(rows.rootItem(), forced);
        auto joined = rows.loadChildren(rows.rootItem());
        QCoro::waitFor(std::move(newer));
        QCOMPARE(rows.rootRow()->childCount(), 2);
        QCoro::waitFor(std::move(joined));
        QCoro::waitFor(std::move(older));
        QCOMPARE(calls, 2);
        QCOMPARE(rows.rootRow()->childCount(), 2);
        QCOMPARE(rows.childrenProvider(rows.rootItem()).size(), 2);
        QVERIFY(rows.isExpanded(rows.rootItem()));
        QVERIFY(!rows.isLoadingAny());
    }
};

VANTREL_TEST_CORE_MAIN(TestFolderTreeRows)
#include "tst_folder_tree_rows.moc"
