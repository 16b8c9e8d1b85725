// Opens a folder of 5,000 subfolders in the folder picker (a real daemon, an alias over
// a temporary folder): the time from the press on its expander until its rows are on
// screen, set against listing the same folder alone, and how many widgets the picker
// holds before and after (rows are painted, not built as widgets).
//
//   folder picker: rows=N shown_ms=A listing_ms=B ratio=R widgets_before=W0 widgets_after=W1 scroll_paint_ms=S

#include "core/common/service_slot.h"
#include "core/engine/rclone_paths.h"
#include "core/explorer/folder_listing.h"
#include "gui/explorer/folder_picker_dialog.h"
#include "gui/style/theme.h"
#include "gui/widgets/dialog_overlay.h"
#include "support/bench_daemon.h"
#include "support/rc_session.h"
#include "support/rclone_daemon.h"
#include "support/spin.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTreeView>

#include <cstdio>
#include <functional>

using namespace vantrel;

namespace {

constexpr int kFolders = 5000;

bool spinUntil(const std::function<bool()> &done) { return test::spinUntil(done, 30000); }

} // namespace

int main(int argc, char **argv)
{
    test::prepareBenchProcess();
    QApplication app(argc, argv);

    test::RcloneDaemon daemon;
    const QString folder = daemon.aliasRoot() + QStringLiteral("/big");
    for (int i = 0; i < kFolders; ++i)
        if (!QDir().mkpath(folder + QStringLiteral("/d%1").arg(i, 4, 10, QLatin1Char('0')))) {
            std::fprintf(stderr, "cannot make %s\n", qPrintable(folder));
            return 1;
        }
    test::BenchSession session;
    if (!session.start(daemon))
        return 1;
    ThemeController::instance().apply(kBlueThemeColor, ThemeController::Mode::light, QLocale());

    // The listing alone, as the picker asks for it; once before (so that both the picker
    // and the measured listing find the folder in the system's caches) and once after.
    auto big = std::make_shared<FileItem>();
    big->IsDir = true;
    big->Remote = QStringLiteral("ali");
    big->Path = QStringLiteral("big");
    QCoro::waitFor(fetchChildFileItems(big, true));

    QWidget window;
    window.resize(1300, 900);
    window.show();
    auto *picker = new BrowseFolderSelectDialog(QStringLiteral("ali"), QStringLiteral("/big"));
    openDialog(&window, picker, false);
    if (!spinUntil([picker] { return picker->openingDone(); })) {
        std::fprintf(stderr, "the picker did not open\n");
        return 1;
    }
    FolderPickerTree *tree = picker->tree();
    const FileItemPtr selected = tree->selectedFolder();
    const qsizetype widgetsBefore = picker->findChildren<QWidget *>().size();

    QElapsedTimer shown;
    shown.start();
    tree->loadChildren(selected);
    if (!spinUntil([tree, selected] { return tree->isCached(selected->Path); })) {
        std::fprintf(stderr, "the folder was not listed\n");
        return 1;
    }
    picker->repaint(); // the rows are on screen once this frame is painted
    const double shownMs = double(shown.nsecsElapsed()) / 1e6;
    const qsizetype widgetsAfter = picker->findChildren<QWidget *>().size();

    QElapsedTimer scrolling;
    scrolling.start();
    QScrollBar *bar = tree->view()->verticalScrollBar();
    for (int step = 0; step < 50; ++step) {
        bar->setValue(bar->maximum() * step / 49);
        tree->view()->viewport()->repaint();
    }
    const double scrollMs = double(scrolling.nsecsElapsed()) / 1e6 / 50;

    QElapsedTimer listing;
    listing.start();
    const FileItemList listed = QCoro::waitFor(fetchChildFileItems(big, true));
    const double listingMs = double(listing.nsecsElapsed()) / 1e6;

    const qsizetype rows = tree->childrenProvider(selected).size();
    std::printf("folder picker: rows=%lld shown_ms=%.1f listing_ms=%.1f ratio=%.2f widgets_before=%lld "
                "widgets_after=%lld scroll_paint_ms=%.2f\n",
                static_cast<long long>(rows), shownMs, listingMs, shownMs / listingMs,
                static_cast<long long>(widgetsBefore), static_cast<long long>(widgetsAfter), scrollMs);
    return rows == listed.size() && rows == kFolders ? 0 : 1;
}
