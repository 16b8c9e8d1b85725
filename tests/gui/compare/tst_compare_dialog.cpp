#include "core/common/service_slot.h"
#include "core/common/ui_language.h"
#include "core/compare/compare_retrieving_notifier.h"
#include "core/compare/transfer_items_notifier.h"
#include "core/engine/rclone_paths.h"
#include "core/l10n/app_localizations_notifier.h"
#include "core/settings/preference_values.h"
#include "gui/compare/sync_folder_compare_dlg.h"
#include "gui/style/theme.h"
#include "gui/widgets/dialog_overlay.h"
#include "support/layout_checks.h"
#include "support/monitoring_services.h"
#include "support/rc_session.h"
#include "support/rclone_daemon.h"
#include "support/screens.h"
#include "support/test_env.h"
#include "support/waits.h"

#include <QDir>
#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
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

    // Each text and icon the dialog draws reads with at least 4.5:1 on what it stands on: the
    // rows of each result, plain and selected, and every label and enabled button around them.
    void checkReads(SyncFolderCompareDlg *dlg, const QString &name)
    {
        QListView *list = dlg->list();
        const int shown = dlg->rows()->shownCount();
        for (bool selected : {false, true}) {
            if (selected) { // every row
                clickRow(dlg, 0);
                clickRow(dlg, shown - 1, Qt::ShiftModifier);
                QCOMPARE(dlg->rows()->selectedCount(), shown);
            }
            list->scrollToTop();
            QCoreApplication::processEvents();
            const QImage rows = list->viewport()->grab().toImage();
            for (int p = 0; p < shown; ++p) {
                const CompareItem &row = *dlg->rows()->shownAt(p);
                const QRect r = list->visualRect(list->model()->index(p, 0));
                const QColor ground = rows.pixelColor(r.left() + 2, r.top() + 2);
                const int half = (r.width() - 25) / 2;
                // The names (past a folder's icon), sizes and times; the middle cell's icon.
                const auto side = [&](const std::optional<CompactFileItem> &e, int left) {
                    const int from = e && e->IsDir ? 28 : 4;
                    return QRect(left + from, r.top(), half - from, 25);
                };
                const QRect leftName = side(row.leftItem, r.left());
                const QRect rightName = side(row.rightItem, r.left() + half + 25);
                const QRect middle(r.left() + half, r.top(), 25, 25);
                const QString what = QStringLiteral("%1 row %2 %3").arg(name).arg(p).arg(selected ? "selected" : "");
                if (row.leftItem)
                    QVERIFY2(strongestContrast(rows, leftName, ground) >= 4.5, qPrintable(what + " left"));
                if (row.rightItem)
                    QVERIFY2(strongestContrast(rows, rightName, ground) >= 4.5, qPrintable(what + " right"));
                if (row.type != FileComparisonType::none)
                    QVERIFY2(strongestContrast(rows, middle, ground) >= 4.5, qPrintable(what + " icon"));
            }
        }
        // Every label with text and every enabled button around the rows.
        const QImage whole = dlg->grab().toImage();
        const auto check = [&](QWidget *w) {
            if (!w->isVisible() || !w->isEnabled() || w->width() < 4)
                return;
            const QRect at(w->mapTo(dlg, QPoint(0, 0)), w->size());
            const QColor ground = whole.pixelColor(at.topLeft() + QPoint(1, 1));
            const double c = strongestContrast(whole, at.adjusted(1, 1, -1, -1), ground);
            QVERIFY2(c >= 4.5, qPrintable(QStringLiteral("%1 %2 %3: %4").arg(name, w->metaObject()->className(),
                                                                             w->objectName()).arg(c)));
        };
        for (QLabel *l : dlg->findChildren<QLabel *>())
            if (!l->text().isEmpty())
                check(l);
        for (QAbstractButton *b : dlg->findChildren<QAbstractButton *>())
            check(b);
        // The rows' scroll bar is drawn for the rows' ground, not as a light strip beside it
        // (that one stood at 14:1).
        QScrollBar *bar = list->verticalScrollBar();
        QVERIFY(bar->isVisible());
        const QImage barShown = bar->grab().toImage();
        const QColor groove = barShown.pixelColor(bar->width() / 2, bar->height() / 2);
        const QColor rowBack = compareColors(currentTheme()).rowBack;
        QVERIFY2(contrastRatio(groove, rowBack) < 2,
                 qPrintable(QStringLiteral("%1 scroll bar %2 beside rows %3").arg(name, groove.name(), rowBack.name())));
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
        // d1.txt differs in content alone, same.txt in its date too.
        const QDateTime when = QDateTime::currentDateTime().addDays(-1);
        for (const char *f : {"left/docs/d1.txt", "right/docs/d1.txt", "left/same.txt"}) {
            QFile file(disk(f));
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(when, QFileDevice::FileModificationTime));
        }
        QFile same(disk("right/same.txt"));
        QVERIFY(same.open(QIODevice::ReadWrite));
        QVERIFY(same.setFileTime(when.addDays(-3), QFileDevice::FileModificationTime));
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
                 QString("copyToRight a.txt - | notEqual changed.txt changed.txt | notEqual same.txt same.txt"
                         " | none docs docs | equal d1.txt d1.txt | none docs/new - | copyToRight n.txt -"
                         " | none - only | copyToLeft - r.txt"));
        QCOMPARE(dlg->rows()->left().files, 5);
        QCOMPARE(dlg->rows()->right().files, 4);
        QTRY_COMPARE(dlg->topStatusText(), QString("All data retrieved (9 / 9 compared)"));
        QVERIFY(!dlg->findChild<QLabel *>("compareSizeAloneNote")->isVisible()); // both sides keep times
        QVERIFY(dlg->findChild<QLabel *>("compareLeftCounts")->text().startsWith("2 folders, 5 files, "));
        QVERIFY(dlg->findChild<QLabel *>("compareRightCounts")->text().startsWith("2 folders, 4 files, "));
        shootBothThemes(dlg->window(), QStringLiteral("compare-done"));

        // Reload starts anew and sees a new file; a Stop right away keeps what came.
        d->writeFile("left/later.txt", "1");
        auto *button = dlg->findChild<QPushButton *>("compareStopReload");
        bool shot = false;
        const auto progress = connect(dlg->rows(), &CompareRows::rowsAppended, this, [&] {
            if (!shot && dlg->isComparing() && dlg->rows()->shownCount() >= 5) {
                shot = true;
                shootBothThemes(dlg->window(), QStringLiteral("compare-progress"));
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
        QVERIFY(settle()); // a listing that went on would have landed
        QCOMPARE(dlg->rows()->shownCount(), kept); // nothing arrives after the stop
        QCOMPARE(kept, 0);
        QTRY_COMPARE(dlg->topStatusText(), QString("Data retrieved (0 / 10 compared)"));
    }

    // Every navigation brings the row it selects into the view, in a list many screens
    // long: the folder steps both ways, the find tool's steps and its ends.
    void navigationShowsTheSelectedRow()
    {
        QDir(d->aliasRoot()).removeRecursively();
        for (int f = 0; f < 40; ++f) {
            const QString dir = QStringLiteral("dir%1").arg(f, 2, 10, QLatin1Char('0'));
            for (int i = 0; i < 3; ++i) {
                d->writeFile("left/" + dir + QStringLiteral("/f%1.txt").arg(i), QByteArray(f * 10 + i + 1, 'x'));
                d->writeFile("right/" + dir + QStringLiteral("/f%1.txt").arg(i), "y");
            }
        }
        SyncFolderCompareDlg *dlg = open(0);
        QVERIFY(dlg);
        QListView *list = dlg->list();
        QTRY_VERIFY(!dlg->isComparing());
        QVERIFY(dlg->rows()->shownCount() >= 160);
        QVERIFY(list->viewport()->height() * 5 < dlg->rows()->shownCount() * CompareRowDelegate::kRowHeight);

        const auto selectedInView = [&] {
            const QList<int> selected = dlg->rows()->selectedPositions();
            if (selected.size() != 1)
                return false;
            const QRect r = list->visualRect(list->model()->index(selected.first(), 0));
            return list->viewport()->rect().contains(r);
        };
        const auto press = [&](const char *name) {
            auto *b = dlg->findChild<QToolButton *>(name);
            QVERIFY2(b && b->isEnabled(), name);
            const QList<int> before = dlg->rows()->selectedPositions();
            QTest::mouseClick(b, Qt::LeftButton);
            QVERIFY2(dlg->rows()->selectedPositions() != before, name);
            QTRY_VERIFY2(selectedInView(), name);
        };
        for (int i = 0; i < 30; ++i)
            press("compareLowerFolder");
        QCOMPARE(dlg->rows()->selectedPositions(), QList<int>{29 * 4});
        for (int i = 0; i < 25; ++i)
            press("compareUpperFolder");
        QTest::mouseClick(dlg->findChild<QPushButton *>("compareModeSize"), Qt::LeftButton);
        press("findLargest");
        QVERIFY(dlg->rows()->shownAt(dlg->rows()->selectedPositions().first())->leftItem->Name.startsWith("dir39"));
        press("findSmaller");
        press("findSmaller");
        press("findSmallest");
        press("findLarger");
        press("findLarger");
        shootBothThemes(dlg->window(), QStringLiteral("compare-navigated"));
    }

    // In the dark theme of every colour preset, each text and icon the dialog draws reads
    // with at least 4.5:1 on what it stands on: the rows of each result, plain and
    // selected, and the bars and buttons around them. The light theme keeps its colours.
    void darkThemeReads()
    {
        const CompareColors light = compareColors(createTheme(kBlueThemeColor, Brightness::light, QLocale()));
        QCOMPARE(light.toRight, QColor(0x14, 0xAE, 0x5C));
        QCOMPARE(light.toLeft, QColor(0x00, 0x92, 0xFF));
        QCOMPARE(light.equal, QColor(0x2D, 0x36, 0x48));
        QCOMPARE(light.notEqual, QColor(0xF1, 0x33, 0xF7));
        QCOMPARE(light.folderBack, QColor(0xFA, 0xFA, 0xFA));

        const QRgb presets[] = {0xFFFF9800, 0xFF2196F3, 0xFFF44336, 0xFF9C27B0, 0xFF00BCD4, 0xFF4CAF50, 0xFFFFEB3B};
        for (QRgb preset : presets) {
            ThemeController::instance().apply(preset, ThemeController::Mode::dark, QLocale());
            SyncFolderCompareDlg *dlg = open(0);
            QVERIFY(dlg);
            checkReads(dlg, QColor::fromRgba(preset).name());
            if (QTest::currentTestFailed())
                return;
            closeAll();
        }
        ThemeController::instance().apply(kBlueThemeColor, ThemeController::Mode::light, QLocale());
    }

    // A dialog left open while the theme changes takes the new theme's colours: the header
    // and the path bar show the colours computed for it, and in the dark theme every text
    // and icon reads as in a dialog opened in it. Back in the light theme its colours return.
    void followsALiveThemeChange()
    {
        SyncFolderCompareDlg *dlg = open(0);
        QVERIFY(dlg);
        auto *header = dlg->findChild<QWidget *>("compareHeader");
        auto *pathBar = dlg->findChild<QWidget *>("comparePathBar");
        QVERIFY(header && pathBar);
        for (const auto mode : {ThemeController::Mode::dark, ThemeController::Mode::light}) {
            ThemeController::instance().apply(kBlueThemeColor, mode, QLocale());
            QCoreApplication::processEvents();
            const CompareColors want = compareColors(currentTheme());
            QCOMPARE(header->palette().color(QPalette::Window), want.headerBack);
            QCOMPARE(pathBar->palette().color(QPalette::Window), want.pathBack);
            QCOMPARE(pathBar->palette().color(QPalette::WindowText), want.pathText);
            const QImage shown = dlg->grab().toImage();
            QCOMPARE(shown.pixelColor(header->mapTo(dlg, QPoint(1, 1))).rgb(), want.headerBack.rgb());
            QCOMPARE(shown.pixelColor(pathBar->mapTo(dlg, QPoint(1, 1))).rgb(), want.pathBack.rgb());
            if (mode == ThemeController::Mode::dark) {
                QVERIFY(contrastRatio(want.pathText, want.pathBack) >= 4.5);
                checkReads(dlg, "after the change to dark");
                if (QTest::currentTestFailed())
                    break;
            }
        }
        ThemeController::instance().apply(kBlueThemeColor, ThemeController::Mode::light, QLocale());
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
        QVERIFY2(contrastRatio(on, off) >= 2.0, qPrintable(on.name() + " on " + off.name()));
        QTest::mouseClick(size, Qt::LeftButton);
        QVERIFY(size->isChecked() && !count->isChecked());
        QCOMPARE(fill(size), on);
        QCOMPARE(fill(count), off);
        closeAll();
        ThemeController::instance().apply(kBlueThemeColor, ThemeController::Mode::light, QLocale());
    }

    // The find tool's title reads whole in every language.
    void findTitleReadsWholeInEveryLanguage()
    {
        AppLocalizationsNotifier holder;
        ServiceRegistration<AppLocalizationsNotifier> reg(&holder);
        SyncFolderCompareDlg *dlg = open(0);
        QVERIFY(dlg);
        auto *title = dlg->findChild<QLabel *>("findTitle");
        QVERIFY(title);
        for (UILanguage language : allUILanguages()) {
            holder.setUiLanguage(indexOf(language));
            ThemeController::instance().apply(kBlueThemeColor, ThemeController::Mode::light, uiLanguageLocale(language));
            QCOMPARE(title->text(), holder.value().findFolderMajorChange());
            QTRY_VERIFY2(firstCut(title->parentWidget()).isEmpty(), qPrintable(firstCut(title->parentWidget())));
        }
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
        QCOMPARE(rows->selectedPositions(), QList<int>({0, 5, 1}));
        shootBothThemes(dlg->window(), QStringLiteral("compare-filters"));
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

    // A side that keeps no modification times: files of one size are equal whatever their
    // dates, and the dialog says that it compares by size alone.
    void saysWhenSizeAlone()
    {
        const auto create = [this](const QString &name, const QString &type, const QJsonObject &parameters) {
            return d->post("config/create", QJsonDocument(QJsonObject{{"name", name}, {"type", type},
                                                                       {"parameters", parameters}})
                                                .toJson());
        };
        QCOMPARE(create("notimes-local", "local", QJsonObject{{"no_set_modtime", true}}), 200);
        QCOMPARE(create("notimes", "alias", QJsonObject{{"remote", "notimes-local:" + d->aliasRoot()}}), 200);
        info.setSyncInfo(1, "notimes", "right");
        SyncFolderCompareDlg *dlg = open(0);
        QVERIFY(dlg);
        QVERIFY(rowsText(dlg->rows()).contains("equal same.txt same.txt"));
        const QLabel *note = dlg->findChild<QLabel *>("compareSizeAloneNote");
        QVERIFY(note->isVisible());
        QCOMPARE(note->text(), QString("Modification times are not compared here: files of the same size show as equal."));
    }

    // A side on an alias over a remote that is then pointed elsewhere is compared again,
    // against the new place.
    void followsAnEditedRemoteUnderneath()
    {
        QVERIFY(QDir().mkpath(d->root() + "/cold") && QDir().mkpath(d->root() + "/cnew"));
        for (const char *f : {"/cold/old.txt", "/cnew/fresh.txt"}) {
            QFile file(d->root() + f);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write("x") == 1);
        }
        const auto configure = [this](const QString &call, const QString &name, const QString &target) {
            return d->post(call, QJsonDocument(QJsonObject{{"name", name}, {"type", "alias"},
                                                           {"parameters", QJsonObject{{"remote", target}}}})
                                     .toJson());
        };
        QCOMPARE(configure("config/create", "cbase", d->root() + "/cold"), 200);
        QCOMPARE(configure("config/create", "cover", "cbase:"), 200);
        const auto removeRemotes = qScopeGuard([this] {
            d->post("config/delete", R"({"name":"cover"})");
            d->post("config/delete", R"({"name":"cbase"})");
        });
        QCoro::waitFor(monitoring->remotes.fetchAllRemoteDetails());
        info.setSyncInfo(1, "cover", "");
        SyncFolderCompareDlg *dlg = open(0);
        QVERIFY(dlg);
        QVERIFY(rowsText(dlg->rows()).contains("copyToLeft - old.txt"));

        QCOMPARE(configure("config/update", "cbase", d->root() + "/cnew"), 200);
        QVERIFY(QCoro::waitFor(monitoring->remotes.remoteConfigurationChanged("cbase")));
        QTRY_VERIFY_WITH_TIMEOUT(!dlg->isComparing() && rowsText(dlg->rows()).contains("copyToLeft - fresh.txt"), 20000);
        QVERIFY(!rowsText(dlg->rows()).contains("old.txt"));
        QVERIFY(rowsText(dlg->rows()).contains("copyToRight a.txt -"));

        // While copies planned on these rows run, the rows stay; once they end, the
        // sides are compared again.
        QByteArray answer;
        QCOMPARE(d->post("/core/bwlimit", R"({"rate":"64k"})", &answer), 200);
        const auto unlimit = qScopeGuard([&] { d->post("/core/bwlimit", R"({"rate":"off"})", &answer); });
        d->writeFile("left/big.bin", QByteArray(4 * 1024 * 1024, 'x'));
        QTest::mouseClick(dlg->findChild<QPushButton *>("compareStopReload"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!dlg->isComparing() && rowsText(dlg->rows()).contains("big.bin"), 20000);
        for (int p = 0; p < dlg->rows()->shownCount(); ++p)
            if (dlg->rows()->shownAt(p)->leftItem && dlg->rows()->shownAt(p)->leftItem->Name == "big.bin")
                clickRow(dlg, p);
        QCOMPARE(dlg->rows()->selectedCount(), 1);
        QTest::mouseClick(dlg->findChild<QWidget *>("compareCopyRight"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(queue->value().totalReceivedSize > 0, 10000);
        QCOMPARE(configure("config/update", "cbase", d->root() + "/cold"), 200);
        QVERIFY(QCoro::waitFor(monitoring->remotes.remoteConfigurationChanged("cbase")));
        QVERIFY(settle());
        QVERIFY(!dlg->isComparing());
        QVERIFY(rowsText(dlg->rows()).contains("copyToLeft - fresh.txt"));
        dlg->cancelCopies();
        QTRY_VERIFY_WITH_TIMEOUT(!dlg->isComparing() && rowsText(dlg->rows()).contains("copyToLeft - old.txt"), 20000);
        QVERIFY(!rowsText(dlg->rows()).contains("fresh.txt"));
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
        if (!shotDir().isEmpty()) // a speed and a time left to show
            QTRY_VERIFY_WITH_TIMEOUT(queue->value().totalSpeed > 0, 10000);
        shootBothThemes(dlg->window(), QStringLiteral("compare-copy-run"));
        dlg->cancelCopies();
        QTRY_COMPARE_WITH_TIMEOUT(dlg->transferStatusText(), QString("0/6, 6 Cancel."), 20000);
        QCOMPARE(d->post("/core/bwlimit", R"({"rate":"off"})", &answer), 200);
        for (int p = 0; p < rows->shownCount(); ++p)
            QVERIFY(!rows->shownAt(p)->isError);
        QTest::qWait(500); // nothing to wait for: unlimited, a copy that went on would land
        int landed = 0;
        for (int i = 0; i < 6; ++i)
            landed += QFile(disk(QString("right/big%1.bin").arg(i))).size() == 4 * 1024 * 1024 ? 1 : 0;
        QCOMPARE(landed, 0);
    }
};

VANTREL_TEST_GUI_MAIN(TestCompareDialog)
#include "tst_compare_dialog.moc"
