/*
 * Runs two-way jobs through a live rclone daemon on temporary folders, and checks recovery
 * planning, listing text and outcome reading on literal inputs that need no run. initTestCase
 * starts the daemon, points the session at it and registers the database that the later tests use.
 * A run test takes a pair from makePair, which has completed its resync, changes files on either
 * side, starts a run and compares folder contents, history status and the alert. Tests that need a
 * slow or doomed daemon share the main one's cache folder and switch the session through talkTo,
 * whose guard switches it back. The session, the alert and the option slots are shared by all
 * tests, so a test that sets beforeRun restores it.
 */
#include "core/common/alert_notifier.h"
#include "core/common/service_slot.h"
#include "core/jobs/history.h"
#include "core/jobs/job.h"
#include "core/jobs/job_config.h"
#include "core/jobs/job_database.h"
#include "core/jobs/job_group_registry.h"
#include "core/jobs/job_runner.h"
#include "core/jobs/two_way_recovery.h"
#include "core/jobs/two_way_run.h"
#include "core/l10n/app_localizations_notifier.h"
#include "support/monitoring_services.h"
#include "support/rc_session.h"
#include "support/run_probes.h"
#include "support/rclone_daemon.h"
#include "support/test_env.h"
#include "support/waits.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <csignal>
#include <thread>

using namespace vantrel;
using namespace vantrel::test;

namespace {

// File times are in nanoseconds, so state(10, 100) is a 10-byte file at 100000000000 ns.
constexpr qint64 kSecond = 1000000000;

// Leaving out the hash gives an empty one, which stands for a hash that was not read.
FileState state(qint64 size, qint64 seconds, const QString &hash = {}) { return FileState{size, seconds * kSecond, hash}; }

// Builds the records a complete run would have left. It starts from a header with no entries,
// which read() has to accept because the result is dereferenced unchecked.
BisyncListing listing(const QHash<QString, FileState> &files)
{
    BisyncListing l = *BisyncListing::read("# bisync listing v1 from 2024-05-06T10:00:00.000000000+0000\n");
    QStringList names = files.keys();
    // QHash gives its keys in no fixed order, while a listing keeps the order in which names were
    // set. Sorting makes the text the same on each run.
    names.sort();
    for (const QString &n : names)
        l.set(n, files.value(n));
    return l;
}

SideListing side(const QHash<QString, FileState> &files)
{
    SideListing s;
    s.ok = true;
    s.files = files;
    return s;
}

// Replaces the file if it exists. A failed QVERIFY returns from this helper only: the calling test
// is marked failed but carries on.
void write(const QString &file, const QByteArray &content)
{
    // QFile does not create missing folders, and tests write to paths such as new/n0000.bin.
    QDir().mkpath(QFileInfo(file).path());
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
}

// The marker for a file that cannot be opened keeps a missing file apart from an empty one, and
// shows up readably in a failed comparison.
QByteArray contents(const QString &file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Random contents make two edits of the same size differ, so a comparison tells which side's
// version survived.
QByteArray randomBytes(int size)
{
    QByteArray b(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        b[i] = char(QRandomGenerator::global()->bounded(256));
    return b;
}

// name: contents, of every file below folder.
QMap<QString, QByteArray> tree(const QString &folder)
{
    // A QMap keeps names sorted, so its keys compare directly with the keys of the map the test
    // wrote.
    QMap<QString, QByteArray> out;
    // With QDir::Files alone, folders are not listed, so an empty folder left on one side does not
    // make two trees differ.
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString f = it.next();
        // Names relative to the root let the trees of two different folders compare equal.
        out.insert(QDir(folder).relativeFilePath(f), contents(f));
    }
    return out;
}

QStringList renamedPairs(const QString &folder)
{
    QStringList out;
    for (const QString &name : tree(folder).keys())
        if (name.contains(QStringLiteral("..path")))
            out << name;
    return out;
}

} // namespace

class TestTwoWayRun : public QObject {
    Q_OBJECT
private:
    RcloneDaemon m_daemon;
    RcSession m_session;
    std::unique_ptr<MonitoringServices> m_monitoring;
    // Holds the run records, the recovery notes and the database. It is declared before m_db so
    // that the database is destroyed before its folder is removed.
    QTemporaryDir m_docs;
    std::unique_ptr<JobDatabase> m_db;
    // Declared after m_db, so it is destroyed first and the registration ends before the database
    // it points to.
    std::unique_ptr<ServiceRegistration<JobDatabase>> m_dbSlot;
    // Counts the pairs made, to give each job a title of its own, which the alert checks can look
    // for.
    int m_jobs = 0;

    // A two-way job between two local folders of its own, run once with a resync.
    struct Pair {
        // Owns both folders: they are removed when the Pair goes, so a test keeps its Pair until
        // its runs have ended.
        std::unique_ptr<QTemporaryDir> dir;
        QString p1, p2;
        Job job;
    };
    // Writes the files to side 1 only and lets the first run copy them to side 2. With path2Fs
    // set, as in "vault:", the part before the colon becomes the remote and the rest, here empty,
    // the path; the folder p2 is then made but not used by the job.
    Pair makePair(const QMap<QString, QByteArray> &files, bool force = false, const QString &path2Fs = {})
    {
        Pair p;
        p.dir = std::make_unique<QTemporaryDir>();
        p.p1 = p.dir->filePath(QStringLiteral("one"));
        p.p2 = p.dir->filePath(QStringLiteral("two"));
        QDir().mkpath(p.p1);
        QDir().mkpath(p.p2);
        for (auto it = files.cbegin(); it != files.cend(); ++it)
            write(p.p1 + QLatin1Char('/') + it.key(), it.value());
        JobConfig c = JobConfig::newJob();
        c.createEmptyDir = false; // rclone 1.60's bisync command has no --create-empty-src-dirs
        c.forceSync = force;
        // A local side is the remote "/" plus a path without its leading slash: /tmp/x/one is
        // stored as "/" and "tmp/x/one".
        p.job.setTitle(QStringLiteral("Pair %1").arg(++m_jobs))
            .setType(Job::kTypeBisync)
            .setSrcRemote(QStringLiteral("/"))
            .setSrcPath(p.p1.mid(1))
            .setDstRemote(path2Fs.isEmpty() ? QStringLiteral("/") : path2Fs.section(QLatin1Char(':'), 0, 0))
            .setDstPath(path2Fs.isEmpty() ? p.p2.mid(1) : path2Fs.section(QLatin1Char(':'), 1))
            .setConfigJson(QString::fromUtf8(c.toJson()))
            .setLastExecution(QString())
            .setIsChildJob(false)
            .setConnectionName(QStringLiteral("test"));
        // The id from the insert goes back into the job, since stopping its runs and reading its
        // history both go by p.job.id().
        p.job.setId(QCoro::waitFor(Job::insert(p.job)).value);
        // The last argument asks for the resync. Without it bisync finds no earlier listings for
        // this new pair and refuses to run.
        const RunStart first = QCoro::waitFor(JobRunner::runSync(p.job, &m_monitoring->log, true));
        // A failed QVERIFY2 expands to a plain return, which does not compile in a function that
        // returns a Pair, hence the void lambda. The failure is recorded, but makePair itself goes
        // on.
        [&] { QVERIFY2(first.started, qPrintable(first.error)); }();
        [&] { QTRY_COMPARE_WITH_TIMEOUT(statusOf(first.historyId), History::kCompleted, 60000); }();
        QTest::qWait(1100); // bisync tells changes by modification times
        return p;
    }

    // A scheduled run of the job to its end: its status.
    QString runToEnd(const Job &job, RunStart *start = nullptr)
    {
        // The entry point scheduled ticks use, as opposed to runSync, which other tests call
        // directly for a run started by hand.
        const RunStart s = QCoro::waitFor(JobRunner::runSyncUnlessRunning(job, &m_monitoring->log));
        if (start)
            *start = s;
        if (!s.started)
            qInfo("not started: %s", qPrintable(s.error));
        // Tells two refusals apart: "not run" left a record of the attempt, "skipped" left none.
        if (!s.started)
            return s.recorded ? QStringLiteral("not run") : QStringLiteral("skipped");
        QElapsedTimer t;
        t.start();
        // qWait keeps the event loop turning, which the replies and timers behind the status need.
        // After 120 s the loop gives up and returns the running status, so the caller's comparison
        // fails instead of the test hanging.
        while (statusOf(s.historyId) == History::kRunning && t.elapsed() < 120000)
            QTest::qWait(50);
        return statusOf(s.historyId);
    }

    // Points the session at another daemon for as long as the returned guard lives. It is
    // nodiscard because a dropped guard would switch back at once. Declare it after the daemon, so
    // that the session has left that daemon before it is destroyed.
    [[nodiscard]] auto talkTo(const RcloneDaemon &d)
    {
        m_session.select(d.url(), d.user(), d.password(), true);
        return qScopeGuard([this] { m_session.select(m_daemon.url(), m_daemon.user(), m_daemon.password(), true); });
    }

    QString alert() const { return globalAlertProvider().value().message; }

private Q_SLOTS:
    void initTestCase()
    {
        // These options are shared slots that runs read, so they are set before the first job. Run
        // records and recovery notes go into the test's own temporary folder.
        ServiceSlot<JobRunner::Options>::current().runRecordFolder = m_docs.filePath(QStringLiteral("runs"));
        ServiceSlot<TwoWayRun::Options>::current().recoveryFolder = m_docs.filePath(QStringLiteral("two-way"));
        QVERIFY2(m_daemon.start(), qPrintable(m_daemon.errorString()));
        ServiceSlot<TwoWayRun::Options>::current().workdir = m_daemon.bisyncWorkdir();
        // Short intervals here and for the monitor let tests see a run's progress and end soon
        // after they happen.
        ServiceSlot<TwoWayRun::Options>::current().followInterval = std::chrono::milliseconds(200);
        m_session.select(m_daemon.url(), m_daemon.user(), m_daemon.password(), true);
        m_monitoring = std::make_unique<MonitoringServices>();
        m_monitoring->monitor.setPollInterval(std::chrono::milliseconds(200));
        m_db = std::make_unique<JobDatabase>(m_docs.path());
        m_dbSlot = std::make_unique<ServiceRegistration<JobDatabase>>(m_db.get());
    }
    // Qt Test calls this before every test function and every data row, so a check that no alert
    // is shown cannot trip over one left by an earlier test.
    void init() { globalAlertProvider().clearAlert(); }

    // What a run cut short leaves, mended: the next plain bisync does what a complete run
    // from the last complete run's state would have done.
    void recoveryPlan_data()
    {
        using Files = QHash<QString, FileState>;
        // Each row gives the records of the last complete run, what both sides hold now, the
        // copies under way at the cut, and the records planRecovery should leave. bisync then
        // compares the sides with those records, so what is recorded decides what it sees as
        // changed.
        QTest::addColumn<Files>("prior1");
        QTest::addColumn<Files>("prior2");
        QTest::addColumn<Files>("now1");
        QTest::addColumn<Files>("now2");
        QTest::addColumn<QList<InFlightCopy>>("inFlight");
        QTest::addColumn<QString>("hash"); // the common hash type, empty for none
        QTest::addColumn<Files>("after1"); // the records afterwards
        QTest::addColumn<Files>("after2");
        const Files base{{"a", state(10, 100)}};
        // n is 5 bytes at 200 s on both sides, so the copy was whole and n enters both records.
        // Left out, it would look new on both sides at once.
        QTest::newRow("new file copied before the cut")
            << base << base << Files{{"a", state(10, 100)}, {"n", state(5, 200)}}
            << Files{{"a", state(10, 100)}, {"n", state(5, 200)}} << QList<InFlightCopy>{} << QString()
            << Files{{"a", state(10, 100)}, {"n", state(5, 200)}} << Files{{"a", state(10, 100)}, {"n", state(5, 200)}};
        // Both sides hold the same 12 bytes at 300 s, so both records move on from 10 bytes at 100
        // s and nothing is left to carry.
        QTest::newRow("edit copied before the cut")
            << base << base << Files{{"a", state(12, 300)}} << Files{{"a", state(12, 300)}} << QList<InFlightCopy>{}
            << QString() << Files{{"a", state(12, 300)}} << Files{{"a", state(12, 300)}};
        // d is gone from both sides, so it leaves both records too.
        QTest::newRow("deletion carried before the cut")
            << Files{{"a", state(10, 100)}, {"d", state(1, 50)}} << Files{{"a", state(10, 100)}, {"d", state(1, 50)}}
            << base << base << QList<InFlightCopy>{} << QString() << base << base;
        // d is gone from side 1 only. Keeping it in both records lets bisync see the deletion
        // there and carry it; dropped from record 2, d would look new on side 2 and come back.
        QTest::newRow("deletion not yet carried stays for bisync")
            << Files{{"a", state(10, 100)}, {"d", state(1, 50)}} << Files{{"a", state(10, 100)}, {"d", state(1, 50)}}
            << base << Files{{"a", state(10, 100)}, {"d", state(1, 50)}} << QList<InFlightCopy>{} << QString()
            << Files{{"a", state(10, 100)}, {"d", state(1, 50)}} << Files{{"a", state(10, 100)}, {"d", state(1, 50)}};
        // 11 bytes at 300 s and 13 bytes at 301 s are two different edits. The records stay at 10
        // bytes, so bisync sees both sides changed and treats it as a conflict.
        QTest::newRow("changed on both sides differently is left a conflict")
            << base << base << Files{{"a", state(11, 300)}} << Files{{"a", state(13, 301)}} << QList<InFlightCopy>{}
            << QString() << base << base;
        // The copy to side 2 stopped at 32 of 64 bytes. Recording that part as it stands makes
        // side 2 look unchanged, while side 1 still differs from its record, so the whole file is
        // copied over the part.
        QTest::newRow("cut-off copy of an edit counts as unchanged")
            << base << base << Files{{"a", state(64, 300)}} << Files{{"a", state(32, 400)}}
            << QList<InFlightCopy>{{"a", 2}} << QString() << base << Files{{"a", state(32, 400)}};
        // Side 1 still matches its old record, so recording the 0-byte part on side 2 alone would
        // make both sides look unchanged and the part would stay. Taking a out of record 1 makes
        // the whole file count as new, and it is copied again.
        QTest::newRow("cut-off copy of an unchanged file: the whole one counts as new")
            << base << Files{{"a", state(10, 100)}} << Files{{"a", state(10, 100)}} << Files{{"a", state(0, 400)}}
            << QList<InFlightCopy>{{"a", 2}} << QString() << Files{} << Files{{"a", state(0, 400)}};
        // With a common hash type, equal size and time are not enough: h1 against h2 leaves the
        // records as they were.
        QTest::newRow("same size and time but another hash is no match")
            << base << base << Files{{"a", state(10, 300, "h1")}} << Files{{"a", state(10, 300, "h2")}}
            << QList<InFlightCopy>{} << QStringLiteral("md5") << base << base;
        // Two empty hashes are equal as strings but prove nothing, so they must not count as a
        // match.
        QTest::newRow("a common hash that was not read is no match")
            << base << base << Files{{"a", state(10, 300)}} << Files{{"a", state(10, 300)}} << QList<InFlightCopy>{}
            << QStringLiteral("md5") << base << base;
        QTest::newRow("same size, other time, no common hash: no match")
            << base << base << Files{{"a", state(10, 300)}} << Files{{"a", state(10, 301)}} << QList<InFlightCopy>{}
            << QString() << base << base;
    }
    void recoveryPlan()
    {
        using Files = QHash<QString, FileState>;
        QFETCH(Files, prior1);
        QFETCH(Files, prior2);
        QFETCH(Files, now1);
        QFETCH(Files, now2);
        QFETCH(QList<InFlightCopy>, inFlight);
        QFETCH(QString, hash);
        QFETCH(Files, after1);
        QFETCH(Files, after2);
        SameRule rule;
        // One nanosecond of precision keeps times a second apart, such as 300 s and 301 s, from
        // counting as equal.
        rule.precisionNs = 1;
        rule.commonHash = hash;
        const RecoveryPlan plan = planRecovery(listing(prior1), listing(prior2), side(now1), side(now2), rule, inFlight);
        // What bisync reads back of the records: sizes and times.
        const auto read = [](const BisyncListing &l) {
            Files out;
            for (auto it = l.entries.cbegin(); it != l.entries.cend(); ++it)
                out.insert(it.key(), FileState{it->size, it->modTimeNs, {}});
            // The plan's text is read back as well, because bisync works from the text. If it does
            // not parse to the same entries, a made-up name is returned and the comparison fails.
            const std::optional<BisyncListing> again = BisyncListing::read(l.text());
            return again && again->entries == l.entries ? out : Files{{"unreadable", {}}};
        };
        // The hashes in the expected records are cleared because read() leaves them out too.
        const auto plain = [](Files f) {
            for (FileState &s : f)
                s.hash.clear();
            return f;
        };
        QCOMPARE(read(plan.path1), plain(after1));
        QCOMPARE(read(plan.path2), plain(after2));
    }

    // bisync's own lines are kept as written; names with any character survive a round trip.
    void listingText()
    {
        // The second name holds an escaped quote, backslash, tab and control byte next to a raw
        // UTF-8 letter, so reading has to undo each escape and writing has to restore it exactly.
        const QByteArray text = "# bisync listing v1 from 2026-12-17T22:17:24.218221733+0100\n"
                                "-    78840 md5:66f28945e1cf5c2d9a896aec70b6d197 - 2026-12-17T22:17:17.861801827+0100 \"f1\"\n"
                                "-        3 - - 2026-12-17T22:17:17.000000001+0100 \"sub/q\\\"uote \\\\ \\t\\x01é\"\n";
        const std::optional<BisyncListing> l = BisyncListing::read(text);
        QVERIFY(l);
        QCOMPARE(l->text(), text);
        QCOMPARE(l->order, (QStringList{"f1", QStringLiteral("sub/q\"uote \\ \t\x01é")}));
        // The offset counts: 22:17:17 at +0100 is 21:17:17 UTC, and all nine decimals are kept.
        QCOMPARE(l->entries.value("f1").modTimeNs, parseRcloneTimeNs(u"2026-12-17T21:17:17.861801827Z").value());
        BisyncListing changed = *l;
        // Setting an entry to the value it already has must leave the text the same byte for byte.
        changed.set(l->order[1], l->entries.value(l->order[1]));
        QCOMPARE(changed.text(), text);
        // A name removed and set again stands once, in its old place.
        changed.remove("f1");
        QVERIFY(!changed.text().contains("\"f1\""));
        changed.set("f1", l->entries.value("f1"));
        QCOMPARE(changed.text().count("\"f1\""), 1);
        QVERIFY(changed.text().indexOf("\"f1\"") < changed.text().indexOf("uote"));
        // Text without the header is refused as a whole rather than read as a listing with no
        // entries.
        QVERIFY(!BisyncListing::read("not a listing\n"));
    }

    // rclone's words, read: "completed" only when rclone said the bisync succeeded.
    void outcomeReading_data()
    {
        QTest::addColumn<QString>("log");
        QTest::addColumn<bool>("failed"); // the command's own end
        QTest::addColumn<bool>("success");
        QTest::addColumn<QString>("reason");
        const QString ok = "{\"level\":\"info\",\"msg\":\"Bisync successful\"}";
        QTest::newRow("succeeded") << ok << false << true << "";
        // The success line is not enough by itself: when the command ends in failure, the run
        // counts as failed.
        QTest::newRow("succeeded, then the command failed") << ok << true << false << "without saying";
        // The log mixes JSON lines with a plain one, and the reader has to find the counts 5 and 8
        // and the side in the JSON message.
        QTest::newRow("too many deletes")
            << "{\"level\":\"error\",\"msg\":\"too many deletes (>50%, 5 of 8) on Path1 \\\"/a/\\\". Run with --force if desired.\",\"object\":\"Safety abort\"}"
                   "\n2024/05/06 10:00:00 Failed to bisync: too many deletes"
            << true << false << "5 of the 8 files of Path 1 are gone, more than the 50 %";
        QTest::newRow("all changed") << "{\"level\":\"error\",\"msg\":\"Safety abort: all files were changed on Path2 \\\"/b/\\\". Run with --force if desired.\"}"
                                     << true << false << "every file of Path 2 looks changed";
        QTest::newRow("empty side") << "{\"level\":\"error\",\"msg\":\"Empty current Path2 listing. Cannot sync to an empty directory: /w/a..b.path2.lst-new\"}"
                                    << true << false << "Path 2 lists no files";
        QTest::newRow("no record") << "{\"level\":\"error\",\"msg\":\"Bisync aborted. Must run --resync to recover.\"}" << true
                                   << false << "no record of a complete two-way run";
        // The path of the lock file is taken from the message, so the user can see which lock
        // stands in the way.
        QTest::newRow("a lock held on another daemon")
            << "{\"level\":\"error\",\"msg\":\"Bisync critical error: prior lock file found: /c/bisync/a..b.lck\"}"
            << true << false << "holds its lock (/c/bisync/a..b.lck)";
        QTest::newRow("nothing said") << "" << true << false << "without saying";
    }
    void outcomeReading()
    {
        QFETCH(QString, log);
        QFETCH(bool, failed);
        QFETCH(bool, success);
        QFETCH(QString, reason);
        const TwoWayRun::Outcome o = TwoWayRun::readOutcome(log, failed);
        QCOMPARE(o.success, success);
        // Every string contains the empty one, so the row that succeeds does not check the reason.
        QVERIFY2(o.reason.contains(reason), qPrintable(o.reason));
    }

    // What the user reads is in the language in force, numbers and names in their places,
    // and a list of files joined as that language joins one.
    void textsInTheUsersLanguage_data()
    {
        QTest::addColumn<int>("language"); // the stored language setting
        QTest::addColumn<QString>("log");
        QTest::addColumn<QString>("text");
        const QString deletes = "{\"level\":\"error\",\"msg\":\"too many deletes (>50%, 5 of 8) on Path2 \\\"/a/\\\". Run with --force if desired.\"}";
        QString conflicts;
        // Seven conflicts are more than the text names: the first five are listed and the other
        // two become "and 2 more", or its counterpart in the language.
        for (int i = 1; i <= 7; ++i)
            conflicts += QStringLiteral("{\"level\":\"notice\",\"msg\":\"New or changed in both paths - f%1.txt\"}\n").arg(i);
        QTest::newRow("en deletes") << 0 << deletes << "5 of the 8 files of Path 2 are gone, more than the 50 % a run may delete";
        QTest::newRow("ja deletes") << 6 << deletes << "5個のファイル（全8個中）がパス2から消えており、1回の実行で削除できる 50% を超えています";
        QTest::newRow("de deletes") << 3 << deletes << "5 der 8 Dateien von Pfad 2 fehlen";
        QTest::newRow("en conflicts") << 0 << conflicts << "f1.txt, f2.txt, f3.txt, f4.txt, f5.txt and 2 more changed on both sides";
        QTest::newRow("ja conflicts") << 6 << conflicts << "f1.txt、f2.txt、f3.txt、f4.txt、f5.txt ほか2件 は前回の実行以降、両側で変更されました";
        QTest::newRow("zh_TW lock") << 5 << "{\"level\":\"error\",\"msg\":\"Bisync critical error: prior lock file found: /c/a..b.lck\"}"
                                    << "rclone 未執行：這兩個資料夾的另一次執行持有其鎖定（/c/a..b.lck）";
    }
    void textsInTheUsersLanguage()
    {
        QFETCH(int, language);
        QFETCH(QString, log);
        QFETCH(QString, text);
        AppLocalizationsNotifier holder;
        // Declared after holder, so the registration ends before the object it points to is
        // destroyed.
        ServiceRegistration<AppLocalizationsNotifier> slot(&holder);
        holder.setUiLanguage(language);
        const TwoWayRun::Outcome o = TwoWayRun::readOutcome(log, true);
        // A log with conflicts is checked through the conflict text, any other through the reason.
        const QString read = o.conflicts.isEmpty() ? o.reason : TwoWayOutcome::conflictText(o.conflicts);
        QVERIFY2(read.contains(text), qPrintable(read));
    }

    // Deletions go as rclone counts them on the listing the run itself makes: files that
    // vanish just before the run are deleted on the other side within the 50 % rule, and
    // only those; beyond it nothing is deleted, and the user reads the counts. Forced, the
    // run deletes them.
    void deletionsAsRcloneCountsThem_data()
    {
        QTest::addColumn<int>("vanishing"); // after the user's own 3 deletions
        QTest::addColumn<bool>("force");
        QTest::addColumn<QString>("status");
        // The user's 3 deletions count too: 33 of 100 files stay within the 50 % rule, while 63 of
        // 100 in the next rows go beyond it.
        QTest::newRow("within the limit") << 30 << false << History::kCompleted;
        QTest::newRow("beyond the limit") << 60 << false << History::kError;
        QTest::newRow("beyond the limit, forced") << 60 << true << History::kCompleted;
    }
    void deletionsAsRcloneCountsThem()
    {
        QFETCH(int, vanishing);
        QFETCH(bool, force);
        QFETCH(QString, status);
        QMap<QString, QByteArray> files;
        // Names are padded to three digits, so sorted order is number order. Sizes run from 100 to
        // 3763 bytes, each different.
        for (int i = 0; i < 100; ++i)
            files.insert(QStringLiteral("f%1.bin").arg(i, 3, 10, QLatin1Char('0')), randomBytes(100 + i * 37));
        Pair p = makePair(files, force);
        QStringList gone;
        for (int i = 0; i < 3; ++i)
            gone << QStringLiteral("f%1.bin").arg(i, 3, 10, QLatin1Char('0'));
        // The vanishing files start at f010, clear of f000 to f002. They take the places from
        // index 3 on in gone, which the hook below relies on.
        for (int i = 10; i < 10 + vanishing; ++i)
            gone << QStringLiteral("f%1.bin").arg(i, 3, 10, QLatin1Char('0'));
        for (int i = 0; i < 3; ++i)
            QVERIFY(QFile::remove(p.p1 + QLatin1Char('/') + gone[i]));
        TwoWayRun::Options &opts = ServiceSlot<TwoWayRun::Options>::current();
        // The hook refers to p and gone by reference and sits in a shared slot. This guard is
        // declared after them, so the hook is cleared before they go, even when a check returns
        // early.
        const auto restore = qScopeGuard([&opts] { opts.beforeRun = {}; });
        // Deletes the files once the run has begun but before rclone lists the folders, so any
        // count made earlier would be out of date.
        opts.beforeRun = [&] {
            for (int i = 3; i < gone.size(); ++i)
                QFile::remove(p.p1 + QLatin1Char('/') + gone[i]);
        };
        QCOMPARE(runToEnd(p.job), status);
        QStringList left = tree(p.p2).keys();
        if (status == History::kCompleted) {
            QStringList expected = files.keys();
            for (const QString &g : std::as_const(gone))
                expected.removeOne(g);
            QCOMPARE(left, expected);
            QCOMPARE(tree(p.p1), tree(p.p2));
        } else {
            QCOMPARE(left, files.keys()); // nothing deleted
            // The alert may arrive after the history row has its status, hence the retry. 63 is
            // the user's 3 deletions plus the 60 that vanished.
            QTRY_VERIFY2(alert().contains(QStringLiteral("63 of the 100 files of Path 1")), qPrintable(alert()));
        }
    }

    // A run cut short after hundreds of files by its daemon's kill: its bisync does not
    // outlive the daemon, and the next scheduled run completes every file whole on both
    // sides, with no renamed pairs and no question; a file deleted before the kill stays
    // deleted, a same-size edit on the other side is carried.
    void killedRunIsCarriedOn()
    {
        QMap<QString, QByteArray> files{{"keep.txt", "kept as it is"}, {"gone.txt", "deleted before the kill"},
                                        {"edit.bin", randomBytes(4096)}};
        Pair p = makePair(files);
        QVERIFY(QFile::remove(p.p1 + QStringLiteral("/gone.txt")));
        // The same 4096 bytes in size, so the edit does not show in the size and has to be found
        // by its time or hash.
        const QByteArray edited = randomBytes(4096);
        write(p.p2 + QStringLiteral("/edit.bin"), edited);
        // Sizes run from 8192 to 44192 bytes, about 15.7 MB in all. At 2 MiB/s that takes over 7
        // s, which leaves time to cut the run near its middle.
        constexpr int kNew = 600;
        for (int i = 0; i < kNew; ++i)
            write(p.p1 + QStringLiteral("/new/n%1.bin").arg(i, 4, 10, QLatin1Char('0')), randomBytes(8192 + (i % 7) * 6000));
        {
            // rclone's bisync runs in a process of its own that reads its settings from the
            // daemon's environment: a slow one.
            qputenv("RCLONE_BWLIMIT", "2M");
            // Shares the main daemon's cache folder, where bisync keeps its working files. With a
            // cache of its own, this daemon would find no listings from the pair's resync.
            RcloneDaemon doomed({.cacheHome = m_daemon.cacheHome()});
            const bool up = doomed.start();
            // Unset before the check, which may return early, so that daemons started later do not
            // inherit the limit.
            qunsetenv("RCLONE_BWLIMIT");
            QVERIFY2(up, qPrintable(doomed.errorString()));
            const auto back = talkTo(doomed);
            const pid_t doomedPid = pid_t(doomed.pid());
            std::atomic<bool> killed = false, giveUp = false;
            const QString mark = p.p2 + QStringLiteral("/new/n0300.bin");
            // The kill comes from a thread of its own, polling every 2 ms, because this thread is
            // busy with the event loop and could notice the file too late.
            std::thread killer([&] {
                while (!giveUp) {
                    if (QFile::exists(mark)) {
                        ::kill(doomedPid, SIGKILL);
                        // Set after the signal is sent, so whoever reads true knows the daemon has
                        // already been killed.
                        killed = true;
                        return;
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                }
            });
            // Destroying a thread that was not joined ends the program, so the join has to happen
            // on early returns too. giveUp is set first, or the join would wait forever for a file
            // that never comes.
            auto joinKiller = qScopeGuard([&] {
                giveUp = true;
                killer.join();
            });
            const RunStart cut = QCoro::waitFor(JobRunner::runSync(p.job, &m_monitoring->log));
            QVERIFY2(cut.started, qPrintable(cut.error));
            // Ends the wait either way, and the next check then tells a kill from a run that ended
            // before it.
            QTRY_VERIFY_WITH_TIMEOUT(killed.load() || statusOf(cut.historyId) != History::kRunning, 120000);
            QVERIFY2(killed.load(), qPrintable(statusOf(cut.historyId) + QLatin1Char(' ') + alert()));
            QTRY_COMPARE_WITH_TIMEOUT(statusOf(cut.historyId), History::kError, 30000);
            // Its bisync went on without its daemon: it is ended with the run.
            QTRY_COMPARE_WITH_TIMEOUT(bisyncsOf(p.p1), QList<qint64>(), 10000);
            doomed.stop();
        }
        // A finished run would leave 602 files on side 2: the 600 new ones, keep.txt and edit.bin.
        // Fewer means copies were still missing at the kill.
        QVERIFY2(tree(p.p2).size() < kNew + 2, "the run was not cut short");
        // Drops the alert about the cut run, so the check below sees only what the next run
        // raises.
        globalAlertProvider().clearAlert();

        QCOMPARE(runToEnd(p.job), History::kCompleted);
        const QMap<QString, QByteArray> one = tree(p.p1);
        QCOMPARE(renamedPairs(p.p1), QStringList());
        QCOMPARE(one.size(), kNew + 2);
        QVERIFY(one == tree(p.p2)); // every file whole on both sides
        QVERIFY(!one.contains(QStringLiteral("gone.txt")));
        QCOMPARE(one.value(QStringLiteral("edit.bin")), edited);
        QCOMPARE(renamedPairs(p.p1), QStringList());
        QVERIFY2(!globalAlertProvider().value().show, qPrintable(alert()));
        // The note marks a run as cut short, so it has to be gone once a run completes.
        QVERIFY(!TwoWayRun::recoveryNote(p.p1, p.p2));
        // A lock file left behind would make a later bisync of the pair refuse to start.
        QCOMPARE(QDir(m_daemon.bisyncWorkdir()).entryList({QStringLiteral("*.lck")}), QStringList());
    }

    // A side that lists empty (a disk that is not mounted): nothing is copied into it and
    // nothing deleted, the user reads which side in the language in force, and once it is
    // back the pair runs on without a resync.
    void emptySideIsLeftAlone()
    {
        AppLocalizationsNotifier holder;
        ServiceRegistration<AppLocalizationsNotifier> slot(&holder);
        holder.setUiLanguage(6); // Japanese
        QMap<QString, QByteArray> files;
        for (int i = 0; i < 20; ++i)
            files.insert(QStringLiteral("e%1.bin").arg(i), randomBytes(500 + i * 100));
        Pair p = makePair(files);
        // Moving the folder aside and putting an empty one in its place imitates a mount point
        // whose disk is away.
        const QString away = p.p2 + QStringLiteral("-away");
        QVERIFY(QDir().rename(p.p2, away));
        QVERIFY(QDir().mkpath(p.p2));
        QCOMPARE(runToEnd(p.job), History::kError);
        QTRY_VERIFY2(alert().startsWith(QStringLiteral("エラー：ジョブ「%1」：パス2にファイルが1つもありません").arg(p.job.title())),
                     qPrintable(alert()));
        QCOMPARE(tree(p.p2).size(), 0);
        QCOMPARE(tree(p.p1), files);
        QVERIFY(QDir(p.p2).removeRecursively());
        QVERIFY(QDir().rename(away, p.p2));
        // This change can only reach side 2 if the failed run left the pair's records usable, as
        // runToEnd does not ask for a resync.
        write(p.p1 + QStringLiteral("/later.txt"), "made while the disk was away");
        QCOMPARE(runToEnd(p.job), History::kCompleted);
        QCOMPARE(contents(p.p2 + QStringLiteral("/later.txt")), QByteArray("made while the disk was away"));
    }

    // A file edited on both sides: both versions kept as rclone names them, on both sides,
    // and the user is told which.
    void bothSidesEdited()
    {
        Pair p = makePair({{"doc.txt", "first"}, {"other.txt", "other"}});
        // 13 bytes here and 21 on the other side, so the two edits cannot pass for the same file.
        write(p.p1 + QStringLiteral("/doc.txt"), "edited on one");
        write(p.p2 + QStringLiteral("/doc.txt"), "edited on two, longer");
        QCOMPARE(runToEnd(p.job), History::kCompleted);
        QCOMPARE(contents(p.p1 + QStringLiteral("/doc.txt..path1")), QByteArray("edited on one"));
        QCOMPARE(contents(p.p1 + QStringLiteral("/doc.txt..path2")), QByteArray("edited on two, longer"));
        QCOMPARE(tree(p.p1), tree(p.p2));
        QTRY_VERIFY(alert().contains(QStringLiteral("doc.txt changed on both sides")));
    }

    // Where the two sides share no hash (a crypt remote over a local folder), a same-size
    // edit after a run cut short is carried, never overwritten by the other side's copy.
    void sameSizeEditWithoutCommonHash()
    {
        QProcess obscure;
        obscure.start(RcloneDaemon::rcloneExecutable(), {QStringLiteral("obscure"), QStringLiteral("a test password")});
        QVERIFY(obscure.waitForFinished());
        // The command ends its output with a line break, which would otherwise end up inside the
        // JSON below.
        const QString secret = QString::fromUtf8(obscure.readAllStandardOutput()).trimmed();
        QTemporaryDir vault;
        const QByteArray create = QStringLiteral("{\"name\":\"vault\",\"type\":\"crypt\",\"parameters\":{\"remote\":\"%1\",\"password\":\"%2\"}}")
                                      .arg(vault.path(), secret)
                                      .toUtf8();
        QCOMPARE(m_daemon.post(QStringLiteral("config/create"), create), 200);
        const QByteArray before = randomBytes(3000);
        Pair p = makePair({{"same-size.bin", before}, {"still.txt", "unchanged"}}, false, QStringLiteral("vault:"));
        // As a run cut short leaves it.
        TwoWayPair::Note note;
        note.host = TwoWayPair::thisHost();
        // The note is filed under both paths, so side 2 is given as "vault:", just as the lookup
        // at the end of the test gives it.
        QVERIFY(TwoWayPair::writeNote(p.p1, QStringLiteral("vault:"), note));
        // Again 3000 bytes, so with no common hash only the modification time tells the edit from
        // the original.
        const QByteArray after = randomBytes(3000);
        QTemporaryDir edit;
        // The edit is written to a plain folder and copied in through the crypt remote, because
        // the vault folder itself holds encrypted names and contents.
        write(edit.filePath(QStringLiteral("same-size.bin")), after);
        const QByteArray copy = QStringLiteral("{\"srcFs\":\"%1\",\"srcRemote\":\"same-size.bin\",\"dstFs\":\"vault:\",\"dstRemote\":\"same-size.bin\"}")
                                    .arg(edit.path())
                                    .toUtf8();
        QCOMPARE(m_daemon.post(QStringLiteral("operations/copyfile"), copy), 200);
        QCOMPARE(runToEnd(p.job), History::kCompleted);
        // The edit has to travel from the vault to side 1. Finding the old bytes here would mean
        // it was lost or overwritten.
        QCOMPARE(contents(p.p1 + QStringLiteral("/same-size.bin")), after);
        QCOMPARE(renamedPairs(p.p1), QStringList());
        QVERIFY(!TwoWayRun::recoveryNote(p.p1, QStringLiteral("vault:")));
    }

    // Stop ends a two-way run within 5 s, before rclone starts and while it copies, and
    // leaves no bisync running and no notice.
    void stopInEachPhase()
    {
        QMap<QString, QByteArray> files{{"a.txt", "a"}};
        Pair p = makePair(files);
        // 40 files of 64 KiB are 2.5 MiB, close to 13 s at 200 KiB/s. The run therefore cannot
        // finish by itself within the 5 s allowed for stopping.
        for (int i = 0; i < 40; ++i)
            write(p.p1 + QStringLiteral("/big%1.bin").arg(i), randomBytes(64 * 1024));
        qputenv("RCLONE_BWLIMIT", "200k");
        RcloneDaemon slow({.cacheHome = m_daemon.cacheHome()});
        const bool up = slow.start();
        qunsetenv("RCLONE_BWLIMIT");
        QVERIFY2(up, qPrintable(slow.errorString()));
        const auto back = talkTo(slow);

        // Before rclone has the run.
        TwoWayRun::Options &opts = ServiceSlot<TwoWayRun::Options>::current();
        const auto restore = qScopeGuard([&opts] { opts.beforeRun = {}; });
        // Stops the job from inside its own start, at the point where rclone has not yet been
        // asked for anything.
        opts.beforeRun = [&] { QCoro::waitFor(JobRunner::stopRunsOf({p.job.id()})); };
        const RunStart early = QCoro::waitFor(JobRunner::runSync(p.job, &m_monitoring->log));
        QVERIFY(!early.started);
        // Stopping this early leaves no history row, so only the one from makePair is there.
        QCOMPARE(QCoro::waitFor(History::getHistoryOfJob(p.job.id())).value.size(), 1); // the first run's only
        // Left in place, the hook would stop the second run as well.
        opts.beforeRun = {};

        // While it copies.
        const RunStart running = QCoro::waitFor(JobRunner::runSync(p.job, &m_monitoring->log));
        QVERIFY2(running.started, qPrintable(running.error));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(p.p2 + QStringLiteral("/big0.bin")) || !bisyncsOf(p.p1).isEmpty(), 30000);
        // Insists on a live bisync process, so that the later check for none proves the stop ended
        // it.
        QTRY_VERIFY_WITH_TIMEOUT(!bisyncsOf(p.p1).isEmpty(), 30000);
        QElapsedTimer clock;
        // Started before the stop is asked for, so the time the call itself takes counts towards
        // the 5 s. The two waits below allow 5 s each, and the last check holds them to 5 s
        // together.
        clock.start();
        QCoro::waitFor(JobRunner::stopRunsOf({p.job.id()}));
        QTRY_COMPARE_WITH_TIMEOUT(statusOf(running.historyId), History::kError, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(bisyncsOf(p.p1), QList<qint64>(), 5000);
        QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(!JobRunner::runsUnderWay({p.job.id()}));
        QVERIFY2(!globalAlertProvider().value().show, qPrintable(alert()));
    }

    // While a two-way run copies, its figures reach the live row at least every 3 s, and
    // its history row gets what it moved.
    void figuresWhileItRuns()
    {
        Pair p = makePair({{"a.txt", "a"}});
        // 24 files of 48 KiB take between 4 and 5 s at 250 KiB/s, long enough to see several
        // updates.
        constexpr int kFiles = 24;
        constexpr int kSize = 48 * 1024;
        for (int i = 0; i < kFiles; ++i)
            write(p.p1 + QStringLiteral("/f%1.bin").arg(i), randomBytes(kSize));
        qputenv("RCLONE_BWLIMIT", "250k");
        RcloneDaemon slow({.cacheHome = m_daemon.cacheHome()});
        const bool up = slow.start();
        qunsetenv("RCLONE_BWLIMIT");
        QVERIFY2(up, qPrintable(slow.errorString()));
        const auto back = talkTo(slow);
        const RunStart start = QCoro::waitFor(JobRunner::runSync(p.job, &m_monitoring->log));
        QVERIFY2(start.started, qPrintable(start.error));
        QElapsedTimer clock;
        clock.start();
        // lastChange starts at 0, so the first gap is the time from the start of the clock to the
        // first bytes.
        qint64 lastBytes = -1, lastChange = 0, longestGap = 0, changes = 0;
        while (statusOf(start.historyId) == History::kRunning && clock.elapsed() < 60000) {
            const auto info = m_monitoring->registry.getJobGroupInfo(JobGroupRegistry::keyFor(start.rcloneJobId));
            // Only a new figure above zero counts as an update; reading the same one again lets
            // the gap grow.
            if (info && info->bytes != lastBytes && info->bytes > 0) {
                longestGap = std::max(longestGap, clock.elapsed() - lastChange);
                lastChange = clock.elapsed();
                lastBytes = info->bytes;
                ++changes;
            }
            QTest::qWait(50);
        }
        QCOMPARE(statusOf(start.historyId), History::kCompleted);
        QVERIFY2(changes >= 3, qPrintable(QString::number(changes)));
        QVERIFY2(longestGap <= 3000, qPrintable(QString::number(longestGap)));
        const History row = *QCoro::waitFor(History::getHistory(start.historyId)).value;
        // a.txt has not changed since the resync and is not counted: 24 files and 1179648 bytes.
        QCOMPARE(row.numFiles(), kFiles);
        QCOMPARE(row.numBytes(), qint64(kFiles) * kSize);
    }

    // A run that lasts longer than the rc server's write time-out completes.
    void runLongerThanTheWriteTimeout()
    {
        QMap<QString, QByteArray> files{{"a.txt", "a"}};
        Pair p = makePair(files);
        // 800 KiB at 200 KiB/s takes about 4 s, twice the write time-out of 2 s set below.
        for (int i = 0; i < 8; ++i)
            write(p.p1 + QStringLiteral("/w%1.bin").arg(i), randomBytes(100 * 1024));
        qputenv("RCLONE_BWLIMIT", "200k");
        RcloneDaemon shortLived({.extraArgs = {QStringLiteral("--rc-server-write-timeout"), QStringLiteral("2s")},
                                 .cacheHome = m_daemon.cacheHome()});
        const bool up = shortLived.start();
        qunsetenv("RCLONE_BWLIMIT");
        QVERIFY2(up, qPrintable(shortLived.errorString()));
        const auto back = talkTo(shortLived);
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(runToEnd(p.job), History::kCompleted);
        // Proves the run did outlast the time-out; a faster one would pass without testing
        // anything.
        QVERIFY2(clock.elapsed() > 3000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(tree(p.p1), tree(p.p2));
    }

    // A pair with no record of a complete run waits for the user's choice: the run that
    // rclone refuses for it is told, the later scheduled ticks only log.
    void pairWithoutRecordIsToldOnce()
    {
        Pair p = makePair({{"a.txt", "a"}});
        // bisync names its listings after the two paths, so they can be found by folder name.
        // Without them the pair has no record of a complete run.
        for (const QString &f : QDir(m_daemon.bisyncWorkdir()).entryList({QStringLiteral("*.lst")}))
            if (f.contains(QDir(p.p1).dirName()) || f.contains(QFileInfo(p.dir->path()).fileName()))
                QFile::remove(m_daemon.bisyncWorkdir() + QLatin1Char('/') + f);
        QCOMPARE(runToEnd(p.job), History::kError);
        QTRY_VERIFY2(alert().contains(QStringLiteral("no record of a complete two-way run")), qPrintable(alert()));
        globalAlertProvider().clearAlert();
        // "skipped" means the run was neither started nor recorded, so repeated ticks add no
        // history rows and raise no alert.
        QCOMPARE(runToEnd(p.job), QStringLiteral("skipped"));
        QVERIFY(!globalAlertProvider().value().show);
        QCOMPARE(QCoro::waitFor(History::getHistoryOfJob(p.job.id())).value.size(), 2); // the first run, one refused
    }

    void cleanupTestCase()
    {
        // No reader of a run's log is left waiting at the exit.
        TwoWayRun::Options &opts = ServiceSlot<TwoWayRun::Options>::current();
        // Clearing the followed runs lets their readers finish, and the retry below keeps the
        // event loop turning until the count is 0.
        opts.following.clear();
        QTRY_COMPARE_WITH_TIMEOUT(opts.readers, 0, 10000);
        QVERIFY(waitForRequestsToEnd(30000));
        // Comes last, because runs were handed a pointer to its log and a request still under way
        // could use it.
        m_monitoring.reset();
    }
};

// The class has Q_OBJECT but is defined in a .cpp file, so moc's output for it has to be included
// at the end here.
VANTREL_TEST_CORE_MAIN(TestTwoWayRun)
#include "tst_two_way_run.moc"
