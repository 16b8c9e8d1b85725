#include "core/common/app_log.h"
#include "core/engine/rclone_paths.h"
#include "core/explorer/folder_tree_rows.h"
#include "support/rc_session.h"
#include "support/rclone_daemon.h"
#include "support/test_env.h"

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
};

VANTREL_TEST_CORE_MAIN(TestFolderTreeRows)
#include "tst_folder_tree_rows.moc"
