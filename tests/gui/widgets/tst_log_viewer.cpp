/*
 * Logs a burst longer than the history can hold and checks through model signals that the viewer
 * adds and drops rows without a reset. Entries reach the list through the event loop, whereas
 * searching and clearing take effect at once.
 */
#include "core/common/app_log.h"
#include "gui/widgets/log_viewer.h"
#include "support/test_env.h"

#include <QLineEdit>
#include <QListView>
#include <QSignalSpy>
#include <QTest>

using namespace vantrel;

class TestLogViewer : public QObject {
    Q_OBJECT

    static QString messageAt(const LogViewerWidget &viewer, int row)
    {
        // Drops the first two space-separated fields of the row and keeps the rest, spaces
        // included.
        return viewer.list()->model()->index(row, 0).data(Qt::DisplayRole).toString().section(QLatin1Char(' '), 2);
    }

private Q_SLOTS:
    // A burst of entries is appended as one insert, the oldest rows go as the history
    // drops them, and the list is never reset for it.
    void appendsInsteadOfResetting()
    {
        // The logger is global, so older entries would spoil the exact counts below.
        Global::logger().clear();
        LogViewerWidget viewer;
        viewer.resize(600, 400);
        viewer.show();
        QAbstractItemModel *rows = viewer.list()->model();
        // Attached after the viewer is built, so its first fill is not counted.
        QSignalSpy resets(rows, &QAbstractItemModel::modelReset);
        QSignalSpy inserts(rows, &QAbstractItemModel::rowsInserted);
        for (int i = 0; i < 1500; ++i)
            appLogInfo(QStringLiteral("burst %1").arg(i));
        QTRY_COMPARE(viewer.visibleEntryCount(), AppLogger::kMaxEntries);
        QCOMPARE(inserts.count(), 1);
        // Of 0 to 1499, the newest 1000 remain, starting at 500.
        QCOMPARE(messageAt(viewer, 0), QStringLiteral("burst 500"));
        QCOMPARE(messageAt(viewer, AppLogger::kMaxEntries - 1), QStringLiteral("burst 1499"));

        appLogInfo(QStringLiteral("one more"));
        QTRY_COMPARE(messageAt(viewer, AppLogger::kMaxEntries - 1), QStringLiteral("one more"));
        QCOMPARE(viewer.visibleEntryCount(), AppLogger::kMaxEntries);
        QCOMPARE(messageAt(viewer, 0), QStringLiteral("burst 501"));
        QCOMPARE(resets.count(), 0);

        // Matches 1400 to 1499, which is 100 rows; 140 to 149 were dropped long before.
        viewer.searchField()->setText(QStringLiteral("burst 14"));
        QCOMPARE(viewer.visibleEntryCount(), 100);
        Global::logger().clear();
        QCOMPARE(viewer.visibleEntryCount(), 0);
    }
};

VANTREL_TEST_GUI_MAIN(TestLogViewer)
#include "tst_log_viewer.moc"
