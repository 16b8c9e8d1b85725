#include "core/engine/job_group_type.h"
#include "core/jobs/job_state_log.h"
#include "support/test_env.h"

#include <QRegularExpression>
#include <QSignalSpy>

using namespace vantrel;

// The operation log and the job kinds it names.
class TestOperationLog : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void entriesNewestFirst()
    {
        JobStateLogNotifier log;
        QSignalSpy changed(&log, &JobStateLogNotifier::changed);
        addJobStateLog(&log, QStringLiteral("INFO"), QStringLiteral("Copy"), OperationStatus::success,
                       QStringLiteral("{\"jobid\":1}"));
        addJobStateLog(&log, QStringLiteral("ERROR"), QStringLiteral("Delete"), OperationStatus::failed,
                       QStringLiteral("Status Code: 500"));
        addJobStateLog(&log, QStringLiteral("ERROR"), QStringLiteral("Sync"), OperationStatus::exception,
                       QStringLiteral("Connection refused"));
        QCOMPARE(changed.count(), 3);
        QCOMPARE(log.value().size(), 3);
        QCOMPARE(log.value().at(0).jobType, QStringLiteral("Sync"));
        QCOMPARE(log.value().at(0).operationStatus, OperationStatus::exception);
        QCOMPARE(log.value().at(1).details, QStringLiteral("Status Code: 500"));
        QCOMPARE(log.value().at(2).eventType, QStringLiteral("INFO"));
        QVERIFY(log.value().at(0).timestampUs >= log.value().at(2).timestampUs);

        // Without a view reference nothing is written.
        addJobStateLog(nullptr, QStringLiteral("INFO"), QStringLiteral("Copy"), OperationStatus::success, QString());
        QCOMPARE(log.value().size(), 3);
    }

    void timestampKeepsMicroseconds()
    {
        JobStateLogItem item;
        item.timestampUs = QDateTime(QDate(2024, 3, 9), QTime(7, 5, 4, 123)).toMSecsSinceEpoch() * 1000 + 456;
        QCOMPARE(item.timestampText(), QStringLiteral("2024-03-09 07:05:04.123456"));
        JobStateLogNotifier log;
        log.addJobStateLog(QStringLiteral("INFO"), QStringLiteral("Copy"), OperationStatus::success, QString());
        static const QRegularExpression form(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{6}$"));
        QVERIFY(form.match(log.value().first().timestampText()).hasMatch());
    }

    void jobKinds_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("text");
        QTest::newRow("copy") << int(JobGroupType::copy) << "Copy" << "JobGroupType.copy";
        QTest::newRow("delete") << int(JobGroupType::delete_) << "Delete" << "JobGroupType.delete";
        QTest::newRow("download") << int(JobGroupType::download) << "Download" << "JobGroupType.download";
        QTest::newRow("move") << int(JobGroupType::move) << "Move" << "JobGroupType.move";
        QTest::newRow("newFolder") << int(JobGroupType::newFolder) << "New Folder" << "JobGroupType.newFolder";
        QTest::newRow("rename") << int(JobGroupType::rename) << "Rename" << "JobGroupType.rename";
        QTest::newRow("sync") << int(JobGroupType::sync) << "Sync" << "JobGroupType.sync";
        QTest::newRow("upload") << int(JobGroupType::upload) << "Upload" << "JobGroupType.upload";
    }
    void jobKinds()
    {
        QFETCH(int, kind);
        QFETCH(QString, label);
        QFETCH(QString, text);
        QCOMPARE(jobGroupTypeLabel(JobGroupType(kind)), label);
        QCOMPARE(jobGroupTypeText(JobGroupType(kind)), text);
    }
};

VANTREL_TEST_CORE_MAIN(TestOperationLog)
#include "tst_operation_log.moc"
