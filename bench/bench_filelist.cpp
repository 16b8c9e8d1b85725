// Loads a folder of 100,000 files (a real daemon, an alias over a temporary folder) into an
// explorer file list and sorts it by each column both ways.
//
//   ratio     the time from the request to the rows on screen, over the raw operations/list
//             request of the same folder (best of three rounds each)
//   app_ratio the path the running application takes: a double click on the folder in an
//             explorer pane's list until the list shows its rows and the tree shows the
//             folder selected, both painted, over a raw listing made just before it; the
//             median of five such pairs, since rclone's own time swings widely on a busy
//             machine and each pair meets the same load
//   load_ms   the GUI thread's work to show the listed rows (order, parent row, model, paint)
//   sort_ms   the slowest sort by a header, each column both ways, until painted
//   stall_ms  the longest time the event loop did not turn while the list loaded
//   bytes_per_entry  resident memory added per entry with the folder shown
//
//   filelist: ratio=R app_ratio=P load_ms=A sort_ms=B stall_ms=S bytes_per_entry=C
//
// and the selection of all 100,000 rows until painted: a click on the select-all box
// (select_all_ms), a plain click on the first row then a Shift click on the last
// (shift_select_ms, the Shift click), and the same from the keyboard, Ctrl+A
// (key_select_all_ms) and Home then Shift+End (key_shift_end_ms); best of three each.
//
//   filelist select: select_all_ms=A shift_select_ms=B key_select_all_ms=C key_shift_end_ms=D
//
// and where the application's path spends its time, each stage timed on its own (best of
// three): the answer through the application's rc client (rc_ms, against raw_ms), reading
// it into entries (parse_ms), ordering them (order_ms), the ordered rows in the list until
// painted (show_ms: load_ms less order_ms), and what the path takes beyond these (rest_ms: the double click,
// hops between threads, the tree).
//
//   filelist stages: raw_ms=W rc_ms=X parse_ms=Y order_ms=Z show_ms=V rest_ms=U

#include "core/common/service_slot.h"
#include "core/engine/api.h"
#include "core/engine/rclone_paths.h"
#include "core/explorer/file_list_rows.h"
#include "core/engine/fetch_remote_list.h"
#include "core/explorer/folder_listing.h"
#include "core/explorer/folder_tree_rows.h"
#include "gui/explorer/explorer_view.h"
#include "gui/explorer/file_list_model.h"
#include "gui/explorer/file_list_table.h"
#include "gui/explorer/file_list_view.h"
#include "gui/explorer/folder_tree_view.h"
#include "gui/style/theme.h"
#include "support/bench_daemon.h"
#include "support/process_probe.h"
#include "support/rc_session.h"
#include "support/rclone_daemon.h"
#include "support/spin.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QTest>
#include <QTreeView>
#include <QTimer>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <unistd.h>
#include <vector>

using namespace vantrel;

namespace {

constexpr int kEntries = 100000;

bool spinUntil(const std::function<bool()> &done) { return test::spinUntil(done, 120000); }

qint64 residentBytes()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> parts = f.readAll().split(' ');
    return parts.value(1).toLongLong() * sysconf(_SC_PAGESIZE);
}

double ms(const QElapsedTimer &t) { return double(t.nsecsElapsed()) / 1e6; }

// The longest gap between two turns of the event loop while it runs.
class StallMeter : public QObject {
public:
    StallMeter()
    {
        m_timer.setInterval(0);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            m_longest = std::max(m_longest, now - m_last);
            m_last = now;
        });
    }
    void start()
    {
        m_longest = 0;
        m_clock.start();
        m_last = 0;
        m_timer.start();
    }
    double stop()
    {
        m_timer.stop();
        return double(m_longest) / 1e6;
    }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
};

} // namespace

int main(int argc, char **argv)
{
    test::prepareBenchProcess();
    QApplication app(argc, argv);

    test::RcloneDaemon daemon;
    const QString folder = daemon.aliasRoot() + QStringLiteral("/big");
    const char *const exts[] = {"txt", "png", "pdf", "zip", "bin", "mp3", "docx", "jpg"};
    const auto name = [&exts](int i) {
        return QStringLiteral("file%1.%2").arg(i, 6, 10, QLatin1Char('0')).arg(QLatin1String(exts[i % 8]));
    };
    if (!test::writeFiles(folder, kEntries, name, [](int i) { return (i * 7919) % 97; }))
        return 1;
    test::BenchSession session;
    if (!session.start(daemon))
        return 1;
    ThemeController::instance().apply(kBlueThemeColor, ThemeController::Mode::light, QLocale());

    auto big = std::make_shared<FileItem>();
    big->IsDir = true;
    big->Remote = QStringLiteral("ali");
    big->Path = QStringLiteral("big");
    const QByteArray request = R"({"fs":"ali:","remote":"big"})";
    // Once before, so that every measured listing finds the folder in the system's caches.
    QCoro::waitFor(fetchChildFileItems(big, false));

    // The window of an app that has shown text before: the font database is loaded once
    // per process, long before any folder is listed, and is no part of showing a list.
    QWidget window;
    window.resize(1300, 900);
    QLabel title(QStringLiteral("Vantrel"), &window);
    window.show();
    title.repaint();
    ExplorerPaneOps ops;

    // rclone's own work: the listing's answer over the rc, in milliseconds (-1 when it failed),
    // its memory given back before what follows is measured.
    const auto rawListing = [&]() -> double {
        QElapsedTimer raw;
        raw.start();
        QByteArray answer;
        // A busy machine may take longer than the fixture's usual limit for this folder.
        if (const int status = test::postJson(daemon.url() + QStringLiteral("/operations/list"),
                                              daemon.authorizationHeader().toUtf8(), request, &answer, 120000);
            status != 200) {
            std::fprintf(stderr, "raw listing failed: %d %s\n", status, answer.left(200).constData());
            return -1;
        }
        const double took = ms(raw);
        answer.clear();
        answer.squeeze();
        malloc_trim(0);
        return took;
    };
    double rawBest = 1e12;
    double shownBest = 1e12;
    double stall = 0;
    qint64 bytesPerEntry = 0;
    for (int round = 0; round < 3; ++round) {
        const double rawMs = rawListing();
        if (rawMs < 0)
            return 1;
        rawBest = std::min(rawBest, rawMs);

        const qint64 before = residentBytes();
        StallMeter meter;
        meter.start();
        QElapsedTimer shown;
        shown.start();
        auto *list = new FileListView(big, ops, {}, &window);
        list->setGeometry(0, 0, 1200, 800);
        list->show();
        if (!spinUntil([list] { return !list->rows()->isLoading() && list->rows()->count() > 1; })) {
            std::fprintf(stderr, "the folder was not listed\n");
            return 1;
        }
        list->table()->viewport()->repaint();
        shownBest = std::min(shownBest, ms(shown));
        stall = std::max(stall, meter.stop());
        QCoreApplication::processEvents();
        malloc_trim(0);
        if (list->rows()->count() != kEntries + 1) {
            std::fprintf(stderr, "rows: %d\n", list->rows()->count());
            return 1;
        }
        if (round == 0)
            bytesPerEntry = (residentBytes() - before) / kEntries;
        delete list;
        QCoreApplication::processEvents();
    }

    // The running application's path: an explorer pane on the remote's root, a double
    // click on the folder's row, until list and tree show it.
    FetchRemoteList remotes;
    ServiceRegistration<FetchRemoteList> remotesSlot(&remotes);
    QCoro::waitFor(remotes.init());
    double appBest = 1e12;
    std::vector<double> pairRatios;
    for (int round = 0; round < 5; ++round) {
        ExplorerView::Tab tab;
        tab.roots = {remotes.getRemoteItem(QStringLiteral("ali"))};
        tab.displayNames = {QStringLiteral("ali")};
        auto *pane = new ExplorerView(ExplorerViewLayout::horizontal, tab, &window);
        pane->setGeometry(0, 0, 1280, 860);
        pane->show();
        FileListView *list = pane->list();
        FolderTreeView *tree = pane->tree();
        if (!spinUntil([list, tree] {
                return !list->rows()->isLoading() && list->rows()->count() == 2 && !tree->isRevealing();
            })) {
            std::fprintf(stderr, "the root was not listed\n");
            return 1;
        }
        QCoreApplication::processEvents();
        const double rawMs = rawListing();
        if (rawMs < 0)
            return 1;
        rawBest = std::min(rawBest, rawMs);
        const QRect row = list->rowRect(1); // the folder, below the parent row
        QElapsedTimer app;
        app.start();
        QTest::mouseDClick(list->table()->viewport(), Qt::LeftButton, {}, QPoint(row.left() + 120, row.center().y()));
        const auto shown = [list, tree] {
            if (list->rows()->isLoading() || list->rows()->count() != kEntries + 1)
                return false;
            const FileItemPtr node = tree->nodeOf(QStringLiteral("ali"), QStringLiteral("big"));
            return node && tree->selectedFolder() && tree->selectedFolder()->Path == QLatin1String("big")
                   && !tree->bodyRect(node).isEmpty();
        };
        if (!spinUntil(shown)) {
            std::fprintf(stderr, "the folder was not opened: %d rows\n", list->rows()->count());
            return 1;
        }
        list->table()->viewport()->repaint();
        tree->view()->viewport()->repaint();
        const double appMs = ms(app);
        appBest = std::min(appBest, appMs);
        pairRatios.push_back(appMs / rawMs);
        delete pane;
        QCoreApplication::processEvents();
        malloc_trim(0);
    }

    // The stages of the application's path, each on its own.
    double rcBest = 1e12;
    double parseBest = 1e12;
    double orderBest = 1e12;
    for (int round = 0; round < 3; ++round) {
        OrderedJson params;
        params.add(QStringLiteral("fs"), QStringLiteral("ali:"));
        params.add(QStringLiteral("remote"), QStringLiteral("big"));
        const RcRequest rc{.path = QStringLiteral("operations/list"),
                           .params = params,
                           .channel = RcChannel::longHeld,
                           .decodeJson = false};
        QElapsedTimer t;
        t.start();
        RcReply reply = QCoro::waitFor(API::request(rc));
        rcBest = std::min(rcBest, ms(t));
        if (reply.outcome != RcReply::Outcome::success) {
            std::fprintf(stderr, "the rc client's listing failed: %s\n", qPrintable(reply.error));
            return 1;
        }
        t.restart();
        ParsedListing parsed = parseListing(reply.body, big);
        parseBest = std::min(parseBest, ms(t));
        reply.body.clear();
        reply.body.squeeze();
        t.restart();
        orderFileItems(parsed.items, std::nullopt);
        orderBest = std::min(orderBest, ms(t));
        parsed.items.clear();
        malloc_trim(0);
    }

    // The GUI thread's part of showing a listing and the sorts, on one list.
    auto *list = new FileListView(big, ops, {}, &window);
    list->setGeometry(0, 0, 1200, 800);
    list->show();
    spinUntil([list] { return !list->rows()->isLoading() && list->rows()->count() > 1; });
    FileItemList entries = QCoro::waitFor(fetchChildFileItems(big, false));
    QElapsedTimer load;
    load.start();
    list->rows()->setEntries(std::move(entries));
    list->table()->viewport()->repaint();
    const double loadMs = ms(load);

    double sortMs = 0;
    QHeaderView *header = list->table()->horizontalHeader();
    for (int column = 0; column < FileListModel::columnCount_; ++column)
        for (int click = 0; click < 2; ++click) {
            QElapsedTimer sort;
            sort.start();
            Q_EMIT header->sectionClicked(column);
            spinUntil([list] { return !list->rows()->isLoading(); });
            list->table()->viewport()->repaint();
            sortMs = std::max(sortMs, ms(sort));
        }

    // Selecting every row, by the mouse and by the keys.
    double selectAllMs = 1e12, shiftSelectMs = 1e12, keySelectAllMs = 1e12, keyShiftEndMs = 1e12;
    FileListTable *table = list->table();
    table->setFocus();
    for (int round = 0; round < 3; ++round) {
        list->rows()->clearSelection();
        QCoreApplication::processEvents();
        QElapsedTimer t;
        t.start();
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, list->checkRect(0).center());
        table->viewport()->repaint();
        selectAllMs = std::min(selectAllMs, ms(t));
        if (list->rows()->selection().size() != kEntries) {
            std::fprintf(stderr, "select all: %lld rows\n", static_cast<long long>(list->rows()->selection().size()));
            return 1;
        }
        list->rows()->click(1, false, false); // the anchor, as a plain click leaves it
        t.restart();
        list->rows()->click(kEntries, false, true);
        table->viewport()->repaint();
        shiftSelectMs = std::min(shiftSelectMs, ms(t));
        list->rows()->clearSelection();
        t.restart();
        QTest::keyClick(table, Qt::Key_A, Qt::ControlModifier);
        table->viewport()->repaint();
        keySelectAllMs = std::min(keySelectAllMs, ms(t));
        QTest::keyClick(table, Qt::Key_Home);
        t.restart();
        QTest::keyClick(table, Qt::Key_End, Qt::ShiftModifier);
        table->viewport()->repaint();
        keyShiftEndMs = std::min(keyShiftEndMs, ms(t));
        if (list->rows()->selection().size() != kEntries) {
            std::fprintf(stderr, "shift+end: %lld rows\n", static_cast<long long>(list->rows()->selection().size()));
            return 1;
        }
    }

    std::sort(pairRatios.begin(), pairRatios.end());
    const double appRatio = pairRatios[pairRatios.size() / 2];
    std::printf("filelist: raw_ms=%.1f shown_ms=%.1f app_ms=%.1f\n", rawBest, shownBest, appBest);
    std::printf("filelist stages: raw_ms=%.1f rc_ms=%.1f parse_ms=%.1f order_ms=%.1f show_ms=%.1f rest_ms=%.1f\n",
                rawBest, rcBest, parseBest, orderBest, loadMs - orderBest, appBest - rcBest - parseBest - loadMs);
    std::printf("filelist: ratio=%.2f app_ratio=%.2f load_ms=%.1f sort_ms=%.1f stall_ms=%.1f bytes_per_entry=%lld\n",
                shownBest / rawBest, appRatio, loadMs, sortMs, stall, static_cast<long long>(bytesPerEntry));
    std::printf("filelist select: select_all_ms=%.1f shift_select_ms=%.1f key_select_all_ms=%.1f key_shift_end_ms=%.1f\n",
                selectAllMs, shiftSelectMs, keySelectAllMs, keyShiftEndMs);
    return 0;
}
