// Compares two trees of 20,000 files in 1,110 folders each (made here, with a known set
// of differences) through the comparison engine: as it runs (trees listed ahead), with one
// listing per folder (eight in flight), and one listing at a time; in the same run it
// times `rclone check --size-only` on the same trees, and the two trees listed whole, both
// at once (one recursive listing a side: what the comparison cannot do without). Also
// times one listing of the root, against which the first rows are measured.
//
//   compare: ratio=R ours_ms=A check_ms=B rows=N first_rows_ms=F
//   listings: ratio=R ours_ms=A listings_ms=L
//
// And a Shift click that selects 100,000 compare rows, with the copy counts the dialog
// reads after it (it must stay under 50 ms):
//
//   shift_select: ms=M rows=100000 budget_ms=50

#include "core/common/service_slot.h"
#include "core/compare/compare_rows.h"
#include "core/compare/folder_comparator.h"
#include "core/engine/rclone_paths.h"
#include "core/explorer/folder_listing.h"
#include "support/bench_daemon.h"
#include "support/rc_session.h"
#include "support/rclone_daemon.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <vector>

using namespace vantrel;

namespace {

constexpr int kFanOut = 10;        // 10 + 100 + 1,000 folders
constexpr int kLeafFiles = 18;     // 18,000 files in the 1,000 deepest folders
constexpr int kMiddleFiles = 20;   // 2,000 in the 100 middle ones

// Every file gets one modification time, so that a file differs only where its size does.
bool writeFile(const QString &path, qint64 size)
{
    std::FILE *f = std::fopen(QFile::encodeName(path).constData(), "wb");
    if (!f)
        return false;
    for (qint64 i = 0; i < size; ++i)
        std::fputc('x', f);
    std::fclose(f);
    std::error_code error;
    const auto when = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 30);
    static const auto fixed = std::chrono::floor<std::chrono::seconds>(when);
    std::filesystem::last_write_time(QFile::encodeName(path).toStdString(), fixed, error);
    return !error;
}

struct Trees {
    int differing = 0;
};

// Left and right hold the same folders; of every 200 files one differs in size and one
// is missing on the right, and 100 files exist on the right only.
bool makeTrees(const QString &root, Trees &out)
{
    int n = 0;
    int rightOnly = 0;
    const auto files = [&](const QString &folder, int count) {
        for (int i = 0; i < count; ++i, ++n) {
            const QString name = QStringLiteral("/f%1.dat").arg(i);
            const qint64 size = n % 7;
            if (!writeFile(root + QStringLiteral("/left/") + folder + name, size))
                return false;
            if (n % 200 == 1) {
                ++out.differing;
                continue;
            }
            if (n % 200 == 0)
                ++out.differing;
            if (!writeFile(root + QStringLiteral("/right/") + folder + name, n % 200 == 0 ? size + 1 : size))
                return false;
            if (n % 200 == 2 && rightOnly < 100) {
                ++rightOnly;
                ++out.differing;
                if (!writeFile(root + QStringLiteral("/right/") + folder + QStringLiteral("/r%1.dat").arg(i), 1))
                    return false;
            }
        }
        return true;
    };
    for (int a = 0; a < kFanOut; ++a)
        for (int b = 0; b < kFanOut; ++b) {
            const QString middle = QStringLiteral("d%1/e%2").arg(a).arg(b);
            for (int c = 0; c < kFanOut; ++c) {
                const QString leaf = middle + QStringLiteral("/g%1").arg(c);
                if (!QDir().mkpath(root + QStringLiteral("/left/") + leaf)
                    || !QDir().mkpath(root + QStringLiteral("/right/") + leaf) || !files(leaf, kLeafFiles))
                    return false;
            }
            if (!files(middle, kMiddleFiles))
                return false;
        }
    return true;
}

struct Run {
    qint64 ms = 0;
    qint64 firstRowsMs = -1;
    int rows = 0;
    int differing = 0;
};

Run compare(int inFlight, bool trees = true)
{
    FolderComparator cmp(QStringLiteral("ali"), QStringLiteral("left"), QStringLiteral("ali"), QStringLiteral("right"));
    cmp.setListingsInFlight(inFlight);
    cmp.setTreeListings(trees);
    Run run;
    QElapsedTimer t;
    t.start();
    const auto sink = [&run, &t](const CompareBatch &batch) {
        if (run.firstRowsMs < 0)
            run.firstRowsMs = t.elapsed();
        run.rows += int(batch.size());
        for (const CompareItemPtr &row : batch)
            run.differing += (row->type == FileComparisonType::copyToRight || row->type == FileComparisonType::copyToLeft
                              || row->type == FileComparisonType::notEqual)
                ? 1
                : 0;
        return true;
    };
    QCoro::waitFor(cmp.compareFolders(QStringLiteral("left"), QStringLiteral("right"), sink));
    run.ms = t.elapsed();
    return run;
}

// Both trees listed whole, at once.
qint64 listBothTrees()
{
    QElapsedTimer t;
    t.start();
    QCoro::Task<ChildListing> left = listFolderTree(FileItem::makeFolder(QStringLiteral("ali"), QStringLiteral("left")));
    QCoro::Task<ChildListing> right = listFolderTree(FileItem::makeFolder(QStringLiteral("ali"), QStringLiteral("right")));
    QCoro::waitFor(left);
    QCoro::waitFor(right);
    return t.elapsed();
}

qint64 median(std::vector<qint64> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The median of five Shift clicks from the first row to the last of 100,000, each
// followed by what the dialog reads (the copy counts of both directions).
double shiftSelectMs(int count)
{
    CompareRows rows;
    rows.startRun();
    CompareBatch batch;
    batch.reserve(count);
    for (int i = 0; i < count; ++i) {
        const QString path = QStringLiteral("left/f%1.dat").arg(i);
        batch << std::make_shared<CompareItem>(CompactFileItem{path, path.mid(5), false, 1, QString(), path,
                                                               QStringLiteral("left")},
                                               std::nullopt);
    }
    rows.appendBatch(batch);
    std::vector<qint64> times;
    for (int i = 0; i < 5; ++i) {
        rows.tap(0, false, false);
        QElapsedTimer t;
        t.start();
        rows.tap(count - 1, false, true);
        const int n = rows.copyableCount(FileOperationType::copyToRight) + rows.copyableCount(FileOperationType::copyToLeft);
        times.push_back(t.nsecsElapsed() / 1000);
        if (n != count)
            std::fprintf(stderr, "shift select: %d rows copyable, %d expected\n", n, count);
    }
    return median(times) / 1000.0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    qunsetenv("RCLONE_RC_NO_AUTH");
    test::RcloneDaemon::Options options;
    options.extraArgs = {QStringLiteral("--rc-job-expire-duration=2s"), QStringLiteral("--rc-job-expire-interval=1s")};
    test::RcloneDaemon daemon(options);
    Trees trees;
    if (!makeTrees(daemon.aliasRoot(), trees)) {
        std::fprintf(stderr, "cannot make the trees\n");
        return 1;
    }
    test::BenchSession session;
    if (!session.start(daemon))
        return 1;

    // One listing of the root, the yardstick of the first rows.
    std::vector<qint64> rootTimes;
    for (int i = 0; i < 5; ++i) {
        auto root = std::make_shared<FileItem>();
        root->IsDir = true;
        root->Remote = QStringLiteral("ali");
        root->Path = QStringLiteral("left");
        QElapsedTimer t;
        t.start();
        QCoro::waitFor(listChildFileItems(root, false));
        rootTimes.push_back(t.nsecsElapsed() / 1000);
    }
    const double rootMs = median(rootTimes) / 1000.0;

    compare(FolderComparator::kListingsInFlight); // warm the daemon's caches
    std::vector<qint64> ours;
    std::vector<qint64> firstRows;
    Run ahead;
    for (int i = 0; i < 5; ++i) {
        ahead = compare(FolderComparator::kListingsInFlight);
        ours.push_back(ahead.ms);
        firstRows.push_back(ahead.firstRowsMs);
    }
    ahead.firstRowsMs = median(firstRows);
    std::vector<qint64> listings;
    for (int i = 0; i < 5; ++i)
        listings.push_back(listBothTrees());
    const Run perFolder = compare(FolderComparator::kListingsInFlight, false);
    const Run sequential = compare(1, false);

    std::vector<qint64> checks;
    for (int i = 0; i < 3; ++i) {
        QProcess check;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("RCLONE_CONFIG"), daemon.configPath());
        check.setProcessEnvironment(env);
        QElapsedTimer t;
        t.start();
        check.start(test::RcloneDaemon::rcloneExecutable(),
                    {QStringLiteral("check"), QStringLiteral("--size-only"), QStringLiteral("-q"),
                     daemon.aliasRoot() + QStringLiteral("/left"), daemon.aliasRoot() + QStringLiteral("/right")});
        check.waitForFinished(120000);
        checks.push_back(t.elapsed());
    }
    const qint64 oursMs = median(ours);
    const qint64 checkMs = median(checks);
    std::printf("trees: folders=%d files=%d differing=%d found=%d\n", 1 + kFanOut + kFanOut * kFanOut * (1 + kFanOut) - 1,
                kFanOut * kFanOut * (kFanOut * kLeafFiles + kMiddleFiles), trees.differing, ahead.differing);
    std::printf("root listing: ms=%.1f first_rows_ratio=%.2f\n", rootMs, ahead.firstRowsMs / std::max(rootMs, 0.1));
    std::printf("per folder: ms=%lld first_rows_ms=%lld rows=%d\n", static_cast<long long>(perFolder.ms),
                static_cast<long long>(perFolder.firstRowsMs), perFolder.rows);
    std::printf("sequential: ms=%lld first_rows_ms=%lld rows=%d\n", static_cast<long long>(sequential.ms),
                static_cast<long long>(sequential.firstRowsMs), sequential.rows);
    std::printf("shift_select: ms=%.2f rows=%d budget_ms=50\n", shiftSelectMs(100000), 100000);
    std::printf("compare: ratio=%.2f ours_ms=%lld check_ms=%lld rows=%d first_rows_ms=%lld\n",
                double(oursMs) / double(std::max<qint64>(checkMs, 1)), static_cast<long long>(oursMs),
                static_cast<long long>(checkMs), ahead.rows, static_cast<long long>(ahead.firstRowsMs));
    const qint64 listingsMs = median(listings);
    std::printf("listings: ratio=%.2f ours_ms=%lld listings_ms=%lld\n",
                double(oursMs) / double(std::max<qint64>(listingsMs, 1)), static_cast<long long>(oursMs),
                static_cast<long long>(listingsMs));
    return 0;
}
