#include "core/engine/fetch_remote_list.h"
#include "core/jobs/history.h"
#include "core/jobs/job.h"
#include "core/jobs/job_config.h"
#include "core/jobs/job_database.h"
#include "core/jobs/job_group_registry.h"
#include "core/jobs/job_runner.h"
#include "core/jobs/run_end_line.h"
#include "core/jobs/run_record.h"
#include "core/jobs/transfer_rows.h"
#include "core/jobs/two_way_run.h"
#include "core/l10n/app_localizations.h"
#include "core/platform/platform.h"

#include "core/common/alert_notifier.h"
#include "support/canned_server.h"
#include "support/monitoring_services.h"
#include "support/rc_session.h"
#include "support/run_probes.h"
#include "support/rclone_daemon.h"
#include "support/test_env.h"
#include "support/waits.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <signal.h>
#include <cstdio>
#include <thread>

using namespace vantrel;
using namespace vantrel::test;

namespace {

QString configText(const QStringList &excluded = {}, bool createEmptyDir = true)
{
    JobConfig c = JobConfig::newJob();
    c.excludeRulesEnabled = excluded;
    c.createEmptyDir = createEmptyDir;
    return QString::fromUtf8(c.toJson());
}

Job makeJob(const QString &title, int type, const QString &src, const QString &dstRemote, const QString &dst,
            const QString &config)
{
    Job j;
    j.setTitle(title)
        .setType(type)
        .setSrcRemote(QStringLiteral("ali"))
        .setSrcPath(src)
        .setDstRemote(dstRemote)
        .setDstPath(dst)
        .setConfigJson(config)
        .setLastExecution(QString())
        .setIsChildJob(false)
        .setConnectionName(QStringLiteral("test"));
    return j;
}

QStringList filesBelow(const QString &folder)
{
    QStringList out;
    QDir dir(folder);
    for (const QString &f : dir.entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        if (QFileInfo(dir.filePath(f)).isDir())
            for (const QString &g : filesBelow(dir.filePath(f)))
                out << f + QLatin1Char('/') + g;
        else
            out << f;
    }
    return out;
}

QStringList alertMessages(const QList<AlertState> &alerts)
{
    QStringList out;
    for (const AlertState &a : alerts)
        out << a.message;
    return out;
}

// A process id that no process has: a short child that has ended.
qint64 endedPid()
{
    QProcess p;
    p.start(QStringLiteral("true"), {});
    p.waitForFinished();
    return p.processId() > 0 ? p.processId() : 999999;
}

// The note of a stored job's run that the process at `pid` of this machine follows.
RunRecord noteOf(qint64 jobId, qint64 pid, qint64 historyId = -1)
{
    RunRecord r;
    r.jobId = jobId;
    r.key = QStringLiteral("job%1").arg(jobId);
    r.historyId = historyId;
    r.pid = pid;
    r.started = Platform::system().processes->startMark(pid);
    r.host = runRecordHost();
    return r;
}

// A live process that stands for another window.
struct OtherWindow {
    QProcess process;
    OtherWindow()
    {
        process.start(QStringLiteral("sleep"), {QStringLiteral("30")});
        process.waitForStarted();
    }
    ~OtherWindow() { end(); }
    qint64 pid() const { return process.processId(); }
    void end()
    {
        if (process.state() == QProcess::NotRunning)
            return;
        process.kill();
        process.waitForFinished();
    }
};

} // namespace

class TestJobRunner : public QObject {
    Q_OBJECT
private:
    RcloneDaemon m_daemon;
    RcSession m_session;
    std::unique_ptr<MonitoringServices> m_monitoring;
    QTemporaryDir m_docs;
    std::unique_ptr<JobDatabase> m_db;
    std::unique_ptr<ServiceRegistration<JobDatabase>> m_dbSlot;

    // A run that did not run is on the record: one history row "error", the job's notice
    // and a line in the operation log, each with the reason.
    void expectNotRun(const Job &job, const QString &reason)
    {
        const QList<History> runs = QCoro::waitFor(History::getHistoryOfJob(job.id())).value;
        QCOMPARE(runs.size(), 1);
        QCOMPARE(runs.first().status(), QStringLiteral("error"));
        QCOMPARE(runs.first().numFiles(), 0);
        const AlertState alert = globalAlertProvider().value();
        QVERIFY(alert.show);
        QCOMPARE(alert.key, QStringLiteral("job:%1").arg(job.id()));
        QVERIFY2(alert.message.startsWith(QStringLiteral("Error: job \"%1\": ").arg(job.title()))
                     && alert.message.contains(reason),
                 qPrintable(alert.message));
        // This job's newest line: a run of an earlier case may still end meanwhile.
        const QStringList lines = endLinesOf(job.title());
        QVERIFY(!lines.isEmpty());
        const QString logged = lines.first().section(QStringLiteral(" | "), 0, 0);
        const QString details = lines.first().section(QStringLiteral(" | "), 1);
        QCOMPARE(logged, QStringLiteral("Run of \"%1\" to %2 did not start.").arg(job.title(), runDestination(job)));
        QVERIFY2(details.contains(reason), qPrintable(details));
    }

    // The Log's lines for the ends of the runs of jobs of this title, newest first: message
    // and details.
    QStringList endLinesOf(const QString &title) const
    {
        QStringList out;
        for (const JobStateLogItem &e : m_monitoring->log.value())
            if (!e.message.isEmpty() && e.message.contains(QLatin1Char('"') + title + QLatin1Char('"')))
                out << e.message + QStringLiteral(" | ") + e.details;
        return out;
    }

    // Sends the calls to another daemon until the guard answered goes.
    [[nodiscard]] auto talkTo(const QString &url, const QString &user = {}, const QString &password = {},
                              bool internal = true)
    {
        m_session.select(url, user, password, internal);
        return qScopeGuard([this] { m_session.select(m_daemon.url(), m_daemon.user(), m_daemon.password(), true); });
    }

private Q_SLOTS:
    void initTestCase()
    {
        ServiceSlot<JobRunner::Options>::current().runRecordFolder = m_docs.filePath(QStringLiteral("runs"));
        QVERIFY(QDir().mkpath(JobRunner::runRecordsFolder())); // the notes written here go to it
        ServiceSlot<TwoWayRun::Options>::current().recoveryFolder = m_docs.filePath(QStringLiteral("two-way"));
        QVERIFY2(m_daemon.start(), qPrintable(m_daemon.errorString()));
        m_session.select(m_daemon.url(), m_daemon.user(), m_daemon.password(), true);
        m_monitoring = std::make_unique<MonitoringServices>();
        m_db = std::make_unique<JobDatabase>(m_docs.path());
        m_dbSlot = std::make_unique<ServiceRegistration<JobDatabase>>(m_db.get());
    }

    // A parent with two further destinations, one of them a local folder.
    void oneWayJobWithTwoChildren()
    {
        m_daemon.writeFile(QStringLiteral("src/a.txt"), "alpha");
        m_daemon.writeFile(QStringLiteral("src/photo.png"), "png");
        m_daemon.writeFile(QStringLiteral("src/sub/b.txt"), "beta");
        const QString localDst = m_daemon.aliasRoot() + QStringLiteral("/dst3");
        const QString config = configText({QStringLiteral(".png")});
        Job parent = makeJob(QStringLiteral("Photos"), Job::kTypeSync, QStringLiteral("/src"), QStringLiteral("ali"),
                             QStringLiteral("/dst1"), config);
        const qint64 parentId = QCoro::waitFor(Job::insert(parent)).value;
        parent.setId(parentId);
        QList<Job> children;
        QList<qint64> childIds;
        for (const auto &[remote, path] : {std::pair{QStringLiteral("ali"), QStringLiteral("/dst2")},
                                           std::pair{QStringLiteral("/"), localDst.mid(1)}}) {
            Job child = makeJob(QStringLiteral("Photos"), Job::kTypeSync, QStringLiteral("/src"), remote, path, config);
            child.setIsChildJob(true).setParentId(parentId);
            const qint64 id = QCoro::waitFor(Job::insert(child)).value;
            child.setId(id);
            children << child;
            childIds << id;
        }

        const RunStartNotice notice = QCoro::waitFor(JobRunner::runSyncAndShowDialog(parent, children, &m_monitoring->log));
        QVERIFY2(notice.started, qPrintable(notice.message));
        QCOMPARE(notice.title, QStringLiteral("Job started"));
        QCOMPARE(notice.message, QStringLiteral("Job Photos started."));

        // Each run has its row, "running" until monitoring reports the end.
        QList<qint64> ids = {parentId, childIds[0], childIds[1]};
        QList<qint64> rows;
        for (qint64 id : ids) {
            const auto runs = QCoro::waitFor(History::getHistoryOfJob(id)).value;
            QCOMPARE(runs.size(), 1);
            rows << runs.first().id();
            QVERIFY(runs.first().startTime().contains(QLatin1Char('T')));
        }
        for (qint64 row : rows)
            QTRY_COMPARE_WITH_TIMEOUT(statusOf(row), QStringLiteral("completed"), 20000);
        // Each run's end has its line, naming its destination.
        QTRY_COMPARE(endLinesOf(QStringLiteral("Photos")).size(), 3);
        QStringList ends = endLinesOf(QStringLiteral("Photos"));
        ends.sort();
        QCOMPARE(ends, QStringList({QStringLiteral("Run of \"Photos\" to %1 completed. | ").arg(localDst),
                                    QStringLiteral("Run of \"Photos\" to ali:dst1 completed. | "),
                                    QStringLiteral("Run of \"Photos\" to ali:dst2 completed. | ")}));

        const QStringList expected = {"a.txt", "sub/b.txt"}; // "*.png" excluded by the ".png" pattern
        QCOMPARE(filesBelow(m_daemon.aliasRoot() + QStringLiteral("/dst1")), expected);
        QCOMPARE(filesBelow(m_daemon.aliasRoot() + QStringLiteral("/dst2")), expected);
        QCOMPARE(filesBelow(localDst), expected);
        const History done = *QCoro::waitFor(History::getHistory(rows[0])).value;
        QCOMPARE(done.numFiles(), 2);
        QCOMPARE(done.numBytes(), 9);
        QVERIFY(!QCoro::waitFor(Job::get(parentId)).value.lastExecution().isEmpty());

        // Remote names and paths are registered apart; the folders use the explorer's keys.
        QTRY_VERIFY(m_monitoring->publishedPaths().contains(QStringLiteral("/:") + localDst.mid(1)));
        QVERIFY(m_monitoring->publishedPaths().contains(QStringLiteral("ali:dst1")));
        bool found = false;
        for (qint64 rid = 0; rid < 1000 && !found; ++rid) {
            const auto info = m_monitoring->registry.getJobGroupInfo(JobGroupRegistry::keyFor(rid));
            if (info && info->jobManagerJobId == parentId) {
                found = true;
                QCOMPARE(info->srcRemote, QStringLiteral("ali"));
                QCOMPARE(info->srcPath, QStringLiteral("/src"));
                QCOMPARE(info->dstRemote, QStringLiteral("ali"));
                QCOMPARE(info->dstPath, QStringLiteral("/dst1"));
            }
        }
        QVERIFY(found);
    }

    void missingSourceEndsInError()
    {
        globalAlertProvider().clearAlert();
        Job job = makeJob(QStringLiteral("Gone"), Job::kTypeSync, QStringLiteral("/no/such/folder"),
                          QStringLiteral("ali"), QStringLiteral("/out"), configText());
        job.setId(QCoro::waitFor(Job::insert(job)).value);
        const RunStart start = QCoro::waitFor(JobRunner::runSync(job, &m_monitoring->log));
        QVERIFY(start.started);
        QTRY_COMPARE_WITH_TIMEOUT(statusOf(start.historyId), QStringLiteral("error"), 20000);
        // The notice names its job and is one per job.
        QTRY_VERIFY(globalAlertProvider().value().show);
        QVERIFY2(globalAlertProvider().value().message.startsWith(
                     QStringLiteral("Error: job \"Gone\": directory not found: a folder of the job does not exist")),
                 qPrintable(globalAlertProvider().value().message));
        QCOMPARE(globalAlertProvider().value().key, QStringLiteral("job:%1").arg(job.id()));
        const QStringList ends = endLinesOf(job.title());
        QCOMPARE(ends.size(), 1);
        QVERIFY2(ends.first().startsWith(QStringLiteral("Run of \"Gone\" to ali:out failed. | directory not found: ")),
                 qPrintable(ends.first()));
    }

    // A job over a deleted remote says so when it runs: one it names itself does not run;
    // one whose alias leads to the deleted remote fails at once with rclone's reason
    // explained. Every other run goes as before.
    void deletedRemoteIsNamed_data()
    {
        QTest::addColumn<QString>("src");
        QTest::addColumn<QString>("dst");
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("listed"); // the remote list was reloaded since
        QTest::addColumn<QString>("reason");
        const QString named = QStringLiteral("The remote \"doomed\" that this job uses was deleted.");
        const QString told = QStringLiteral("A remote that this job uses, itself or through another remote, was "
                                            "deleted (didn't find section in config file).");
        QTest::newRow("its destination") << "ali" << "doomed" << int(Job::kTypeSync) << true << named;
        QTest::newRow("its source, two-way") << "doomed" << "ali" << int(Job::kTypeBisync) << true << named;
        QTest::newRow("through an alias") << "ali" << "via" << int(Job::kTypeSync) << true << told;
        QTest::newRow("deleted in another window") << "ali" << "doomed" << int(Job::kTypeSync) << false << told;
    }
    void deletedRemoteIsNamed()
    {
        QFETCH(QString, src);
        QFETCH(QString, dst);
        QFETCH(int, type);
        QFETCH(bool, listed);
        QFETCH(QString, reason);
        FetchRemoteList list;
        ServiceRegistration<FetchRemoteList> listSlot(&list);
        const auto post = [this](const char *path, const QJsonObject &body) {
            return m_daemon.post(QString::fromLatin1(path), QJsonDocument(body).toJson());
        };
        QCOMPARE(post("config/create", {{"name", "doomed"}, {"type", "alias"},
                                        {"parameters", QJsonObject{{"remote", m_daemon.aliasRoot()}}}}), 200);
        QCOMPARE(post("config/create", {{"name", "via"}, {"type", "alias"},
                                        {"parameters", QJsonObject{{"remote", "doomed:"}}}}), 200);
        const auto cleanUp = qScopeGuard([&] { post("config/delete", {{"name", "via"}}); });
        m_daemon.writeFile(QStringLiteral("doomed-src/a.txt"), "a");
        QCoro::waitFor(list.fetchAllRemoteDetails());
        QCOMPARE(post("config/delete", {{"name", "doomed"}}), 200);
        QCOMPARE(post("fscache/clear", {}), 200);
        if (listed)
            QCoro::waitFor(list.fetchAllRemoteDetails());

        globalAlertProvider().clearAlert();
        Job job = makeJob(QStringLiteral("Over doomed"), type, QStringLiteral("/doomed-src"), dst,
                          QStringLiteral("/doomed-out"), configText());
        job.setSrcRemote(src);
        job.setId(QCoro::waitFor(Job::insert(job)).value);
        const RunStart start = QCoro::waitFor(JobRunner::runSync(job, &m_monitoring->log));
        if (listed && dst != QLatin1String("via")) {
            QVERIFY(!start.started);
            QVERIFY(start.recorded);
            expectNotRun(job, reason);
        } else {
            QVERIFY(start.started);
            QTRY_COMPARE_WITH_TIMEOUT(statusOf(start.historyId), QStringLiteral("error"), 20000);
            QTRY_VERIFY(globalAlertProvider().value().show);
            QVERIFY2(globalAlertProvider().value().message.contains(reason),
                     qPrintable(globalAlertProvider().value().message));
        }
        QVERIFY(!QDir(m_daemon.aliasRoot() + QStringLiteral("/doomed-out")).exists());
        QVERIFY(!JobRunner::runsUnderWay({job.id()}));
    }

    // rclone accepts a run to two destinations whose source is missing and fails both at
    // once: they did not start, so no "Job started"; each destination's error stays.
    void runsFailingAtOnceDidNotStart()
    {
        globalAlertProvider().clearAlert();
        Job parent = makeJob(QStringLiteral("Nowhere"), Job::kTypeSync, QStringLiteral("/no/such/src"),
                             QStringLiteral("ali"), QStringLiteral("/n1"), configText());
        parent.setId(QCoro::waitFor(Job::insert(parent)).value);
        Job child = makeJob(QStringLiteral("Nowhere"), Job::kTypeSync, QStringLiteral("/no/such/src"),
                            QStringLiteral("ali"), QStringLiteral("/n2"), configText());
        child.setIsChildJob(true).setParentId(parent.id());
        child.setId(QCoro::waitFor(Job::insert(child)).value);
        const RunStartNotice notice = QCoro::waitFor(JobRunner::runSyncAndShowDialog(parent, {child}, &m_monitoring->log));
        QVERIFY(!notice.started);
        QVERIFY2(!notice.show, qPrintable(notice.title));
        for (qint64 id : {parent.id(), child.id()}) {
            const QList<History> runs = QCoro::waitFor(History::getHistoryOfJob(id)).value;
            QCOMPARE(runs.size(), 1);
            QTRY_COMPARE_WITH_TIMEOUT(statusOf(runs.first().id()), QStringLiteral("error"), 20000);
        }
        // Each finish raises its notice after its last writes to the job database, not at
        // the end of its rc requests: both are waited for, and no third follows.
        QStringList alerts;
        QTRY_VERIFY_WITH_TIMEOUT((alerts << alertMessages(globalAlertProvider().takePending()), alerts.size() >= 2), 20000);
        QVERIFY(settle());
        alerts << alertMessages(globalAlertProvider().takePending());
        QCOMPARE(alerts.size(), 2);
        for (const QString &a : alerts)
            QVERIFY2(a.startsWith(QStringLiteral("Error: job \"Nowhere\": directory not found")), qPrintable(a));
    }

    // A stop the user asked for ends the run as rclone ends it, without an error notice.
    void userStopRaisesNoAlert()
    {
        for (int i = 0; i < 100; ++i)
            m_daemon.writeFile(QStringLiteral("many/f%1.txt").arg(i), QByteArray(2048, 'm'));
        globalAlertProvider().clearAlert();
        // Slow enough that the stop comes while the run is under way, however loaded the
        // machine: 200 KiB at 10 KiB/s take 20 s (at 100 KiB/s a stall of the test of a
        // few seconds once let the run end first). The stop ends the wait for the limit.
        QCOMPARE(m_daemon.post(QStringLiteral("core/bwlimit"), R"({"rate":"10k"})"), 200);
        const auto unlimited = qScopeGuard([this] { m_daemon.post(QStringLiteral("core/bwlimit"), R"({"rate":"off"})"); });
        Job job = makeJob(QStringLiteral("Stopped"), Job::kTypeSync, QStringLiteral("/many"), QStringLiteral("ali"),
                          QStringLiteral("/many-out"), configText());
        job.setId(QCoro::waitFor(Job::insert(job)).value);
        const RunStart start = QCoro::waitFor(JobRunner::runSync(job, &m_monitoring->log));
        QVERIFY(start.started);
        QVERIFY(QCoro::waitFor(JobRunner::stopByUser(start.rcloneJobId)));
        QTRY_COMPARE_WITH_TIMEOUT(statusOf(start.historyId), QStringLiteral("error"), 20000);
        // The finish's last write, the job's time of its last run, comes just before a notice
        // would (the database answers in order).
        QTRY_VERIFY_WITH_TIMEOUT(!QCoro::waitFor(Job::get(job.id())).value.lastExecution().isEmpty(), 20000);
        QVERIFY(settle());
        QVERIFY2(!globalAlertProvider().value().show, qPrintable(globalAlertProvider().value().message));
        QVERIFY(!JobRunner::activeRuns({job.id()}).running);
        QCOMPARE(endLinesOf(job.title()),
                 QStringList{QStringLiteral("Run of \"Stopped\" to ali:many-out was cut short. | Stopped by the user.")});
    }

    // The daemon killed in the middle of a run: the run's end is told as cut short, with
    // what it had moved, and the notice says why.
    void daemonKilledMidRunIsCutShort()
    {
        RcloneDaemon doomed;
        QVERIFY2(doomed.start(), qPrintable(doomed.errorString()));
        for (int i = 0; i < 40; ++i)
            doomed.writeFile(QStringLiteral("slow/f%1.bin").arg(i), QByteArray(10 * 1024, 's'));
        QCOMPARE(doomed.post(QStringLiteral("core/bwlimit"), R"({"rate":"20k"})"), 200); // 400 KiB: 20 s
        const auto restore = talkTo(doomed.url(), doomed.user(), doomed.password());
        globalAlertProvider().clearAlert();
        Job job = makeJob(QStringLiteral("Killed"), Job::kTypeSync, QStringLiteral("/slow"), QStringLiteral("ali"),
                          QStringLiteral("/slow-out"), configText());
        job.setId(QCoro::waitFor(Job::insert(job)).value);
        const RunStart start = QCoro::waitFor(JobRunner::runSync(job, &m_monitoring->log));
        QVERIFY2(start.started, qPrintable(start.error));
        const auto key = JobGroupRegistry::keyFor(start.rcloneJobId);
        QTRY_VERIFY_WITH_TIMEOUT(m_monitoring->registry.getJobGroupInfo(key)
                                     && m_monitoring->registry.getJobGroupInfo(key)->bytes > 0,
                                 10000);
        QCOMPARE(statusOf(start.historyId), QStringLiteral("running"));
        ::kill(pid_t(doomed.pid()), SIGKILL);
        QTRY_COMPARE_WITH_TIMEOUT(statusOf(start.historyId), QStringLiteral("error"), 20000);
        QTRY_COMPARE(endLinesOf(job.title()).size(), 1);
        const QString end = endLinesOf(job.title()).first();
        QVERIFY2(end.startsWith(QStringLiteral("Run of \"Killed\" to ali:slow-out was cut short. | The connection to "
                                               "rclone was lost during the run")),
                 qPrintable(end));
        QTRY_VERIFY(globalAlertProvider().value().show);
        QVERIFY(!JobRunner::activeRuns({job.id()}).running);
    }

    // One run of a job at a time: a start while the job runs (its first start still
    // waiting for rclone) is skipped with an operation-log line; once it ended, it runs.
    void oneRunOfAJobAtATime()
    {
        m_daemon.writeFile(QStringLiteral("once/a.txt"), "a");
        Job job = makeJob(QStringLiteral("Once"), Job::kTypeSync, QStringLiteral("/once"), QStringLiteral("ali"),
                          QStringLiteral("/once-out"), configText());
        job.setId(QCoro::waitFor(Job::insert(job)).value);
        QCoro::Task<RunStart> first = JobRunner::runSyncUnlessRunning(job, &m_monitoring->log);
        QVERIFY(JobRunner::activeRuns({job.id()}).running);
        const RunStart second = QCoro::waitFor(JobRunner::runSyncUnlessRunning(job, &m_monitoring->log));
        QVERIFY(!second.started);
        // Its one line tells of the skip, not of a failed request.
        const JobStateLogItem skip = m_monitoring->log.value().first();
        QCOMPARE(LogRows::messageText(skip), QStringLiteral("Run of \"Once\" to ali:once-out was skipped."));
        QCOMPARE(skip.details, QStringLiteral("The previous run of this job has not ended yet."));
        QCOMPARE(skip.eventType, QStringLiteral("INFO"));
        const RunStart started = QCoro::waitFor(std::move(first));
        QVERIFY(started.started);
        QCOMPARE(JobRunner::activeRuns({job.id()}).rcloneJobIds, QList<qint64>{started.rcloneJobId});
        QTRY_COMPARE_WITH_TIMEOUT(statusOf(started.historyId), QStringLiteral("completed"), 20000);
        QVERIFY(!JobRunner::activeRuns({job.id()}).running);
        // The run is over once its end is in the Log: its row says "completed" a moment
        // before its note goes, and a start in between is skipped as one of a running job.
        QTRY_VERIFY_WITH_TIMEOUT(endLinesOf(job.title()).value(0).startsWith(
                                     QStringLiteral("Run of \"Once\" to ali:once-out completed.")),
                                 20000);
        const RunStart third = QCoro::waitFor(JobRunner::runSyncUnlessRunning(job, &m_monitoring->log));
        QVERIFY(third.started);
        QTRY_COMPARE_WITH_TIMEOUT(statusOf(third.historyId), QStringLiteral("completed"), 20000);
        QCOMPARE(QCoro::waitFor(History::getHistoryOfJob(job.id())).value.size(), 2);
    }

    // rclone syncs a source that lists nothing by deleting everything at the destination,
    // and calls that a success: such a one-way run is refused and the destination stays
    // whole. Once the source holds a file again the job runs.
    void aOneWayRunFromAnEmptySourceIsRefused()
    {
        QDir().mkpath(m_daemon.aliasRoot() + QStringLiteral("/bare"));
        m_daemon.writeFile(QStringLiteral("mirror/keep.txt"), "keep");
        globalAlertProvider().clearAlert();
        Job job = makeJob(QStringLiteral("Bare"), Job::kTypeSync, QStringLiteral("/bare"), QStringLiteral("ali"),
                          QStringLiteral("/mirror"), configText());
        job.setId(QCoro::waitFor(Job::insert(job)).value);
        const RunStart refused = QCoro::waitFor(JobRunner::runSync(job, &m_monitoring->log));
        QVERIFY(!refused.started);
        expectNotRun(job, AppLocalizations::of().oneWaySourceEmpty());
        QVERIFY(QFileInfo::exists(m_daemon.aliasRoot() + QStringLiteral("/mirror/keep.txt")));

        m_daemon.writeFile(QStringLiteral("bare/new.txt"), "new");
        const RunStart started = QCoro::waitFor(JobRunner::runSync(job, &m_monitoring->log));
        QVERIFY2(started.started, qPrintable(started.error));
        QTRY_COMPARE_WITH_TIMEOUT(statusOf(started.historyId), QStringLiteral("completed"), 20000);
        QCOMPARE(filesBelow(m_daemon.aliasRoot() + QStringLiteral("/mirror")), QStringList{QStringLiteral("new.txt")});
    }

    void interruptedRunsAtStart_data()
    {
        QTest::addColumn<QString>("note");
        QTest::addColumn<QString>("status");
        QTest::newRow("no note") << "none" << "error";
        QTest::newRow("another live window") << "live window" << "running";
        QTest::newRow("a live window notes its row right now") << "starting" << "running";
        QTest::newRow("window gone, its pid taken by another process") << "pid taken" << "error";
        QTest::newRow("window gone, job unknown to the daemon") << "unknown job" << "error";
        QTest::newRow("window gone, daemon replaced") << "other daemon pid" << "error";
        QTest::newRow("window gone, embedded daemon gone") << "embedded gone" << "error";
        QTest::newRow("window gone, another daemon") << "another daemon" << "running";
        QTest::newRow("window gone, status not readable now") << "status fails" << "running";
        QTest::newRow("window gone, job goes on") << "job goes on" << "completed";
        QTest::newRow("run of another computer") << "another computer" << "running";
    }
    // A "running" row that no live process follows ends at start: as "error" when its
    // rclone job is gone, followed to its end when the daemon still has it; a run of a
    // live window (its note made before its row), of a daemon that is not ours to ask,
    // of another computer, or whose status cannot be read now, stays.
    void interruptedRunsAtStart()
    {
        QFETCH(QString, note);
        QFETCH(QString, status);
        Job job = makeJob(QStringLiteral("Cut"), Job::kTypeSync, QStringLiteral("/cut"), QStringLiteral("ali"),
                          QStringLiteral("/cut-out"), configText());
        job.setId(QCoro::waitFor(Job::insert(job)).value);
        History row;
        row.setJobId(job.id()).setStartTime(History::formatStartTime(QDateTime::currentDateTime())).setStatus(History::kRunning);
        const qint64 rowId = QCoro::waitFor(History::insert(row)).value;

        QProcess window; // a live process that stands for another window
        qint64 rcloneJobId = 999999;
        if (note == QLatin1String("job goes on")) {
            for (int i = 0; i < 200; ++i)
                m_daemon.writeFile(QStringLiteral("cut/f%1.txt").arg(i), QByteArray(1024, 'c'));
            rcloneJobId = QCoro::waitFor(API::syncSyncJob(QStringLiteral("ali:cut"), QStringLiteral("ali:cut-out"),
                                                          nullptr, SyncJobOptions{}));
            QVERIFY(rcloneJobId > 0);
        }
        qint64 pid = endedPid();
        const bool pidTaken = note == QLatin1String("pid taken");
        if (note == QLatin1String("live window") || note == QLatin1String("starting") || pidTaken) {
            window.start(QStringLiteral("sleep"), {QStringLiteral("30")});
            QVERIFY(window.waitForStarted());
            pid = window.processId();
        }
        // A daemon that answers every status request with a failure of its own.
        CannedServer failing;
        QVERIFY(failing.listen());
        failing.setReply(QStringLiteral("/core/pid"), {200, "{\"pid\":4242}"});
        failing.setReply(QStringLiteral("/job/status"), {500, "{\"error\":\"database is locked\",\"status\":500}"});
        const bool statusFails = note == QLatin1String("status fails");
        QString daemonUrl = m_daemon.url();
        if (note == QLatin1String("another daemon") || note == QLatin1String("embedded gone"))
            daemonUrl = QStringLiteral("http://127.0.0.1:1");
        if (statusFails) {
            daemonUrl = failing.url();
            m_session.select(failing.url(), {}, {}, true);
        }
        const auto restore = qScopeGuard([this] { m_session.select(m_daemon.url(), m_daemon.user(), m_daemon.password(), true); });
        qint64 daemonPid = m_daemon.pid();
        if (note == QLatin1String("other daemon pid") || note == QLatin1String("embedded gone"))
            daemonPid = endedPid();
        if (statusFails)
            daemonPid = 4242;
        RunRecord record;
        record.jobId = job.id();
        record.key = QStringLiteral("job%1").arg(job.id());
        record.historyId = note == QLatin1String("starting") ? -1 : rowId;
        record.pid = pid;
        record.started = pidTaken ? QStringLiteral("an earlier boot:1") : Platform::system().processes->startMark(pid);
        record.host = note == QLatin1String("another computer") ? QStringLiteral("elsewhere/1234/pid:[1]")
                                                                 : runRecordHost();
        record.daemon = daemonUrl;
        record.daemonPid = daemonPid;
        record.embedded = note == QLatin1String("embedded gone");
        record.rcloneJobId = rcloneJobId;
        if (note != QLatin1String("none"))
            writeRunRecord(JobRunner::runRecordsFolder(), record);
        const auto noteKept = [&record] { return QFile::exists(runRecordFile(JobRunner::runRecordsFolder(), record.key)); };

        const qsizetype endsBefore = endLinesOf(QStringLiteral("Cut")).size();
        QCoro::waitFor(JobRunner::settleInterruptedRuns(&m_monitoring->log));
        if (status == QLatin1String("completed")) {
            QVERIFY(JobRunner::activeRuns({job.id()}).running);
            QTRY_COMPARE_WITH_TIMEOUT(statusOf(rowId), status, 20000);
            QTRY_VERIFY(!noteKept());
        } else {
            QCOMPARE(statusOf(rowId), status);
            QCOMPARE(noteKept(), note != QLatin1String("none") && status == QLatin1String("running"));
        }
        // A run that ended unseen is told as cut short by the end of its window.
        if (status == QLatin1String("error")) {
            QCOMPARE(endLinesOf(QStringLiteral("Cut")).size(), endsBefore + 1);
            QCOMPARE(endLinesOf(QStringLiteral("Cut")).first(),
                     QStringLiteral("Run of \"Cut\" to ali:cut-out was cut short. | The app ended during the run; what "
                                    "had arrived by then stays."));
        } else if (status == QLatin1String("running")) {
            QCOMPARE(endLinesOf(QStringLiteral("Cut")).size(), endsBefore);
        }
        if (window.state() != QProcess::NotRunning) {
            window.kill();
            window.waitForFinished();
        }
        QFile::remove(runRecordFile(JobRunner::runRecordsFolder(), record.key));
        QCoro::waitFor(History::remove(rowId)); // the next case sees only its own row
    }

    // A note is replaced whole: a reader that looks while it is rewritten again and again
    // finds the old note or the new one, never an empty or cut one.
    void noteIsNeverSeenHalfWritten()
    {
        RunRecord record;
        record.jobId = 777;
        record.key = QStringLiteral("job777");
        record.historyId = 1;
        record.pid = QCoreApplication::applicationPid();
        record.host = runRecordHost();
        record.daemon = QStringLiteral("http://127.0.0.1:5572/");
        writeRunRecord(JobRunner::runRecordsFolder(), record);
        const QString folder = JobRunner::runRecordsFolder();
        std::atomic<bool> done{false};
        std::atomic<int> unreadable{0};
        std::atomic<int> reads{0};
        std::thread reader([&] {
            while (!done) {
                QFile f(runRecordFile(folder, QStringLiteral("job777")));
                if (!f.open(QIODevice::ReadOnly) || QJsonDocument::fromJson(f.readAll()).object().isEmpty())
                    ++unreadable;
                ++reads;
            }
        });
        for (int i = 0; i < 1500; ++i) {
            record.rcloneJobId = i;
            writeRunRecord(folder, record);
        }
        QTRY_VERIFY(reads > 100);
        done = true;
        reader.join();
        QCOMPARE(unreadable.load(), 0);
        QCOMPARE(readJobRunRecord(folder, 777)->rcloneJobId, 1499);
        removeRunRecord(folder, record);
    }

    // A run started with no view reference (a scheduled run before the main page exists)
    // is monitored all the same.
    void runWithoutViewIsFinished()
    {
        m_daemon.writeFile(QStringLiteral("quiet/a.txt"), "a");
        Job job = makeJob(QStringLiteral("Quiet"), Job::kTypeSync, QStringLiteral("/quiet"), QStringLiteral("ali"),
                          QStringLiteral("/quiet-out"), configText());
        job.setId(QCoro::waitFor(Job::insert(job)).value);
        const RunStart start = QCoro::waitFor(JobRunner::runSync(job, nullptr));
        QVERIFY(start.started);
        QTRY_COMPARE_WITH_TIMEOUT(statusOf(start.historyId), QStringLiteral("completed"), 20000);
        QVERIFY(QFile::exists(m_daemon.aliasRoot() + QStringLiteral("/quiet-out/a.txt")));
    }

    // A start that does not run because rclone refuses it at once, or cannot be reached,
    // is on the record with rclone's reason and what to do next; so is one whose note
    // cannot be written (a file where the notes' folder should be: as root, a folder
    // without write permission is written all the same), which rclone never sees.
    void refusedStartsAreOnRecord_data()
    {
        QTest::addColumn<QString>("daemon");
        QTest::addColumn<QString>("reason");
        QTest::newRow("rclone refuses") << "refusing" << "didn't find section in config file";
        QTest::newRow("rclone unreachable") << "none" << "Check that rclone runs and can be reached";
        QTest::newRow("its note cannot be written") << "unwritable notes" << "is no folder). Check that this folder";
    }
    void refusedStartsAreOnRecord()
    {
        QFETCH(QString, daemon);
        QFETCH(QString, reason);
        CannedServer s;
        QVERIFY(s.listen());
        s.setReply(QStringLiteral("/sync/sync"),
                   {500, "{\"error\":\"didn't find section in config file\",\"status\":500}"});
        const auto restore = talkTo(daemon == QLatin1String("none") ? QStringLiteral("http://127.0.0.1:1") : s.url());
        QString &folder = ServiceSlot<JobRunner::Options>::current().runRecordFolder;
        const auto notesBack = qScopeGuard([&folder, kept = folder] { folder = kept; });
        if (daemon == QLatin1String("unwritable notes")) {
            folder = m_docs.filePath(QStringLiteral("runs-file"));
            QFile blocker(folder);
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        }
        globalAlertProvider().clearAlert();
        Job job = makeJob(QStringLiteral("Refused"), Job::kTypeSync, QStringLiteral("/r1"), QStringLiteral("ali"),
                          QStringLiteral("/r2"), configText());
        job.setId(QCoro::waitFor(Job::insert(job)).value);
        const RunStart start = QCoro::waitFor(JobRunner::runSyncUnlessRunning(job, &m_monitoring->log));
        QVERIFY(!start.started);
        QVERIFY(start.recorded);
        expectNotRun(job, reason);
        QVERIFY(!JobRunner::runsUnderWay({job.id()}));
        QCOMPARE(s.requestsFor(QStringLiteral("/sync/sync")).size(), daemon == QLatin1String("refusing") ? 1 : 0);
    }

    // A run cut short records what arrived, not what rclone had queued, and its completed
    // row is no success.
    void cutShortRunRecordsWhatArrived()
    {
        CannedServer s;
        QVERIFY(s.listen());
        s.setReply(QStringLiteral("/sync/sync"), {200, "{\"jobid\":61}"});
        s.setReply(QStringLiteral("/job/status"),
                   {200, "{\"id\":61,\"finished\":true,\"success\":false,\"error\":\"context canceled\","
                         "\"startTime\":\"2024-05-01T10:00:00.000000000Z\",\"endTime\":\"2024-05-01T10:00:09.000000000Z\"}"});
        s.setReply(QStringLiteral("/core/stats"),
                   {200, "{\"errors\":1,\"bytes\":300,\"totalBytes\":1000,\"transfers\":3,\"totalTransfers\":10}"});
        s.setReply(QStringLiteral("/core/transferred"), {200, "{\"transferred\":[]}"});
        const auto restore = talkTo(s.url());
        Job job = makeJob(QStringLiteral("Cut short"), Job::kTypeSync, QStringLiteral("/k1"), QStringLiteral("ali"),
                          QStringLiteral("/k2"), configText());
        job.setId(QCoro::waitFor(Job::insert(job)).value);
        const RunStart start = QCoro::waitFor(JobRunner::runSync(job, &m_monitoring->log));
        QVERIFY2(start.started, qPrintable(start.error));
        QTRY_COMPARE_WITH_TIMEOUT(statusOf(start.historyId), QStringLiteral("error"), 20000);
        const History done = *QCoro::waitFor(History::getHistory(start.historyId)).value;
        QCOMPARE(done.numFiles(), 3);
        QCOMPARE(done.numBytes(), 300);
        QVERIFY(m_monitoring->registry.getJobGroupInfo(JobGroupRegistry::keyFor(61))->endedInError);
    }

    // One run of a stored job at a time across windows (each its own process): while
    // another window runs the job, a start here is skipped and leaves no row; once that
    // window is gone (killed), the run it left in rclone is followed here to its end, and
    // only then does the job run again.
    void oneRunAcrossWindows()
    {
        for (int i = 0; i < 300; ++i)
            m_daemon.writeFile(QStringLiteral("shared/f%1.txt").arg(i), QByteArray(2048, 's'));
        QCOMPARE(m_daemon.post(QStringLiteral("core/bwlimit"), R"({"rate":"100k"})"), 200);
        const auto unlimited = qScopeGuard([this] { m_daemon.post(QStringLiteral("core/bwlimit"), R"({"rate":"off"})"); });
        Job job = makeJob(QStringLiteral("Shared"), Job::kTypeSync, QStringLiteral("/shared"), QStringLiteral("ali"),
                          QStringLiteral("/shared-out"), configText());
        job.setId(QCoro::waitFor(Job::insert(job)).value);

        QProcess other;
        other.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        other.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--second-window"), m_docs.path(), JobRunner::runRecordsFolder(), m_daemon.url(),
                     m_daemon.user(), m_daemon.password(), QString::number(job.id())});
        QVERIFY(other.waitForStarted());
        const auto ended = qScopeGuard([&other] {
            other.kill();
            other.waitForFinished();
        });
        QTRY_VERIFY_WITH_TIMEOUT(other.canReadLine(), 30000);
        const QStringList said = QString::fromUtf8(other.readLine()).trimmed().split(QLatin1Char(' '));
        QCOMPARE(said.value(0), QStringLiteral("started"));
        const qint64 theirRow = said.value(1).toLongLong();

        globalAlertProvider().clearAlert();
        const RunStart here = QCoro::waitFor(JobRunner::runSyncUnlessRunning(job, &m_monitoring->log));
        QVERIFY(!here.started);
        QVERIFY2(here.error.contains(QStringLiteral("running in another window")), qPrintable(here.error));
        QCOMPARE(QCoro::waitFor(History::getHistoryOfJob(job.id())).value.size(), 1);
        QVERIFY(!globalAlertProvider().value().show);
        QVERIFY(JobRunner::runsUnderWay({job.id()}));
        QVERIFY(!JobRunner::runsUnderWay({job.id()}, false));

        other.kill();
        QVERIFY(other.waitForFinished());
        const RunStart taken = QCoro::waitFor(JobRunner::runSyncUnlessRunning(job, &m_monitoring->log));
        QVERIFY(!taken.started);
        QVERIFY2(taken.error.contains(QStringLiteral("still running")), qPrintable(taken.error));
        QVERIFY(JobRunner::activeRuns({job.id()}).running);
        m_daemon.post(QStringLiteral("core/bwlimit"), R"({"rate":"off"})");
        QTRY_COMPARE_WITH_TIMEOUT(statusOf(theirRow), QStringLiteral("completed"), 60000);
        QTRY_VERIFY(!JobRunner::runsUnderWay({job.id()}));
        const RunStart next = QCoro::waitFor(JobRunner::runSyncUnlessRunning(job, &m_monitoring->log));
        QVERIFY2(next.started, qPrintable(next.error));
        QTRY_COMPARE_WITH_TIMEOUT(statusOf(next.historyId), QStringLiteral("completed"), 20000);
        QCOMPARE(QCoro::waitFor(History::getHistoryOfJob(job.id())).value.size(), 2);
    }

    void noteOfALiveProcess_data()
    {
        QTest::addColumn<QString>("mark");
        QTest::addColumn<bool>("skipped");
        QTest::newRow("the process's own mark") << "own" << true;
        QTest::newRow("an older note without a mark") << "none" << true;
        QTest::newRow("its pid taken by another process") << "other" << false;
    }
    // A note's process is the live one at its pid only with the note's start mark: a pid
    // that another process took since (after a reboot) holds the job no more. An older note
    // without a mark is judged by its pid alone.
    void noteOfALiveProcess()
    {
        QFETCH(QString, mark);
        QFETCH(bool, skipped);
        m_daemon.writeFile(QStringLiteral("marked/a.txt"), "a");
        Job job = makeJob(QStringLiteral("Marked"), Job::kTypeSync, QStringLiteral("/marked"), QStringLiteral("ali"),
                          QStringLiteral("/marked-out"), configText());
        job.setId(QCoro::waitFor(Job::insert(job)).value);
        OtherWindow window;
        RunRecord note = noteOf(job.id(), window.pid());
        QVERIFY(!note.started.isEmpty());
        if (mark == QLatin1String("none"))
            note.started.clear();
        else if (mark == QLatin1String("other"))
            note.started = note.started.section(QLatin1Char(':'), 0, 0) + QStringLiteral(":1");
        writeRunRecord(JobRunner::runRecordsFolder(), note);
        QCOMPARE(JobRunner::runsUnderWay({job.id()}), skipped);
        const RunStart start = QCoro::waitFor(JobRunner::runSyncUnlessRunning(job, &m_monitoring->log));
        QCOMPARE(start.started, !skipped);
        if (skipped) {
            QVERIFY2(start.error.contains(QStringLiteral("running in another window")), qPrintable(start.error));
            QCOMPARE(readJobRunRecord(JobRunner::runRecordsFolder(), job.id()), note);
            removeRunRecord(JobRunner::runRecordsFolder(), note);
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(statusOf(start.historyId), QStringLiteral("completed"), 20000);
            QTRY_VERIFY(!JobRunner::runsUnderWay({job.id()}));
        }
    }

    // Two processes that find one note left behind: the first takes it over and has its
    // own note in its place; the second takes nothing, removes nothing and then reads the
    // first one's note, also once the first has settled the old note and made a new one.
    // A note taken over from a run that is left as it is goes back.
    void oneTakerOfALeftNote()
    {
        QTemporaryDir dir;
        const QString folder = dir.path();
        const RunRecord left = noteOf(901, endedPid(), 5);
        writeRunRecord(folder, left);
        const std::optional<RunRecord> seenByA = readJobRunRecord(folder, 901);
        const std::optional<RunRecord> seenByB = readJobRunRecord(folder, 901);
        QCOMPARE(seenByA, left);
        RunRecord a = noteOf(901, 111);
        RunRecord b = noteOf(901, 222);

        const std::optional<TakenRunRecord> takenByA = takeOverRunRecord(folder, left.key, seenByA, a);
        QVERIFY(takenByA);
        QCOMPARE(takenByA->note, left);
        QCOMPARE(readJobRunRecord(folder, 901), a);
        QVERIFY(!takeOverRunRecord(folder, left.key, seenByB, b));
        QCOMPARE(readJobRunRecord(folder, 901), a);
        QVERIFY(!claimRunRecord(folder, b).made);

        // A settles the old run, then notes its own: B, late, still takes nothing.
        removeRunRecord(folder, a);
        releaseRunRecord(folder, *takenByA, false);
        a.historyId = 6;
        QVERIFY(claimRunRecord(folder, a).made);
        QVERIFY(!takeOverRunRecord(folder, left.key, seenByB, b));
        const RunRecordClaim late = claimRunRecord(folder, b);
        QVERIFY(!late.made && late.error.isEmpty());
        QCOMPARE(late.held, a);
        QCOMPARE(QDir(folder).entryList(QDir::Files).size(), 1);

        // Left as it is (its daemon may still run it): the note goes back.
        removeRunRecord(folder, a);
        writeRunRecord(folder, left);
        const std::optional<TakenRunRecord> again = takeOverRunRecord(folder, left.key, left, b);
        QVERIFY(again);
        releaseRunRecord(folder, *again, true);
        QCOMPARE(readJobRunRecord(folder, 901), left);
        QCOMPARE(QDir(folder).entryList(QDir::Files).size(), 1);
    }

    // Two starts of one job in this process that find its note left behind, the second
    // while the first settles that note: the first settles it (its run ended unseen) and
    // runs, the second is skipped as an overlap and leaves the first one's note alone.
    void twoStartsOverALeftNote()
    {
        m_daemon.writeFile(QStringLiteral("left/a.txt"), "a");
        Job job = makeJob(QStringLiteral("Left"), Job::kTypeSync, QStringLiteral("/left"), QStringLiteral("ali"),
                          QStringLiteral("/left-out"), configText());
        job.setId(QCoro::waitFor(Job::insert(job)).value);
        History row;
        row.setJobId(job.id()).setStartTime(History::formatStartTime(QDateTime::currentDateTime())).setStatus(History::kRunning);
        const qint64 oldRow = QCoro::waitFor(History::insert(row)).value;
        RunRecord left = noteOf(job.id(), endedPid(), oldRow);
        left.daemon = m_daemon.url();
        left.daemonPid = m_daemon.pid();
        left.rcloneJobId = 999999;
        writeRunRecord(JobRunner::runRecordsFolder(), left);

        // Each runs up to its first wait before the next begins.
        QCoro::Task<RunStart> first = JobRunner::runSync(job, &m_monitoring->log);
        QCoro::Task<RunStart> second = JobRunner::runSync(job, &m_monitoring->log);
        const RunStart one = QCoro::waitFor(std::move(first));
        const RunStart two = QCoro::waitFor(std::move(second));
        QVERIFY2(one.started, qPrintable(one.error));
        QVERIFY(!two.started);
        QCOMPARE(two.skipped, RunSkip::here);
        QCOMPARE(statusOf(oldRow), QStringLiteral("error"));
        QCOMPARE(readJobRunRecord(JobRunner::runRecordsFolder(), job.id())->historyId, one.historyId);
        QTRY_COMPARE_WITH_TIMEOUT(statusOf(one.historyId), QStringLiteral("completed"), 20000);
        QCOMPARE(QCoro::waitFor(History::getHistoryOfJob(job.id())).value.size(), 2);
        QTRY_VERIFY(!JobRunner::runsUnderWay({job.id()}));
    }

    void lastingSkipsAreTold_data()
    {
        QTest::addColumn<QString>("minutes");
        QTest::addColumn<int>("step"); // minutes between the scheduled runs
        QTest::addColumn<QString>("ender"); // what ends the series
        QTest::newRow("every minute, a run starts") << "*" << 1 << "start";
        QTest::newRow("every 10 minutes, the job runs here") << "*/10" << 10 << "here";
    }
    // Scheduled starts skipped because another window holds the job, one after the other:
    // each has its line, and once they have lasted longer than the schedule's interval the
    // job has one row "error" and one notice, not one per skip. A run that starts, or a
    // skip because the job runs in this process, ends the series: the next one is told
    // only once it lasts as long again.
    void lastingSkipsAreTold()
    {
        QFETCH(QString, minutes);
        QFETCH(int, step);
        QFETCH(QString, ender);
        m_daemon.writeFile(QStringLiteral("held/a.txt"), "a");
        JobConfig config = JobConfig::newJob();
        config.enableScheduling = true;
        config.minutes = minutes;
        Job job = makeJob(QStringLiteral("Held"), Job::kTypeSync, QStringLiteral("/held"), QStringLiteral("ali"),
                          QStringLiteral("/held-out"), QString::fromUtf8(config.toJson()));
        job.setId(QCoro::waitFor(Job::insert(job)).value);
        QDateTime now(QDate(2024, 5, 6), QTime(10, 0, 0, 20));
        SkippedRuns &skips = ServiceSlot<JobRunner::Options>::current().skips;
        skips.clock = [&now] { return now; };
        const auto restore = qScopeGuard([&skips] { skips.clock = [] { return QDateTime::currentDateTime(); }; });
        auto window = std::make_unique<OtherWindow>();
        writeRunRecord(JobRunner::runRecordsFolder(), noteOf(job.id(), window->pid()));
        const auto rows = [&job] { return QCoro::waitFor(History::getHistoryOfJob(job.id())).value; };
        // Skips at the schedule's minutes; answers whether the last one was told.
        const auto skipAt = [&](int minute) {
            now = QDateTime(QDate(2024, 5, 6), QTime(10, 0, 0, 20)).addSecs(minute * 60);
            const RunStart start = QCoro::waitFor(JobRunner::runSyncUnlessRunning(job, &m_monitoring->log));
            return !start.started && start.recorded;
        };
        globalAlertProvider().clearAlert();
        QVERIFY(!skipAt(0));
        QVERIFY(m_monitoring->log.value().first().details.contains(QStringLiteral("running in another window")));
        QVERIFY(!skipAt(step));
        QVERIFY(rows().isEmpty());
        QVERIFY(!globalAlertProvider().value().show);
        QVERIFY(skipAt(2 * step));
        expectNotRun(job, QStringLiteral("none of its scheduled runs since 2024-05-06 10:00 has started"));
        QVERIFY(!skipAt(3 * step));
        QVERIFY(!skipAt(4 * step));
        QCOMPARE(rows().size(), 1);
        QVERIFY(m_monitoring->log.value().first().details.contains(QStringLiteral("running in another window")));

        if (ender == QLatin1String("start")) {
            window->end();
            const RunStart run = QCoro::waitFor(JobRunner::runSyncUnlessRunning(job, &m_monitoring->log));
            QVERIFY2(run.started, qPrintable(run.error));
            QTRY_COMPARE_WITH_TIMEOUT(statusOf(run.historyId), QStringLiteral("completed"), 20000);
            QTRY_VERIFY(!JobRunner::runsUnderWay({job.id()}));
            window = std::make_unique<OtherWindow>();
            writeRunRecord(JobRunner::runRecordsFolder(), noteOf(job.id(), window->pid()));
        } else {
            auto &active = ServiceSlot<JobRunner::Options>::current().active;
            active[job.id()].append(-1); // a start of this process waits for rclone
            const RunStart overlap = QCoro::waitFor(JobRunner::runSyncUnlessRunning(job, &m_monitoring->log));
            QCOMPARE(overlap.skipped, RunSkip::here);
            active.remove(job.id());
        }
        const int told = rows().size();
        QVERIFY(!skipAt(5 * step));
        QVERIFY(!skipAt(6 * step));
        QVERIFY(skipAt(7 * step));
        QCOMPARE(rows().size(), told + 1);
        removeRunRecord(JobRunner::runRecordsFolder(), noteOf(job.id(), window->pid()));
    }

    void scheduleInterval_data()
    {
        QTest::addColumn<QString>("minutes");
        QTest::addColumn<QString>("hours");
        QTest::addColumn<QTime>("at");
        QTest::addColumn<qint64>("secs"); // -1: none
        QTest::newRow("every minute") << "" << "" << QTime(10, 0, 0, 20) << qint64(60);
        QTest::newRow("every 10 minutes, in between") << "*/10" << "" << QTime(10, 4) << qint64(600);
        QTest::newRow("twice a day, before the first") << "0" << "9,17" << QTime(8, 0) << qint64(8 * 3600);
        QTest::newRow("twice a day, between") << "0" << "9,17" << QTime(12, 0) << qint64(16 * 3600);
        QTest::newRow("no schedule") << "x" << "" << QTime(10, 0) << qint64(-1);
    }
    void scheduleInterval()
    {
        QFETCH(QString, minutes);
        QFETCH(QString, hours);
        QFETCH(QTime, at);
        QFETCH(qint64, secs);
        JobConfig config = JobConfig::newJob();
        config.enableScheduling = true;
        config.minutes = minutes;
        config.hours = hours;
        Job job;
        job.setConfigJson(QString::fromUtf8(config.toJson()));
        const std::optional<qint64> interval = scheduleIntervalSecs(job, QDateTime(QDate(2024, 5, 6), at));
        QCOMPARE(interval.value_or(-1), secs);
    }

    void historyGetsTheRealDuration_data()
    {
        QTest::addColumn<bool>("rcloneTimes");
        QTest::newRow("rclone's start and end") << true;
        QTest::newRow("no times from rclone") << false;
    }
    // The rclone job lasts over a second while its transfers take no time: the run's row
    // gets the job's real duration, from rclone's times or else from our own clock.
    void historyGetsTheRealDuration()
    {
        QFETCH(bool, rcloneTimes);
        QDateTime begun;
        CannedServer s;
        QVERIFY(s.listen());
        s.setHandler([&begun, rcloneTimes](const CannedServer::Request &r) -> CannedServer::Reply {
            const QDateTime now = QDateTime::currentDateTimeUtc();
            if (r.path == QLatin1String("/sync/sync")) {
                begun = now;
                return {200, "{\"jobid\":52}"};
            }
            if (r.path == QLatin1String("/job/status")) {
                const bool finished = begun.isValid() && begun.msecsTo(now) >= 1300;
                QJsonObject o{{"id", 52}, {"finished", finished}, {"success", true}, {"error", ""}};
                if (rcloneTimes) {
                    o.insert("startTime", begun.toString(Qt::ISODateWithMs));
                    o.insert("endTime", finished ? now.toString(Qt::ISODateWithMs) : QStringLiteral("0001-01-01T00:00:00Z"));
                }
                return {200, QJsonDocument(o).toJson(QJsonDocument::Compact)};
            }
            if (r.path == QLatin1String("/core/stats"))
                return {200, "{\"errors\":0,\"totalBytes\":3,\"totalTransfers\":1,\"transfers\":1,"
                             "\"transferTime\":0.0004,\"elapsedTime\":0.0004}"};
            if (r.path == QLatin1String("/core/transferred"))
                return {200, "{\"transferred\":[]}"};
            return {404, "{\"error\":\"couldn't find method\"}"};
        });
        const auto restore = talkTo(s.url());

        Job job = makeJob(QStringLiteral("Slow"), Job::kTypeSync, QStringLiteral("/s1"), QStringLiteral("ali"),
                          QStringLiteral("/s2"), configText());
        job.setId(QCoro::waitFor(Job::insert(job)).value);
        const RunStart start = QCoro::waitFor(JobRunner::runSync(job, &m_monitoring->log));
        QVERIFY2(start.started, qPrintable(start.error));
        QTRY_COMPARE_WITH_TIMEOUT(statusOf(start.historyId), QStringLiteral("completed"), 20000);
        const History done = *QCoro::waitFor(History::getHistory(start.historyId)).value;
        QVERIFY2(done.elapsedTime() >= 1, qPrintable(QString::number(done.elapsedTime())));
        QVERIFY(done.elapsedTime() < 10);
        QCOMPARE(done.numFiles(), 1);
        QCOMPARE(done.numBytes(), 3);
    }

    void badConfigurationIsAFailedStart_data()
    {
        QTest::addColumn<QString>("config");
        QTest::addColumn<QString>("errorNames");
        QTest::newRow("not JSON") << "{oops" << "not JSON";
        QTest::newRow("wrong type") << "{\"transfers\":\"4\"}" << "\"transfers\"";
        QTest::newRow("transfers 0") << "{\"transfers\":0}" << "\"transfers\"";
        QTest::newRow("checkers 0") << "{\"numEqualityCheckers\":0}" << "\"numEqualityCheckers\"";
        QTest::newRow("age rclone refuses") << "{\"maxAgeEnabled\":true,\"maxAge\":\"2y30d12h30m45s\"}" << "\"maxAge\"";
    }
    void badConfigurationIsAFailedStart()
    {
        QFETCH(QString, config);
        QFETCH(QString, errorNames);
        Job job = makeJob(QStringLiteral("Bad"), Job::kTypeSync, QStringLiteral("/src"), QStringLiteral("ali"),
                          QStringLiteral("/bad"), config);
        job.setId(QCoro::waitFor(Job::insert(job)).value);
        globalAlertProvider().clearAlert();
        const RunStartNotice notice = QCoro::waitFor(JobRunner::runSyncAndShowDialog(job, {}, &m_monitoring->log));
        QVERIFY(!notice.started);
        QVERIFY(!notice.show); // the job's own notice says why
        expectNotRun(job, errorNames);
        QVERIFY(!QDir(m_daemon.aliasRoot() + QStringLiteral("/bad")).exists());
    }

    void runLogErrors_data()
    {
        QTest::addColumn<QString>("log");
        QTest::addColumn<bool>("error");
        QTest::addColumn<QStringList>("details");
        QTest::newRow("notices only") << "{\"level\":\"notice\",\"msg\":\"x\"}\n{\"level\":\"warning\",\"msg\":\"y\"}"
                                      << false << QStringList();
        QTest::newRow("errors, braces in names")
            << "EXPERIMENTAL\n{\"level\":\"error\",\"msg\":\"a{b}.txt: failed\",\"object\":\"a{b}.txt\"}\n"
               "{\"level\":\"error\",\"msg\":\"Bisync aborted\"}"
            << true << QStringList{"a{b}.txt: failed", "Bisync aborted"};
        QTest::newRow("undecodable") << "{\"level\": }" << true << QStringList();
        QTest::newRow("empty") << "" << false << QStringList();
    }
    void runLogErrors()
    {
        QFETCH(QString, log);
        QFETCH(bool, error);
        QFETCH(QStringList, details);
        const RunLogResult r = JobRunner::collectRunResult(log);
        QCOMPARE(r.error, error);
        QCOMPARE(r.details, details);
    }
};

// Another window's process on the same job database and daemon: it starts one run of the
// job and says so on its standard output, then follows it until it is ended.
int secondWindow(int argc, char **argv)
{
    // This process ends by SIGKILL, so its private home goes inside the first process's
    // documents folder (argv[2]), which that one removes, and nothing is left behind.
    if (argc > 2)
        qputenv("TMPDIR", argv[2]);
    prepareEnvironment();
    QCoreApplication app(argc, argv);
    const QStringList a = app.arguments(); // program --second-window docs runs url user password jobId
    if (a.size() < 8)
        return 2;
    ServiceSlot<JobRunner::Options>::current().runRecordFolder = a[3];
    RcSession session;
    session.select(a[4], a[5], a[6], true);
    MonitoringServices monitoring;
    JobDatabase db(a[2]);
    ServiceRegistration<JobDatabase> dbSlot(&db);
    const Job job = QCoro::waitFor(Job::get(a[7].toLongLong())).value;
    const RunStart start = QCoro::waitFor(JobRunner::runSync(job, &monitoring.log));
    std::printf("%s %lld %lld\n", start.started ? "started" : "refused", qlonglong(start.historyId),
                qlonglong(start.rcloneJobId));
    std::fflush(stdout);
    return app.exec();
}

int main(int argc, char **argv)
{
    if (argc > 1 && qstrcmp(argv[1], "--second-window") == 0)
        return secondWindow(argc, argv);
    prepareEnvironment();
    QCoreApplication app(argc, argv);
    TestJobRunner tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}
#include "tst_job_runner.moc"
