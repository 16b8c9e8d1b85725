#include "core/compare/compare_paths.h"
#include "core/compare/compare_rows.h"
#include "support/test_env.h"

#include <QElapsedTimer>
#include <QTest>

using namespace vantrel;

namespace {

CompactFileItem fileEntry(const QString &path, qint64 size, const QString &parent = {})
{
    return CompactFileItem{path, path.section('/', -1), false, size, "2024-03-01T23:30:00Z", path, parent};
}

CompactFileItem folderEntry(const QString &path, const QString &name)
{
    return CompactFileItem{path, name, true, -1, "", path, path.section('/', 0, -2)};
}

CompareItemPtr row(std::optional<CompactFileItem> l, std::optional<CompactFileItem> r, bool dir = false)
{
    return std::make_shared<CompareItem>(std::move(l), std::move(r), dir);
}

CompareItemPtr folderRow(const QString &name)
{
    return row(folderEntry("L/" + name, name), folderEntry("R/" + name, name), true);
}

QString kinds(const CompareRows &rows)
{
    QStringList out;
    for (int p = 0; p < rows.shownCount(); ++p) {
        const CompareItem &r = *rows.shownAt(p);
        out << (r.isDir ? "D" : toString(r.type).mid(19, 3));
    }
    return out.join(' ');
}

// A root with one change, then folders a (1 change), b (4), c (10), d (only equal).
void fill(CompareRows &rows)
{
    rows.startRun();
    rows.appendBatch({row(fileEntry("L/x", 5), std::nullopt)});
    rows.appendBatch({folderRow("a")});
    rows.appendBatch({row(fileEntry("L/a/1", 1), std::nullopt), row(fileEntry("L/a/e", 3), fileEntry("R/a/e", 3))});
    rows.appendBatch({folderRow("b")});
    CompareBatch b;
    for (int i = 0; i < 4; ++i)
        b << row(std::nullopt, fileEntry(QString("R/b/%1").arg(i), 100));
    rows.appendBatch(b);
    rows.appendBatch({folderRow("c")});
    CompareBatch c;
    for (int i = 0; i < 10; ++i)
        c << row(fileEntry(QString("L/c/%1").arg(i), 2), fileEntry(QString("R/c/%1").arg(i), 3));
    rows.appendBatch(c);
    rows.appendBatch({folderRow("d")});
    rows.appendBatch({row(fileEntry("L/d/q", 7), fileEntry("R/d/q", 7))});
    rows.finishRun();
}

} // namespace

class TestCompareRows : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void comparePaths_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("ownRoot");
        QTest::addColumn<QString>("otherRoot");
        QTest::addColumn<QString>("destination"); // "!" when the copy must fail
        QTest::newRow("empty left root, picked right") << "docs/a.txt" << "" << "/Backup" << "Backup/docs";
        QTest::newRow("file in the root") << "a.txt" << "" << "/Backup" << "Backup";
        QTest::newRow("root with slash") << "Documents/x" << "/Documents" << "/Backup" << "Backup";
        QTest::newRow("nested") << "Documents/a/xy/x" << "/Documents" << "/Backup" << "Backup/a/xy";
        QTest::newRow("slashes normalised") << "Documents/a/x" << "//Documents/" << "Backup//" << "Backup/a";
        QTest::newRow("to an empty root") << "Documents/a/x" << "Documents" << "" << "a";
        QTest::newRow("root text inside a name") << "MyDocuments/x" << "Documents" << "B" << "!";
        QTest::newRow("root occurs later") << "a/Documents/x" << "Documents" << "B" << "!";
        QTest::newRow("prefix without boundary") << "Documents2/x" << "Documents" << "B" << "!";
    }
    void comparePaths()
    {
        QFETCH(QString, path);
        QFETCH(QString, ownRoot);
        QFETCH(QString, otherRoot);
        QFETCH(QString, destination);
        const std::optional<QString> got = copyDestinationFolder(path, ownRoot, otherRoot);
        QCOMPARE(got.value_or("!"), destination);
    }

    // Counters and the per-folder change tables come from the same pass; folders rank by
    // their own differing files (count) or bytes (size), root files count nowhere.
    void countsAndFindFolder()
    {
        CompareRows rows;
        fill(rows);
        QCOMPARE(rows.left().folders, 4);
        QCOMPARE(rows.left().files, 14); // x, a/1, a/e, 10 in c, d/q
        QCOMPARE(rows.right().files, 16);
        QCOMPARE(rows.left().bytes, qint64(5 + 1 + 3 + 20 + 7));
        QCOMPARE(rows.ranked().size(), 3); // d has no change
        QCOMPARE(rows.smallestPercent(), QString("10%"));

        QCOMPARE(rows.findLargest(), std::optional<int>(9)); // folder c
        QCOMPARE(rows.findSmaller(), std::optional<int>(4)); // folder b
        QCOMPARE(rows.sliderValue(), 0.5);
        QCOMPARE(rows.findSmallest(), std::optional<int>(1));
        QCOMPARE(rows.findSmaller(), std::nullopt);
        QCOMPARE(rows.findAt(0.74), std::optional<int>(4));
        QCOMPARE(rows.findAt(0.75), std::optional<int>(9));
        // By size: a has 1 byte, b 400, c 20 bytes.
        rows.setFindMode(CompareRows::FindMode::size);
        QCOMPARE(rows.findLargest(), std::optional<int>(4));
        QCOMPARE(rows.findSmaller(), std::optional<int>(9));
        rows.tap(0, false, false); // a file row: the steps do nothing
        QCOMPARE(rows.findLarger(), std::nullopt);
    }

    // Filters hide rows of their kind (never folder rows); the selection follows the rows,
    // not their positions; navigation steps between folder rows around the anchor.
    void filtersSelectionAndNavigation()
    {
        CompareRows rows;
        fill(rows);
        const QString all = kinds(rows);
        rows.tap(10, false, false); // the first row of c, notEqual
        rows.tap(5, true, false);   // b's first copyToLeft
        QCOMPARE(rows.selectedPositions(), QList<int>({10, 5}));
        rows.toggleFilter(CompareRows::Filter::copyToLeft);
        QCOMPARE(kinds(rows), "cop D cop equ D D not not not not not not not not not not D equ");
        QCOMPARE(rows.selectedPositions(), QList<int>({6})); // c's row moved up; b's row left
        rows.toggleFilter(CompareRows::Filter::copyToLeft);
        QCOMPARE(kinds(rows), all);
        QCOMPARE(rows.selectedPositions(), QList<int>({10}));

        rows.toggleFilter(CompareRows::Filter::equal);
        QVERIFY(!kinds(rows).contains("equ"));
        rows.toggleFilter(CompareRows::Filter::equal);

        // Clicks: the only selected row again unselects; Shift without anchor selects one;
        // Ctrl+Shift adds the range.
        rows.clearSelection();
        rows.tap(2, false, true);
        QCOMPARE(rows.selectedPositions(), QList<int>({2}));
        rows.tap(2, false, false);
        QCOMPARE(rows.selectedCount(), 0);
        rows.tap(0, false, false);
        rows.tap(5, true, true);
        rows.tap(7, true, false);
        QCOMPARE(rows.selectedPositions(), QList<int>({0, 1, 2, 3, 4, 5, 7}));

        rows.clearSelection();
        QCOMPARE(rows.upperFolder(), std::optional<int>(20));
        QCOMPARE(rows.lowerFolder(), std::nullopt); // anchored on the last folder row
        rows.clearSelection();
        QCOMPARE(rows.lowerFolder(), std::optional<int>(1));
        QCOMPARE(rows.lowerFolder(), std::optional<int>(4));
        QCOMPARE(rows.upperFolder(), std::optional<int>(1));
    }

    // The copies a selection asks for: only rows of the direction, never rows of a folder
    // that could not be listed, each to its folder under the other root; ended copies
    // turn rows equal or mark them failed (not after a cancel).
    // A Shift click over 100,000 rows, also one that adds to a Ctrl selection, takes
    // linear time (well under the 50 ms bench_compare measures; a test budget is looser).
    void shiftSelectOverManyRows()
    {
        CompareRows rows;
        rows.startRun();
        CompareBatch batch;
        for (int i = 0; i < 100000; ++i)
            batch << row(fileEntry(QString("L/%1").arg(i), 1), std::nullopt);
        rows.appendBatch(batch);
        rows.tap(0, false, false);
        QElapsedTimer t;
        t.start();
        rows.tap(99999, false, true);
        rows.tap(50000, true, false); // Ctrl: out again
        rows.tap(99999, true, true);  // Ctrl+Shift: the range from the new anchor is added
        const qint64 ms = t.elapsed();
        QCOMPARE(rows.selectedCount(), 100000);
        QVERIFY(rows.isSelected(50000) && rows.isSelected(0) && rows.isSelected(99999));
        QCOMPARE(rows.copyableCount(FileOperationType::copyToRight), 100000);
        rows.tap(10, false, false);
        QCOMPARE(rows.selectedCount(), 1);
        QVERIFY(!rows.isSelected(50000) && rows.isSelected(10));
        QVERIFY2(ms < 1000, qPrintable(QString::number(ms)));
    }

    void copiesAndTheirEnds()
    {
        CompareRows rows;
        rows.startRun();
        auto toRight = row(fileEntry("Docs/a/x.txt", 4, "Docs/a"), std::nullopt);
        auto differ = row(fileEntry("Docs/y.txt", 2, "Docs"), fileEntry("Backup/y.txt", 9, "Backup"));
        auto same = row(fileEntry("Docs/z", 1), fileEntry("Backup/z", 1));
        auto unknown = row(std::nullopt, fileEntry("Backup/u/q", 1));
        unknown->listingFailed = unknown->isError = true;
        auto outside = row(fileEntry("Elsewhere/w", 1), std::nullopt);
        rows.appendBatch({toRight, differ, same, unknown, outside});
        for (int p = 0; p < 5; ++p)
            rows.tap(p, true, false);
        QCOMPARE(rows.copyableCount(FileOperationType::copyToRight), 3);
        QCOMPARE(rows.copyableCount(FileOperationType::copyToLeft), 1); // not the unlisted one
        QCOMPARE(rows.copyableBytes(FileOperationType::copyToLeft), qint64(9));

        int notUnder = 0;
        const QList<TransferItem> right =
            rows.planCopies(FileOperationType::copyToRight, "l", "r", "/Docs", "/Backup", &notUnder);
        QCOMPARE(notUnder, 1);
        QCOMPARE(right.size(), 2);
        QCOMPARE(right[0].item->dstItem->Path, QString("Backup/a"));
        QCOMPARE(right[0].item->dstItem->Remote, std::optional<QString>("r"));
        QCOMPARE(right[0].item->srcItem->Parent->Path, QString("Docs/a"));
        QCOMPARE(right[1].item->dstItem->Path, QString("Backup"));
        QCOMPARE(right[1].index, 1);
        const QList<TransferItem> left = rows.planCopies(FileOperationType::copyToLeft, "l", "r", "/Docs", "/Backup");
        QCOMPARE(left.size(), 1);
        QCOMPARE(left[0].item->srcItem->Path, QString("Docs"));
        QCOMPARE(left[0].item->dstItem->Name, QString("y.txt"));

        TransferItemsInfo info;
        info.transferItems = right;
        info.transferItems[0].isCompleted = true;
        info.transferItems[1].isCompleted = true;
        info.transferItems[1].isSuccess = false;
        const CompareRows::SideCounts before = rows.right();
        QVERIFY(rows.applyEndedCopies(info, true)); // cancelled: no error mark
        QCOMPARE(toString(toRight->type), toString(FileComparisonType::equal));
        // The footer's totals count the copied file on the side it went to, once.
        QCOMPARE(rows.right().files, before.files + 1);
        QCOMPARE(rows.right().bytes, before.bytes + 4);
        QCOMPARE(rows.left().files, 4);
        info.transferItems[1].isCompleted = false;
        rows.applyEndedCopies(info, true);
        QCOMPARE(rows.right().files, before.files + 1);
        info.transferItems[1].isCompleted = true;
        QCOMPARE(toRight->rightItem->Path, QString("Backup/a/x.txt"));
        QVERIFY(!differ->isError);
        rows.applyEndedCopies(info, false);
        QVERIFY(differ->isError);
        QCOMPARE(toString(differ->type), toString(FileComparisonType::notEqual));
    }
};

VANTREL_TEST_CORE_MAIN(TestCompareRows)
#include "tst_compare_rows.moc"
