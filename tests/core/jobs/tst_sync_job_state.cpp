#include "core/jobs/cron_schedule.h"
#include "core/jobs/exclude_patterns.h"
#include "core/jobs/history.h"
#include "core/jobs/job.h"
#include "core/jobs/job_config.h"
#include "core/jobs/job_database.h"
#include "core/jobs/sync_job_state.h"

#include "core/engine/rclone_paths.h"
#include "core/l10n/app_localizations_lookup.h"
#include "support/test_env.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace vantrel;

namespace {

const QDateTime kNow(QDate(2026, 3, 7), QTime(14, 5, 9));

Job storedParent(const QString &configJson)
{
    Job j;
    j.setTitle(QStringLiteral("Photos"))
        .setType(Job::kTypeSync)
        .setSrcRemote(QStringLiteral("ali"))
        .setSrcPath(QStringLiteral("/src"))
        .setDstRemote(QStringLiteral("ali"))
        .setDstPath(QStringLiteral("/d1"))
        .setConfigJson(configJson)
        .setLastUpdated(QStringLiteral("2025-01-01 09:00:00"))
        .setCreated(QStringLiteral("2025-01-01 09:00:00"))
        .setLastExecution(QStringLiteral("2025-02-01 10:00:00"))
        .setIsChildJob(false)
        .setConnectionName(QStringLiteral("Home"));
    return j;
}

qint64 insertChild(const QString &dst, qint64 parent = -1)
{
    Job c = storedParent(QStringLiteral("{}"));
    c.setDstPath(dst).setIsChildJob(true);
    if (parent >= 0)
        c.setParentId(parent);
    return QCoro::waitFor(Job::insert(c)).value;
}

void addRun(qint64 jobId)
{
    History h;
    h.setJobId(jobId).setStartTime(QStringLiteral("2025-02-01T10:00:00.000")).setStatus(History::kCompleted);
    QCoro::waitFor(History::insert(h));
}

Job reread(qint64 id) { return QCoro::waitFor(Job::get(id)).value; }

// The editor opened on a stored job, its children read as the dialog reads them.
SyncJobState openForEdit(const Job &job)
{
    SyncJobState s(SyncJobDlgType::edit, 0, job, kNow);
    s.applyStoredJob(job);
    s.applyDestinations(QCoro::waitFor(SyncJobState::readDestinations(job)));
    return s;
}

QStringList keysOf(const QString &json)
{
    QStringList keys;
    static const QRegularExpression key(QStringLiteral("\"([A-Za-z]+)\":"));
    for (auto it = key.globalMatch(json); it.hasNext();)
        keys << it.next().captured(1);
    return keys;
}

} // namespace

class TestSyncJobState : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_docs;
    std::unique_ptr<JobDatabase> m_db;
    std::unique_ptr<ServiceRegistration<JobDatabase>> m_dbSlot;

private Q_SLOTS:
    void initTestCase()
    {
        m_db = std::make_unique<JobDatabase>(m_docs.path());
        m_dbSlot = std::make_unique<ServiceRegistration<JobDatabase>>(m_db.get());
    }

    // The default tree holds 187 patterns in six groups; a new editor checks the ten of
    // Google Docs and Box Docs; taps mark the groups; user patterns stay unique.
    void patternTree()
    {
        ExcludePatternTree t;
        QCOMPARE(t.roots().size(), 7);
        QCOMPARE(t.patternCount(), 187);
        const QList<int> sizes{33, 52, 72, 20, 8, 2, 0};
        for (int g = 0; g < 7; ++g)
            QCOMPARE(t.roots()[g].children.size(), sizes[g]);
        QCOMPARE(t.node(2, 31).title, QStringLiteral("*.mos"));
        QCOMPARE(t.node(2, 32).title, QStringLiteral(".mrw"));
        QCOMPARE(t.enabledPatterns(), JobConfig::defaultEnabledExcludeRules());

        t.tap(0); // Music: all 33
        QVERIFY(t.node(0).isChecked && !t.node(0).isIndeterminate);
        t.tap(0, 21); // "*.mp3" off
        QVERIFY(!t.node(0).isChecked && t.node(0).isIndeterminate);
        t.tap(0); // the indeterminate group checks all again
        QVERIFY(t.node(0, 21).isChecked && t.node(0).isChecked);
        t.tap(0);
        QVERIFY(!t.node(0).isIndeterminate && !t.node(0).isChecked);

        QVERIFY(t.addUserPattern(QStringLiteral("  *.mp3 ")));
        QVERIFY(!t.addUserPattern(QStringLiteral("*.mp3")));
        QVERIFY(!t.addUserPattern(QStringLiteral("   ")));
        QCOMPARE(t.userPatterns(), QStringList{QStringLiteral("*.mp3")});
        t.tap(6, 0);
        QVERIFY(t.enabledPatterns().endsWith(QStringLiteral("*.mp3")));
        QVERIFY(!t.enabledPatterns().contains(QStringLiteral("Others")));
        t.removeUserPattern(0);
        QVERIFY(t.userPatterns().isEmpty() && !t.enabledPatterns().contains(QStringLiteral("*.mp3")));

        // Loading checks every node of each enabled text: a user pattern that is also a
        // default one is ticked in Music and in Others; texts that name no node drop out.
        ExcludePatternTree loaded;
        loaded.load({QStringLiteral("*.mp3"), QStringLiteral("*.mp3")},
                    {QStringLiteral(".boxnote"), QStringLiteral("*.mp3"), QStringLiteral("gone")});
        QCOMPARE(loaded.userPatterns().size(), 1);
        QCOMPARE(loaded.enabledPatterns(),
                 (QStringList{QStringLiteral("*.mp3"), QStringLiteral(".boxnote"), QStringLiteral("*.mp3")}));
        QVERIFY(loaded.node(6, 0).isChecked && loaded.node(0, 21).isChecked && !loaded.node(4).isChecked);
        QVERIFY(loaded.node(0).isIndeterminate);
        loaded.load({}, {QStringLiteral(".webdoc"), QStringLiteral(".gdoc")});
        QCOMPARE(loaded.enabledPatterns(), (QStringList{QStringLiteral(".gdoc"), QStringLiteral(".webdoc")}));
    }

    // Source and destination of a new job come from the explorer's panels.
    void newJobLocations_data()
    {
        QTest::addColumn<int>("viewCount");
        QTest::addColumn<int>("tabIndex");
        QTest::addColumn<QStringList>("panels"); // remote, path for panels 0..2
        QTest::addColumn<QStringList>("expected"); // src, srcPath, dst, dstPath
        QTest::newRow("two panels") << 2 << 0 << QStringList{"gdrive:", "Photos", "box", "backup", "", ""}
                                    << QStringList{"gdrive", "/Photos", "box", "/backup"};
        QTest::newRow("one panel") << 1 << 0 << QStringList{"gdrive", "Photos", "box", "backup", "", ""}
                                   << QStringList{"gdrive", "/Photos", "gdrive", "/Photos"};
        QTest::newRow("three, empty middle") << 3 << 0 << QStringList{"a", "", "", "", "c", "x/y"}
                                             << QStringList{"a", "/", "c", "/x/y"};
        QTest::newRow("from the last panel") << 2 << 1 << QStringList{"a", "p", "b", "q", "", ""}
                                             << QStringList{"b", "/q", "a", "/p"};
        QTest::newRow("no remote anywhere") << 2 << 0 << QStringList{"", "", "", "", "", ""}
                                            << QStringList{"", "/", "", "/"};
    }
    void newJobLocations()
    {
        QFETCH(int, viewCount);
        QFETCH(int, tabIndex);
        QFETCH(QStringList, panels);
        QFETCH(QStringList, expected);
        SyncItemsInfo info;
        info.viewCount = viewCount;
        for (int p = 0; p < 3; ++p)
            info.setSyncInfo(p, panels[p * 2], panels[p * 2 + 1]);
        SyncJobState s(SyncJobDlgType::standalone, tabIndex, std::nullopt, kNow);
        s.initializeNewJob(kNow);
        s.initializeTabInfo(info);
        QCOMPARE((QStringList{s.srcRemote, s.srcPath, s.dstRemote, s.dstPath}), expected);
        QCOMPARE(s.jobName, QStringLiteral("Job_2026-03-07_14-05-09"));
        QCOMPARE(s.stepCount, 3);
    }

    // Next marks the step left (and step 3 when leaving 2); a tap marks the one chosen.
    void steps()
    {
        SyncJobState s(SyncJobDlgType::add);
        s.next();
        s.previous();
        QCOMPARE(s.visited, (std::array<bool, 4>{true, false, false, false}));
        s.next();
        s.next();
        QCOMPARE(s.currentStep, 3);
        QCOMPARE(s.visited, (std::array<bool, 4>{true, true, true, false}));
        s.next();
        s.next();
        QCOMPARE(s.currentStep, 4);
        QCOMPARE(s.visited[3], false); // marked when left, or when chosen in the list
        s.goToStep(1);
        s.goToStep(4);
        QCOMPARE(s.visited[3], true);
    }

    // Save, Run and Dry run refuse numbers outside what the runner takes, ages and
    // depths rclone cannot read, and (Save only) schedule fields the scheduler cannot
    // read, naming the field; the field keeps its text.
    void refusals_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("refusal"); // a part of the message; empty: accepted
        QTest::newRow("transfers 64") << "transfers" << "64" << "";
        QTest::newRow("transfers 65") << "transfers" << "65" << "Number of file transfers (1 ~ 64)\" needs a whole number in 1 ~ 64";
        QTest::newRow("transfers 0") << "transfers" << "0" << "in 1 ~ 64";
        QTest::newRow("transfers letters") << "transfers" << "4a" << "in 1 ~ 64";
        QTest::newRow("transfers empty") << "transfers" << "" << "in 1 ~ 64";
        QTest::newRow("transfers blanks and sign") << "transfers" << " +8 " << "";
        QTest::newRow("streams 9") << "streams" << "9" << "in 0 ~ 8";
        QTest::newRow("streams 0") << "streams" << "0" << "";
        QTest::newRow("checkers 0") << "checkers" << "0" << "\u2265 1";
        QTest::newRow("retries -1") << "retries" << "-1" << "\u2265 0";
        QTest::newRow("age 30d") << "age" << "30d" << "";
        QTest::newRow("age go duration") << "age" << "12h30m45s" << "";
        QTest::newRow("age date") << "age" << "2024-01-31" << "";
        QTest::newRow("age compound with days") << "age" << "2y30d12h30m45s" << "is not an age that rclone accepts";
        QTest::newRow("age 30d12h") << "age" << "30d12h" << "is not an age";
        QTest::newRow("size 2.5") << "size" << "2.5" << "";
        QTest::newRow("size unit") << "size" << "100M" << "is not a size";
        QTest::newRow("depth 3") << "depth" << "3" << "";
        QTest::newRow("depth -1") << "depth" << "-1" << "is not a folder depth";
    }
    void refusals()
    {
        QFETCH(QString, field);
        QFETCH(QString, value);
        QFETCH(QString, refusal);
        SyncJobState s(SyncJobDlgType::add);
        s.jobName = QStringLiteral("x");
        if (field == QLatin1String("transfers"))
            s.number(SyncNumber::transfers) = value;
        else if (field == QLatin1String("streams"))
            s.number(SyncNumber::multiThreadStreams) = value;
        else if (field == QLatin1String("checkers"))
            s.number(SyncNumber::checkers) = value;
        else if (field == QLatin1String("retries"))
            s.number(SyncNumber::retries) = value;
        else if (field == QLatin1String("age"))
            s.maxAgeEnabled = true, s.maxAge = value;
        else if (field == QLatin1String("size"))
            s.maxSizeEnabled = true, s.maxSize = value;
        else
            s.maxDepthEnabled = true, s.maxDepth = value;
        for (auto action : {SyncJobState::Action::save, SyncJobState::Action::run, SyncJobState::Action::dryRun}) {
            const QString got = s.refusal(action);
            if (refusal.isEmpty())
                QVERIFY2(got.isEmpty(), qPrintable(got));
            else
                QVERIFY2(got.contains(refusal), qPrintable(got));
        }
        // Whatever the runner would refuse, the editor refused first.
        if (refusal.isEmpty())
            QCOMPARE(s.config().runError(), QString());
    }

    // A destination that is the source, holds it or lies inside it on the same remote is
    // refused at Save, Run and Dry run, naming both; further destinations too. Other
    // remotes and sibling folders are not refused; the new job's defaults stay as they are.
    void overlappingLocations_data()
    {
        QTest::addColumn<QStringList>("locations"); // src remote, src path, dst remote, dst path[, further dst remote, path]
        QTest::addColumn<QString>("refused");       // the destination named; empty: accepted
        QTest::newRow("same folder") << QStringList{"ali", "/src", "ali", "/src"} << "ali:/src";
        QTest::newRow("inside the source") << QStringList{"ali", "/src", "ali", "/src/sub"} << "ali:/src/sub";
        QTest::newRow("holds the source") << QStringList{"ali", "/src/sub", "ali", "/"} << "ali:/";
        QTest::newRow("trailing slash") << QStringList{"ali", "/src/", "ali", "/src"} << "ali:/src";
        QTest::newRow("sibling with the same start") << QStringList{"ali", "/src", "ali", "/src2"} << "";
        QTest::newRow("other remote") << QStringList{"ali", "/src", "box", "/src"} << "";
        QTest::newRow("further destination") << QStringList{"ali", "/src", "ali", "/d1", "ali", "/src/x"} << "ali:/src/x";
    }
    void overlappingLocations()
    {
        QFETCH(QStringList, locations);
        QFETCH(QString, refused);
        SyncJobState s(SyncJobDlgType::add);
        s.jobName = QStringLiteral("x");
        s.srcRemote = locations[0];
        s.srcPath = locations[1];
        s.dstRemote = locations[2];
        s.dstPath = locations[3];
        if (locations.size() > 4)
            s.extraDestinations << SyncDestination{locations[4], locations[5], std::nullopt};
        for (auto action : {SyncJobState::Action::save, SyncJobState::Action::run, SyncJobState::Action::dryRun}) {
            const QString got = s.refusal(action);
            if (refused.isEmpty()) {
                QVERIFY2(got.isEmpty(), qPrintable(got));
            } else {
                QVERIFY2(got.contains(QStringLiteral("destination ") + refused) && got.contains(QStringLiteral("source ali:"))
                             && got.contains(QStringLiteral("overlap")),
                         qPrintable(got));
            }
        }
    }

    // The new job's defaults stay (a one-panel job syncs the folder to itself) and are
    // refused before anything runs; a schedule's refusal is told as the schedule's.
    void defaultsRefusedAndScheduleTopic()
    {
        SyncItemsInfo info;
        info.viewCount = 1;
        info.setSyncInfo(0, QStringLiteral("ali"), QStringLiteral("Photos"));
        SyncJobState s(SyncJobDlgType::add, 0, std::nullopt, kNow);
        s.initializeNewJob(kNow);
        s.initializeTabInfo(info);
        QCOMPARE((QStringList{s.srcRemote, s.srcPath, s.dstRemote, s.dstPath}),
                 (QStringList{"ali", "/Photos", "ali", "/Photos"}));
        SyncJobState::RefusalTopic topic = SyncJobState::RefusalTopic::scheduling;
        QVERIFY(s.refusal(SyncJobState::Action::run, &topic).contains(QStringLiteral("ali:/Photos")));
        QCOMPARE(topic, SyncJobState::RefusalTopic::general);

        s.dstPath = QStringLiteral("/Backup");
        s.enableScheduling = true;
        s.schedule[size_t(ScheduleField5::hour)] = QStringLiteral("24");
        QVERIFY(s.refusal(SyncJobState::Action::save, &topic).contains(QStringLiteral("Hour")));
        QCOMPARE(topic, SyncJobState::RefusalTopic::scheduling);
        QVERIFY(s.refusal(SyncJobState::Action::run, &topic).isEmpty());
    }

    // The steppers keep their field within the runner's range; a text that is no whole
    // number stays.
    void steppers()
    {
        SyncJobState s(SyncJobDlgType::add);
        s.number(SyncNumber::transfers) = QStringLiteral("64");
        s.stepNumber(SyncNumber::transfers, 1);
        QCOMPARE(s.number(SyncNumber::transfers), QStringLiteral("64"));
        s.number(SyncNumber::transfers) = QStringLiteral("1");
        s.stepNumber(SyncNumber::transfers, -1);
        QCOMPARE(s.number(SyncNumber::transfers), QStringLiteral("1"));
        s.number(SyncNumber::multiThreadStreams) = QStringLiteral("0");
        s.stepNumber(SyncNumber::multiThreadStreams, -1);
        QCOMPARE(s.number(SyncNumber::multiThreadStreams), QStringLiteral("0"));
        s.stepNumber(SyncNumber::retries, 1);
        QCOMPARE(s.number(SyncNumber::retries), QStringLiteral("4"));
        s.number(SyncNumber::checkers) = QString();
        s.stepNumber(SyncNumber::checkers, 1);
        QCOMPARE(s.number(SyncNumber::checkers), QString());
        s.checkSum = s.forceSync = true;
        s.restoreDefaults();
        QCOMPARE(s.numbers, (std::array<QString, 4>{"4", "4", "8", "3"}));
        QVERIFY(!s.checkSum && s.forceSync);
    }

    // The typing filter lets a text in progress through and refuses what can never be
    // a field; the check at Save and Simulate reads a field as the scheduler does and
    // names the one it refuses, keeping its text.
    void scheduleFields_data()
    {
        QTest::addColumn<int>("field");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("typable");
        QTest::addColumn<bool>("schedulable");
        QTest::newRow("every field empty") << 0 << "" << true << true;
        QTest::newRow("list and range") << 0 << "1,3-5" << true << true;
        QTest::newRow("stepped range") << 4 << "3-10/3" << true << true;
        QTest::newRow("in progress") << 0 << "1-5/2," << true << false;
        QTest::newRow("past the bound") << 0 << "70" << false << false;
        QTest::newRow("range past the bound") << 0 << "0-70" << false << false;
        QTest::newRow("backwards") << 0 << "30-10" << true << false;
        QTest::newRow("weekday 7") << 2 << "7" << false << false;
        QTest::newRow("weekday 0") << 2 << "0" << true << true;
        QTest::newRow("letters") << 1 << "1a" << false << false;
        QTest::newRow("step 0") << 1 << "1-5/0" << false << false;
        QTest::newRow("ends with a dash") << 3 << "5-" << true << false;
    }
    void scheduleFields()
    {
        QFETCH(int, field);
        QFETCH(QString, text);
        QFETCH(bool, typable);
        QFETCH(bool, schedulable);
        QCOMPARE(SyncJobState::acceptScheduleEdit(text, scheduleBounds(ScheduleField5(field))), typable);
        SyncJobState s(SyncJobDlgType::add);
        s.jobName = QStringLiteral("x");
        s.enableScheduling = true;
        s.schedule[size_t(field)] = text;
        const QString refusal = s.refusal(SyncJobState::Action::save);
        QCOMPARE(refusal.isEmpty(), schedulable);
        if (!schedulable) {
            const QStringList labels{"Minute", "Hour", "Day of Week", "Day of Month", "Month"};
            QVERIFY2(refusal.contains(labels[field]) && refusal.contains(text), qPrintable(refusal));
            QCOMPARE(s.schedule[size_t(field)], text);
        }
        // Run and Dry run do not look at the schedule.
        QCOMPARE(s.refusal(SyncJobState::Action::run), QString());
    }

    // Every field empty is every minute, for Save, the preview and the scheduler alike; a
    // field that cannot be read is refused with scheduling on and not looked at with it
    // off. The preview runs by the scheduler's rules.
    void schedulePreview()
    {
        SyncJobState s(SyncJobDlgType::add, 0, std::nullopt, kNow);
        s.jobName = QStringLiteral("x");
        s.enableScheduling = true;
        QCOMPARE(s.refusal(SyncJobState::Action::save), QString());
        QCOMPARE(s.monthLabel(0), QStringLiteral("03"));
        s.previewSchedule(kNow);
        QVERIFY(s.runs.size() >= 10);
        QCOMPARE(s.runs.first(), QDateTime(kNow.date(), QTime(14, 6)));
        for (int i = 1; i < 10; ++i)
            QCOMPARE(s.runs[i], s.runs[i - 1].addSecs(60));
        const auto parsed = CronSchedule::parse({}, {}, {}, {}, {});
        QVERIFY(parsed.schedule && parsed.schedule->matches(s.runs[3]));

        s.schedule[size_t(ScheduleField5::minute)] = QStringLiteral("60");
        QVERIFY(s.refusal(SyncJobState::Action::save).contains(QStringLiteral("Minute")));
        s.enableScheduling = false;
        QCOMPARE(s.refusal(SyncJobState::Action::save), QString());

        s.schedule = {"20", "2", "1,3,5", "", "3-10/3"};
        s.previewSchedule(kNow);
        QVERIFY(s.runs.size() >= 10);
        for (const QDateTime &t : s.runs) {
            QCOMPARE(t.time(), QTime(2, 20));
            QVERIFY(QList<int>({1, 3, 5}).contains(t.date().dayOfWeek()));
            QVERIFY(QList<int>({3, 6, 9}).contains(t.date().month()));
        }
        QCOMPARE(s.previewMonths.first(), QDate(2026, 3, 1));
        QCOMPARE(s.focusedDay, QDate(2026, 3, 1));
        QVERIFY(s.runYears >= 2); // four months with runs reach 2027
        QCOMPARE(s.monthLabel(0), QStringLiteral("2026-03"));

        s.schedule = {"", "", "", "31", "2"}; // never
        s.previewSchedule(kNow);
        QVERIFY(s.runs.isEmpty() && s.previewMonths.isEmpty());
        QCOMPARE(s.monthLabel(0), QString());
    }

    // The name field keeps what its hint lists, and its hint lists what it keeps, in
    // every language.
    void nameFilterMatchesHint()
    {
        QCOMPARE(SyncJobState::filterJobName(QStringLiteral("Job.1")), QStringLiteral("Job1"));
        QCOMPARE(SyncJobState::filterJobName(QStringLiteral("Backup (daily)")), QStringLiteral("Backup (daily)"));
        QCOMPARE(SyncJobState::filterJobName(QString(81, QLatin1Char('a'))).size(), 80);
        QString punctuationKept;
        for (char c = 33; c < 127; ++c)
            if (!QChar(c).isLetterOrNumber() && SyncJobState::isNameCharacter(QLatin1Char(c)))
                punctuationKept += QLatin1Char(c);
        for (const char *code : {"en_US", "de_DE", "es_ES", "fr_FR", "ja_JP", "ko_KR", "zh_CN", "zh_TW"}) {
            const QString hint = lookupAppLocalizations(QLocale(QString::fromLatin1(code)))->allowedCharacters();
            const QString list = hint.section(QRegularExpression(QStringLiteral("[:：]")), 1);
            QString punctuationListed;
            for (const QString &token : list.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
                if (token.size() == 3 && token[1] == QLatin1Char('-')) { // a range such as a-z
                    for (QChar c = token[0]; c <= token[2]; c = QChar(c.unicode() + 1))
                        QVERIFY2(SyncJobState::isNameCharacter(c), qPrintable(hint));
                } else if (token.size() == 1 && token[0].unicode() < 127) {
                    punctuationListed += token;
                    QVERIFY2(SyncJobState::isNameCharacter(token[0]), qPrintable(hint));
                }
            }
            for (QChar c : punctuationKept)
                QVERIFY2(punctuationListed.contains(c), qPrintable(hint + QStringLiteral(" lacks ") + c));
            QVERIFY2(!list.contains(QLatin1Char('.')), qPrintable(hint));
        }
    }

    // A new job saved with a further destination: parent and child linked both ways,
    // created and lastUpdated set.
    void saveNewJob()
    {
        SyncJobState s(SyncJobDlgType::add, 0, std::nullopt, kNow);
        s.jobName = QStringLiteral("Two");
        s.connectionName = QStringLiteral("Home");
        s.srcRemote = s.dstRemote = QStringLiteral("ali");
        s.srcPath = QStringLiteral("/a");
        s.dstPath = QStringLiteral("/b");
        s.extraDestinations << SyncDestination{QStringLiteral("mem"), QStringLiteral("/c"), std::nullopt};
        const SyncJobSaveResult r = QCoro::waitFor(saveSyncJob(s.savePlan(kNow)));
        QVERIFY2(r.ok(), qPrintable(r.error));
        const Job parent = reread(r.parentId);
        const Job child = reread(r.childIds.value(0));
        QCOMPARE(parent.anotherAddTargetList(), QStringLiteral("[%1]").arg(child.id()));
        QCOMPARE(child.parentId(), QString::number(parent.id()));
        QVERIFY(child.isChildJob() && !parent.isChildJob());
        for (const Job &j : {parent, child}) {
            QCOMPARE(j.created(), QStringLiteral("2026-03-07 14:05:09"));
            QCOMPARE(j.lastUpdated(), QStringLiteral("2026-03-07 14:05:09"));
            QCOMPARE(j.connectionName(), QStringLiteral("Home"));
            QCOMPARE(j.configJson(), parent.configJson());
        }
        QCOMPARE(child.dstRemote(), QStringLiteral("mem"));
        const JobConfig::Read read = JobConfig::read(parent.configJson());
        QVERIFY(read.ok());
        QCOMPARE(read.config.excludeRulesEnabled, JobConfig::defaultEnabledExcludeRules());
        QVERIFY(read.config.excludeRules.isEmpty());
    }

    // Editing: a gap in the child list hides nothing after it; an unchanged save writes
    // the same 27 keys; a removed destination goes with its runs while a kept one keeps
    // its id and runs; the job keeps its id, creation and last execution.
    void editJob()
    {
        JobConfig c = JobConfig::newJob();
        c.source = c.target = QStringLiteral("ali");
        c.sourcePath = QStringLiteral("/src");
        c.targetPath = QStringLiteral("/d1");
        c.transfers = 16;
        c.excludeRules = {QStringLiteral("*.mp3")};
        // As the editor writes it: "*.mp3" is ticked in Music and in Others.
        c.excludeRulesEnabled = {QStringLiteral("*.mp3"), QStringLiteral(".boxnote"), QStringLiteral("*.mp3")};
        c.enableScheduling = true;
        c.minutes = QStringLiteral("30");
        c.hours = QStringLiteral("2");
        const QString text = QString::fromUtf8(c.toJson());
        const qint64 parentId = QCoro::waitFor(Job::insert(storedParent(text))).value;
        const qint64 first = insertChild(QStringLiteral("/d2"), parentId);
        const qint64 gone = insertChild(QStringLiteral("/gone"), parentId);
        QCoro::waitFor(Job::remove(gone));
        const qint64 third = insertChild(QStringLiteral("/d3"), parentId);
        Job parent = storedParent(text);
        parent.setId(parentId).setChildJobIds({first, gone, third});
        QVERIFY(QCoro::waitFor(Job::update(parent)).ok());
        addRun(first);
        addRun(third);
        addRun(parentId);

        SyncJobState s = openForEdit(reread(parentId));
        QCOMPARE(s.extraDestinations.size(), 2);
        QCOMPARE(s.extraDestinations[1].path, QStringLiteral("/d3"));
        QCOMPARE(s.number(SyncNumber::transfers), QStringLiteral("16"));
        QCOMPARE(s.jobName, QStringLiteral("Photos"));
        QVERIFY(!s.runs.isEmpty()); // the stored schedule is previewed at once
        QCOMPARE(s.config().toJson(), c.toJson());
        QCOMPARE(keysOf(QString::fromUtf8(s.config().toJson())).size(), 27);

        // Unchanged: the same text; the children stay what they were.
        SyncJobSaveResult r = QCoro::waitFor(saveSyncJob(s.savePlan(kNow)));
        QVERIFY2(r.ok(), qPrintable(r.error));
        Job saved = reread(parentId);
        QCOMPARE(saved.configJson(), text);
        QCOMPARE(saved.created(), QStringLiteral("2025-01-01 09:00:00"));
        QCOMPARE(saved.lastUpdated(), QStringLiteral("2026-03-07 14:05:09"));
        QCOMPARE(saved.lastExecution(), QStringLiteral("2025-02-01 10:00:00"));
        QCOMPARE(saved.anotherAddTargetList(), QStringLiteral("[%1,%2]").arg(first).arg(third));
        QCOMPARE(reread(third).dstPath(), QStringLiteral("/d3"));

        // Removing the first destination: its child and its runs go; the other keeps both.
        s = openForEdit(reread(parentId));
        s.extraDestinations.removeFirst();
        r = QCoro::waitFor(saveSyncJob(s.savePlan(kNow)));
        QVERIFY(r.ok());
        QVERIFY(reread(first).isEmpty());
        QVERIFY(QCoro::waitFor(History::getHistoryOfJob(first)).value.isEmpty());
        QCOMPARE(QCoro::waitFor(History::getHistoryOfJob(third)).value.size(), 1);
        QCOMPARE(QCoro::waitFor(History::getHistoryOfJob(parentId)).value.size(), 1);
        QCOMPARE(reread(parentId).anotherAddTargetList(), QStringLiteral("[%1]").arg(third));
        QCOMPARE(reread(third).parentId(), QString::number(parentId));
    }

    // A configuration that stops the reading: what was read is shown, the user is told,
    // and Save refuses, so the stored settings stay.
    void unreadableSettingsAreNotOverwritten()
    {
        const QString text = QStringLiteral("{\"source\":\"ali\",\"sourcePath\":\"/x\",\"transfers\":4.0,\"retries\":9}");
        const qint64 id = QCoro::waitFor(Job::insert(storedParent(text).setAnotherAddTargetList(QStringLiteral("[]")))).value;
        SyncJobState s = openForEdit(reread(id));
        QCOMPARE(s.srcPath, QStringLiteral("/x"));
        QCOMPARE(s.number(SyncNumber::retries), QStringLiteral("3")); // after the stop: the start value
        QVERIFY(s.loadError.contains(QStringLiteral("transfers")));
        const QString refusal = s.refusal(SyncJobState::Action::save);
        QVERIFY2(refusal.contains(QStringLiteral("could not all be read")) && refusal.contains(QStringLiteral("transfers")),
                 qPrintable(refusal));
        QCOMPARE(s.refusal(SyncJobState::Action::dryRun), QString());
        QCOMPARE(reread(id).configJson(), text);
    }
};

VANTREL_TEST_CORE_MAIN(TestSyncJobState)
#include "tst_sync_job_state.moc"
