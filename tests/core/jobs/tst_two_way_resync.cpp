/*
 * Checks the preview shown before a two-way resync: two listings are sorted into files on one
 * side, on the other, differing and the same; the result is worded as a question; and two previews
 * are compared to find what changed in between. Most tests build listings and previews by hand
 * with short helpers, so a rule can be tried by itself. The last one starts an rclone daemon,
 * writes files and lets previewResync go the whole way. initTestCase sets the time zone first,
 * because the expected questions hold times as text.
 */
#include "core/jobs/two_way_resync.h"

#include "core/l10n/app_localizations_lookup.h"

#include "support/rc_session.h"
#include "support/rclone_daemon.h"
#include "support/test_env.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <ctime>

using namespace vantrel;
using namespace vantrel::test;

namespace {

// 2026-12-14 10:00:00 UTC, plus seconds.
qint64 at(int seconds) { return (1797242400LL + seconds) * 1'000'000'000; }

// A file's size, its time in seconds after the base time, and its hash, where an empty one means
// that no hash was read.
FileState v(qint64 size, int seconds, const QString &hash = {}) { return {size, at(seconds), hash}; }

// The side without the file holds nullopt and not a state of size 0, so an absent file and an
// empty one stay apart.
ResyncFile only1(const QString &path, FileState s) { return {path, s, std::nullopt}; }
ResyncFile only2(const QString &path, FileState s) { return {path, std::nullopt, s}; }
ResyncFile both(const QString &path, FileState a, FileState b) { return {path, a, b}; }

// Nothing is sorted here: the caller picks the group of each file. path2Missing and error keep
// their defaults, and the tests set them afterwards where a case needs them.
ResyncPreview preview(QList<ResyncFile> onlyIn1, QList<ResyncFile> onlyIn2, QList<ResyncFile> differing,
                      QList<ResyncFile> same)
{
    ResyncPreview p;
    p.path1Fs = QStringLiteral("ali:one");
    p.path2Fs = QStringLiteral("ali:two");
    p.onlyInPath1 = onlyIn1;
    p.onlyInPath2 = onlyIn2;
    p.differing = differing;
    p.same = same;
    return p;
}

// File i is i seconds after the base time, so a line of the question can be matched to its file:
// f5.txt shows 10:00:05.
QList<ResyncFile> numbered(const QString &stem, int count, bool onPath1)
{
    QList<ResyncFile> out;
    for (int i = 1; i <= count; ++i) {
        const QString path = QStringLiteral("%1%2.txt").arg(stem).arg(i);
        out << (onPath1 ? only1(path, v(10, i)) : only2(path, v(10, i)));
    }
    return out;
}

// The result is dereferenced, so the locale must be one the lookup knows, as en and ja are.
AppLocalizations texts(const char *locale)
{
    const auto c = lookupAppLocalizations(QLocale(QString::fromLatin1(locale)));
    Q_ASSERT(c);
    return *c;
}

// A listing that was read. The missing and failed sides are built by hand in their tests and do
// not set ok.
SideListing listing(QHash<QString, FileState> files)
{
    SideListing l;
    l.ok = true;
    l.files = files;
    return l;
}

// Creates the parent folders first. A failed QVERIFY returns from this helper alone: the test is
// marked as failed, but the calling slot goes on.
void writeFile(const QString &path, const QByteArray &content, qint64 modTimeNs)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
    f.flush(); // else the write at close sets the time again
    // The time is set in milliseconds, so anything finer is dropped. at() gives whole seconds,
    // which come back unchanged and can be compared exactly.
    QVERIFY(f.setFileTime(QDateTime::fromMSecsSinceEpoch(modTimeNs / 1'000'000, Qt::UTC),
                          QFileDevice::FileModificationTime));
}

// Keeps the order of the group, so a comparison with a fixed list also checks how the files are
// sorted.
QStringList paths(const QList<ResyncFile> &files)
{
    QStringList out;
    for (const ResyncFile &f : files)
        out << f.path;
    return out;
}

} // namespace

// Qt Test passes column values through the metatype system, so both types are declared before
// addColumn and QFETCH use them.
Q_DECLARE_METATYPE(SideListing)
Q_DECLARE_METATYPE(ResyncPreview)

class TestTwoWayResync : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        // The question shows local times.
        qputenv("TZ", "UTC");
        // Makes the C library take up the TZ just set. With another zone the base time would not
        // read 10:00:00 in the question.
        tzset();
    }

    // The files of two listings sorted by the rule: time within the coarser precision,
    // a hash that was read decides, a side without times leaves size alone; a missing
    // folder is an empty side, any other failure the preview's error.
    void sortsFiles_data()
    {
        QTest::addColumn<SideListing>("one");
        QTest::addColumn<SideListing>("two");
        QTest::addColumn<QString>("hash");              // the rule's common hash
        QTest::addColumn<qint64>("precisionNs");        // -1: a side keeps no times
        QTest::addColumn<QStringList>("toHash");
        QTest::addColumn<QStringList>("groups");        // only1 | only2 | differing | same

        const qint64 second = 1'000'000'000;
        // Between the two listings b differs by 1 s, c not at all and d in size; a and e are on
        // side one alone, f on side two. In the next three rows just b changes its group.
        const SideListing mixed1 = listing({{"a", v(4, 0)}, {"b", v(4, 0)}, {"c", v(4, 0)}, {"d", v(4, 0)}, {"e", v(3, 0)}});
        const SideListing mixed2 = listing({{"b", v(4, 1)}, {"c", v(4, 0)}, {"d", v(5, 0)}, {"f", v(1, 0)}});
        // A gap of exactly the precision still counts as the same time, so b, 1 s apart, stays
        // with c.
        QTest::newRow("size and time, no hash") << mixed1 << mixed2 << QString() << second << QStringList()
                                                << QStringList{"a,e", "f", "d", "b,c"};
        // At a precision of 1 ns the same gap of 1 s is a difference, and b joins d.
        QTest::newRow("finer precision") << mixed1 << mixed2 << QString() << qint64(1) << QStringList()
                                         << QStringList{"a,e", "f", "b,d", "c"};
        QTest::newRow("no times: size alone") << mixed1 << mixed2 << QString() << qint64(-1) << QStringList()
                                              << QStringList{"a,e", "f", "d", "b,c"};
        // Size and time agree for all three. The hashes settle x and y; z has one on a single
        // side, so size and time decide and it counts as the same.
        QTest::newRow("hashes decide") << listing({{"x", v(4, 0, "h1")}, {"y", v(4, 0, "h2")}, {"z", v(4, 0)}})
                                       << listing({{"x", v(4, 0, "h1")}, {"y", v(4, 0, "h3")}, {"z", v(4, 0, "h4")}})
                                       << QStringLiteral("md5") << qint64(1) << QStringList{"x", "y", "z"}
                                       << QStringList{"", "", "y", "x,z"};
        // The error text is set too, but missing takes precedence: the preview is still ok, and
        // all five files of side one are listed as its own. No file has a partner, so there is
        // nothing to hash.
        SideListing missing;
        missing.missing = true;
        missing.error = QStringLiteral("directory not found");
        QTest::newRow("missing side") << mixed1 << missing << QStringLiteral("md5") << qint64(1) << QStringList()
                                      << QStringList{"a,b,c,d,e", "", "", ""};
    }
    void sortsFiles()
    {
        QFETCH(SideListing, one);
        QFETCH(SideListing, two);
        QFETCH(QString, hash);
        QFETCH(qint64, precisionNs);
        QFETCH(QStringList, toHash);
        QFETCH(QStringList, groups);
        SameRule rule;
        rule.commonHash = hash;
        // For -1 the precision stays unset, which is how the rule says that times cannot be
        // compared.
        if (precisionNs >= 0)
            rule.precisionNs = precisionNs;
        QCOMPARE(filesToHash(one, two, rule), toHash);
        const ResyncPreview p = sortForResync(QStringLiteral("ali:one"), one, QStringLiteral("ali:two"), two, rule);
        QVERIFY(p.ok());
        QCOMPARE(p.path2Missing, two.missing);
        // Each group is joined with commas, so an empty string expects an empty group. The
        // listings are QHash tables without a fixed order, so names in order here show that the
        // groups are sorted.
        const QList<QStringList> got{paths(p.onlyInPath1), paths(p.onlyInPath2), paths(p.differing), paths(p.same)};
        for (int g = 0; g < 4; ++g)
            QCOMPARE(got[g].join(u','), groups[g]);
        if (!p.differing.isEmpty()) // each version kept as listed
            QCOMPARE(p.differing.first().path2, two.files.value(p.differing.first().path));
    }

    void listingFailureIsTheError()
    {
        // missing is not set, which makes this a failure and not an empty side.
        SideListing failed;
        failed.error = QStringLiteral("permission denied");
        const ResyncPreview p = sortForResync(QStringLiteral("ali:one"), listing({{"a", v(1, 0)}}), QStringLiteral("ali:two"),
                                              failed, SameRule{});
        // The error names the side it came from. Side one was read, yet its file is not listed: it
        // would look like a file to copy to a side whose content is unknown.
        QCOMPARE(p.error, QStringLiteral("ali:two: permission denied"));
        QVERIFY(p.onlyInPath1.isEmpty());
    }

    // What the question says, by case: the parts it must hold and those it must not.
    void question_data()
    {
        QTest::addColumn<ResyncPreview>("preview");
        // Held as an int and cast back in question(), so the enum needs no metatype declaration.
        QTest::addColumn<int>("reason");
        QTest::addColumn<bool>("changed");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QStringList>("holds");
        QTest::addColumn<QStringList>("lacks");

        const int first = int(ResyncReason::firstRun), gone = int(ResyncReason::recordGone);
        const QString choices = QStringLiteral("Cancel changes nothing.");
        // One file in each group, which also checks the singular wording. Path 1's notes.txt is an
        // hour older than Path 2's and would still replace it: Path 1 wins whatever the times.
        QTest::newRow("every group") << preview({only1("new.txt", v(12, 0))}, {only2("b.txt", v(2048, 60))},
                                                {both("notes.txt", v(20, 0), v(20, 3600))}, {both("s", v(1, 0), v(1, 0))})
                                     << first << false << "en"
                                     << QStringList{"This is the first run of the two-way job, so it runs as a resync.",
                                                    "Path 1 is ali:one, Path 2 is ali:two.",
                                                    "1 file is only on Path 1 and would be copied to Path 2:\n"
                                                    "\u2022 new.txt (12 B, 2026-12-14 10:00:00)",
                                                    "1 file is only on Path 2 and would be copied to Path 1:\n"
                                                    "\u2022 b.txt (2 KB, 2026-12-14 10:01:00)",
                                                    "1 file differs, and Path 1's copy would replace Path 2's:\n"
                                                    "\u2022 notes.txt\n   Path 1 (20 B, 2026-12-14 10:00:00) would "
                                                    "replace Path 2 (20 B, 2026-12-14 11:00:00)",
                                                    "1 file is the same on both sides and stays as it is.", choices}
                                     << QStringList{"empty", "more", "changed since"};
        // Of seven files five are listed and 7 - 5 = 2 are counted. No group holds a file of Path
        // 1, so that side is also reported as empty.
        QTest::newRow("first five, then how many more") << preview({}, numbered("f", 7, false), {}, {}) << gone << false
                                                        << "en"
                                                        << QStringList{"rclone's record of the last complete run of these two folders is gone",
                                                                       "7 files are only on Path 2",
                                                                       "\u2022 f5.txt (10 B, 2026-12-14 10:00:05)\nand 2 more files",
                                                                       "Path 1 is empty: the resync would copy all 7 files "
                                                                       "of Path 2 into it."}
                                                        << QStringList{"f6.txt", "f7.txt", "the same on both sides"};
        QTest::newRow("Path 2 empty") << preview(numbered("g", 3, true), {}, {}, {}) << first << false << "en"
                                      << QStringList{"Path 2 is empty: the resync would copy all 3 files of Path 1 into it."}
                                      << QStringList{"Path 1 is empty"};
        // A missing folder has no files either, so this case must be told before the empty one, or
        // the question would promise copies although the resync stops at once.
        ResyncPreview missing = preview(numbered("g", 2, true), {}, {}, {});
        missing.path2Missing = true;
        QTest::newRow("Path 2 missing") << missing << first << false << "en"
                                        << QStringList{"Path 2 does not exist: the resync would stop at once"}
                                        << QStringList{"Path 2 is empty"};
        // The colon in the forbidden text matters: it belongs to the sentences about one empty
        // side, neither of which may appear when both are.
        QTest::newRow("both empty") << preview({}, {}, {}, {}) << first << false << "en"
                                    << QStringList{"Both sides are empty: the resync would copy nothing.", choices}
                                    << QStringList{"is empty:"};
        // Files that are the same keep the sides from counting as empty, and here they get a
        // sentence of their own in place of the usual closing line about them.
        QTest::newRow("nothing to copy") << preview({}, {}, {}, {both("a", v(1, 0), v(1, 0)), both("b", v(1, 0), v(1, 0))})
                                         << gone << false << "en"
                                         << QStringList{"The 2 files are the same on both sides: the resync would copy nothing."}
                                         << QStringList{"would be copied to", "would replace", "stay as they are"};
        // The groups are empty because nothing was read. The error has to be looked at first, or
        // the question would call both sides empty.
        ResyncPreview unread = preview({}, {}, {}, {});
        unread.error = QStringLiteral("ali:two: permission denied");
        QTest::newRow("sides unread") << unread << first << false << "en"
                                      << QStringList{"The sides could not be read, so what the resync would copy is not "
                                                     "known: ali:two: permission denied", choices}
                                      << QStringList{"empty"};
        // The notice must come first in holds, since question() also checks that the text starts
        // with that entry.
        QTest::newRow("changed since asked") << preview({only1("a", v(1, 0))}, {}, {}, {}) << first << true << "en"
                                             << QStringList{"Files on the two sides changed since this question was shown, "
                                                            "so nothing ran."}
                                             << QStringList{};
        // The forbidden words catch English left in the Japanese text; the file and folder names
        // used here contain neither of them.
        QTest::newRow("Japanese") << preview({}, {}, {both("メモ.txt", v(20, 0), v(20, 60))}, {}) << first << false << "ja"
                                  << QStringList{"双方向ジョブの初回実行", "1個のファイルの内容が異なり",
                                                 "\u2022 メモ.txt\n   パス1（20 B、2026-12-14 10:00:00）でパス2（20 B、"
                                                 "2026-12-14 10:01:00）を置き換え"}
                                  << QStringList{"Path", "file"};
    }
    void question()
    {
        QFETCH(ResyncPreview, preview);
        QFETCH(int, reason);
        QFETCH(bool, changed);
        QFETCH(QString, locale);
        QFETCH(QStringList, holds);
        QFETCH(QStringList, lacks);
        const QString text = resyncQuestion(preview, ResyncReason(reason), texts(qPrintable(locale)), changed);
        // Parts are matched as substrings, so one with line breaks in it also fixes which lines
        // follow each other. On failure the whole question is printed.
        for (const QString &h : holds)
            QVERIFY2(text.contains(h), qPrintable(h + QStringLiteral("\n--- not in ---\n") + text));
        for (const QString &l : lacks)
            QVERIFY2(!text.contains(l), qPrintable(l + QStringLiteral("\n--- in ---\n") + text));
        if (changed)
            QVERIFY(text.startsWith(holds.first()));
    }

    // What counts as a change between the preview shown and the one taken at the answer.
    void changes_data()
    {
        QTest::addColumn<ResyncPreview>("shown");
        QTest::addColumn<ResyncPreview>("fresh");
        QTest::addColumn<bool>("sides");
        QTest::addColumn<QStringList>("files");

        // One file in each group, a to d, for the rows below to vary.
        const ResyncPreview base = preview({only1("a", v(1, 0))}, {only2("b", v(2, 0))}, {both("c", v(3, 0), v(3, 9))},
                                           {both("d", v(4, 0, "h"), v(4, 0, "h"))});
        QTest::newRow("nothing") << base << base << false << QStringList();
        // The fresh preview has no hash for d on Path 1. That says nothing about the content, so
        // with size and time equal it is no change.
        QTest::newRow("a hash read only once") << base
                                               << preview({only1("a", v(1, 0))}, {only2("b", v(2, 0))},
                                                          {both("c", v(3, 0), v(3, 9))}, {both("d", v(4, 0), v(4, 0, "h"))})
                                               << false << QStringList();
        // Path 2's time of c moves from 9 to 10 s. The file stays in the differing group, so
        // comparing groups alone would miss it.
        QTest::newRow("edited on Path 2") << base
                                          << preview({only1("a", v(1, 0))}, {only2("b", v(2, 0))},
                                                     {both("c", v(3, 0), v(3, 10))}, {both("d", v(4, 0, "h"), v(4, 0, "h"))})
                                          << false << QStringList{"c"};
        // The hash of d on Path 2 goes from h to x. Both previews have one to compare, so this
        // counts, although size and time are equal.
        QTest::newRow("same size and time, other hash")
            << base
            << preview({only1("a", v(1, 0))}, {only2("b", v(2, 0))}, {both("c", v(3, 0), v(3, 9)), both("d", v(4, 0, "h"), v(4, 0, "x"))},
                       {})
            << false << QStringList{"d"};
        // b is in the shown preview alone and new in the fresh one alone, so files from both have
        // to be looked at. The names come back in one sorted list.
        QTest::newRow("appeared and gone") << base
                                           << preview({only1("a", v(1, 0)), only1("new", v(1, 0))}, {},
                                                      {both("c", v(3, 0), v(3, 9))}, {both("d", v(4, 0, "h"), v(4, 0, "h"))})
                                           << false << QStringList{"b", "new"};
        // The state of a on Path 1 is untouched, but a copy has appeared on Path 2, and that is a
        // change too.
        QTest::newRow("copied across") << base
                                       << preview({}, {only2("b", v(2, 0))}, {both("c", v(3, 0), v(3, 9))},
                                                  {both("a", v(1, 0), v(1, 0)), both("d", v(4, 0, "h"), v(4, 0, "h"))})
                                       << false << QStringList{"a"};
        // Neither preview lists a file, so the missing flag alone makes the difference; it is
        // reported as a change of sides with no file names.
        ResyncPreview gone = preview({}, {}, {}, {});
        gone.path2Missing = true;
        QTest::newRow("a side went") << preview({}, {}, {}, {}) << gone << true << QStringList();
        ResyncPreview unread = preview({}, {}, {}, {});
        unread.error = QStringLiteral("timeout");
        // The unread preview holds none of the four files of base, yet they are not named as gone:
        // what was not read tells nothing about them.
        QTest::newRow("now unread") << base << unread << true << QStringList();
        QTest::newRow("unread both times") << unread << unread << false << QStringList();
    }
    void changes()
    {
        QFETCH(ResyncPreview, shown);
        QFETCH(ResyncPreview, fresh);
        QFETCH(bool, sides);
        QFETCH(QStringList, files);
        const ResyncChanges c = resyncChanges(shown, fresh);
        QCOMPARE(c.sides, sides);
        QCOMPARE(c.files, files);
        QCOMPARE(c.any(), sides || !files.isEmpty());
    }

    // Against rclone: two local folders (which share hashes) and a crypt remote over a
    // local folder (which shares none with them), with the job's filters.
    void previewOfRealSides()
    {
        RcloneDaemon d;
        QVERIFY2(d.start(), qPrintable(d.errorString()));
        RcSession session;
        // previewResync is given folders and filters but no connection, so the session is pointed
        // at the test daemon before the first preview.
        session.select(d.url(), d.user(), d.password(), true);

        const QString one = d.root() + QStringLiteral("/one"), two = d.root() + QStringLiteral("/two");
        writeFile(one + QStringLiteral("/same.txt"), "same", at(0));
        writeFile(two + QStringLiteral("/same.txt"), "same", at(0));
        // Both versions are 4 bytes long, so size cannot tell them apart; the 90 s between them
        // and the hashes can.
        writeFile(one + QStringLiteral("/edited.txt"), "mine", at(0));
        writeFile(two + QStringLiteral("/edited.txt"), "your", at(90));
        writeFile(one + QStringLiteral("/sub/twin.txt"), "1111", at(0)); // same size and time, other content
        writeFile(two + QStringLiteral("/sub/twin.txt"), "2222", at(0));
        writeFile(one + QStringLiteral("/only1.txt"), "1", at(0));
        writeFile(two + QStringLiteral("/only2.txt"), "22", at(30));
        writeFile(two + QStringLiteral("/skip.tmp"), "x", at(0));
        SyncJobOptions filters;
        // Without this rule skip.tmp would be a second file found only on Path 2.
        filters.excludeRules = {QStringLiteral("*.tmp")};

        ResyncPreview p = QCoro::waitFor(previewResync(one, two, filters));
        QVERIFY2(p.ok(), qPrintable(p.error));
        QCOMPARE(paths(p.onlyInPath1), QStringList{"only1.txt"});
        QCOMPARE(paths(p.onlyInPath2), QStringList{"only2.txt"});
        // sub/twin.txt is here because of its hash alone, as its size and time agree on both
        // sides.
        QCOMPARE(paths(p.differing), QStringList({"edited.txt", "sub/twin.txt"}));
        QCOMPARE(paths(p.same), QStringList{"same.txt"});
        const ResyncFile edited = p.differing.first();
        QCOMPARE(edited.path1->size, 4);
        QCOMPARE(edited.path1->modTimeNs, at(0));
        QCOMPARE(edited.path2->modTimeNs, at(90));
        QCOMPARE(p.onlyInPath2.first().path2->size, 2);
        // The hash that was read is kept in the preview, where a later comparison with
        // resyncChanges can use it.
        QVERIFY(!p.same.first().path1->hash.isEmpty());

        // A crypt remote over a local folder: files copied in keep their times.
        const QByteArray create = QJsonDocument(QJsonObject{
            {"name", "sec"}, {"type", "crypt"},
            {"parameters", QJsonObject{{"remote", d.root() + QStringLiteral("/vault")}, {"password", "not a secret"}}}})
                                      .toJson();
        QByteArray answer;
        QCOMPARE(d.post(QStringLiteral("config/create"), create, &answer), 200);
        // The files go into the vault through rclone, because the crypt remote can only read what
        // it has encrypted itself. The call is not asynchronous, so the answer 200 comes after the
        // copy is done and the preview can follow at once.
        const QString staging = d.root() + QStringLiteral("/staging");
        writeFile(staging + QStringLiteral("/same.txt"), "same", at(0));
        writeFile(staging + QStringLiteral("/edited.txt"), "your", at(90));
        writeFile(staging + QStringLiteral("/sub/twin.txt"), "2222", at(0));
        QCOMPARE(d.post(QStringLiteral("sync/copy"),
                        QJsonDocument(QJsonObject{{"srcFs", staging}, {"dstFs", "sec:"}}).toJson(), &answer),
                 200);

        p = QCoro::waitFor(previewResync(one, QStringLiteral("sec:"), filters));
        QVERIFY2(p.ok(), qPrintable(p.error));
        QCOMPARE(paths(p.onlyInPath1), QStringList{"only1.txt"});
        // The 90 s gap alone separates edited.txt here, since the sizes are equal and no hash can
        // be compared.
        QCOMPARE(paths(p.differing), QStringList{"edited.txt"});
        QCOMPARE(paths(p.same), QStringList({"same.txt", "sub/twin.txt"})); // no common hash: size and time
        QCOMPARE(p.differing.first().path2->modTimeNs, at(90));

        // A side that does not exist.
        p = QCoro::waitFor(previewResync(one, d.root() + QStringLiteral("/nowhere"), filters));
        QVERIFY2(p.ok(), qPrintable(p.error));
        QVERIFY(p.path2Missing);
        // Side one holds same.txt, edited.txt, only1.txt and sub/twin.txt, and without a second
        // side all four are its own. The missing folder is no error, so ok() holds as well.
        QCOMPARE(p.onlyInPath1.size(), 4);
    }
};

// As the class with Q_OBJECT is defined in this .cpp file, its moc output is included after it.
VANTREL_TEST_CORE_MAIN(TestTwoWayResync)
#include "tst_two_way_resync.moc"
