/*
 * Writes files to both sides of a real rclone daemon and awaits one count request per side. The
 * request takes only a path, so its result reaches the test through the registered notifier, whose
 * total and change signals are then checked.
 */
#include "core/compare/compare_retrieving_notifier.h"
#include "support/rc_session.h"
#include "support/rclone_daemon.h"
#include "support/test_env.h"

#include <QCoroTask>
#include <QSignalSpy>
#include <QTest>

using namespace vantrel;
using namespace vantrel::test;

// The running file count of a comparison: both sides' counts from rclone add up; a side
// rclone cannot count adds nothing.
class TestCompareRetrieving : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void countsAddUpAndFailuresAddNothing()
    {
        RcloneDaemon d;
        QVERIFY2(d.start(), qPrintable(d.errorString()));
        RcSession session;
        session.select(d.url(), d.user(), d.password(), true);
        d.writeFile("left/a.txt", "a");
        d.writeFile("left/sub/b.txt", "bb");
        d.writeFile("right/c.txt", "ccc");

        CompareRetrievingNotifier counts;
        ServiceRegistration<CompareRetrievingNotifier> slot(&counts);
        QSignalSpy changed(&counts, &Notifier::changed);
        QCoro::waitFor(addCompareFileCount(QStringLiteral("ali:left")));
        // The count goes down into subfolders: left/a.txt and left/sub/b.txt make 2, and
        // right/c.txt then brings the total to 3.
        QCOMPARE(counts.value(), 2);
        QCoro::waitFor(addCompareFileCount(QStringLiteral("ali:right")));
        QCOMPARE(counts.value(), 3);
        // Taken after both successful counts, so a signal sent for the unknown remote would show.
        const int notices = changed.count();
        QCoro::waitFor(addCompareFileCount(QStringLiteral("nosuchremote:x")));
        QCOMPARE(counts.value(), 3);
        QCOMPARE(changed.count(), notices);
        counts.clearValue();
        QCOMPARE(counts.value(), 0);
    }
};

VANTREL_TEST_CORE_MAIN(TestCompareRetrieving)
#include "tst_compare_retrieving.moc"
