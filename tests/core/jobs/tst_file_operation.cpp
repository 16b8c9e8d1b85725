#include "core/common/alert_notifier.h"
#include "core/common/app_log.h"
#include "core/engine/embedded_rclone_settings.h"
#include "core/engine/rclone_paths.h"
#include "core/jobs/file_operation.h"
#include "core/jobs/transfer_rows.h"
#include "core/l10n/app_localizations_notifier.h"
#include "support/canned_server.h"
#include "support/file_items.h"
#include "support/monitoring_services.h"
#include "support/rc_session.h"
#include "support/rclone_daemon.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <algorithm>

#include <QCoroTask>

using namespace vantrel;
using namespace vantrel::test;

namespace {

} // namespace

// Every file operation against a real daemon, followed by monitoring to its end.
class TestFileOperation : public QObject {
    Q_OBJECT

    std::unique_ptr<RcloneDaemon> d;
    std::unique_ptr<RcSession> session;
    std::unique_ptr<MonitoringServices> s;

    QString disk(const QString &rel) const { return d->aliasRoot() + QLatin1Char('/') + rel; }

private Q_SLOTS:
    void init()
    {
        Global::logger().clear();
        d = std::make_unique<RcloneDaemon>();
        QVERIFY2(d->start(), qPrintable(d->errorString()));
        session = std::make_unique<RcSession>();
        session->select(d->url(), d->user(), d->password(), true);
        s = std::make_unique<MonitoringServices>();
        d->writeFile(QStringLiteral("src/a.txt"), "alpha");
        d->writeFile(QStringLiteral("src/b.txt"), "beta");
        d->writeFile(QStringLiteral("src/pics/p.jpg"), "jpeg");
        QDir().mkpath(disk(QStringLiteral("dst")));
        QCoro::waitFor(s->remotes.fetchAllRemoteDetails());
    }
    void cleanup()
    {
        s.reset();
        session.reset();
        d.reset();
    }

    void operations_data()
    {
        QTest::addColumn<QString>("op");
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QStringList>("absent");
        QTest::addColumn<QStringList>("refreshed");
        QTest::newRow("copy file") << "copy" << QStringList{"dst/a.txt", "src/a.txt"} << QStringList{}
                                   << QStringList{"ali:dst"};
        QTest::newRow("copy folder") << "copyDir" << QStringList{"dst/pics/p.jpg", "src/pics/p.jpg"} << QStringList{}
                                     << QStringList{"ali:dst"};
        QTest::newRow("move files") << "move" << QStringList{"dst/a.txt", "dst/b.txt"}
                                    << QStringList{"src/a.txt", "src/b.txt"} << QStringList{"ali:dst", "ali:src"};
        QTest::newRow("move from two folders") << "moveSeveral" << QStringList{"dst/a.txt", "dst/p.jpg"}
                                               << QStringList{"src/a.txt", "src/pics/p.jpg"}
                                               << QStringList{"ali:dst", "ali:src", "ali:src/pics"};
        QTest::newRow("move folder") << "moveDir" << QStringList{"dst/pics/p.jpg"} << QStringList{"src/pics"}
                                     << QStringList{"ali:dst", "ali:src"};
        QTest::newRow("delete file") << "delete" << QStringList{"src/b.txt"} << QStringList{"src/a.txt"}
                                     << QStringList{"ali:src"};
        QTest::newRow("delete folder") << "deleteDir" << QStringList{"src/a.txt"} << QStringList{"src/pics"}
                                       << QStringList{"ali:src"};
        QTest::newRow("rename file") << "rename" << QStringList{"src/z.txt"} << QStringList{"src/a.txt"}
                                     << QStringList{"ali:src"};
        QTest::newRow("rename folder") << "renameDir" << QStringList{"src/photos/p.jpg"} << QStringList{"src/pics"}
                                       << QStringList{"ali:src"};
        QTest::newRow("new folder") << "mkdir" << QStringList{"src/fresh"} << QStringList{} << QStringList{"ali:src"};
    }
    void operations()
    {
        QFETCH(QString, op);
        QFETCH(QStringList, present);
        QFETCH(QStringList, absent);
        QFETCH(QStringList, refreshed);
        const FileItemPtr root = folderItem("ali", "");
        const FileItemPtr src = folderItem("ali", "src", root);
        const FileItemPtr dst = folderItem("ali", "dst", root);
        const FileItemPtr a = fileItem("ali", "src/a.txt", 1, src);
        const FileItemPtr b = fileItem("ali", "src/b.txt", 1, src);
        const FileItemPtr pics = folderItem("ali", "src/pics", src);
        QSignalSpy finished(&s->monitor, &JobStatusNotifier::jobFinished);
        QPointer<OperationLogSink> ref(&s->log);
        int jobs = 1;
        if (op == "copy")
            QVERIFY(QCoro::waitFor(FileOperation::copyFileItems(ref, {a}, dst)) >= 0);
        else if (op == "copyDir")
            QVERIFY(QCoro::waitFor(FileOperation::copyFileItems(ref, {pics}, dst)) >= 0);
        else if (op == "move")
            QCoro::waitFor(FileOperation::moveFileItems(ref, {a, b}, dst)), jobs = 2;
        else if (op == "moveSeveral")
            QCoro::waitFor(FileOperation::moveFileItems(ref, {a, fileItem("ali", "src/pics/p.jpg", 1, pics)}, dst)), jobs = 2;
        else if (op == "moveDir")
            QCoro::waitFor(FileOperation::moveFileItems(ref, {pics}, dst));
        else if (op == "delete")
            QVERIFY(QCoro::waitFor(FileOperation::deleteFileItems(ref, {a})) >= 0);
        else if (op == "deleteDir")
            QVERIFY(QCoro::waitFor(FileOperation::deleteFileItems(ref, {pics})) >= 0);
        else if (op == "rename")
            QCoro::waitFor(FileOperation::renameFileItem(ref, a, "z.txt"));
        else if (op == "renameDir")
            QCoro::waitFor(FileOperation::renameFileItem(ref, pics, "photos"));
        else if (op == "mkdir")
            QCoro::waitFor(FileOperation::createDirectory(ref, src, "fresh"));

        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), jobs, 10000);
        for (const QString &p : present)
            QTRY_VERIFY2_WITH_TIMEOUT(QFileInfo::exists(disk(p)), qPrintable(p), 5000);
        for (const QString &p : absent)
            QTRY_VERIFY2_WITH_TIMEOUT(!QFileInfo::exists(disk(p)), qPrintable(p), 5000);
        QStringList published = s->publishedPaths();
        published.removeDuplicates();
        published.sort();
        QCOMPARE(published, refreshed);
        // Finished: live rows dropped, nothing left registered or polled.
        QVERIFY(s->stats.value().isEmpty());
        QCOMPARE(s->monitor.runningLoops(), 0);
        QVERIFY(QCoro::waitFor(s->statJobs.isEmpty()));
        for (const auto &args : finished)
            QVERIFY(args.at(1).value<JobStatus>().success().value_or(false));
        // The operation log (newest first) has the start of every job, and no failure: a
        // folder move whose source rclone removed itself is done.
        QVERIFY(s->log.value().size() >= jobs);
        QCOMPARE(s->log.value().first().eventType, QStringLiteral("INFO"));
        for (const JobStateLogItem &entry : s->log.value())
            QVERIFY2(entry.eventType != QStringLiteral("ERROR"), qPrintable(entry.details));
        QVERIFY2(!Global::logger().contains(QStringLiteral("Status Code")), qPrintable(Global::logger().messages().join('\n')));
        if (op.startsWith("copy")) // the completed transfers are fetched once more at the end
            QTRY_COMPARE_WITH_TIMEOUT(s->transferred.value().size(), 1, 3000);
    }

    // rclone's sync/move removes the source folder itself on local paths: the move is
    // done, and nothing is told as failed.
    void folderMoveOnLocalPathsEndsClean()
    {
        const FileItemPtr root = folderItem("/", QString());
        const FileItemPtr src = folderItem("/", disk("src").mid(1), root);
        const FileItemPtr dst = folderItem("/", disk("dst").mid(1), root);
        const FileItemPtr pics = folderItem("/", disk("src/pics").mid(1), src);
        QSignalSpy finished(&s->monitor, &JobStatusNotifier::jobFinished);
        QCoro::waitFor(FileOperation::moveFileItems(&s->log, {pics}, dst));
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
        QVERIFY(finished.first().at(1).value<JobStatus>().success().value_or(false));
        QVERIFY(QFileInfo::exists(disk("dst/pics/p.jpg")));
        QVERIFY(!QFileInfo::exists(disk("src/pics")));
        for (const JobStateLogItem &entry : s->log.value())
            QVERIFY2(entry.eventType != QStringLiteral("ERROR"), qPrintable(entry.details));
        QVERIFY2(!Global::logger().contains(QStringLiteral("Status Code")), qPrintable(Global::logger().messages().join('\n')));
    }

    // A folder on a local disk (through an alias, or a desktop drop's local root) with
    // links to a file, to a folder and to nothing: rclone leaves every one out and the
    // copy ends well; its Completed row and a notice name them, and not a plain file
    // whose name ends as a translated link's does. A folder copied before, without links,
    // stays a plain success.
    void skippedLinksAreTold_data()
    {
        QTest::addColumn<bool>("localRoot");
        QTest::newRow("alias") << false;
        QTest::newRow("local root") << true;
    }
    void skippedLinksAreTold()
    {
        QFETCH(bool, localRoot);
        AlertNotifier alert;
        ServiceRegistration<AlertNotifier> alertSlot(&alert);
        CompletedRows rows(completedSource(s->transferred), s->registry);
        d->writeFile(QStringLiteral("linked/real.txt"), "real");
        d->writeFile(QStringLiteral("linked/notes.rclonelink"), "plain");
        QVERIFY(QDir().mkpath(disk("linked/sub")));
        QVERIFY(QFile::link(disk("linked/real.txt"), disk("linked/to-file")));
        QVERIFY(QFile::link(disk("nowhere"), disk("linked/dangling")));
        QVERIFY(QFile::link(disk("src/pics"), disk("linked/sub/to-folder")));
        const auto item = [&](const QString &rel, const FileItemPtr &parent) {
            return localRoot ? folderItem("/", disk(rel).mid(1), parent) : folderItem("ali", rel, parent);
        };
        const FileItemPtr root = localRoot ? folderItem("/", QString()) : folderItem("ali", "");
        const FileItemPtr dst = item("dst", root);
        QSignalSpy finished(&s->monitor, &JobStatusNotifier::jobFinished);

        QVERIFY(QCoro::waitFor(FileOperation::copyFileItems(&s->log, {item("src/pics", root)}, dst)) >= 0);
        QTRY_COMPARE_WITH_TIMEOUT(rows.count(), 1, 10000);
        QCOMPARE(rows.rows().first().statusText(), QStringLiteral("Success"));
        QVERIFY(!alert.value().show);

        QVERIFY(QCoro::waitFor(FileOperation::copyFileItems(&s->log, {item("linked", root)}, dst)) >= 0);
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, 10000);
        QVERIFY(finished.last().at(1).value<JobStatus>().success().value_or(false));
        QVERIFY(QFileInfo::exists(disk("dst/linked/real.txt")));
        QVERIFY(QFileInfo::exists(disk("dst/linked/notes.rclonelink")));
        QTRY_COMPARE_WITH_TIMEOUT(rows.count(), 2, 5000);
        const QStringList links{"linked/dangling", "linked/sub/to-folder", "linked/to-file"};
        // The links are looked for once the copy has ended: its row may stand before them.
        const auto rowWithLinks = [&] {
            return std::find_if(rows.rows().begin(), rows.rows().end(),
                                [](const TransferredJobContent &r) { return !r.skippedLinks.isEmpty(); });
        };
        QTRY_VERIFY_WITH_TIMEOUT(rowWithLinks() != rows.rows().end(), 10000);
        const auto withLinks = rowWithLinks();
        QCOMPARE(withLinks->skippedLinks, links);
        const QString told = QStringLiteral("Symbolic links skipped: ") + links.join(QStringLiteral(", "));
        QCOMPARE(withLinks->statusText(), told);
        QVERIFY(alert.value().show);
        QCOMPARE(alert.value().message, told);
        QCOMPARE(s->log.value().first().eventType, QStringLiteral("WARNING"));
        QCOMPARE(s->log.value().first().details, told);
    }

    // The daemon's global flags that make it follow links: no link is left out then.
    void linkFollowingFlags_data()
    {
        QTest::addColumn<QString>("flags");
        QTest::addColumn<bool>("follows");
        QTest::newRow("none") << "" << false;
        QTest::newRow("others") << "--s3-directory-markers -v --log-level INFO" << false;
        QTest::newRow("-L") << "-L" << true;
        QTest::newRow("--copy-links") << "--fast-list --copy-links" << true;
        QTest::newRow("-l") << "-l" << true;
        QTest::newRow("--links") << "--links" << true;
        QTest::newRow("--local-links") << "--local-links=true" << true;
        QTest::newRow("short group") << "-vL" << true;
        QTest::newRow("turned off") << "--copy-links=false" << false;
        QTest::newRow("last decides") << "-L --copy-links=false -l" << true;
        QTest::newRow("look-alikes") << "--links-extra --skip-links --local-no-check-updated -1" << false;
    }
    void linkFollowingFlags()
    {
        QFETCH(QString, flags);
        QFETCH(bool, follows);
        QCOMPARE(globalFlagsFollowLinks(flags), follows);
    }

    // Ten pastes at once, the first four slow: the six others end while they wait for a
    // slot, and rclone forgets them soon after. Each is followed to its end and is the
    // success it was.
    void tenPastesAtOnceAllEndWell()
    {
        s.reset();
        session.reset();
        d = std::make_unique<RcloneDaemon>(
            RcloneDaemon::Options{.extraArgs = {"--rc-job-expire-duration", "1s", "--rc-job-expire-interval", "200ms"}});
        QVERIFY2(d->start(), qPrintable(d->errorString()));
        session = std::make_unique<RcSession>();
        session->select(d->url(), d->user(), d->password(), true);
        s = std::make_unique<MonitoringServices>();
        QCoro::waitFor(s->remotes.fetchAllRemoteDetails());
        AlertNotifier alert;
        ServiceRegistration<AlertNotifier> alertSlot(&alert);
        CompletedRows rows(completedSource(s->transferred), s->registry);
        const FileItemPtr root = folderItem("ali", "");
        const FileItemPtr src = folderItem("ali", "many", root);
        const FileItemPtr dst = folderItem("ali", "dst", root);
        QDir().mkpath(disk("dst"));
        FileItemList items;
        for (int i = 0; i < 10; ++i) {
            // 4 x 150 kB at 100 kB/s: six seconds, far past the others' expiry.
            const QByteArray body = i < 4 ? QByteArray(150 * 1024, 'x') : QByteArray("small");
            const QString path = QStringLiteral("many/f%1.bin").arg(i);
            d->writeFile(path, body);
            items << fileItem("ali", path, body.size(), src);
        }
        QCOMPARE(d->post("core/bwlimit", "{\"rate\":\"100k\"}"), 200);
        QSignalSpy finished(&s->monitor, &JobStatusNotifier::jobFinished);
        QVERIFY(QCoro::waitFor(FileOperation::copyFileItems(&s->log, items, dst)) >= 0);
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 10, 30000);
        for (const auto &args : finished)
            QVERIFY2(args.at(1).value<JobStatus>().success().value_or(false),
                     qPrintable(args.at(1).value<JobStatus>().error().value_or(QString())));
        for (int i = 0; i < 10; ++i)
            QVERIFY(QFileInfo::exists(disk(QStringLiteral("dst/f%1.bin").arg(i))));
        for (const JobStateLogItem &entry : s->log.value())
            QVERIFY2(entry.eventType != QStringLiteral("ERROR"), qPrintable(entry.details));
        QVERIFY(!alert.value().show);
        QTRY_COMPARE_WITH_TIMEOUT(rows.count(), 10, 5000);
        for (const TransferredJobContent &row : rows.rows())
            QCOMPARE(row.statusText(), QStringLiteral("Success"));
    }

    // rclone drops the figures of its oldest job groups past a bound (1000 by default, 5
    // here), running jobs' included: a paste of more files than that must still show the
    // first copies' real figures while they run, and their sizes once they ended.
    void aPasteOfMoreFilesThanRcloneKeepsFiguresOfShowsThem()
    {
        s.reset();
        session.reset();
        d = std::make_unique<RcloneDaemon>(
            RcloneDaemon::Options{.extraArgs = {"--max-stats-groups", "5", "--bwlimit", "240k"}});
        QVERIFY2(d->start(), qPrintable(d->errorString()));
        session = std::make_unique<RcSession>();
        session->select(d->url(), d->user(), d->password(), true);
        s = std::make_unique<MonitoringServices>();
        QCoro::waitFor(s->remotes.fetchAllRemoteDetails());
        TransferringRows live(liveStatsSource(s->stats), s->registry, nullptr, 0);
        CompletedRows done(completedSource(s->transferred), s->registry);
        const FileItemPtr root = folderItem("ali", "");
        const FileItemPtr src = folderItem("ali", "many", root);
        const FileItemPtr dst = folderItem("ali", "dst", root);
        QDir().mkpath(disk("dst"));
        // 12 x 80 kB at 240 kB/s in all: about four seconds.
        constexpr qint64 kSize = 80 * 1024;
        FileItemList items;
        for (int i = 0; i < 12; ++i) {
            const QString path = QStringLiteral("many/f%1.bin").arg(i);
            d->writeFile(path, QByteArray(kSize, char('a' + i)));
            items << fileItem("ali", path, kSize, src);
        }
        QSignalSpy finished(&s->monitor, &JobStatusNotifier::jobFinished);
        QVERIFY(QCoro::waitFor(FileOperation::copyFileItems(&s->log, items, dst)) >= 0);
        // The rows of the copies polled first (the oldest) show each file's size.
        const auto liveFiguresShown = [&] {
            if (live.count() == 0)
                return false;
            for (const JobStatsItemContent &row : live.rows())
                if (!row.isChild && row.sizeBytes != kSize)
                    return false;
            return true;
        };
        QTRY_VERIFY_WITH_TIMEOUT(liveFiguresShown(), 4000);
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 12, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(done.count(), 12, 5000);
        for (const TransferredJobContent &row : done.rows()) {
            QCOMPARE(row.groupBytes, kSize);
            QCOMPARE(row.getFiles(), QStringLiteral("1/1"));
        }
    }

    // Several items in one call: every deletion is watched (the quit check counts them),
    // the jobs area shows the one whose answer came last, and the call answers the job
    // of the last item of the list.
    void deleteSeveralItems()
    {
        const FileItemPtr src = folderItem("ali", "src", folderItem("ali", ""));
        const FileItemPtr a = fileItem("ali", "src/a.txt", 1, src);
        const FileItemPtr b = fileItem("ali", "src/b.txt", 1, src);
        const FileItemPtr pics = folderItem("ali", "src/pics", src);
        QSignalSpy finished(&s->monitor, &JobStatusNotifier::jobFinished);
        const int result = QCoro::waitFor(FileOperation::deleteFileItems(&s->log, {a, b, pics}));
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 3, 10000);
        for (const char *p : {"src/a.txt", "src/b.txt", "src/pics"})
            QVERIFY2(!QFileInfo::exists(disk(p)), p);

        // The answers in the order they arrived (the log is newest first).
        QList<qint64> answered;
        for (const JobStateLogItem &e : s->log.value())
            if (e.jobType == QStringLiteral("Delete"))
                answered.prepend(QJsonDocument::fromJson(e.details.toUtf8()).object().value("jobid").toInteger(-1));
        QCOMPARE(answered.size(), 3);
        QList<qint64> ended, visible;
        for (const auto &args : finished) {
            ended << args.at(0).toLongLong();
            QVERIFY(args.at(1).value<JobStatus>().success().value_or(false));
        }
        for (qint64 id : answered) {
            QVERIFY2(ended.contains(id), "a deletion was not watched to its end");
            const auto info = s->registry.getJobGroupInfo(JobGroupRegistry::keyFor(id));
            QVERIFY(info);
            QCOMPARE(info->type, JobGroupType::delete_);
            QCOMPARE(info->srcPath, QStringLiteral("src"));
            if (info->jobGroupVisible)
                visible << id;
        }
        QCOMPARE(visible, QList<qint64>{answered.last()});
        QStringList published = s->publishedPaths();
        published.removeDuplicates();
        QCOMPARE(published, QStringList{"ali:src"});

        // The answered job is the folder's: the one that removed a folder.
        QByteArray stats;
        QCOMPARE(d->post("core/stats", "{\"group\":\"job/" + QByteArray::number(result) + "\"}", &stats), 200);
        QCOMPARE(QJsonDocument::fromJson(stats).object().value("deletedDirs").toInt(), 1);
    }

    // A name that is taken where the item would land is refused before anything moves
    // (rclone's moveto replaces a file, and a folder moved onto one is merged into it);
    // so is a new folder whose name a file has. The refusal names the name, in the
    // operation log and the notice.
    void takenNamesAreRefused_data()
    {
        QTest::addColumn<QString>("remote");
        QTest::addColumn<QString>("op");
        QTest::newRow("local file onto a file") << "ali" << "rename";
        QTest::newRow("local folder onto a folder") << "ali" << "renameDir";
        QTest::newRow("local new folder over a file") << "ali" << "mkdir";
        QTest::newRow("memory file onto a file") << "mem" << "rename";
        QTest::newRow("memory new folder over a file") << "mem" << "mkdir";
    }
    void takenNamesAreRefused()
    {
        QFETCH(QString, remote);
        QFETCH(QString, op);
        AlertNotifier alert;
        ServiceRegistration<AlertNotifier> alertSlot(&alert);
        d->writeFile("src/draft.txt", "draft text");
        d->writeFile("src/final.txt", "final");
        d->writeFile("src/docs/d.txt", "doc");
        const QString base = remote == "mem" ? QStringLiteral("bkt") : QStringLiteral("src");
        if (remote == "mem")
            for (const char *name : {"draft.txt", "final.txt", "docs/d.txt"})
                QCOMPARE(d->post("operations/copyfile",
                                 QStringLiteral("{\"srcFs\":\"ali:\",\"srcRemote\":\"src/%1\",\"dstFs\":\"mem:\","
                                                "\"dstRemote\":\"bkt/%1\"}").arg(name).toUtf8()),
                         200);
        // What stands at a path: its size, -1 for a folder, none when nothing is there.
        const auto sizeAt = [&](const QString &path) -> std::optional<qint64> {
            QByteArray answer;
            const QByteArray fs = remote == "mem" ? "mem:" : "ali:";
            if (d->post("operations/stat", "{\"fs\":\"" + fs + "\",\"remote\":\"" + path.toUtf8() + "\"}", &answer) != 200)
                return std::nullopt;
            const QJsonValue item = QJsonDocument::fromJson(answer).object().value("item");
            if (!item.isObject())
                return std::nullopt;
            return item.toObject().value("Size").toInteger();
        };
        const FileItemPtr parent = folderItem(remote, base, folderItem(remote, ""));
        QSignalSpy finished(&s->monitor, &JobStatusNotifier::jobFinished);
        QString taken = "final.txt";
        if (op == "rename") {
            QCOMPARE(QCoro::waitFor(FileOperation::renameFileItem(&s->log, fileItem(remote, base + "/draft.txt", 1, parent), taken)), -1);
        } else if (op == "renameDir") {
            taken = "docs";
            d->writeFile("src/pics/p2.jpg", "jpeg2");
            QCoro::waitFor(FileOperation::renameFileItem(&s->log, folderItem(remote, base + "/pics", parent), taken));
        } else {
            QCoro::waitFor(FileOperation::createDirectory(&s->log, parent, taken));
        }
        QTest::qWait(300); // nothing to wait for: past a poll, no job was followed
        QCOMPARE(finished.count(), 0);
        QCOMPARE(sizeAt(base + "/final.txt"), std::optional<qint64>(5));
        QCOMPARE(sizeAt(base + "/draft.txt"), std::optional<qint64>(10));
        QCOMPARE(sizeAt(base + "/docs/d.txt"), std::optional<qint64>(3));
        if (op == "renameDir") {
            QVERIFY(sizeAt(base + "/pics/p.jpg"));
            QVERIFY(!sizeAt(base + "/docs/p.jpg"));
        }
        QVERIFY(!s->log.value().isEmpty());
        const JobStateLogItem &entry = s->log.value().first();
        QCOMPARE(entry.eventType, QStringLiteral("ERROR"));
        QVERIFY2(entry.details.contains("\"" + taken + "\" already exists"), qPrintable(entry.details));
        QVERIFY(alert.value().show);
        QVERIFY(alert.value().message.contains("\"" + taken + "\""));
    }

    void renameInBucketStoreMakesTheFolderFirst()
    {
        CannedServer c;
        QVERIFY(c.listen());
        c.setReply("/config/listremotes", {200, "{\"remotes\":[\"bk\"]}"});
        c.setReply("/config/get", {200, "{\"type\":\"s3\"}"});
        c.setReply("/sync/move", {200, "{\"jobid\":7}"});
        c.setReply("/job/status", {200, "{\"id\":7,\"finished\":true,\"success\":true}"});
        // The new name is free; the emptied folder is still there (a folder marker).
        c.setHandler([](const CannedServer::Request &r) -> CannedServer::Reply {
            if (r.path == "/operations/stat" && r.body.contains("\"a/b\""))
                return {200, "{\"item\":{\"Path\":\"a/b\",\"Name\":\"b\",\"IsDir\":true}}"};
            return {200, "{}"};
        });
        session->select(c.url());
        QCoro::waitFor(s->remotes.fetchAllRemoteDetails());
        const FileItemPtr a = folderItem("bk", "a", folderItem("bk", ""));
        const FileItemPtr ab = folderItem("bk", "a/b", a);
        QSignalSpy finished(&s->monitor, &JobStatusNotifier::jobFinished);
        QCoro::waitFor(FileOperation::renameFileItem(&s->log, ab, "c"));
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(c.requestsFor("/operations/rmdir").size(), 1, 3000);
        QStringList order;
        for (const auto &r : c.requests())
            if (r.path != "/job/status" && !r.path.startsWith("/core/") && !r.path.startsWith("/config/"))
                order << r.path + " " + QString::fromUtf8(r.body);
        const QStringList expected{
            "/operations/stat {\"fs\":\"bk:\",\"remote\":\"a/c\"}",
            "/operations/mkdir {\"fs\":\"bk:\",\"remote\":\"a/c\",\"_async\":false}",
            "/sync/move {\"srcFs\":\"bk:a/b\",\"dstFs\":\"bk:a/c\",\"createEmptySrcDirs\":true,"
            "\"deleteEmptySrcDirs\":true,\"_async\":true}",
            "/operations/stat {\"fs\":\"bk:\",\"remote\":\"a/b\"}",
            "/operations/rmdir {\"fs\":\"bk:\",\"remote\":\"a/b\",\"_async\":false}"};
        QCOMPARE(order, expected);
        QCOMPARE(s->publishedPaths(), QStringList{"bk:a"});
    }

    void localTransfersNeedTheEmbeddedDaemon()
    {
        const FileItemPtr dst = folderItem("ali", "dst", folderItem("ali", ""));
        QTemporaryDir here;
        QFile f(here.filePath("up.txt"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("upload");
        f.close();
        QSignalSpy finished(&s->monitor, &JobStatusNotifier::jobFinished);
        // The setting that hides such jobs still has them watched.
        QCoro::waitFor(FileOperation::uploadFilesLocalRclone(&s->log, dst, {f.fileName()}, false));
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
        QVERIFY(QFileInfo::exists(disk("dst/up.txt")));
        QCOMPARE(s->publishedPaths(), QStringList{"ali:dst"});
        const qint64 uploadJob = finished.first().at(0).toLongLong();
        QVERIFY(!s->registry.getJobGroupInfo(JobGroupRegistry::keyFor(uploadJob))->jobGroupVisible);

        const FileItemPtr a = fileItem("ali", "src/a.txt", 1, folderItem("ali", "src"));
        QCoro::waitFor(FileOperation::downloadFilesLocalRclone(&s->log, {a}, here.path(), true));
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, 10000);
        QVERIFY(QFileInfo::exists(here.filePath("a.txt")));
        // The download folder's key has the form of every panel's key.
        QVERIFY(s->publishedPaths().contains(QStringLiteral("/:") + here.path().mid(1)));

        // Into a remote's root the path is the name alone: "loc:" is the daemon's working
        // folder, while "loc:/name" would be the file-system root.
        const QString rootName = QStringLiteral("vantrel-root-upload-%1.txt").arg(QCoreApplication::applicationPid());
        QFile rootFile(here.filePath(rootName));
        QVERIFY(rootFile.open(QIODevice::WriteOnly));
        rootFile.write("root");
        rootFile.close();
        QCoro::waitFor(FileOperation::uploadFilesLocalRclone(&s->log, folderItem("loc", ""), {rootFile.fileName()}, true));
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 3, 10000);
        QVERIFY(QFileInfo::exists(d->root() + QLatin1Char('/') + rootName));
        QVERIFY(!QFileInfo::exists(QLatin1Char('/') + rootName));

        // On a connection to a daemon elsewhere nothing is sent.
        session->select(d->url(), d->user(), d->password(), false);
        const int before = s->log.value().size();
        QCoro::waitFor(FileOperation::uploadFilesLocalRclone(&s->log, dst, {f.fileName()}, true));
        QCOMPARE(s->log.value().size(), before + 1);
        QCOMPARE(s->log.value().first().eventType, QStringLiteral("ERROR"));
        QCOMPARE(s->monitor.queuedJobs(), 0);
    }

    // A start that fails is not watched, but it is told like a failed job: a completed
    // row of its own and a notice, with the request's reason.
    void failedStartsAreNotWatched()
    {
        AlertNotifier alert;
        ServiceRegistration<AlertNotifier> alertSlot(&alert);
        const FileItemPtr root = folderItem("ali", "");
        const FileItemPtr missing = fileItem("ali", "nothing/here.txt", 1, folderItem("ali", "nothing", root));
        QCOMPARE(QCoro::waitFor(FileOperation::deleteFileItems(&s->log, {})), -1);
        d->stop();
        QCOMPARE(QCoro::waitFor(FileOperation::copyFileItems(&s->log, {missing}, root)), -1);
        QVERIFY(!s->monitor.isRegistered(-1));
        QCOMPARE(s->monitor.queuedJobs(), 0);
        const QString why = s->log.value().last().details;
        QCOMPARE(s->log.value().last().operationStatus, OperationStatus::exception);
        QCOMPARE(s->log.value().first().operationStatus, OperationStatus::failed);
        QVERIFY(alert.value().message.contains("here.txt") && alert.value().message.contains(why));
        CompletedRows rows(completedSource(s->transferred), s->registry);
        QCOMPARE(rows.count(), 1);
        QVERIFY(rows.rows().first().jobId < 0);
        QCOMPARE(rows.rows().first().statusText(), why);
    }

    // Every kind of operation that rclone takes and then fails ends as failed: the
    // monitor's end, a completed row with rclone's reason, the notice and the log; what
    // could be done is done, and a failed move removes nothing.
    void failuresAreTold_data()
    {
        QTest::addColumn<QString>("op");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QStringList>("present");
        QTest::newRow("copy of a file gone from disk") << "copyGone" << "object not found" << QStringList{};
        QTest::newRow("copy of a folder where one file cannot land")
            << "copyBlocked" << "is a directory" << QStringList{"dst/pics/p.jpg", "src/pics/q.jpg"};
        QTest::newRow("move of a folder into its own subfolder under another name")
            << "moveOverlap" << "overlapping remotes" << QStringList{"src/a.txt", "src/pics/p.jpg"};
        QTest::newRow("move of a folder gone") << "moveGone" << "no such file or directory" << QStringList{"src/a.txt"};
        QTest::newRow("delete of a file gone") << "deleteGone" << "not found" << QStringList{"src/a.txt"};
        QTest::newRow("rename of a file gone") << "renameGone" << "object not found" << QStringList{"src/a.txt"};
        QTest::newRow("new folder below a file") << "mkdirBelowFile" << "not a directory" << QStringList{"src/a.txt"};
        QTest::newRow("upload of a file gone") << "uploadGone" << "not found" << QStringList{};
        QTest::newRow("download of a file gone") << "downloadGone" << "object not found" << QStringList{};
    }
    void failuresAreTold()
    {
        QFETCH(QString, op);
        QFETCH(QString, reason);
        QFETCH(QStringList, present);
        AlertNotifier alert;
        ServiceRegistration<AlertNotifier> alertSlot(&alert);
        const FileItemPtr root = folderItem("ali", "");
        const FileItemPtr src = folderItem("ali", "src", root);
        const FileItemPtr dst = folderItem("ali", "dst", root);
        const FileItemPtr pics = folderItem("ali", "src/pics", src);
        const FileItemPtr gone = fileItem("ali", "src/gone.txt", 1, src);
        QTemporaryDir here;
        QSignalSpy finished(&s->monitor, &JobStatusNotifier::jobFinished);
        QPointer<OperationLogSink> ref(&s->log);
        if (op == "copyGone") {
            QVERIFY(QCoro::waitFor(FileOperation::copyFileItems(ref, {gone}, dst)) >= 0);
        } else if (op == "copyBlocked") {
            d->writeFile("src/pics/q.jpg", "jpeg2");
            d->writeFile("dst/pics/q.jpg/inner", "a folder where a file would land");
            QVERIFY(QCoro::waitFor(FileOperation::copyFileItems(ref, {pics}, dst)) >= 0);
        } else if (op == "moveOverlap") {
            // An alias of a path relative to the daemon's working folder: the same disk as
            // "ali:", which the application cannot tell, so rclone's refusal is what tells.
            QCOMPARE(d->post("config/create", "{\"name\":\"rel\",\"type\":\"alias\",\"parameters\":{\"remote\":\"alias\"}}"),
                     200);
            QCoro::waitFor(s->remotes.fetchAllRemoteDetails());
            QCoro::waitFor(FileOperation::moveFileItems(ref, {src}, folderItem("rel", "src/pics")));
        } else if (op == "moveGone") {
            QCoro::waitFor(FileOperation::moveFileItems(ref, {folderItem("ali", "src/nothing", src)}, dst));
        } else if (op == "deleteGone") {
            QVERIFY(QCoro::waitFor(FileOperation::deleteFileItems(ref, {gone})) >= 0);
        } else if (op == "renameGone") {
            QVERIFY(QCoro::waitFor(FileOperation::renameFileItem(ref, gone, "z.txt", true)) >= 0);
        } else if (op == "mkdirBelowFile") {
            QCoro::waitFor(FileOperation::createDirectory(ref, folderItem("ali", "src/a.txt", src), "new", true));
        } else if (op == "uploadGone") {
            QCoro::waitFor(FileOperation::uploadFilesLocalRclone(ref, dst, {here.filePath("gone.txt")}, false));
        } else if (op == "downloadGone") {
            QCoro::waitFor(FileOperation::downloadFilesLocalRclone(ref, {gone}, here.path(), true));
        }
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
        const JobStatus end = finished.first().at(1).value<JobStatus>();
        QVERIFY(!end.success().value_or(true));
        const qint64 jobId = finished.first().at(0).toLongLong();

        // The completed row, also of a job whose kind is hidden or that moved nothing.
        CompletedRows rows(completedSource(s->transferred), s->registry);
        QTRY_VERIFY_WITH_TIMEOUT(rows.count() >= 1, 3000);
        QCOMPARE(rows.rows().first().jobId, jobId);
        QVERIFY2(rows.rows().first().statusText().contains(reason), qPrintable(rows.rows().first().statusText()));
        QVERIFY2(alert.value().show && alert.value().message.contains(reason), qPrintable(alert.value().message));
        const JobStateLogItem &told = s->log.value().first();
        QCOMPARE(told.operationStatus, OperationStatus::failed);
        QVERIFY2(told.details.contains(reason), qPrintable(told.details));
        for (const QString &p : present)
            QVERIFY2(QFileInfo::exists(disk(p)), qPrintable(p));
        // Nothing ran after the failure: a move's removal of its folder among them.
        QVERIFY(std::none_of(s->log.value().begin(), s->log.value().end(),
                             [](const JobStateLogItem &e) { return e.jobType == QStringLiteral("Delete"); })
                || op == "deleteGone");
    }

    // The notice of a failed job is in the user's language, with the item and rclone's
    // reason in it; only the reason stays as rclone wrote it.
    void failureNoticeSpeaksTheUsersLanguage()
    {
        AlertNotifier alert;
        ServiceRegistration<AlertNotifier> alertSlot(&alert);
        AppLocalizationsNotifier catalogue;
        ServiceRegistration<AppLocalizationsNotifier> catalogueSlot(&catalogue);
        catalogue.setUiLanguage(6); // Japanese
        const FileItemPtr root = folderItem("ali", "");
        const FileItemPtr src = folderItem("ali", "src", root);
        const FileItemPtr dst = folderItem("ali", "dst", root);
        QSignalSpy finished(&s->monitor, &JobStatusNotifier::jobFinished);
        QCoro::waitFor(FileOperation::moveFileItems(&s->log, {fileItem("ali", "src/gone.txt", 1, src)}, dst));
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(alert.value().show, 3000);
        const QString told = alert.value().message;
        QVERIFY2(told.startsWith(catalogue.value().move()) && told.contains(QStringLiteral("「gone.txt」"))
                     && told.contains(QStringLiteral("not found")) && !told.contains(QStringLiteral(" failed")),
                 qPrintable(told));
    }

    // Pastes that would land an item on itself or inside itself are not sent: each says
    // why, also where another remote shows the same disk (an alias of a local folder).
    void selfTransfersAreToldNotSent_data()
    {
        QTest::addColumn<QString>("remote");
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("move");
        QTest::addColumn<QString>("reason");
        QTest::newRow("cut folder into its own child") << "ali" << "src" << "ali:src/pics" << true << "own subfolder";
        QTest::newRow("cut folder into its own child through an alias")
            << "/" << "src" << "ali:src/pics" << true << "own subfolder";
        QTest::newRow("copied folder onto itself") << "ali" << "src" << "ali:src" << false << "into itself";
        QTest::newRow("copied folder into its own folder") << "ali" << "src/pics" << "ali:src" << false << "already in this folder";
        QTest::newRow("copied file into its own folder through an alias")
            << "/" << "src/a.txt" << "ali:src" << false << "already in this folder";
    }
    void selfTransfersAreToldNotSent()
    {
        QFETCH(QString, remote);
        QFETCH(QString, item);
        QFETCH(QString, target);
        QFETCH(bool, move);
        QFETCH(QString, reason);
        AlertNotifier alert;
        ServiceRegistration<AlertNotifier> alertSlot(&alert);
        // On the local root the same places have their full paths.
        const QString base = remote == "/" ? disk("").mid(1) : QString();
        const QString itemPath = base + item;
        const FileItemPtr parent = folderItem(remote, getParentPath(itemPath));
        const FileItemPtr it = item.endsWith(".txt") ? fileItem(remote, itemPath, 1, parent) : folderItem(remote, itemPath, parent);
        const qsizetype colon = target.indexOf(':');
        const FileItemPtr folder = folderItem(target.left(colon), target.mid(colon + 1));
        const int before = s->log.value().size();
        if (move)
            QCoro::waitFor(FileOperation::moveFileItems(&s->log, {it}, folder));
        else
            QCOMPARE(QCoro::waitFor(FileOperation::copyFileItems(&s->log, {it}, folder)), -1);
        QCOMPARE(s->monitor.queuedJobs(), 0);
        QVERIFY(s->monitor.registeredJobIds().isEmpty());
        QCOMPARE(s->log.value().size(), before + 1); // the refusal only: nothing was asked of rclone
        QVERIFY2(s->log.value().first().details.contains(reason), qPrintable(s->log.value().first().details));
        QVERIFY2(alert.value().message.contains(reason), qPrintable(alert.value().message));
        for (const char *p : {"src/a.txt", "src/b.txt", "src/pics/p.jpg"})
            QVERIFY(QFileInfo::exists(disk(p)));
        QVERIFY(!QFileInfo::exists(disk("src/pics/src")) && !QFileInfo::exists(disk("src/src")));
    }

    // The jobs of one command that name one folder: it is listed again once, after the
    // last of them ended, whichever ends first (a deep folder's removal may end after
    // the files').
    void aSharedFolderWaitsForTheLastJobOfTheCommand()
    {
        CannedServer c;
        QVERIFY(c.listen());
        int nextId = 0;
        bool secondEnded = false;
        QElapsedTimer sinceSecond;
        c.setHandler([&](const CannedServer::Request &r) -> CannedServer::Reply {
            if (r.path == "/operations/purge" || r.path == "/operations/deletefile")
                return {200, "{\"jobid\":" + QByteArray::number(++nextId) + "}"};
            if (r.path == "/job/status") {
                const int id = QJsonDocument::fromJson(r.body).object().value("jobid").toInt();
                // The first job (the deep folder) ends well after the second.
                const bool done = id == 2 || (secondEnded && sinceSecond.elapsed() > 600);
                if (id == 2 && !secondEnded) {
                    secondEnded = true;
                    sinceSecond.start();
                }
                return {200, "{\"id\":" + QByteArray::number(id) + ",\"finished\":" + (done ? "true" : "false")
                                 + ",\"success\":true,\"error\":\"\"}"};
            }
            return {200, "{}"};
        });
        session->select(c.url());
        const FileItemPtr src = folderItem("ali", "src", folderItem("ali", ""));
        QSignalSpy finished(&s->monitor, &JobStatusNotifier::jobFinished);
        QCoro::waitFor(FileOperation::deleteFileItems(&s->log, {folderItem("ali", "src/deep", src),
                                                              fileItem("ali", "src/a.txt", 1, src)}));
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 5000);
        QCOMPARE(finished.first().at(0).toLongLong(), 2);
        QVERIFY(s->publishedPaths().isEmpty()); // the deep folder is still there
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, 5000);
        QCOMPARE(s->publishedPaths(), QStringList{"ali:src"});
    }
};

VANTREL_TEST_CORE_MAIN(TestFileOperation)
#include "tst_file_operation.moc"
