#include "core/common/app_log.h"
#include "core/common/service_slot.h"
#include "core/engine/api.h"
#include "core/engine/fetch_remote_list.h"
#include "core/jobs/job.h"
#include "core/jobs/job_database.h"
#include "core/jobs/job_remotes.h"
#include "core/remotes/mount_marks.h"
#include "core/remotes/new_remote_controller.h"
#include "support/fuse_probe.h"
#include "support/alias_remote.h"
#include "support/rc_session.h"
#include "support/rclone_daemon.h"
#include "support/test_env.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <QCoroTask>

using namespace vantrel;
using namespace vantrel::test;

namespace {

Job jobOver(const QString &title, const QString &src, const QString &dst,
            const QString &connection = QStringLiteral("test")) // the session's connection
{
    Job j;
    j.setTitle(title)
        .setType(Job::kTypeSync)
        .setSrcRemote(src)
        .setSrcPath(QStringLiteral("/in"))
        .setDstRemote(dst)
        .setDstPath(QStringLiteral("/out"))
        .setConfigJson(QStringLiteral("{}"))
        .setIsChildJob(false)
        .setConnectionName(connection);
    return j;
}

QStringList pointsOf(const QList<MountPoint> &mounts)
{
    QStringList out;
    for (const MountPoint &m : mounts)
        out << m.mountPoint;
    out.sort();
    return out;
}

} // namespace

// What stands on a remote: the jobs that name it and rclone's mounts of it, and which of
// those mounts were made before the remote's settings changed.
class TestRemoteUsers : public QObject {
    Q_OBJECT
private:
    RcloneDaemon m_daemon;
    RcSession m_session;
    QTemporaryDir m_docs;
    std::unique_ptr<JobDatabase> m_db;
    std::unique_ptr<ServiceRegistration<JobDatabase>> m_dbSlot;
    MountMarks m_marks;
    ServiceRegistration<MountMarks> m_marksSlot{&m_marks};

    bool mount(const QString &fs, const QString &point)
    {
        if (!QDir().mkpath(point))
            return false;
        QString reason;
        const QJsonObject none;
        const bool ok = QCoro::waitFor(API::mount(fs, point, QStringLiteral("mount"), none, none, nullptr, &reason));
        if (!ok)
            qWarning("mount failed: %s", qPrintable(reason));
        return ok;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(m_daemon.start(), qPrintable(m_daemon.errorString()));
        m_session.select(m_daemon.url(), m_daemon.user(), m_daemon.password(), true);
        m_db = std::make_unique<JobDatabase>(m_docs.path());
        m_dbSlot = std::make_unique<ServiceRegistration<JobDatabase>>(m_db.get());
    }
    void init() { Global::logger().clear(); }
    void cleanup() { QCoro::waitFor(API::unmountAllActiveMounts(nullptr)); }

    void fsNamesItsRemote_data()
    {
        QTest::addColumn<QString>("fs");
        QTest::addColumn<QString>("remote");
        QTest::newRow("remote root") << "gdrive:" << "gdrive";
        QTest::newRow("remote folder") << "ali:sub/deeper" << "ali";
        QTest::newRow("local path") << "/home/ann/x" << "";
        QTest::newRow("local path with a colon") << "/home/ann/a:b" << "";
        QTest::newRow("windows drive") << "C:/Users" << "";
        QTest::newRow("windows drive root") << "D:" << "";
        QTest::newRow("made on the fly") << ":local:/tmp" << "";
        QTest::newRow("one-letter remote") << "x:folder" << "x";
    }
    void fsNamesItsRemote()
    {
        QFETCH(QString, fs);
        QFETCH(QString, remote);
        QCOMPARE(remoteOfFs(fs), remote);
    }

    // The current connection's jobs that name the remote as source or destination, once
    // each, an extra destination under its job's title; not those of another connection,
    // nor those of a remote whose name merely starts the same.
    void jobsThatUseARemote()
    {
        const qint64 direct = QCoro::waitFor(Job::insert(jobOver("Backup", "ali", "/"))).value;
        QVERIFY(direct > 0);
        QVERIFY(QCoro::waitFor(Job::insert(jobOver("Restore", "/", "ali:"))).value > 0);
        QVERIFY(QCoro::waitFor(Job::insert(jobOver("Both sides", "ali", "ali"))).value > 0);
        QVERIFY(QCoro::waitFor(Job::insert(jobOver("Elsewhere", "ali", "/", "other daemon"))).value > 0);
        QVERIFY(QCoro::waitFor(Job::insert(jobOver("Lookalike", "alias2", "/"))).value > 0);
        const qint64 parent = QCoro::waitFor(Job::insert(jobOver("Photos", "/", "mem"))).value;
        Job child = jobOver(QString(), "/", "ali");
        child.setIsChildJob(true).setParentId(parent);
        QVERIFY(QCoro::waitFor(Job::insert(child)).value > 0);

        QCOMPARE(QCoro::waitFor(JobRemotes::jobsUsing(QStringLiteral("ali"))),
                 (QStringList{"Backup", "Restore", "Both sides", "Photos"}));

        // A job over an alias of the remote stands on it as well.
        NewRemoteController remotes;
        QCoro::waitFor(remotes.init());
        FetchRemoteList list;
        ServiceRegistration<FetchRemoteList> listSlot(&list);
        QVERIFY(QCoro::waitFor(remotes.createRemote(QStringLiteral("over"), *aliasTo(remotes, QStringLiteral("ali:sub")))));
        const auto cleanUp = qScopeGuard([&] { QCoro::waitFor(remotes.deleteRemote(QStringLiteral("over"))); });
        QVERIFY(QCoro::waitFor(Job::insert(jobOver("Through", "over", "/"))).value > 0);
        QCOMPARE(QCoro::waitFor(JobRemotes::jobsUsing(QStringLiteral("ali"))),
                 (QStringList{"Backup", "Restore", "Both sides", "Photos", "Through"}));
        QCOMPARE(QCoro::waitFor(JobRemotes::jobsUsing(QStringLiteral("over"))), QStringList{"Through"});
        QCOMPARE(QCoro::waitFor(JobRemotes::jobsUsing(QStringLiteral("mem:"))), QStringList{"Photos"});
        QVERIFY(QCoro::waitFor(JobRemotes::jobsUsing(QStringLiteral("loc"))).isEmpty());
    }

    // rclone lists an alias's mount under the remote it leads to: a mount made here counts
    // for the alias too. After an edit of a remote, the mounts standing on it are marked
    // until they are made again; others are not.
    void mountsOfARemote()
    {
        const QString unavailable = fuseUnavailableReason();
        if (!unavailable.isEmpty())
            QSKIP(qPrintable(QStringLiteral("no real mount: ") + unavailable));
        NewRemoteController remotes;
        QCoro::waitFor(remotes.init());
        FetchRemoteList list;
        ServiceRegistration<FetchRemoteList> listSlot(&list);
        const QString target = QStringLiteral("loc:") + m_daemon.aliasRoot();
        QVERIFY(QCoro::waitFor(remotes.createRemote(QStringLiteral("over"), *aliasTo(remotes, target))));
        const auto cleanUp = qScopeGuard([&] { QCoro::waitFor(remotes.deleteRemote(QStringLiteral("over"))); });
        const QString points = m_docs.filePath(QStringLiteral("mounts"));
        const QString ofLoc = points + QStringLiteral("/loc");
        const QString ofOver = points + QStringLiteral("/over");
        const QString ofMem = points + QStringLiteral("/mem");
        for (const auto &[fs, point] : {std::pair{target, ofLoc}, std::pair{QStringLiteral("over:"), ofOver},
                                        std::pair{QStringLiteral("mem:"), ofMem}}) {
            QVERIFY(mount(fs, point));
            QCoro::waitFor(noteMountMade(point, fs)); // as the mount dialog does
        }

        QCOMPARE(pointsOf(QCoro::waitFor(mountsUsing(QStringLiteral("loc")))), (QStringList{ofLoc, ofOver}));
        QCOMPARE(pointsOf(QCoro::waitFor(mountsUsing(QStringLiteral("over")))), QStringList{ofOver});
        QCOMPARE(pointsOf(QCoro::waitFor(mountsUsing(QStringLiteral("mem:")))), QStringList{ofMem});
        QVERIFY(QCoro::waitFor(mountsUsing(QStringLiteral("ali"))).isEmpty());

        // "over" now leads elsewhere: its mount keeps the old target and is marked.
        QVERIFY(QDir().mkpath(m_daemon.root() + QStringLiteral("/elsewhere")));
        QVERIFY(QCoro::waitFor(remotes.updateRemote(QStringLiteral("over"),
                                                    *aliasTo(remotes, m_daemon.root() + QStringLiteral("/elsewhere")))));
        const auto marks = [] {
            QStringList out;
            for (const MountPoint &m : QCoro::waitFor(API::fetchMountList()))
                out << m.mountPoint + QLatin1Char('=') + oldSettingsOf(m).value_or(QString());
            out.sort();
            return out;
        };
        QCOMPARE(marks(), (QStringList{ofLoc + "=", ofMem + "=", ofOver + "=over"}));
        QVERIFY(Global::logger().contains(ofOver + QStringLiteral(" was made before \"over\" changed")));

        // Made again, it follows the new settings: no mark.
        QVERIFY(QCoro::waitFor(API::unmount(ofOver, nullptr)));
        // At another point: a mount made at once at the point of one rclone 1.60 is still
        // ending can be left out of its list of mounts (seen 1 time in 2).
        const QString again = ofOver + QStringLiteral("-again");
        QVERIFY(mount(QStringLiteral("over:"), again));
        QCOMPARE(marks(), (QStringList{ofLoc + "=", ofMem + "=", again + "="}));
    }
};

VANTREL_TEST_CORE_MAIN(TestRemoteUsers)
#include "tst_remote_users.moc"
