// Two-way runs of a pair of 100,000 files (two local folders, 1,000 folders of 100 files
// of varied contents) through the job runner, each followed until its history row says
// "completed", against rclone's own bisync command on the same pair.
//
// unchanged: a run with nothing to carry, against `rclone bisync P1 P2 --workdir W
// --max-delete 50` of the same pair with a work folder of its own (both resynced once
// first, untimed):
//
//   two_way_unchanged: ratio=R ours_ms=A cli_ms=B ours_prep_ms=P files=N
//
// after_kill: 2,000 new files; a run on a slowed daemon of its own is cut short by the
// daemon's kill -9 after a few hundred files arrived; the next run (which mends bisync's
// record of the pair first) against a normal run of 2,000 new files on the same pair:
//
//   two_way_after_kill: ratio=R after_kill_ms=A normal_ms=B after_kill_prep_ms=P normal_prep_ms=Q arrived=K
//
// The runner's bisync carries the new job's default exclusions and a JSON log at INFO
// level with figures every second, into a file that is read as it grows; the command line
// has neither (on 20,000 files neither changed rclone's time beyond the noise).
//
// prep is the part before rclone is asked to run (clearing the pair, mending its record,
// noting the run); the rest is rclone's run and monitoring's view of its end (polled every
// 200 ms). Each timing is the median of a few runs; each run's own figures go to stderr.
// A breakdown of the mending's steps follows the second ratio:
//
//   mend_phases: list_ms=L facts_ms=F hash_ms=H hashed=N plan_ms=P read_ms=R write_ms=W
//
// An argument "unchanged" or "after_kill" runs that part alone.

#include "core/common/service_slot.h"
#include "core/jobs/history.h"
#include "core/jobs/job.h"
#include "core/jobs/job_config.h"
#include "core/jobs/job_database.h"
#include "core/jobs/job_runner.h"
#include "core/jobs/pair_listing.h"
#include "core/jobs/two_way_pair.h"
#include "core/jobs/two_way_recovery.h"
#include "core/jobs/two_way_run.h"
#include "support/bench_daemon.h"
#include "support/monitoring_services.h"
#include "support/run_probes.h"
#include "support/rc_session.h"
#include "support/rclone_daemon.h"
#include "support/test_env.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <thread>
#include <vector>

using namespace vantrel;
using test::bisyncsOf;
using test::statusOf;

namespace {

constexpr int kFolders = 1000;
constexpr int kFilesPerFolder = 100;
constexpr int kRuns = 5;          // unchanged runs of each kind
constexpr int kKillRounds = 3;    // kills, each followed by a run, then a normal run
constexpr int kChangeFolders = 20;
constexpr int kChangeFiles = 100; // per folder: 2,000 new files a round
constexpr int kArrivedBeforeKill = 300;

double ms(const QElapsedTimer &t) { return double(t.nsecsElapsed()) / 1e6; }

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

QByteArray contents(QRandomGenerator &rng, int size)
{
    QByteArray b(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        b[i] = char(rng.bounded(256));
    return b;
}

// `folders` folders of `files` files each below root, named and sized by the seed.
bool writeTree(const QString &root, const QString &prefix, int folders, int files, int minSize, int spread, quint32 seed)
{
    QRandomGenerator rng(seed);
    for (int d = 0; d < folders; ++d) {
        const QString folder = root + QStringLiteral("/%1%2").arg(prefix).arg(d, 4, 10, QLatin1Char('0'));
        if (!QDir().mkpath(folder))
            return false;
        for (int i = 0; i < files; ++i) {
            QFile f(folder + QStringLiteral("/f%1.dat").arg(i, 3, 10, QLatin1Char('0')));
            if (!f.open(QIODevice::WriteOnly) || f.write(contents(rng, minSize + int(rng.bounded(spread)))) < 0) {
                std::fprintf(stderr, "cannot write into %s\n", qPrintable(folder));
                return false;
            }
        }
    }
    return true;
}

int countFiles(const QString &folder, int *renamed = nullptr)
{
    int n = 0;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        if (it.next().contains(QStringLiteral("..path")) && renamed)
            ++*renamed;
        ++n;
    }
    return n;
}

struct AppRun {
    QString status;
    double ms = 0;
    double prepMs = 0;
    qint64 historyId = -1;
};

// A run of the stored job through the runner, until its history row leaves "running".
AppRun runApp(const Job &job, JobStateLogNotifier *log, bool resync = false)
{
    TwoWayRun::Options &opts = ServiceSlot<TwoWayRun::Options>::current();
    AppRun out;
    QElapsedTimer t;
    t.start();
    opts.beforeRun = [&] { out.prepMs = ms(t); };
    const RunStart s = QCoro::waitFor(JobRunner::runSync(job, log, resync));
    if (!s.started) {
        opts.beforeRun = {};
        out.status = QStringLiteral("not started: ") + s.error;
        return out;
    }
    out.historyId = s.historyId;
    while ((out.status = statusOf(s.historyId)) == History::kRunning && t.elapsed() < 600000) {
        QTest::qWait(10);
    }
    out.ms = ms(t);
    opts.beforeRun = {};
    return out;
}

struct CliRun {
    bool ok = false;
    double ms = 0;
    QByteArray output;
};

CliRun runCli(const test::RcloneDaemon &daemon, const QString &p1, const QString &p2, const QString &workdir,
              bool resync = false)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("RCLONE_CONFIG"), daemon.configPath());
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    QStringList args{QStringLiteral("bisync"), p1, p2, QStringLiteral("--workdir"), workdir,
                     QStringLiteral("--max-delete"), QStringLiteral("50")};
    if (resync)
        args << QStringLiteral("--resync");
    CliRun out;
    QElapsedTimer t;
    t.start();
    p.start(test::RcloneDaemon::rcloneExecutable(), args);
    p.waitForFinished(600000);
    out.ms = ms(t);
    out.output = p.readAll();
    out.ok = p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    return out;
}

// The mending's steps, timed one by one on the pair as it stands.
void mendPhases(const QString &p1, const QString &p2, const QString &workdir)
{
    const QString base = QDir(workdir).filePath(TwoWayPair::sessionName(p1 + QLatin1Char('/'), p2 + QLatin1Char('/')));
    QElapsedTimer t;
    t.start();
    const auto readOne = [](const QString &file) {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? BisyncListing::read(f.readAll()) : std::nullopt;
    };
    const std::optional<BisyncListing> prior1 = readOne(base + QStringLiteral(".path1.lst"));
    const std::optional<BisyncListing> prior2 = readOne(base + QStringLiteral(".path2.lst"));
    const double readMs = ms(t);
    if (!prior1 || !prior2) {
        std::fprintf(stderr, "mend phases: no record at %s\n", qPrintable(base));
        return;
    }
    t.restart();
    QCoro::Task<SideListing> l1 = listSide(p1, SyncJobOptions{});
    QCoro::Task<SideListing> l2 = listSide(p2, SyncJobOptions{});
    SideListing now1 = QCoro::waitFor(std::move(l1));
    SideListing now2 = QCoro::waitFor(std::move(l2));
    const double listMs = ms(t);
    t.restart();
    const RemoteFacts f1 = QCoro::waitFor(remoteFacts(p1));
    const RemoteFacts f2 = QCoro::waitFor(remoteFacts(p2));
    const double factsMs = ms(t);
    const SameRule rule = SameRule::of(f1, f2);
    t.restart();
    const QStringList toHash = filesToHash(*prior1, *prior2, now1, now2, rule);
    // Eight files at a time, both sides at once, as the mending reads them.
    for (qsizetype from = 0; from < toHash.size(); from += 8) {
        std::vector<QCoro::Task<std::optional<QString>>> reads;
        for (qsizetype i = from; i < std::min(toHash.size(), from + 8); ++i) {
            reads.push_back(fileHash(p1, toHash[i], rule.commonHash));
            reads.push_back(fileHash(p2, toHash[i], rule.commonHash));
        }
        for (size_t k = 0; k < reads.size(); ++k)
            (k % 2 == 0 ? now1 : now2).files[toHash[from + qsizetype(k / 2)]].hash =
                QCoro::waitFor(std::move(reads[k])).value_or(QString());
    }
    const double hashMs = ms(t);
    t.restart();
    const std::optional<TwoWayPair::Note> note = TwoWayRun::recoveryNote(p1, p2);
    const RecoveryPlan plan = planRecovery(*prior1, *prior2, now1, now2, rule, note ? note->inFlight : QList<InFlightCopy>{});
    const double planMs = ms(t);
    t.restart();
    QTemporaryDir scratch;
    QSaveFile o1(scratch.filePath(QStringLiteral("1.lst")));
    QSaveFile o2(scratch.filePath(QStringLiteral("2.lst")));
    const bool written = o1.open(QIODevice::WriteOnly) && o1.write(plan.path1.text()) >= 0 && o1.commit()
                         && o2.open(QIODevice::WriteOnly) && o2.write(plan.path2.text()) >= 0 && o2.commit();
    const double writeMs = ms(t);
    std::printf("mend_phases: list_ms=%.0f facts_ms=%.0f hash_ms=%.0f hashed=%lld plan_ms=%.0f read_ms=%.0f write_ms=%.0f%s\n",
                listMs, factsMs, hashMs, static_cast<long long>(toHash.size()), planMs, readMs, writeMs,
                written ? "" : " (not written)");
}

} // namespace

int main(int argc, char **argv)
{
    test::prepareBenchProcess();
    test::prepareEnvironment();
    QCoreApplication app(argc, argv);
    const QStringList parts = app.arguments().mid(1);
    const auto wanted = [&parts](const char *part) { return parts.isEmpty() || parts.contains(QLatin1String(part)); };

    // The trees and every work folder, removed at the end.
    QTemporaryDir root(QStringLiteral("/tmp/vantrel-bench-two-way-XXXXXX"));
    if (!root.isValid())
        return 1;
    const QString p1 = root.filePath(QStringLiteral("one"));
    const QString p2 = root.filePath(QStringLiteral("two"));
    const QString cliWorkdir = root.filePath(QStringLiteral("cli-workdir"));
    QDir().mkpath(cliWorkdir);

    test::RcloneDaemon daemon({.cacheHome = root.filePath(QStringLiteral("cache"))});
    if (!daemon.start()) {
        std::fprintf(stderr, "daemon: %s\n", qPrintable(daemon.errorString()));
        return 1;
    }
    ServiceSlot<JobRunner::Options>::current().runRecordFolder = root.filePath(QStringLiteral("runs"));
    TwoWayRun::Options &twoWay = ServiceSlot<TwoWayRun::Options>::current();
    twoWay.recoveryFolder = root.filePath(QStringLiteral("two-way"));
    twoWay.workdir = daemon.bisyncWorkdir();
    test::RcSession session;
    const auto talkTo = [&session](const test::RcloneDaemon &d) { session.select(d.url(), d.user(), d.password(), true); };
    talkTo(daemon);
    auto monitoring = std::make_unique<test::MonitoringServices>();
    JobDatabase db(root.filePath(QStringLiteral("docs")));
    ServiceRegistration<JobDatabase> dbSlot(&db);

    QElapsedTimer making;
    making.start();
    if (!writeTree(p1, QStringLiteral("d"), kFolders, kFilesPerFolder, 16, 4000, 1)) {
        std::fprintf(stderr, "cannot make the trees\n");
        return 1;
    }
    QProcess copy;
    copy.start(QStringLiteral("cp"), {QStringLiteral("-a"), p1, p2});
    if (!copy.waitForFinished(600000) || copy.exitCode() != 0) {
        std::fprintf(stderr, "cannot copy the tree: %s\n", copy.readAllStandardError().constData());
        return 1;
    }
    const int files = kFolders * kFilesPerFolder;
    std::fprintf(stderr, "made %d files on each side in %lld ms\n", files, static_cast<long long>(making.elapsed()));

    JobConfig c = JobConfig::newJob();
    c.createEmptyDir = false; // rclone 1.60's bisync command has no --create-empty-src-dirs
    Job job;
    job.setTitle(QStringLiteral("Bench pair"))
        .setType(Job::kTypeBisync)
        .setSrcRemote(QStringLiteral("/"))
        .setSrcPath(p1.mid(1))
        .setDstRemote(QStringLiteral("/"))
        .setDstPath(p2.mid(1))
        .setConfigJson(QString::fromUtf8(c.toJson()))
        .setLastExecution(QString())
        .setIsChildJob(false)
        .setConnectionName(QStringLiteral("test"));
    job.setId(QCoro::waitFor(Job::insert(job)).value);

    // Both records made once, untimed.
    const AppRun first = runApp(job, &monitoring->log, true);
    const CliRun cliFirst = wanted("unchanged") ? runCli(daemon, p1, p2, cliWorkdir, true) : CliRun{true};
    if (first.status != History::kCompleted || !cliFirst.ok) {
        std::fprintf(stderr, "resync: ours %s, rclone's %s\n", qPrintable(first.status), cliFirst.output.right(2000).constData());
        return 1;
    }
    std::fprintf(stderr, "resync: ours %.0f ms", first.ms);
    if (wanted("unchanged"))
        std::fprintf(stderr, ", rclone's %.0f ms", cliFirst.ms);
    std::fprintf(stderr, "\n");
    QTest::qWait(1100); // bisync tells changes by modification times

    // 1. Unchanged, taking turns.
    std::vector<double> ours, oursPrep, cli;
    for (int i = 0; i < (wanted("unchanged") ? kRuns : 0); ++i) {
        const AppRun a = runApp(job, &monitoring->log);
        const CliRun b = runCli(daemon, p1, p2, cliWorkdir);
        if (a.status != History::kCompleted || !b.ok) {
            std::fprintf(stderr, "unchanged run %d: ours %s, rclone's %s\n", i, qPrintable(a.status),
                         b.output.right(2000).constData());
            return 1;
        }
        std::fprintf(stderr, "unchanged run %d: ours %.0f ms (prep %.0f), rclone's %.0f ms\n", i, a.ms, a.prepMs, b.ms);
        ours.push_back(a.ms);
        oursPrep.push_back(a.prepMs);
        cli.push_back(b.ms);
    }
    if (wanted("unchanged"))
        std::printf("two_way_unchanged: ratio=%.2f ours_ms=%.0f cli_ms=%.0f ours_prep_ms=%.0f files=%d target=1.2\n",
                median(ours) / std::max(median(cli), 1.0), median(ours), median(cli), median(oursPrep), files);
    std::fflush(stdout);

    // 2. After a kill, against a normal run of as many new files.
    std::vector<double> afterKill, afterKillPrep, normal, normalPrep;
    std::vector<double> arrivedCounts;
    const int changeSet = kChangeFolders * kChangeFiles;
    // 2,000 new files in folders named after `cut`, a run of them on a slowed daemon of its
    // own, that daemon killed after a few hundred arrived: how many did (-1: not cut short).
    const auto killedRun = [&](const QString &cut, quint32 seed) {
        if (!writeTree(p1, cut, kChangeFolders, kChangeFiles, 8192, 30000, seed))
            return -1;
        // rclone's bisync runs in a process of its own that reads its settings from the
        // daemon's environment: a slow one.
        qputenv("RCLONE_BWLIMIT", "2M");
        test::RcloneDaemon doomed({.cacheHome = daemon.cacheHome()});
        const bool up = doomed.start();
        qunsetenv("RCLONE_BWLIMIT");
        if (!up) {
            std::fprintf(stderr, "slow daemon: %s\n", qPrintable(doomed.errorString()));
            return -1;
        }
        talkTo(doomed);
        const pid_t doomedPid = pid_t(doomed.pid());
        std::atomic<bool> killed = false, giveUp = false;
        std::thread killer([&] {
            while (!giveUp) {
                int n = 0;
                for (int d = 0; d < kChangeFolders; ++d)
                    n += int(QDir(p2 + QStringLiteral("/%1%2").arg(cut).arg(d, 4, 10, QLatin1Char('0')))
                                 .entryList(QDir::Files)
                                 .size());
                if (n >= kArrivedBeforeKill) {
                    ::kill(doomedPid, SIGKILL);
                    killed = true;
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
        const AppRun k = runApp(job, &monitoring->log);
        giveUp = true;
        killer.join();
        // Its bisync went on without its daemon: the run's end ends it.
        QElapsedTimer wait;
        wait.start();
        while (!bisyncsOf(p1).isEmpty() && wait.elapsed() < 20000)
            QTest::qWait(50);
        doomed.stop();
        talkTo(daemon);
        if (!killed || k.status != History::kError) {
            std::fprintf(stderr, "%s: the run was not cut short (%s)\n", qPrintable(cut), qPrintable(k.status));
            return -1;
        }
        return countFiles(p2) - countFiles(p1) + kChangeFolders * kChangeFiles;
    };
    // The run after a kill, to its end: whether it completed with as many files on both
    // sides and no renamed pair.
    const auto runAfterKill = [&](AppRun *run) {
        QTest::qWait(1100);
        *run = runApp(job, &monitoring->log);
        int renamed = 0;
        const int one = countFiles(p1, &renamed);
        const int two = countFiles(p2, &renamed);
        if (run->status != History::kCompleted || one != two || renamed != 0) {
            std::fprintf(stderr, "the run after the kill: %s, %d and %d files, %d renamed\n", qPrintable(run->status),
                         one, two, renamed);
            return false;
        }
        return true;
    };
    const auto finished = [&monitoring] {
        test::waitForRequestsToEnd(30000);
        monitoring.reset();
        return 0;
    };
    if (!wanted("after_kill"))
        return finished();
    for (int round = 0; round < kKillRounds; ++round) {
        const int arrived = killedRun(QStringLiteral("k%1-").arg(round), 100 + round);
        if (arrived < 0)
            return 1;
        AppRun r;
        if (!runAfterKill(&r))
            return 1;
        QTest::qWait(1100);

        if (!writeTree(p1, QStringLiteral("n%1-").arg(round), kChangeFolders, kChangeFiles, 8192, 30000, 200 + round))
            return 1;
        QTest::qWait(1100);
        const AppRun n = runApp(job, &monitoring->log);
        if (n.status != History::kCompleted) {
            std::fprintf(stderr, "round %d: the normal run: %s\n", round, qPrintable(n.status));
            return 1;
        }
        std::fprintf(stderr, "round %d: %d of %d arrived before the kill; after it %.0f ms (prep %.0f), normal %.0f ms (prep %.0f)\n",
                     round, arrived, changeSet, r.ms, r.prepMs, n.ms, n.prepMs);
        afterKill.push_back(r.ms);
        afterKillPrep.push_back(r.prepMs);
        normal.push_back(n.ms);
        normalPrep.push_back(n.prepMs);
        arrivedCounts.push_back(arrived);
        QTest::qWait(1100);
    }
    std::printf("two_way_after_kill: ratio=%.2f after_kill_ms=%.0f normal_ms=%.0f after_kill_prep_ms=%.0f "
                "normal_prep_ms=%.0f arrived=%.0f new_files=%d target=1.5\n",
                median(afterKill) / std::max(median(normal), 1.0), median(afterKill), median(normal),
                median(afterKillPrep), median(normalPrep), median(arrivedCounts), changeSet);
    std::fflush(stdout);

    // The mending's steps on one more run cut short, then that pair carried on.
    if (killedRun(QStringLiteral("m-"), 300) < 0)
        return 1;
    mendPhases(p1, p2, daemon.bisyncWorkdir());
    AppRun last;
    if (!runAfterKill(&last))
        return 1;

    return finished();
}
