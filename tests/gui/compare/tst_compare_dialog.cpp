#include "core/common/service_slot.h"
#include "core/compare/compare_retrieving_notifier.h"
#include "core/compare/transfer_items_notifier.h"
#include "core/engine/rclone_paths.h"
#include "gui/compare/sync_folder_compare_dlg.h"
#include "gui/style/theme.h"
#include "gui/widgets/dialog_overlay.h"
#include "support/monitoring_services.h"
#include "support/rc_session.h"
#include "support/rclone_daemon.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <cmath>

using namespace vantrel;
using namespace vantrel::test;

namespace {

QString rowsText(CompareRows *rows)
{
    QStringList out;
    for (int p = 0; p < rows->shownCount(); ++p) {
        const CompareItem &r = *rows->shownAt(p);
        out << toString(r.type).mid(19) + ' ' + (r.leftItem ? r.leftItem->Name : "-") + ' '
                + (r.rightItem ? r.rightItem->Name : "-");
    }
    return out.join(" | ");
}

// The contrast of two colours as WCAG reckons it, from 1 to 21.
double contrast(const QColor &a, const QColor &b)
{
    const auto luminance = [](const QColor &c) {
        const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace

// The compare dialog against two trees on a real daemon, driven by clicks.
class TestCompareDialog : public QObject {
    Q_OBJECT

    std::unique_ptr<RcloneDaemon> d;
    RcSession session;
    SyncItemsInfo info;
    ServiceRegistration<SyncItemsInfo> infoSlot{&info};
    CompareRetrievingNotifier counter;
    ServiceRegistration<CompareRetrievingNotifier> counterSlot{&counter};
    std::unique_ptr<MonitoringServices> monitoring;
    std::unique_ptr<ServiceRegistration<JobStateLogNotifier>> logSlot;
    std::unique_ptr<TransferItemsNotifier> queue;
    std::unique_ptr<ServiceRegistration<TransferItemsNotifier>> queueSlot;
    QWidget window;

    QString disk(const QString &rel) const { return d->aliasRoot() + '/' + rel; }

    // Opens the dialog for a panel and waits until its first comparison ended.
    SyncFolderCompareDlg *open(int panel)
    {
        SyncFolderCompareDlg::show(&window, panel);
        auto *dlg = window.findChild<SyncFolderCompareDlg *>();
        if (dlg && !QTest::qWaitFor([dlg] { return !dlg->isComparing() && dlg->rows()->shownCount() > 0; }, 20000))
            return nullptr;
        return dlg;
    }

    void closeAll()
    {
        for (DialogOverlay *o : DialogOverlay::openDialogs(&window))
            o->close();
        QTRY_VERIFY(!window.findChild<SyncFolderCompareDlg *>());
    }

    void clickRow(SyncFolderCompareDlg *dlg, int position, Qt::KeyboardModifiers mods = {})
    {
        QListView *list = dlg->list();
        list->scrollTo(list->model()->index(position, 0));
        const QRect r = list->visualRect(list->model()->index(position, 0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, mods, r.center());
    }

    // With VANTREL_SHOT_DIR set, pictures of the window in the light and the dark theme.
    void shoot(QWidget *w, const QString &name)
    {
        const QByteArray dir = qgetenv("VANTREL_SHOT_DIR");
        if (dir.isEmpty())
            return;
        const QString base = QString::fromUtf8(dir) + '/' + name;
        w->window()->grab().save(base + "-light.png");
        ThemeController::instance().apply(kBlueThemeColor, ThemeController::Mode::dark, QLocale());
        QCoreApplication::processEvents();
        w->window()->grab().save(base + "-dark.png");
        ThemeController::instance().apply(kBlueThemeColor, ThemeController::Mode::light, QLocale());
        QCoreApplication::processEvents();
    }

private Q_SLOTS:
    void initTestCase()
    {
        d = std::make_unique<RcloneDaemon>();
        QVERIFY2(d->start(), qPrintable(d->errorString()));
        session.select(d->url(), d->user(), d->password(), true);
        monitoring = std::make_unique<MonitoringServices>();
        logSlot = std::make_unique<ServiceRegistration<JobStateLogNotifier>>(&monitoring->log);
        QCoro::waitFor(monitoring->remotes.fetchAllRemoteDetails());
        queue = std::make_unique<TransferItemsNotifier>(&monitoring->stats, &monitoring->monitor);
        queueSlot = std::make_unique<ServiceRegistration<TransferItemsNotifier>>(queue.get());
        info.localRoots = {"/"};
        window.resize(1400, 900);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }

    void init()
    {
        QDir(d->aliasRoot()).removeRecursively();
        d->writeFile("left/a.txt", "1");
        d->writeFile("left/changed.txt", "1234");
        d->writeFile("left/same.txt", "abc");
        d->writeFile("left/docs/d1.txt", "12");
        d->writeFile("left/docs/new/n.txt", "123");
        d->writeFile("right/changed.txt", "12345678");
        d->writeFile("right/same.txt", "xyz");
        d->writeFile("right/docs/d1.txt", "ab");
        d->writeFile("right/only/r.txt", "1");
        QFile same(disk("right/same.txt"));
        QVERIFY(same.open(QIODevice::ReadWrite));
        QVERIFY(same.setFileTime(QDateTime::currentDateTime().addDays(-3), QFileDevice::FileModificationTime));
        info.viewCount = 2;
        info.setSyncInfo(0, "ali:", "left");
        info.setSyncInfo(1, "ali", "right");
    }
    void cleanup() { closeAll(); }

    // Opening from panel 2 of 2 compares it with panel 1; the rows come depth first with
    // their results, the counters and the top status follow; Stop and Reload.
    void rowsStopAndReload()
    {
        info.setSyncInfo(1, "ali", "left");
        info.setSyncInfo(0, "ali", "right");
        SyncFolderCompareDlg *dlg = open(1);
        QVERIFY(dlg);
        QCOMPARE(dlg->leftRemote(), QString("ali"));
        QCOMPARE(dlg->leftPath(), QString("left"));
        QCOMPARE(dlg->rightPath(), QString("right"));
        QCOMPARE(rowsText(dlg->rows()),
                 QString("copyToRight a.txt - | notEqual changed.txt changed.txt | equal same.txt same.txt"
                         " | none docs docs | equal d1.txt d1.txt | none docs/new - | copyToRight n.txt -"
                         " | none - only | copyToLeft - r.txt"));
        QCOMPARE(dlg->rows()->left().files, 5);
        QCOMPARE(dlg->rows()->right().files, 4);
        QTRY_COMPARE(dlg->topStatusText(), QString("All data retrieved (9 / 9 compared)"));
        shoot(dlg, "compare-done");

        // Reload starts anew and sees a new file; a Stop right away keeps what came.
        d->writeFile("left/later.txt", "1");
        auto *button = dlg->findChild<QPushButton *>("compareStopReload");
        bool shot = false;
        const auto progress = connect(dlg->rows(), &CompareRows::rowsAppended, this, [&] {
            if (!shot && dlg->isComparing() && dlg->rows()->shownCount() >= 5) {
                shot = true;
                shoot(dlg, "compare-progress");
            }
        });
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(dlg->isComparing());
        QTRY_VERIFY_WITH_TIMEOUT(!dlg->isComparing(), 20000);
        disconnect(progress);
        QVERIFY(rowsText(dlg->rows()).startsWith("copyToRight a.txt - | notEqual changed.txt changed.txt"));
        QVERIFY(rowsText(dlg->rows()).contains("copyToRight later.txt -"));
        QTest::mouseClick(button, Qt::LeftButton); // Reload
        QVERIFY(dlg->isComparing());
        QTest::mouseClick(button, Qt::LeftButton); // Stop
        QVERIFY(!dlg->isComparing());
        const int kept = dlg->rows()->shownCount();
        QTest::qWait(500);
        QCOMPARE(dlg->rows()->shownCount(), kept); // nothing arrives after the stop
        QCOMPARE(kept, 0);
        QTRY_COMPARE(dlg->topStatusText(), QString("Data retrieved (0 / 10 compared)"));
    }

    // The Count/Size selector shows which part is on, in both themes; a click on the other
    // part switches it.
    void modeSelectorShowsWhichIsOn_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void modeSelectorShowsWhichIsOn()
    {
        QFETCH(bool, dark);
        ThemeController::instance().apply(kBlueThemeColor, dark ? ThemeController::Mode::dark : ThemeController::Mode::light,
                                          QLocale());
        SyncFolderCompareDlg *dlg = open(0);
        QVERIFY(dlg);
        auto *count = dlg->findChild<QPushButton *>("compareModeCount");
        auto *size = dlg->findChild<QPushButton *>("compareModeSize");
        QVERIFY(count && size);
        // The fill of a part, beside its text.
        const auto fill = [this](QPushButton *b) {
            return window.grab().toImage().pixelColor(b->mapTo(&window, QPoint(3, b->height() / 2)));
        };
        QVERIFY(count->isChecked() && !size->isChecked());
        const QColor on = fill(count), off = fill(size);
        QVERIFY2(contrast(on, off) >= 2.0, qPrintable(on.name() + " on " + off.name()));
        QTest::mouseClick(size, Qt::LeftButton);
        QVERIFY(size->isChecked() && !count->isChecked());
        QCOMPARE(fill(size), on);
        QCOMPARE(fill(count), off);
        closeAll();
        ThemeController::instance().apply(kBlueThemeColor, ThemeController::Mode::light, QLocale());
    }

    // In a window narrower than the dialog's full size the dialog gives way: its buttons at
    // both edges stay inside the window and are not cut off.
    void fitsASmallWindow()
    {
        window.resize(1024, 700);
        SyncFolderCompareDlg *dlg = open(0);
        QVERIFY(dlg);
        for (const char *name : {"compareStopReload", "compareClose", "filterCopyToRight", "findLargest"}) {
            auto *w = dlg->findChild<QWidget *>(name);
            QVERIFY2(w, name);
            QTRY_VERIFY(w->isVisible());
            const QRect inWindow(w->mapTo(&window, QPoint(0, 0)), w->size());
            QVERIFY2(window.rect().contains(inWindow), name);
            QVERIFY2(!w->visibleRegion().isEmpty() && w->visibleRegion().boundingRect().size() == w->size(), name);
        }
        closeAll();
        window.resize(1400, 900);
    }

    // Clicks select rows; the filters hide and show them; copying either way lands the
    // files in the matching folders and turns the rows equal.
    void filtersAndCopies()
    {
        SyncFolderCompareDlg *dlg = open(0);
        QVERIFY(dlg);
        CompareRows *rows = dlg->rows();
        clickRow(dlg, 0);                     // a.txt, copyToRight
        clickRow(dlg, 6, Qt::ControlModifier); // docs/new/n.txt
        clickRow(dlg, 1, Qt::ControlModifier); // changed.txt, notEqual
        QCOMPARE(rows->selectedPositions(), QList<int>({0, 6, 1}));
        QCOMPARE(dlg->statusText(), QString("3 item(s) selected."));

        // The equal filter hides equal rows; the selection stays on the same rows.
        QTest::mouseClick(dlg->findChild<QToolButton *>("filterEqual"), Qt::LeftButton);
        QVERIFY(!rowsText(rows).contains("equal "));
        QCOMPARE(rows->selectedPositions(), QList<int>({0, 4, 1}));
        shoot(dlg, "compare-filters");
        QTest::mouseClick(dlg->findChild<QToolButton *>("filterEqual"), Qt::LeftButton);
        QCOMPARE(rows->selectedPositions(), QList<int>({0, 6, 1}));

        QTest::mouseClick(dlg->findChild<QWidget *>("compareCopyRight"), Qt::LeftButton);
        QVERIFY(dlg->transferPhase() == TransferState::start || dlg->transferPhase() == TransferState::transferring
                || dlg->transferPhase() == TransferState::finish);
        
        QTRY_COMPARE_WITH_TIMEOUT(dlg->transferStatusText(), QString("3/3 copied."), 20000);
        QCOMPARE(QFile(disk("right/a.txt")).size(), qint64(1));
        QCOMPARE(QFile(disk("right/changed.txt")).size(), qint64(4));
        QCOMPARE(QFile(disk("right/docs/new/n.txt")).size(), qint64(3));
        QCOMPARE(toString(rows->shownAt(0)->type), toString(FileComparisonType::equal));
        QCOMPARE(toString(rows->shownAt(6)->type), toString(FileComparisonType::equal));
        QCOMPARE(rows->selectedCount(), 0);

        // The other way: the right-only file lands in the left tree.
        clickRow(dlg, 8); // only/r.txt: the finished transfer is left first
        QVERIFY(dlg->transferPhase() == TransferState::none);
        QCOMPARE(rows->selectedPositions(), QList<int>({8}));
        QTest::mouseClick(dlg->findChild<QWidget *>("compareCopyLeft"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(dlg->transferStatusText(), QString("1/1 copied."), 20000);
        QVERIFY(QFile::exists(disk("left/only/r.txt")));
        QCOMPARE(toString(rows->shownAt(8)->type), toString(FileComparisonType::equal));
    }

    // Cancelling running copies stops their jobs: they end failed, nothing marks rows.
    void cancelStopsCopies()
    {
        // Large files under a bandwidth limit keep the copies running.
        for (int i = 0; i < 6; ++i)
            d->writeFile(QString("left/big%1.bin").arg(i), QByteArray(4 * 1024 * 1024, 'x'));
        QByteArray answer;
        QCOMPARE(d->post("/core/bwlimit", R"({"rate":"64k"})", &answer), 200);
        SyncFolderCompareDlg *dlg = open(0);
        QVERIFY(dlg);
        CompareRows *rows = dlg->rows();
        for (int p = 0; p < rows->shownCount(); ++p)
            if (rows->shownAt(p)->leftItem && rows->shownAt(p)->leftItem->Name.startsWith("big"))
                clickRow(dlg, p, Qt::ControlModifier);
        QCOMPARE(rows->selectedCount(), 6);
        QTest::mouseClick(dlg->findChild<QWidget *>("compareCopyRight"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(queue->activeCount() == TransferItemsNotifier::kMaxRunning, 10000);
        QCOMPARE(queue->waitingCount(), 2);
        QTRY_VERIFY_WITH_TIMEOUT(queue->value().totalReceivedSize > 0, 10000);
        QTest::qWait(1500); // a speed and a time left to show
        shoot(dlg, "compare-copy-run");
        dlg->cancelCopies();
        QTRY_COMPARE_WITH_TIMEOUT(dlg->transferStatusText(), QString("0/6, 6 Cancel."), 20000);
        QCOMPARE(d->post("/core/bwlimit", R"({"rate":"off"})", &answer), 200);
        for (int p = 0; p < rows->shownCount(); ++p)
            QVERIFY(!rows->shownAt(p)->isError);
        QTest::qWait(1500);
        int landed = 0;
        for (int i = 0; i < 6; ++i)
            landed += QFile(disk(QString("right/big%1.bin").arg(i))).size() == 4 * 1024 * 1024 ? 1 : 0;
        QCOMPARE(landed, 0);
    }

    void transferTexts()
    {
        QCOMPARE(SyncFolderCompareDlg::displaySpeed(512), QString("512.00 B/s"));
        QCOMPARE(SyncFolderCompareDlg::displaySpeed(1.5 * 1048576), QString("1.50 MB/s"));
        QCOMPARE(SyncFolderCompareDlg::remainingTime(1536, 0, 512), QString("00:00:03"));
        QCOMPARE(SyncFolderCompareDlg::remainingTime(10, 20, 512), QString("00:00:00"));
    }
};

VANTREL_TEST_GUI_MAIN(TestCompareDialog)
#include "tst_compare_dialog.moc"
