#include "core/common/app_log.h"
#include "core/common/service_slot.h"
#include "core/engine/api.h"
#include "core/engine/fetch_remote_list.h"
#include "core/engine/file_item.h"
#include "core/engine/job_group_type.h"
#include "core/engine/job_status.h"
#include "core/engine/job_status_poll.h"
#include "core/explorer/folder_listing.h"
#include "core/remotes/new_remote_controller.h"
#include "support/alias_remote.h"
#include "support/rc_session.h"
#include "support/rclone_daemon.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <QCoroTask>

using namespace vantrel;
using namespace vantrel::test;

namespace {

// Waits for an async job of the daemon; true when it ended with success.
bool jobSucceeds(int jobId)
{
    if (jobId <= 0)
        return false;
    bool success = false;
    const bool ended = QTest::qWaitFor(
        [&] {
            const JobStatusPoll poll = QCoro::waitFor(API::pollJobStatus(jobId));
            if (!poll.status.finished().value_or(false))
                return false;
            success = poll.status.success().value_or(false);
            return true;
        },
        20000);
    return ended && success;
}

QStringList namesIn(const FileItemList &items)
{
    QStringList names;
    for (const FileItemPtr &i : items)
        names << i->Name;
    names.sort();
    return names;
}

} // namespace

// A remote changed in the daemon's configuration is used as changed at once: rclone keeps
// every remote it has opened with the settings it had then, so the application has it
// drop them, and what it holds of that remote itself is told to go.
class TestRemoteChanges : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { Global::logger().clear(); }

    // An alias moved from folder A to folder B: a listing, a copy and a sync through it
    // land in B, however the move was made.
    void movedAliasIsUsedAtOnce_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("edited") << QStringLiteral("update");
        QTest::newRow("deleted and made anew") << QStringLiteral("delete+create");
        QTest::newRow("made anew over its name") << QStringLiteral("create");
    }
    void movedAliasIsUsedAtOnce()
    {
        QFETCH(QString, how);
        RcloneDaemon d;
        QVERIFY2(d.start(), qPrintable(d.errorString()));
        const QString a = d.aliasRoot();
        const QString b = d.root() + QStringLiteral("/b");
        const QString source = d.root() + QStringLiteral("/source");
        QVERIFY(QDir().mkpath(b) && QDir().mkpath(source));
        d.writeFile(QStringLiteral("in-a.txt"), "a");
        QFile sourceFile(source + QStringLiteral("/new.txt"));
        QVERIFY(sourceFile.open(QIODevice::WriteOnly) && sourceFile.write("fresh") == 5);
        sourceFile.close();

        RcSession session;
        session.select(d.url(), d.user(), d.password());
        FetchRemoteList list;
        ServiceRegistration<FetchRemoteList> listSlot(&list);
        NewRemoteController remotes;
        QCoro::waitFor(remotes.init());
        const std::optional<ProviderItem> toB = aliasTo(remotes, b);
        QVERIFY(toB);
        QCoro::waitFor(list.init());

        // The daemon opens the alias on A and keeps it.
        const FileItemPtr root = FileItem::makeRoot(QStringLiteral("ali"), QStringLiteral("/"));
        QCOMPARE(namesIn(QCoro::waitFor(fetchChildFileItems(root, false))), QStringList{"in-a.txt"});

        QSignalSpy changed(&list, &FetchRemoteList::remoteChanged);
        bool ok = false;
        if (how == QLatin1String("update")) {
            ok = QCoro::waitFor(remotes.updateRemote(QStringLiteral("ali"), *toB));
        } else if (how == QLatin1String("create")) {
            ok = QCoro::waitFor(remotes.createRemote(QStringLiteral("ali"), *toB));
        } else {
            ok = QCoro::waitFor(remotes.deleteRemote(QStringLiteral("ali")));
            QVERIFY(ok);
            QCOMPARE(changed.count(), 1);
            ok = QCoro::waitFor(remotes.createRemote(QStringLiteral("ali"), *toB));
        }
        QVERIFY2(ok, qPrintable(Global::logger().messages().join('\n')));
        QVERIFY(!changed.isEmpty());
        QCOMPARE(changed.last().at(0).toString(), QStringLiteral("ali"));
        // The remote list holds the new settings when the change is told.
        QCOMPARE(list.getRemoteItem(QStringLiteral("ali")).getOption(QStringLiteral("remote"))->toString(), b);

        // Listing: B's content (empty), not A's.
        const ChildListing listed = QCoro::waitFor(listChildFileItems(root, false));
        QCOMPARE(listed.outcome, ChildListing::Outcome::listed);
        QCOMPARE(namesIn(listed.items), QStringList{});

        // A copy into the alias.
        const int copy = QCoro::waitFor(API::copyFileJob(QStringLiteral("/"), source.mid(1) + QStringLiteral("/new.txt"),
                                                         QStringLiteral("ali"), QStringLiteral("copied.txt"),
                                                         JobGroupType::copy, {}));
        QVERIFY(jobSucceeds(copy));
        QVERIFY(QFile::exists(b + QStringLiteral("/copied.txt")));
        QVERIFY(!QFile::exists(a + QStringLiteral("/copied.txt")));

        // A sync into a folder of the alias.
        const int sync = QCoro::waitFor(API::syncSyncJob(source, QStringLiteral("ali:synced"), {}, SyncJobOptions{}));
        QVERIFY(jobSucceeds(sync));
        QVERIFY(QFile::exists(b + QStringLiteral("/synced/new.txt")));
        QVERIFY(!QDir(a + QStringLiteral("/synced")).exists());
        QVERIFY(QFile::exists(a + QStringLiteral("/in-a.txt")));
    }

    // A daemon that cannot drop its remotes: the change still counts (rclone.conf holds
    // it), and the user is told that rclone may go on with the old settings.
    void failedCacheDropIsTold()
    {
        RcloneDaemon d;
        QVERIFY2(d.start(), qPrintable(d.errorString()));
        RcSession session;
        session.select(d.url(), d.user(), d.password());
        FetchRemoteList list;
        QCoro::waitFor(list.init());
        QSignalSpy changed(&list, &FetchRemoteList::remoteChanged);
        d.stop();
        QVERIFY(!QCoro::waitFor(list.remoteConfigurationChanged(QStringLiteral("ali"))));
        QCOMPARE(changed.count(), 1);
        QVERIFY(Global::logger().contains(QStringLiteral("may go on using the remote's old settings")));
    }
};

VANTREL_TEST_CORE_MAIN(TestRemoteChanges)
#include "tst_remote_changes.moc"
