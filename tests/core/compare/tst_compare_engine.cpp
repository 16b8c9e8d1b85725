#include "core/compare/folder_comparator.h"
#include "support/canned_server.h"
#include "support/rc_session.h"
#include "support/rclone_daemon.h"
#include "support/test_env.h"
#include "support/waits.h"

#include <QCoroTask>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace vantrel;
using namespace vantrel::test;

namespace {

QString side(const std::optional<CompactFileItem> &item)
{
    return item ? item->Name : QStringLiteral("-");
}

QString rowText(const CompareItem &row)
{
    return toString(row.type).mid(QStringLiteral("FileComparisonType.").size()) + QLatin1Char(' ')
        + side(row.leftItem) + QLatin1Char(' ') + side(row.rightItem);
}

// Every batch as one line, its rows joined by " | ".
struct Recorder {
    QStringList batches;
    QList<CompareItemPtr> rows;
    int acceptBatches = -1; // answer false once this many batches arrived (-1: never)

    CompareBatchSink sink()
    {
        return [this](const CompareBatch &batch) {
            QStringList texts;
            for (const CompareItemPtr &row : batch) {
                texts << rowText(*row);
                rows << row;
            }
            batches << texts.join(QStringLiteral(" | "));
            return acceptBatches < 0 || batches.size() < acceptBatches;
        };
    }
};

void run(FolderComparator &cmp, Recorder &rec)
{
    QCoro::waitFor(cmp.compareFolders(cmp.srcPath(), cmp.dstPath(), rec.sink()));
}

// A row with what the walk listed: result, names, listing error mark, listed folders.
QString fullRowText(const CompareItem &row)
{
    const auto parent = [](const std::optional<CompactFileItem> &i) { return i ? i->ParentPath : QString("-"); };
    return rowText(row) + (row.listingFailed ? " [failed] " : " ") + parent(row.leftItem) + " " + parent(row.rightItem);
}

// A folder whose path is longer than the system takes, so that rclone cannot read what is
// in it (root can read any folder whatever its permissions): made below `base` step by
// step, with a file at its end.
bool makeTooLongPath(const QString &base)
{
    int fd = ::open(QFile::encodeName(base).constData(), O_DIRECTORY | O_RDONLY);
    const QByteArray segment(240, 's');
    for (int i = 0; fd >= 0 && i < 18; ++i) {
        ::mkdirat(fd, segment.constData(), 0755);
        const int next = ::openat(fd, segment.constData(), O_DIRECTORY | O_RDONLY);
        ::close(fd);
        fd = next;
    }
    if (fd < 0)
        return false;
    const int file = ::openat(fd, "x.txt", O_CREAT | O_WRONLY, 0644);
    ::close(fd);
    if (file < 0)
        return false;
    ::close(file);
    return true;
}

QJsonObject entry(const QString &path, qint64 size, bool dir = false, const QString &id = {},
                  const QString &modTime = "2024-05-01T10:11:12Z")
{
    QJsonObject o{{"Path", path},
                  {"Name", path.section(QLatin1Char('/'), -1)},
                  {"Size", dir ? -1 : size},
                  {"MimeType", dir ? "inode/directory" : "text/plain"},
                  {"ModTime", modTime},
                  {"IsDir", dir}};
    if (!id.isEmpty())
        o.insert("ID", id);
    return o;
}

bool setModTime(const QString &path, const QDateTime &when)
{
    QFile f(path);
    return f.open(QIODevice::ReadWrite) && f.setFileTime(when, QFileDevice::FileModificationTime);
}

} // namespace

class TestCompareEngine : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Two trees on a real daemon: one-sided files and folders, same and different sizes,
    // names that differ in case, a file facing a folder, nested folders.
    void comparesTwoTreesDepthFirst()
    {
        RcloneDaemon d;
        QVERIFY2(d.start(), qPrintable(d.errorString()));
        RcSession session;
        session.select(d.url(), d.user(), d.password());
        d.writeFile("left/a.txt", "1");
        d.writeFile("left/diff.txt", "1234");
        d.writeFile("left/only-left.txt", "1");
        d.writeFile("left/same.txt", "abc");
        d.writeFile("left/x", "1");
        d.writeFile("left/docs/d1.txt", "12");
        d.writeFile("left/docs/old/o.txt", "1");
        d.writeFile("left/onlyleftdir/f.txt", "1");
        d.writeFile("right/A.txt", "1");
        d.writeFile("right/diff.txt", "12345678");
        d.writeFile("right/only-right.txt", "1");
        d.writeFile("right/same.txt", "xyz"); // same size, other content and date
        d.writeFile("right/docs/d1.txt", "ab");
        d.writeFile("right/docs/old/r.txt", "1");
        d.writeFile("right/onlyrightdir/g.txt", "1");
        d.writeFile("right/x/inner.txt", "1");
        d.writeFile("right/x/deep/z.txt", "1");
        const QDateTime when = QDateTime::currentDateTime().addDays(-1);
        for (const char *f : {"left/docs/d1.txt", "right/docs/d1.txt"})
            QVERIFY(setModTime(d.aliasRoot() + "/" + f, when));
        QVERIFY(setModTime(d.aliasRoot() + "/right/same.txt", when.addDays(-30)));

        FolderComparator cmp("ali", "left", "ali", "right");
        Recorder rec;
        run(cmp, rec);
        const QStringList expected{
            "copyToRight a.txt - | notEqual diff.txt diff.txt | copyToRight only-left.txt - | notEqual same.txt same.txt"
            " | copyToRight x - | copyToLeft - A.txt | copyToLeft - only-right.txt",
            "none docs docs",
            "equal d1.txt d1.txt",
            "none docs/old docs/old",
            "copyToRight o.txt - | copyToLeft - r.txt",
            "none onlyleftdir -",
            "copyToRight f.txt -",
            "none - onlyrightdir",
            "copyToLeft - g.txt",
            "none - x",
            "copyToLeft - inner.txt",
            "none - x/deep",
            "copyToLeft - z.txt",
        };
        QCOMPARE(rec.batches, expected);
        // One listing at a time gives the same rows in the same order.
        FolderComparator oneByOne("ali", "left", "ali", "right");
        oneByOne.setListingsInFlight(1);
        Recorder sequential;
        run(oneByOne, sequential);
        QCOMPARE(sequential.batches, expected);

        // The rows carry the entries as listed, with the folder that was listed.
        const CompareItem &diff = *rec.rows[1];
        QCOMPARE(diff.leftItem->Size, qint64(4));
        QCOMPARE(diff.rightItem->Size, qint64(8));
        QCOMPARE(diff.leftItem->Path, QString("left/diff.txt"));
        QCOMPARE(diff.leftItem->ID, QString("left/diff.txt"));
        QCOMPARE(diff.rightItem->ParentPath, QString("right"));
        const CompareItem &docs = *rec.rows[7];
        QVERIFY(docs.isDir && docs.leftItem->IsDir && docs.rightItem->IsDir);
        QCOMPARE(docs.leftItem->Path, QString("left/docs"));
        const CompareItem &oldLeft = *rec.rows[10];
        QCOMPARE(oldLeft.leftItem->ParentPath, QString("left/docs/old"));
        const CompareItem &deep = *rec.rows[rec.rows.size() - 1];
        QCOMPARE(deep.rightItem->ParentPath, QString("right/x/deep"));
        QVERIFY(!deep.leftItem);
        QVERIFY(rec.rows.first()->isVisible && !rec.rows.first()->isError);

        // Two empty roots: no batch at all.
        QVERIFY(QDir().mkpath(d.aliasRoot() + "/e1"));
        QVERIFY(QDir().mkpath(d.aliasRoot() + "/e2"));
        FolderComparator empty("ali", "e1", "ali", "e2");
        Recorder none;
        run(empty, none);
        QCOMPARE(none.batches, QStringList());
    }

    // Folder rows show the path below the compare root, also for a root written with a
    // leading "/", which the listing leaves out.
    void folderRowsShowThePathBelowTheRoot()
    {
        RcloneDaemon d;
        QVERIFY2(d.start(), qPrintable(d.errorString()));
        RcSession session;
        session.select(d.url(), d.user(), d.password());
        d.writeFile("docs/old/o.txt", "1");

        FolderComparator cmp("ali", "", "ali", "");
        Recorder rec;
        run(cmp, rec); // a root with only folders: the first batch is a folder row
        const QStringList fromRoots{"none docs docs", "none docs/old docs/old", "equal o.txt o.txt"};
        QCOMPARE(rec.batches, fromRoots);
        QCOMPARE(rec.rows[2]->leftItem->ParentPath, QString("docs/old"));

        cmp.setFolderPath("docs", "/docs");
        Recorder slash;
        run(cmp, slash);
        const QStringList fromSlash{"none old old", "equal o.txt o.txt"};
        QCOMPARE(slash.batches, fromSlash);
        QCOMPARE(slash.rows[1]->rightItem->ParentPath, QString("docs/old"));
    }

    // What only scripted listings show: several entries of one name, repeated IDs, a
    // side that cannot be listed, a stop while a listing is in flight, a listener that
    // cancels.
    void scriptedListings()
    {
        CannedServer s;
        QVERIFY(s.listen());
        QHash<QString, QJsonArray> listings;
        listings["l:|"] = QJsonArray{entry("f", 10), entry("g", 3, false, "gid"), entry("dup", -1, true, "d1"),
                                     entry("g", 4, false, "gid"), entry("dup", -1, true, "d2")};
        listings["r:|"] = QJsonArray{entry("f", 5, false, "a"), entry("f", 10, false, "b"), entry("g", 4)};
        listings["l:|dup"] = QJsonArray{};
        listings["l:|Documents"] = QJsonArray{entry("Documents/a", -1, true)};
        listings["l:|Documents/a"] = QJsonArray{};
        listings["l:|Doc"] = QJsonArray{entry("Documents/b", -1, true)};
        listings["l:|Doc/b"] = QJsonArray{};
        listings["r:|bad"] = QJsonArray{entry("bad/only.txt", 1)};
        listings["l:|slow"] = QJsonArray{entry("slow/sub", -1, true), entry("slow/a", 1)};
        listings["l:|slow/sub"] = QJsonArray{};
        listings["l:|n"] = QJsonArray{entry("n/sub", -1, true), entry("n/z", -1, true)};
        listings["r:|n"] = QJsonArray{entry("n/sub", -1, true), entry("n/z", -1, true)};
        listings["r:|n/sub"] = QJsonArray{entry("n/sub/s.txt", 1), entry("n/sub/deeper", -1, true)};
        listings["r:|n/sub/deeper"] = QJsonArray{entry("n/sub/deeper/s2.txt", 1)};
        listings["l:|n/z"] = QJsonArray{entry("n/z/ok.txt", 1)};
        listings["r:|n/z"] = QJsonArray{entry("n/z/ok.txt", 1)};
        s.setHandler([&listings](const CannedServer::Request &r) -> CannedServer::Reply {
            const QJsonObject body = QJsonDocument::fromJson(r.body).object();
            const QString key = body["fs"].toString() + "|" + body["remote"].toString();
            if (r.path != "/operations/list" || key.endsWith("gone"))
                return {404, "{\"error\":\"directory not found\"}"};
            if (!listings.contains(key))
                return {500, "{\"error\":\"permission denied\"}"};
            const QByteArray answer = QJsonDocument(QJsonObject{{"list", listings[key]}}).toJson();
            return {200, answer, "application/json", false, key.endsWith("slow") ? 200 : 0};
        });
        RcSession session;
        session.select(s.url());

        // A left file meets the right files of its name: the first of another size, then
        // the first of the same size. A repeated ID keeps its place with the later entry;
        // of two folders of one name the later one is walked.
        FolderComparator cmp("l", "", "r", "");
        cmp.setTreeListings(false); // these listings are scripted one level at a time
        Recorder rec;
        run(cmp, rec);
        const QStringList sameNames{"notEqual f f | equal f f | equal g g", "none dup -"};
        QCOMPARE(rec.batches, sameNames);
        QVERIFY(cmp.comparedBySizeAlone()); // the roots' facts were refused
        QCOMPARE(rec.rows[0]->rightItem->ID, QString("a"));
        QCOMPARE(rec.rows[1]->rightItem->ID, QString("b"));
        QCOMPARE(rec.rows[2]->leftItem->Size, qint64(4));
        QCOMPARE(rec.rows[3]->leftItem->ID, QString("d2"));
        QCOMPARE(s.requestsFor("/operations/list").size(), 3);

        // The root is cut from a listed path as a whole leading part, written with or
        // without "/"; a path that does not lie under it is shown as listed.
        cmp.setFolderPath("/Documents", "");
        Recorder rooted;
        QCoro::waitFor(cmp.compareFolders(QString("/Documents"), std::nullopt, rooted.sink()));
        const QStringList cut{"none a -"};
        QCOMPARE(rooted.batches, cut);
        QCOMPARE(s.requestsFor("/operations/list").size(), 5); // "Documents" and "Documents/a"
        cmp.setFolderPath("Doc", "");
        Recorder outside;
        QCoro::waitFor(cmp.compareFolders(QString("/Doc/"), std::nullopt, outside.sink()));
        const QStringList asListed{"none Documents/b -"};
        QCOMPARE(outside.batches, asListed);

        // A root that does not exist is an empty folder; one that cannot be listed (after
        // the listing's retries) is not: the other side's rows become listing errors.
        cmp.setFolderPath("gone", "bad");
        Recorder missing;
        run(cmp, missing);
        const QStringList oneSided{"copyToLeft - only.txt"};
        QCOMPARE(missing.batches, oneSided);
        QVERIFY(!missing.rows[0]->listingFailed && !missing.rows[0]->isError);
        QVERIFY(!cmp.listingFailed());
        cmp.setFolderPath("bad", "bad");
        Recorder failed;
        run(cmp, failed);
        QCOMPARE(failed.batches, oneSided);
        QVERIFY(failed.rows[0]->listingFailed && failed.rows[0]->isError);
        QVERIFY(cmp.listingFailed()); // also known when no row is left to mark
        // A folder below the root that cannot be listed: its folder row and everything
        // below it on the other side are listing errors; its neighbours are not.
        cmp.setFolderPath("n", "n");
        Recorder nested;
        run(cmp, nested);
        const QStringList nestedRows{"none sub sub", "copyToLeft - s.txt", "none - sub/deeper", "copyToLeft - s2.txt",
                                     "none z z", "equal ok.txt ok.txt"};
        QCOMPARE(nested.batches, nestedRows);
        QStringList marks;
        for (const CompareItemPtr &row : std::as_const(nested.rows))
            marks << (row->listingFailed && row->isError ? "x" : "-");
        QCOMPARE(marks.join(""), QString("xxxx--"));

        // A stop while the first listings are in flight: they are given up, nothing more
        // is listed or emitted, and a reset for the next run does not revive the walk.
        s.clearRequests();
        cmp.setFolderPath("slow", "slow");
        Recorder stopped;
        QCoro::Task<void> walk = cmp.compareFolders(QString("slow"), QString("slow"), stopped.sink());
        QTRY_COMPARE(s.requestsFor("/operations/list").size(), 2); // the two roots, started together
        cmp.stop();
        QVERIFY(cmp.isStopped());
        cmp.reset();
        QVERIFY(!cmp.isStopped());
        QCoro::waitFor(walk);
        QCOMPARE(stopped.batches, QStringList());
        QVERIFY(settle()); // a listing that went on would have asked for the subfolder
        QCOMPARE(s.requestsFor("/operations/list").size(), 2);
        QVERIFY(QCoro::waitFor(cmp.fetchFileList("l", "slow")).size() == 2);
        cmp.stop();
        QVERIFY(QCoro::waitFor(cmp.fetchFileList("l", "slow")).isEmpty());
        cmp.reset();

        // A listener that cancels after the first batch: the subfolder is never listed.
        s.clearRequests();
        Recorder cancelling;
        cancelling.acceptBatches = 1;
        QCoro::waitFor(cmp.compareFolders(QString("slow"), std::nullopt, cancelling.sink()));
        const QStringList firstOnly{"copyToRight a -"};
        QCOMPARE(cancelling.batches, firstOnly);
        // Listings ahead of the walk start once the first rows are out: none after a cancel.
        QVERIFY(settle()); // such a listing would have been asked
        QCOMPARE(s.requestsFor("/operations/list").size(), 1);
    }

    // Folders listed as whole trees give the rows, their order and their marks that one
    // listing per folder gives: also where a folder cannot be read (the tree is then
    // listed level by level) and when the listener stops the walk.
    void treesAndLevelsGiveTheSameRows_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("unreadableBelow"); // where a folder that cannot be read goes
        QTest::addColumn<int>("stopAfter");           // batches before a stop, -1 for none

        const QStringList mixed{"left/a.txt=1", "left/diff.txt=1234", "left/x=1", "left/docs/d1.txt=12",
                                "left/docs/old/o.txt=1", "left/docs/old/deeper/q.txt=1", "left/onlyleftdir/f.txt=1",
                                "left/B/b.txt=1", "left/a b/c.txt=1", "left/a-b/c.txt=1", "left/ab/c.txt=1",
                                "right/A.txt=1", "right/diff.txt=12345678", "right/docs/d1.txt=ab",
                                "right/docs/old/r.txt=1", "right/docs/old/deeper/q.txt=12", "right/x/inner.txt=1",
                                "right/x/deep/z.txt=1", "right/a-b/c.txt=1", "right/onlyrightdir/g/h.txt=1"};
        QTest::newRow("nested trees") << mixed << QString() << -1;
        QTest::newRow("folders only at the roots")
            << QStringList{"left/d/e/f.txt=1", "left/d/g.txt=1", "right/d/e/f.txt=12", "right/k/l.txt=1"} << QString()
            << -1;
        QTest::newRow("a folder that cannot be read") << mixed << QString("left/docs/old") << -1;
        QTest::newRow("stopped by the listener") << mixed << QString() << 4;
    }

    void treesAndLevelsGiveTheSameRows()
    {
        QFETCH(QStringList, files);
        QFETCH(QString, unreadableBelow);
        QFETCH(int, stopAfter);
        RcloneDaemon d;
        QVERIFY2(d.start(), qPrintable(d.errorString()));
        RcSession session;
        session.select(d.url(), d.user(), d.password());
        for (const QString &f : std::as_const(files))
            d.writeFile(f.section('=', 0, 0), f.section('=', 1).toUtf8());
        if (!unreadableBelow.isEmpty())
            QVERIFY(makeTooLongPath(d.aliasRoot() + "/" + unreadableBelow));

        const auto compare = [&](bool trees) {
            FolderComparator cmp("ali", "left", "ali", "right");
            cmp.setTreeListings(trees);
            QStringList rows;
            int batches = 0;
            const CompareBatchSink sink = [&](const CompareBatch &batch) {
                for (const CompareItemPtr &row : batch)
                    rows << fullRowText(*row);
                if (++batches == stopAfter)
                    cmp.stop();
                return true;
            };
            QCoro::waitFor(cmp.compareFolders(QString("left"), QString("right"), sink));
            return std::make_tuple(rows, cmp.listingFailed(), batches);
        };
        const auto [levelRows, levelFailed, levelBatches] = compare(false);
        const auto [treeRows, treeFailed, treeBatches] = compare(true);
        QCOMPARE(treeRows, levelRows);
        QCOMPARE(treeFailed, levelFailed);
        QCOMPARE(treeFailed, !unreadableBelow.isEmpty());
        // A stop ends the rows with the batch that asked for it.
        QCOMPARE(treeBatches, stopAfter < 0 ? levelBatches : stopAfter);
        QCOMPARE(levelBatches, stopAfter < 0 ? levelBatches : stopAfter);
        // Only the folder that cannot be read (and what lies below it) is marked.
        const QStringList marked = treeRows.filter(" [failed] ");
        QCOMPARE(marked.isEmpty(), unreadableBelow.isEmpty());
        for (const QString &row : marked)
            QVERIFY2(row.startsWith("none docs/old/ssss"), qPrintable(row.left(80)));
    }

    // Trees as only a scripted daemon gives them: a folder's entries in another order (as a
    // bucket remote lists them), an entry whose Path does not lie in a folder by its Name,
    // and a tree refused outright. The rows stay those of the level listings.
    void treesAsOtherRemotesListThem_data()
    {
        QTest::addColumn<QString>("tree");
        QTest::addColumn<bool>("treesUsed");
        QTest::newRow("another order") << "reversed" << true;
        QTest::newRow("an entry out of place") << "misplaced" << false;
        QTest::newRow("refused") << "refused" << false;
    }

    void treesAsOtherRemotesListThem()
    {
        QFETCH(QString, tree);
        QFETCH(bool, treesUsed);
        // fs -> every entry below its root, sorted as rclone sorts one level.
        QHash<QString, QJsonArray> all;
        all["l:"] = QJsonArray{entry("a", -1, true), entry("a/b", -1, true), entry("a/b.txt", 1), entry("a/b/c", 2),
                               entry("a/b/c.txt", 3), entry("a/z", 1), entry("top.txt", 1)};
        all["r:"] = QJsonArray{entry("a", -1, true), entry("a/b", 1), entry("a/b.txt", 2), entry("a/z", -1, true),
                               entry("a/z/y", 1), entry("top.txt", 1)};
        CannedServer s;
        QVERIFY(s.listen());
        s.setHandler([&](const CannedServer::Request &r) -> CannedServer::Reply {
            const QJsonObject body = QJsonDocument::fromJson(r.body).object();
            const QString remote = body["remote"].toString();
            const bool recurse = body["opt"].toObject()["recurse"].toBool();
            if (recurse && tree == "refused")
                return {500, "{\"error\":\"error in ListJSON: permission denied\"}"};
            QJsonArray list;
            for (const QJsonValue &v : all[body["fs"].toString()]) {
                const QString path = v["Path"].toString();
                const QString parent = path.contains('/') ? path.section('/', 0, -2) : QString();
                if (recurse && path.startsWith(remote + "/"))
                    list.prepend(v); // the tree in reverse
                else if (parent == remote)
                    list.append(v);
            }
            if (recurse) {
                if (tree == "misplaced" && !list.isEmpty()) {
                    QJsonObject e = list[0].toObject();
                    e["Name"] = "elsewhere";
                    list[0] = e;
                }
            }
            return {200, QJsonDocument(QJsonObject{{"list", list}}).toJson()};
        });
        RcSession session;
        session.select(s.url());
        const auto compare = [&](bool trees) {
            FolderComparator cmp("l", "", "r", "");
            cmp.setTreeListings(trees);
            QStringList rows;
            QCoro::waitFor(cmp.compareFolders(QString(""), QString(""), [&rows](const CompareBatch &batch) {
                for (const CompareItemPtr &row : batch)
                    rows << fullRowText(*row);
                return true;
            }));
            return rows;
        };
        const QStringList levels{"equal top.txt top.txt  ", "none a a  ", "notEqual b.txt b.txt a a",
                                 "copyToRight z - a -", "copyToLeft - b - a", "none a/b - a -",
                                 "copyToRight c - a/b -", "copyToRight c.txt - a/b -", "none - a/z - a",
                                 "copyToLeft - y - a/z"};
        QCOMPARE(compare(false), levels);
        s.clearRequests();
        QCOMPARE(compare(true), levels);
        const auto recursive = [](const CannedServer::Request &r) {
            return QJsonDocument::fromJson(r.body).object()["opt"].toObject()["recurse"].toBool();
        };
        const QList<CannedServer::Request> requests = s.requestsFor("/operations/list");
        // The roots and a tree of "a" on each side; where a tree cannot stand in, its folder
        // is listed on its own and each subfolder tried as a tree again.
        QCOMPARE(requests.size(), treesUsed ? 4 : 10);
        QCOMPARE(std::count_if(requests.begin(), requests.end(), recursive), treesUsed ? 2 : 4);
    }

    // Files of one name on a real daemon: the same size and other times differ, the same
    // size and time are equal; a remote that keeps no times (a local remote that sets
    // none) compares by size alone on either side, and the comparator says so.
    void comparesSizeAndTime_data()
    {
        QTest::addColumn<QString>("leftRemote");
        QTest::addColumn<QString>("rightRemote");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<bool>("sizeAlone");
        QTest::newRow("both keep times") << "ali" << "ali"
                                         << QStringList{"notEqual newer newer", "notEqual older older",
                                                        "notEqual size size", "equal twin twin"}
                                         << false;
        QTest::newRow("right keeps none") << "ali" << "notimes"
                                          << QStringList{"equal newer newer", "equal older older",
                                                         "notEqual size size", "equal twin twin"}
                                          << true;
        QTest::newRow("left keeps none") << "notimes" << "ali"
                                         << QStringList{"equal newer newer", "equal older older",
                                                        "notEqual size size", "equal twin twin"}
                                         << true;
    }

    void comparesSizeAndTime()
    {
        QFETCH(QString, leftRemote);
        QFETCH(QString, rightRemote);
        QFETCH(QStringList, rows);
        QFETCH(bool, sizeAlone);
        RcloneDaemon d;
        QVERIFY2(d.start(), qPrintable(d.errorString()));
        RcSession session;
        session.select(d.url(), d.user(), d.password());
        // "notimes:" shows what "ali:" shows, through a local remote that keeps no times.
        QCOMPARE(d.post("config/create", QJsonDocument(QJsonObject{{"name", "notimes-local"}, {"type", "local"},
                                                                   {"parameters", QJsonObject{{"no_set_modtime", true}}}})
                                             .toJson()),
                 200);
        QCOMPARE(d.post("config/create", QJsonDocument(QJsonObject{{"name", "notimes"}, {"type", "alias"},
                                                                   {"parameters", QJsonObject{{"remote", "notimes-local:" + d.aliasRoot()}}}})
                                             .toJson()),
                 200);
        QByteArray facts;
        QCOMPARE(d.post("operations/fsinfo", R"({"fs":"notimes:left"})", &facts), 200);
        QCOMPARE(QJsonDocument::fromJson(facts)["Precision"].toDouble(), 3153600000000000000.0);

        const QDateTime when = QDateTime::currentDateTime().addDays(-2);
        const QList<std::tuple<QString, QByteArray, QByteArray, qint64>> files{
            {"newer", "abc", "xyz", 3600}, // the right one an hour newer
            {"older", "abc", "xyz", -90},
            {"size", "abc", "wxyz", 0},
            {"twin", "abc", "xyz", 0},     // same size and time, other content: equal, as rclone's sync sees it
        };
        for (const auto &[name, left, right, later] : files) {
            d.writeFile("left/" + name, left);
            d.writeFile("right/" + name, right);
            QVERIFY(setModTime(d.aliasRoot() + "/left/" + name, when));
            QVERIFY(setModTime(d.aliasRoot() + "/right/" + name, when.addSecs(later)));
        }
        FolderComparator cmp(leftRemote, "left", rightRemote, "right");
        Recorder rec;
        run(cmp, rec);
        QCOMPARE(rec.batches, QStringList{rows.join(" | ")});
        QCOMPARE(cmp.comparedBySizeAlone(), sizeAlone);
    }

    // Times agree within the coarser precision of the two remotes, whichever side gives
    // it; a remote whose facts cannot be read leaves size alone. The facts are asked for
    // the compare roots while the roots are listed.
    void timesAgreeWithinTheCoarserPrecision_data()
    {
        QTest::addColumn<QJsonValue>("leftPrecision");  // null: fsinfo refused
        QTest::addColumn<QJsonValue>("rightPrecision");
        QTest::addColumn<QString>("rows");
        QTest::addColumn<bool>("sizeAlone");
        const QJsonValue ns(1.0);
        const QJsonValue second(1e9);
        const QJsonValue none(3153600000000000000.0);
        QTest::newRow("nanoseconds") << ns << ns << "notEqual close close | notEqual far far" << false;
        QTest::newRow("seconds on the right") << ns << second << "equal close close | notEqual far far" << false;
        QTest::newRow("seconds on the left") << second << ns << "equal close close | notEqual far far" << false;
        QTest::newRow("no times") << none << ns << "equal close close | equal far far" << true;
        QTest::newRow("facts refused") << ns << QJsonValue() << "equal close close | equal far far" << true;
    }

    void timesAgreeWithinTheCoarserPrecision()
    {
        QFETCH(QJsonValue, leftPrecision);
        QFETCH(QJsonValue, rightPrecision);
        QFETCH(QString, rows);
        QFETCH(bool, sizeAlone);
        constexpr int kListingMs = 300;
        CannedServer s;
        QVERIFY(s.listen());
        s.setHandler([&](const CannedServer::Request &r) -> CannedServer::Reply {
            const QJsonObject body = QJsonDocument::fromJson(r.body).object();
            const bool left = body["fs"].toString().startsWith("l:");
            if (r.path == "/operations/fsinfo") {
                const QJsonValue precision = left ? leftPrecision : rightPrecision;
                if (precision.isNull())
                    return {500, "{\"error\":\"failed to create file system\"}"};
                return {200, QJsonDocument(QJsonObject{{"Precision", precision}, {"Hashes", QJsonArray{}}}).toJson()};
            }
            const QJsonArray list = left
                ? QJsonArray{entry("root/close", 3), entry("root/far", 3)}
                : QJsonArray{entry("root/close", 3, false, {}, "2024-05-01T10:11:12.6Z"),
                             entry("root/far", 3, false, {}, "2024-05-01T10:11:14+00:00")};
            return {200, QJsonDocument(QJsonObject{{"list", list}}).toJson(), "application/json", false, kListingMs};
        });
        RcSession session;
        session.select(s.url());
        FolderComparator cmp("l", "root", "r", "root");
        Recorder rec;
        run(cmp, rec);
        QCOMPARE(rec.batches, QStringList{rows});
        QCOMPARE(cmp.comparedBySizeAlone(), sizeAlone);
        QStringList asked;
        for (const CannedServer::Request &r : s.requestsFor("/operations/fsinfo"))
            asked << QJsonDocument::fromJson(r.body).object()["fs"].toString();
        asked.removeDuplicates(); // a refused one may be tried again
        QCOMPARE(asked, QStringList({"l:root", "r:root"}));
        // Both asked while the roots were being listed, not after.
        const qint64 listed = s.requestsFor("/operations/list").first().receivedMs + kListingMs;
        for (const CannedServer::Request &r : s.requestsFor("/operations/fsinfo").mid(0, 2))
            QVERIFY(r.receivedMs < listed);
    }

    void typeRuleAndText()
    {
        const CompactFileItem a{"a", "a", false, 10, "t1", "a", ""};
        CompactFileItem b = a;
        b.ModTime = "t2";
        QCOMPARE(toString(CompareItem(a, b).type), toString(FileComparisonType::equal)); // by default size alone
        b.Size = 11;
        QCOMPARE(toString(CompareItem(a, b).type), toString(FileComparisonType::notEqual));
        QCOMPARE(toString(CompareItem(a, std::nullopt).type), toString(FileComparisonType::copyToRight));
        QCOMPARE(toString(CompareItem(std::nullopt, a).type), toString(FileComparisonType::copyToLeft));
        QCOMPARE(toString(CompareItem(a, b, true).type), toString(FileComparisonType::none));
        QCOMPARE(int(FileComparisonType::copyToLeft), 2);
        QCOMPARE(toString(FileComparisonType::notEqual), QString("FileComparisonType.notEqual"));
    }
};

VANTREL_TEST_CORE_MAIN(TestCompareEngine)
#include "tst_compare_engine.moc"
