#include "core/compare/compare_copy_session.h"
#include "core/compare/folder_comparator.h"
#include "core/engine/job_status.h"
#include "core/jobs/transfer_rows.h"
#include "support/monitoring_services.h"
#include "support/process_probe.h"
#include "support/rc_session.h"
#include "support/rclone_daemon.h"
#include "support/test_env.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>

using namespace vantrel;
using namespace vantrel::test;

namespace {

CompactFileItem entry(const QString &path, qint64 size)
{
    return CompactFileItem{path, path.section('/', -1), false, size, "2024-03-01T23:30:00Z", path,
                           path.section('/', 0, -2)};
}

CompareItemPtr row(std::optional<CompactFileItem> l, std::optional<CompactFileItem> r)
{
    return std::make_shared<CompareItem>(std::move(l), std::move(r));
}

} // namespace

// The copies of one compare dialog, without the dialog: queued from the selected rows into
// a transfer queue on a real daemon, followed to their end, cancelled and left.
class TestCompareCopySession : public QObject {
    Q_OBJECT

    std::unique_ptr<RcloneDaemon> d;
    std::unique_ptr<RcSession> rc;
    std::unique_ptr<MonitoringServices> s;
    std::unique_ptr<TransferItemsNotifier> q;
    std::unique_ptr<CompareRows> rows;
    std::unique_ptr<CompareCopySession> copies;

    QString disk(const QString &rel) const { return d->aliasRoot() + QLatin1Char('/') + rel; }

    // A daemon whose alias remote "ali" holds the trees left/ and right/, and rows of one
    // comparison of them, every row selected.
    void start(const CompareBatch &batch, QStringList daemonArgs = {})
    {
        RcloneDaemon::Options o;
        o.extraArgs = daemonArgs;
        d = std::make_unique<RcloneDaemon>(o);
        QVERIFY2(d->start(), qPrintable(d->errorString()));
        rc = std::make_unique<RcSession>();
        rc->select(d->url(), d->user(), d->password(), true);
        s = std::make_unique<MonitoringServices>();
        QCoro::waitFor(s->remotes.fetchAllRemoteDetails());
        q = std::make_unique<TransferItemsNotifier>(&s->stats, &s->monitor);
        QDir().mkpath(disk("left"));
        QDir().mkpath(disk("right"));
        rows = std::make_unique<CompareRows>();
        show(batch);
        copies = std::make_unique<CompareCopySession>(rows.get(), q.get(), &s->log);
    }

    // The rows of a new comparison, every row selected.
    void show(const CompareBatch &batch)
    {
        rows->startRun();
        rows->appendBatch(batch);
        rows->finishRun();
        rows->tap(0, false, false);
        rows->tap(rows->shownCount() - 1, false, true);
    }

    // The rows the comparison engine finds between left/ and right/.
    CompareBatch compared()
    {
        FolderComparator cmp("ali", "left", "ali", "right");
        CompareBatch all;
        QCoro::waitFor(cmp.compareFolders(QString("left"), QString("right"), [&all](const CompareBatch &batch) {
            all << batch;
            return true;
        }));
        return all;
    }

    void setModTime(const QString &rel, const QDateTime &when)
    {
        QFile f(disk(rel));
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.setFileTime(when, QFileDevice::FileModificationTime));
    }

    bool copyToRight()
    {
        return copies->start(FileOperationType::copyToRight, "ali", "ali", "left", "right");
    }

private Q_SLOTS:
    void cleanup()
    {
        if (q)
            QTRY_COMPARE_WITH_TIMEOUT(q->activeCount(), 0, 15000);
        copies.reset();
        rows.reset();
        q.reset();
        s.reset();
        rc.reset();
        d.reset();
    }

    // The selected rows that can go right are queued (the right-only row is not); the bar
    // prepares, follows the bytes and ends with the summary; the copied rows turn equal and
    // the selection is cleared. Leaving the finished transfer empties the queue's list and
    // says so, and the bar's texts with it.
    void copiesRunToTheirSummaryAndAreLeft()
    {
        start({row(entry("left/a.txt", 1), std::nullopt), row(entry("left/changed.txt", 4), entry("right/changed.txt", 8)),
               row(std::nullopt, entry("right/r.txt", 1))});
        d->writeFile("left/a.txt", "1");
        d->writeFile("left/changed.txt", "1234");
        d->writeFile("right/changed.txt", "12345678");
        d->writeFile("right/r.txt", "1");
        QSignalSpy changed(copies.get(), &CompareCopySession::changed);
        QSignalSpy marked(copies.get(), &CompareCopySession::rowsMarked);

        QVERIFY(copyToRight());
        QCOMPARE(q->value().totalCount, 2);
        QCOMPARE(toString(copies->phase()), toString(TransferState::start));
        QCOMPARE(copies->progressText(), QString("Preparing copy"));
        QCOMPARE(copies->statusText(), QString("Copying 1/2 items.."));
        QVERIFY(changed.count() > 0);
        QVERIFY(!copyToRight()); // nothing more while copies run

        QTRY_COMPARE_WITH_TIMEOUT(toString(copies->phase()), toString(TransferState::finish), 20000);
        QCOMPARE(copies->statusText(), QString("2/2 copied."));
        QCOMPARE(copies->progress(), 1.0);
        QCOMPARE(copies->progressText(), QString("100%(5 B/5 B) Completed."));
        QVERIFY(copies->speedText().startsWith("Speed: "));
        QVERIFY(marked.count() > 0);
        QCOMPARE(toString(rows->shownAt(0)->type), toString(FileComparisonType::equal));
        QCOMPARE(toString(rows->shownAt(1)->type), toString(FileComparisonType::equal));
        QCOMPARE(toString(rows->shownAt(2)->type), toString(FileComparisonType::copyToLeft));
        QCOMPARE(rows->selectedCount(), 0);
        QCOMPARE(QFileInfo(disk("right/changed.txt")).size(), qint64(4));

        QSignalSpy queueChanged(q.get(), &Notifier::changed);
        changed.clear();
        copies->leave();
        QCOMPARE(toString(copies->phase()), toString(TransferState::none));
        QVERIFY(q->value().transferItems.isEmpty());
        QCOMPARE(q->value().totalCount, 0);
        QCOMPARE(queueChanged.count(), 1);
        QCOMPARE(changed.count(), 1);
        QVERIFY(copies->statusText().isEmpty());
        QVERIFY(copies->progressText().isEmpty());
        QCOMPARE(copies->progress(), 0.0);
    }

    // What a comparison offers to copy mends what it found: after copying every difference
    // one way and then the other, a new comparison finds every file equal, the ones of one
    // size and other dates included (newer on either side); files equal already are not
    // offered.
    void copyingTheDifferencesLeavesThemEqual()
    {
        start({});
        const QDateTime when = QDateTime::currentDateTime().addDays(-2);
        const QList<std::tuple<QString, QByteArray, QByteArray, qint64>> pairs{
            {"newer-left.txt", "abc", "xyz", -3600}, {"newer-right.txt", "abc", "xyz", 3600},
            {"size.txt", "12", "12345", 0},          {"same.txt", "abc", "abc", 0}};
        for (const auto &[name, left, right, later] : pairs) {
            d->writeFile("left/" + name, left);
            d->writeFile("right/" + name, right);
            setModTime("left/" + name, when);
            setModTime("right/" + name, when.addSecs(later));
        }
        d->writeFile("right/only-right.txt", "1");

        show(compared());
        QCOMPARE(rows->copyableCount(FileOperationType::copyToRight), 3);
        QVERIFY(copyToRight());
        QTRY_COMPARE_WITH_TIMEOUT(copies->statusText(), QString("3/3 copied."), 20000);
        QCOMPARE(QFileInfo(disk("right/newer-right.txt")).lastModified(), when);
        show(compared());
        QCOMPARE(rows->copyableCount(FileOperationType::copyToRight), 0);
        QCOMPARE(rows->copyableCount(FileOperationType::copyToLeft), 1);
        copies->leave();
        QVERIFY(copies->start(FileOperationType::copyToLeft, "ali", "ali", "left", "right"));
        QTRY_COMPARE_WITH_TIMEOUT(copies->statusText(), QString("1/1 copied."), 20000);

        show(compared());
        QStringList kinds;
        for (int p = 0; p < rows->shownCount(); ++p)
            kinds << toString(rows->shownAt(p)->type);
        QCOMPARE(kinds, QStringList(5, toString(FileComparisonType::equal)));
    }

    // A copy that fails ends the run with the error count and marks its row.
    void failedCopyMarksItsRow()
    {
        start({row(entry("left/missing.txt", 3), std::nullopt), row(entry("left/a.txt", 1), std::nullopt)});
        d->writeFile("left/a.txt", "1");
        QVERIFY(copyToRight());
        QTRY_COMPARE_WITH_TIMEOUT(toString(copies->phase()), toString(TransferState::finish), 20000);
        QCOMPARE(copies->statusText(), QString("1/2, 1 errors."));
        QVERIFY(rows->shownAt(0)->isError);
        QVERIFY(!rows->shownAt(1)->isError);
    }

    // A cancel while the first start is still under way (no copy has its job yet) ends every
    // copy within the call: the run is reported cancelled and no row is marked failed.
    void cancelBeforeAnyJobStarted()
    {
        start({row(entry("left/x.bin", 3), std::nullopt), row(entry("left/y.bin", 3), std::nullopt),
               row(entry("left/z.bin", 3), std::nullopt)});
        for (const char *name : {"left/x.bin", "left/y.bin", "left/z.bin"})
            d->writeFile(name, "xyz");
        QSignalSpy finished(&s->monitor, &JobStatusNotifier::jobFinished);
        {
            StoppedProcess stopped(d->pid()); // holds the first start's answer back
            QVERIFY(stopped.stopped());
            QVERIFY(copyToRight());
            QSignalSpy changed(copies.get(), &CompareCopySession::changed);
            copies->cancel();
            QVERIFY(changed.count() > 0);
            QCOMPARE(toString(copies->phase()), toString(TransferState::finish));
            QCOMPARE(copies->statusText(), QString("0/3, 3 Cancel."));
            for (int p = 0; p < rows->shownCount(); ++p)
                QVERIFY(!rows->shownAt(p)->isError);
        }
        // The start that was under way gets its job, which is stopped at once.
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
        QCOMPARE(copies->statusText(), QString("0/3, 3 Cancel."));
    }

    void transferTexts()
    {
        QCOMPARE(displaySpeed(512), QString("512.00 B/s"));
        QCOMPARE(displaySpeed(1.5 * 1048576), QString("1.50 MB/s"));
        QCOMPARE(CompareCopySession::remainingTime(1536, 0, 512), QString("00:00:03"));
        QCOMPARE(CompareCopySession::remainingTime(10, 20, 512), QString("00:00:00"));
    }
};

VANTREL_TEST_CORE_MAIN(TestCompareCopySession)
#include "tst_compare_copy_session.moc"
