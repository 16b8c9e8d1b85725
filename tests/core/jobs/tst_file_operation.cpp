#include "core/common/alert_notifier.h"
#include "core/common/app_log.h"
#include "core/jobs/file_operation.h"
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
#include <QSignalSpy>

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
        // The operation log has the start of every job.
        QVERIFY(s->log.value().size() >= jobs);
        QCOMPARE(s->log.value().last().eventType, QStringLiteral("INFO"));
        if (op.startsWith("copy")) // the completed transfers are fetched once more at the end
            QTRY_COMPARE_WITH_TIMEOUT(s->transferred.value().size(), 1, 3000);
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
        c.setDefaultReply({200, "{}"});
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

    void failedStartsAreNotWatched()
    {
        const FileItemPtr root = folderItem("ali", "");
        const FileItemPtr missing = fileItem("ali", "nothing/here.txt", 1, folderItem("ali", "nothing", root));
        QCOMPARE(QCoro::waitFor(FileOperation::deleteFileItems(&s->log, {})), -1);
        d->stop();
        QCOMPARE(QCoro::waitFor(FileOperation::copyFileItems(&s->log, {missing}, root)), -1);
        QVERIFY(!s->monitor.isRegistered(-1));
        QCOMPARE(s->monitor.queuedJobs(), 0);
        QCOMPARE(s->log.value().first().operationStatus, OperationStatus::exception);
    }
};

VANTREL_TEST_CORE_MAIN(TestFileOperation)
#include "tst_file_operation.moc"
