// A dry run of 100,000 files (a real daemon, an alias over a temporary folder) puts its
// whole JSON log into one entry of the operation log; the jobs area then shows its Log
// tab, a click lands on a row, and the tab bar is clicked again.
//
//   dry_run_ms   the dry run itself (rclone's core/command), for scale
//   log_chars    the characters of the entry the dry run logged
//   show_ms      selecting the Log tab until it is painted
//   click_ms     the slowest of the clicks that follow (a row, the tabs), each until painted
//   paint_ms     one repaint of the Log table with the entry on screen
//   small_paint_ms  the same repaint with a one-line entry in its place
//
//   dry_run_log: dry_run_ms=D log_chars=N show_ms=S click_ms=C paint_ms=P small_paint_ms=Q

#include "core/common/service_slot.h"
#include "core/engine/api.h"
#include "core/jobs/job_state_log.h"
#include "gui/jobs/job_tables.h"
#include "gui/jobs/jobs_tab_bar_view.h"
#include "gui/style/theme.h"
#include "gui/widgets/custom_tab_item.h"
#include "support/bench_daemon.h"
#include "support/monitoring_services.h"
#include "support/rc_session.h"
#include "support/rclone_daemon.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMouseEvent>
#include <QTest>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>

using namespace vantrel;

namespace {

constexpr int kFiles = 100000;

double ms(const QElapsedTimer &t) { return double(t.nsecsElapsed()) / 1e6; }

// One click as the window system delivers it, handled and painted.
double clickAndPaint(QWidget *target, QPoint at, QWidget *painted)
{
    QElapsedTimer t;
    t.start();
    QTest::mouseClick(target, Qt::LeftButton, {}, at);
    QCoreApplication::processEvents();
    painted->repaint();
    return ms(t);
}

} // namespace

int main(int argc, char **argv)
{
    test::prepareBenchProcess();
    QApplication app(argc, argv);

    test::RcloneDaemon daemon;
    const QString src = daemon.aliasRoot() + QStringLiteral("/src");
    QDir().mkpath(daemon.aliasRoot() + QStringLiteral("/dst"));
    const auto name = [](int i) { return QStringLiteral("file%1.txt").arg(i, 6, 10, QLatin1Char('0')); };
    if (!test::writeFiles(src, kFiles, name, [](int i) { return i % 97; }))
        return 1;
    test::BenchSession session;
    if (!session.start(daemon))
        return 1;
    test::MonitoringServices monitoring;
    ServiceRegistration<JobStateLogNotifier> logSlot(&monitoring.log);
    ThemeController::instance().apply(kBlueThemeColor, ThemeController::Mode::light, QLocale());

    QWidget window;
    window.resize(1280, 800);
    auto *v = new QVBoxLayout(&window);
    v->addStretch(1);
    auto *area = new JobsTabBarView({}, &window);
    area->setFixedHeight(300);
    v->addWidget(area);
    window.show();
    QCoreApplication::processEvents();

    QElapsedTimer dry;
    dry.start();
    const CoreCommandResult result = QCoro::waitFor(API::runSyncJobWithCoreCommand(
        QStringLiteral("ali:src"), QStringLiteral("ali:dst"), &monitoring.log, SyncJobOptions{}, daemon.configPath(),
        false, true));
    const double dryMs = ms(dry);
    if (monitoring.log.value().isEmpty() || result.output.isEmpty()) {
        std::fprintf(stderr, "the dry run logged nothing: %s\n", qPrintable(result.error));
        return 1;
    }
    const qsizetype logChars = monitoring.log.value().first().details.size();

    QElapsedTimer show;
    show.start();
    QTest::mouseClick(area->tabs()[2], Qt::LeftButton);
    QCoreApplication::processEvents();
    area->repaint();
    const double showMs = ms(show);
    JobTableView *log = area->table(2);
    if (area->selectedTab() != 2 || log->model()->rowCount() == 0) {
        std::fprintf(stderr, "the Log tab shows nothing\n");
        return 1;
    }

    double clickMs = 0;
    clickMs = std::max(clickMs, clickAndPaint(log->viewport(), log->cellRect(0, 0).center(), area));
    clickMs = std::max(clickMs, clickAndPaint(area->tabs()[1], QPoint(20, 10), area));
    clickMs = std::max(clickMs, clickAndPaint(area->tabs()[2], QPoint(20, 10), area));

    auto paintOnce = [log] {
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < 10; ++i)
            log->viewport()->repaint();
        return ms(t) / 10;
    };
    const double paintMs = paintOnce();
    monitoring.log.clear();
    monitoring.log.addJobStateLog(QStringLiteral("INFO"), QStringLiteral("Sync"), OperationStatus::success,
                                  QStringLiteral("{\"jobid\":1}"));
    QCoreApplication::processEvents();
    const double smallPaintMs = paintOnce();

    std::printf("dry_run_log: dry_run_ms=%.0f log_chars=%lld show_ms=%.1f click_ms=%.1f paint_ms=%.2f small_paint_ms=%.2f\n",
                dryMs, static_cast<long long>(logChars), showMs, clickMs, paintMs, smallPaintMs);
    return 0;
}
