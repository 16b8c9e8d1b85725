/*
 * Exercises the calls that start, watch and stop rclone work, from the request body up to the
 * entry the user sees in the job log. Two kinds of server stand behind them: a canned one that
 * records requests and plays back fixed answers, and a real daemon that shows what rclone does
 * with those requests. An RcSession decides which server the static API calls reach, so it must be
 * selected before the first call and again whenever the server changes. Outcomes are read from
 * three places: the returned id or flag, the newest job log entry, and the global logger.
 */
#include "core/common/app_log.h"
#include "core/engine/api.h"
#include "core/engine/job_group_type.h"
#include "core/engine/job_status_poll.h"
#include "core/engine/mount_point.h"
#include "core/engine/stats_item.h"
#include "core/engine/transferred_item.h"
#include "core/jobs/job_state_log.h"
#include "support/canned_server.h"
#include "support/rc_session.h"
#include "support/fuse_probe.h"
#include "support/rclone_daemon.h"
#include "support/test_env.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include <QCoroTask>

using namespace vantrel;
using namespace vantrel::test;

namespace {
// Reads the latest request for the path, so it must follow the call under test. At least one such
// request must exist, since last() on an empty list is not allowed. Parsing loses the key order;
// tests that care about it look at the raw body.
QJsonObject bodyOf(const CannedServer &s, const QString &path)
{
    return QJsonDocument::fromJson(s.requestsFor(path).last().body).object();
}
} // namespace

// The rc calls of file operations, sync jobs, monitoring and mounts: what they send,
// what they answer, and the faults of rclone 1.60.1 they work around.
class TestRcJobCalls : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs this before every case. Without it a message left by an earlier case could
    // satisfy a later search of the logger.
    void init() { Global::logger().clear(); }

    void syncBodies()
    {
        CannedServer s;
        QVERIFY(s.listen());
        // Answers every path that has no reply of its own, so the one-way and two-way starts both
        // receive job 12.
        s.setDefaultReply({200, "{\"jobid\":12}"});
        RcSession session;
        session.select(s.url());
        JobStateLogNotifier log;
        SyncJobOptions plain;
        QCOMPARE(QCoro::waitFor(API::syncSyncJob("a:x", "b:y", &log, plain)), 12);
        QJsonObject body = bodyOf(s, "/sync/sync");
        // The count is exact: with plain options an unset limit such as MaxDepth must not be sent
        // at all. The filter likewise holds nothing but an empty exclude list.
        QCOMPARE(body.value("_config").toObject().size(), 5);
        QCOMPARE(QJsonDocument(body.value("_filter").toObject()).toJson(QJsonDocument::Compact),
                 QByteArray("{\"ExcludeRule\":[]}"));
        // Compared as bytes because the order of the keys is part of what is checked.
        QVERIFY(s.requestsFor("/sync/sync").last().body.startsWith(
            "{\"srcFs\":\"a:x\",\"dstFs\":\"b:y\",\"createEmptySrcDirs\":false,\"_async\":true,\"_config\""));

        SyncJobOptions limited;
        limited.maxDepth = QStringLiteral("3");
        limited.maxSize = QStringLiteral("100");
        limited.maxAge = QStringLiteral("1d");
        QCOMPARE(QCoro::waitFor(API::syncSyncJob("a:x", "b:y", &log, limited)), 12);
        body = bodyOf(s, "/sync/sync");
        // The option is text, but the depth must go out as a JSON number. A size given without a
        // unit gains an M, so 100 is sent as 100M.
        QVERIFY(body.value("_config").toObject().value("MaxDepth").isDouble());
        QCOMPARE(body.value("_config").toObject().value("MaxDepth").toInt(), 3);
        QCOMPARE(body.value("_filter").toObject().value("MaxSize").toString(), QStringLiteral("100M"));

        // A depth that is no whole number fails the start before anything is sent.
        SyncJobOptions bad;
        bad.maxDepth = QStringLiteral("two");
        // Counted before the call, so the comparison afterwards proves that no request left, which
        // the return value of -1 alone would not show.
        const int sent = s.requests().size();
        QCOMPARE(QCoro::waitFor(API::syncBisyncJob("a:x", "b:y", &log, bad)), -1);
        QCOMPARE(s.requests().size(), sent);
        // The newest log entry comes first in the list, which is why the tests read first() right
        // after each call.
        QCOMPARE(log.value().first().eventType, QStringLiteral("ERROR"));
        QVERIFY(log.value().first().details.contains("two"));

        QCOMPARE(QCoro::waitFor(API::syncBisyncJob("a:x", "b:y", &log, plain)), 12);
        body = bodyOf(s, "/sync/bisync");
        // checkSync has to travel as a string. A JSON boolean would make toString() return an
        // empty string and fail here.
        QCOMPARE(body.value("checkSync").toString(), QStringLiteral("true"));
        QCOMPARE(body.value("path1").toString(), QStringLiteral("a:x"));
        // Two-way runs are logged under the same job type as one-way runs.
        QCOMPARE(log.value().first().jobType, QStringLiteral("Sync"));

        // A sync start that names no job is a failed start, not job 0.
        s.setDefaultReply({200, "{}"});
        QCOMPARE(QCoro::waitFor(API::syncSyncJob("a:x", "b:y", &log, plain)), -1);
        QCOMPARE(QCoro::waitFor(API::syncBisyncJob("a:x", "b:y", &log, plain)), -1);
        QVERIFY(log.value().first().operationStatus != OperationStatus::success);
    }

    void commandArguments()
    {
        SyncJobOptions o;
        // All three flags are set, yet resync and force belong to two-way runs. The one-way
        // command must leave them out even when the options ask for them.
        o.resync = o.force = o.checkSum = true;
        o.maxSize = QStringLiteral("100");
        o.excludeRules = QStringList{"*.tmp", ".git/**"};
        // The last two arguments select a one-way run and a dry run. The empty configuration path
        // must leave --config out entirely rather than pass it without a value.
        const QStringList oneWay = API::coreCommandArguments("a:", "b:", o, QString(), false, true);
        QVERIFY(!oneWay.contains("--resync") && !oneWay.contains("--force"));
        QVERIFY(!oneWay.join(' ').contains("--config="));
        QVERIFY(oneWay.contains("--dry-run") && oneWay.contains("--max-size=100M"));
        // Each exclude rule becomes an argument of its own, at the end and in the order given.
        QCOMPARE(oneWay.mid(oneWay.size() - 2), QStringList({"--exclude=*.tmp", "--exclude=.git/**"}));
        const QStringList twoWay = API::coreCommandArguments("a:", "b:", o, "/c/rclone.conf", true, false);
        // Arguments are compared by position, so a new flag placed among the first thirteen shifts
        // these slices and both expectations need updating.
        QCOMPARE(twoWay.mid(0, 8), QStringList({"a:", "b:", "--transfers=4", "--multi-thread-streams=0",
                                                "--checkers=8", "--retries=3", "--use-json-log=true",
                                                "--log-level=NOTICE"}));
        QCOMPARE(twoWay.mid(8, 5), QStringList({"--config=/c/rclone.conf", "--resync", "--checksum", "--force",
                                                "--max-delete=50"}));

        // An older bisync refuses --create-empty-src-dirs; sync always takes it.
        o.createEmptySrcDirs = true;
        QVERIFY(API::coreCommandArguments("a:", "b:", o, QString(), false, true, "v1.60.1-DEV").contains("--create-empty-src-dirs"));
        QVERIFY(!API::coreCommandArguments("a:", "b:", o, QString(), true, true, "v1.60.1-DEV").contains("--create-empty-src-dirs"));
        QVERIFY(API::coreCommandArguments("a:", "b:", o, QString(), true, true, "v1.68.2").contains("--create-empty-src-dirs"));
        // A version that cannot be read counts as too old, so the flag is left out instead of
        // risking a refused command.
        QVERIFY(!API::coreCommandArguments("a:", "b:", o, QString(), true, true, "N/A").contains("--create-empty-src-dirs"));
        QVERIFY(API::rcloneVersionAtLeast("v2.0.0", 1, 64));
        QVERIFY(!API::rcloneVersionAtLeast("v1.9.0", 1, 64));
    }

    void realDaemonJobs()
    {
        RcloneDaemon d;
        QVERIFY2(d.start(), qPrintable(d.errorString()));
        RcSession session;
        session.select(d.url(), d.user(), d.password(), true);
        JobStateLogNotifier log;
        d.writeFile("one/a.txt", "alpha");
        QDir().mkpath(d.aliasRoot() + "/two");

        // A two-way sync with its check-sync mode runs on 1.60.1.
        SyncJobOptions first;
        // A first bisync run has no earlier listings to compare with, so rclone needs a resync to
        // create them.
        first.resync = true;
        const int bisync = QCoro::waitFor(API::syncBisyncJob("ali:one", "ali:two", &log, first));
        QVERIFY(bisync > 0);
        JobStatus st;
        // The expression is evaluated again on every try and stores its result in st, so the
        // checks below see the last status polled. A reply without a finished flag counts as still
        // running until ten seconds have passed.
        QTRY_VERIFY_WITH_TIMEOUT((st = QCoro::waitFor(API::getJobStatus(bisync))).finished().value_or(false), 10000);
        QVERIFY2(st.success().value_or(false), qPrintable(st.error().value_or(QString())));
        // The target folder was created empty, so the file can only have arrived through the job.
        // A success flag alone would not prove a copy.
        QVERIFY(QFileInfo::exists(d.aliasRoot() + "/two/a.txt"));

        SyncJobOptions depth;
        // Depth 1 still covers a.txt, which lies directly in the source folder, so a number
        // accepted by the real daemon also leads to one real transfer.
        depth.maxDepth = QStringLiteral("1");
        const int sync = QCoro::waitFor(API::syncSyncJob("ali:one", "ali:three", &log, depth));
        QVERIFY(sync > 0);
        QTRY_VERIFY_WITH_TIMEOUT((st = QCoro::waitFor(API::getJobStatus(sync))).finished().value_or(false), 10000);
        QVERIFY2(st.success().value_or(false), qPrintable(st.error().value_or(QString())));
        // The statistics are asked for by job id, so the earlier bisync transfer is not counted.
        // They are read after the job has finished, when the count of one is final.
        const StatsItem stats = QCoro::waitFor(API::coreStatsJob(sync));
        QCOMPARE(stats.transfers.value_or(-1), 1);
        QCOMPARE(QCoro::waitFor(API::fetchTransferredJob(sync)).size(), 1);

        // The command call: output on success; a failed command is a failure although
        // rclone answers 200, and its output still carries rclone's own error lines.
        const CoreCommandResult out = QCoro::waitFor(API::runSyncJobWithCoreCommand(
            "ali:one", "ali:four", &log, SyncJobOptions{}, QString(), false, true));
        // Two separate facts: ran says the command was executed, ok() that it succeeded. The
        // missing source below gives ran without ok().
        QVERIFY2(out.ok() && out.ran, qPrintable(out.error));
        QVERIFY(out.output.contains("\"level\""));
        QCOMPARE(log.value().first().eventType, QStringLiteral("INFO"));
        // The log line names the run; rclone's JSON log is the caller's, not the Log's.
        QCOMPARE(log.value().first().details, QStringLiteral("sync --dry-run ali:one \u2192 ali:four"));
        const CoreCommandResult failed = QCoro::waitFor(API::runSyncJobWithCoreCommand(
            "ali:missing", "ali:four", &log, SyncJobOptions{}, QString(), false, true));
        QVERIFY(!failed.ok() && failed.ran);
        // The error ends with rclone's own reason and exit status. Its beginning is left open, and
        // the message is printed if the check fails.
        QVERIFY2(failed.error.endsWith(QStringLiteral("directory not found (exit status 3)")), qPrintable(failed.error));
        QVERIFY2(failed.output.contains("\"level\":\"error\"") && failed.output.contains("directory not found"),
                 qPrintable(failed.output));
        QCOMPARE(log.value().first().eventType, QStringLiteral("ERROR"));
        // A failed run is logged as the same description as a good one, followed by a colon and
        // the error.
        QCOMPARE(log.value().first().details, QStringLiteral("sync --dry-run ali:missing \u2192 ali:four: ") + failed.error);
        QVERIFY(Global::logger().contains("runSyncJobWithCoreCommand - Error: " + failed.error));

        // The process id matches the daemon started by this case, which shows that the session
        // talks to that process and not to another rclone on the machine.
        QCOMPARE(QCoro::waitFor(API::getDaemonPid()), d.pid());

        // An id rclone does not know.
        const JobStatusPoll unknown = QCoro::waitFor(API::pollJobStatus(999999));
        QVERIFY(unknown.requestFailed && unknown.unknownJob);
        // The fallback is true on purpose: a missing finished flag would fail this line. The
        // status must say outright that the job is not finished, so an unknown job is not taken
        // for a completed one.
        QVERIFY(!unknown.status.finished().value_or(true));
        QVERIFY(unknown.status.error()->startsWith("Failed to get job status. Status Code: "));
        QVERIFY(!QCoro::waitFor(API::cancelJob(999999)));

        // config/paths is missing in 1.60.1: unknown, not "no configuration".
        QCOMPARE(QCoro::waitFor(API::getConfigPath()), QString());
        QVERIFY(Global::logger().contains("Failed to fetch config path. Status Code: 404"));

        // The folder holds one file of five bytes and the answer is 1, so the result is not a
        // count of bytes. The fallback of -1 keeps a missing answer apart from a real one.
        QCOMPARE(QCoro::waitFor(API::getTotalSize("ali:one")).value_or(-1), 1);
        // A folder that does not exist gives no value at all, which callers can tell from an empty
        // folder.
        QVERIFY(!QCoro::waitFor(API::getTotalSize("ali:nowhere")));
    }

    void fileOperationCalls()
    {
        RcloneDaemon d;
        QVERIFY2(d.start(), qPrintable(d.errorString()));
        RcSession session;
        session.select(d.url(), d.user(), d.password(), true);
        JobStateLogNotifier log;
        d.writeFile("full/a.txt", "alpha");
        // Creating a folder completes within the request, so rclone answers an empty object
        // without a job id. That counts as success and returns 0, while failure is -1.
        QCOMPARE(QCoro::waitFor(API::createDirectoryJob("ali:", "made", JobGroupType::newFolder, &log)), 0);
        QVERIFY(Global::logger().contains("responseString: {}"));
        QVERIFY(QFileInfo(d.aliasRoot() + "/made").isDir());
        QCOMPARE(log.value().first().jobType, QStringLiteral("New Folder"));

        // The folder still holds a.txt, so rclone refuses to remove it. The empty folder made
        // above is then removed, which shows that the refusal came from the content.
        QCOMPARE(QCoro::waitFor(API::deleteEmptyDirectoryJob("ali:", "full", &log)), -1);
        QCOMPARE(log.value().first().jobType, QStringLiteral("Delete"));
        QCOMPARE(log.value().first().operationStatus, OperationStatus::failed);
        QCOMPARE(QCoro::waitFor(API::deleteEmptyDirectoryJob("ali:", "made", &log)), 0);

        // The session still points at the stopped daemon, so the next calls get no answer at all.
        // That is logged as an exception, unlike the refusal above, which is logged as failed.
        d.stop();
        QCOMPARE(QCoro::waitFor(API::syncCopyJob("ali:full", "ali:copy", JobGroupType::copy, &log)), -1);
        QCOMPARE(QCoro::waitFor(API::syncMoveJob("ali:full", "ali:copy", JobGroupType::move, &log)), -1);
        QCOMPARE(log.value().first().operationStatus, OperationStatus::exception);
        QVERIFY(Global::logger().contains("syncMoveJob - Error: "));

        // A 200 without a job id answers job 0.
        CannedServer s;
        QVERIFY(s.listen());
        s.setDefaultReply({200, "{}"});
        session.select(s.url());
        QCOMPARE(QCoro::waitFor(API::copyFileJob("/", "home/a.txt", "gdrive", "a.txt", JobGroupType::upload, &log)), 0);
        // The bare name gdrive gains a colon to become a remote, while the local root stays a
        // plain slash. The bytes are compared whole, so key order and the asynchronous flag are
        // fixed as well.
        QCOMPARE(s.requestsFor("/operations/copyfile").last().body,
                 QByteArray("{\"srcFs\":\"/\",\"srcRemote\":\"home/a.txt\",\"dstFs\":\"gdrive:\",\"dstRemote\":\"a.txt\",\"_async\":true}"));
        QCOMPARE(log.value().first().jobType, QStringLiteral("Upload"));
    }

    void mounts()
    {
        RcloneDaemon d;
        QVERIFY2(d.start(), qPrintable(d.errorString()));
        RcSession session;
        session.select(d.url(), d.user(), d.password(), true);
        JobStateLogNotifier log;
        QVERIFY(QCoro::waitFor(API::fetchMountList()).isEmpty());
        // Unmounting when nothing is mounted is a success, and it still leaves an entry in the
        // log.
        QVERIFY(QCoro::waitFor(API::unmountAllActiveMounts(&log)));
        QCOMPARE(log.value().first().jobType, QStringLiteral("Unmount"));
        QVERIFY(!QCoro::waitFor(API::unmount("/nowhere", &log)));
        // Only the HTTP status reaches the log entry here, whereas mount can hand rclone's reason
        // back through its last argument.
        QCOMPARE(log.value().first().details, QStringLiteral("500"));
        // A mount point that does not exist is refused, and rclone says why.
        QTemporaryDir points;
        // Built inside a fresh temporary folder, so the path is certain not to exist on any
        // machine.
        const QString missing = points.path() + QStringLiteral("/missing");
        QString reason;
        QVERIFY(!QCoro::waitFor(API::mount("ali:", missing, "mount", QJsonObject{}, QJsonObject{}, &log, &reason)));
        QCOMPARE(log.value().first().jobType, QStringLiteral("Mount"));
        QCOMPARE(log.value().first().operationStatus, OperationStatus::failed);
        QVERIFY2(reason.contains(QLatin1String("mount")), qPrintable(reason));
        QVERIFY(Global::logger().contains("Failed to mount/mount. Status Code: "));
        QVERIFY(Global::logger().contains("body: "));
        // An existing folder mounts where the machine has FUSE; without it rclone refuses.
        const bool fuse = fuseUnavailableReason().isEmpty();
        // The machine decides the expected result, so both outcomes are checked: with FUSE one
        // mount is listed afterwards, without it the call fails and the list stays empty.
        QCOMPARE(QCoro::waitFor(API::mount("ali:", points.path(), "mount", QJsonObject{}, QJsonObject{}, &log)), fuse);
        QCOMPARE(log.value().first().operationStatus, fuse ? OperationStatus::success : OperationStatus::failed);
        QCOMPARE(QCoro::waitFor(API::fetchMountList()).size(), fuse ? 1 : 0);
        // Failed once in a whole run under load: should it again, the processes that keep
        // the mount busy are named, and rclone's reason is asked for once more (the call
        // keeps only the status).
        if (!QCoro::waitFor(API::unmountAllActiveMounts(&log))) {
            // Collected before the second unmount request, because a request that succeeds this
            // time would release the mount and the names would be lost.
            const QString users = mountUsers(points.path());
            QByteArray why;
            const int status = d.post(QStringLiteral("mount/unmountall"), "{}", &why);
            QFAIL(qPrintable(QStringLiteral("the unmount failed; in use by: %1; once more: %2 %3")
                                 .arg(users.isEmpty() ? QStringLiteral("none seen") : users)
                                 .arg(status)
                                 .arg(QString::fromUtf8(why))));
        }
        // The mount has to be gone before the case ends, because the temporary folder that serves
        // as mount point is deleted with its content when it leaves scope.
        QVERIFY(QCoro::waitFor(API::fetchMountList()).isEmpty());

        CannedServer s;
        QVERIFY(s.listen());
        s.setReply("/mount/listmounts", {200, "{\"mountPoints\":[{\"Fs\":\"ali:\",\"MountPoint\":\"/mnt/a\"}]}"});
        session.select(s.url());
        const QList<MountPoint> list = QCoro::waitFor(API::fetchMountList());
        QCOMPARE(list, (QList<MountPoint>{{"ali:", "/mnt/a"}}));
        // The entry lacks its MountPoint. The call then returns an empty list and logs the error,
        // so an empty result alone does not prove that nothing is mounted.
        s.setReply("/mount/listmounts", {200, "{\"mountPoints\":[{\"Fs\":\"ali:\"}]}"});
        QVERIFY(QCoro::waitFor(API::fetchMountList()).isEmpty());
        QVERIFY(Global::logger().contains("fetchMountList - Error: "));
    }
};

// The moc output follows here because the class with Q_OBJECT is defined in this source file and
// not in a header.
VANTREL_TEST_CORE_MAIN(TestRcJobCalls)
#include "tst_rc_job_calls.moc"
