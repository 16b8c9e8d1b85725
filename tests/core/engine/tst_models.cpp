/*
 * Checks that the engine's records survive the trip from rclone's JSON to C++ values and back, and
 * that malformed input yields no record instead of a half-filled one. JSON literals pass through
 * one small parse helper into each type's fromJson, and the results are compared as text, as
 * values and as rewritten JSON. One case takes its entry from a running rclone daemon, so the
 * literals are not the sole evidence. The rest covers elapsed-time formatting, the registry of
 * running jobs, and enumerations whose order and spelling are stored or sent. Cases build their
 * own objects, but the logger is global and is cleared where its content matters.
 */
#include "core/common/app_log.h"
#include "core/common/service_slot.h"
#include "core/common/ui_language.h"
#include "core/engine/core_stat_job_manager.h"
#include "core/engine/disk_usage.h"
#include "core/engine/file_item.h"
#include "core/engine/stats_item.h"
#include "core/engine/transferred_item.h"
#include "support/rclone_daemon.h"
#include "support/test_env.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace vantrel;

namespace {
// Text that is not valid JSON ends as an empty object, because Qt returns a null document for it.
// A typo in a literal therefore shows up as a missing key, not as a parse error.
QJsonObject parse(const QByteArray &json) { return QJsonDocument::fromJson(json).object(); }
} // namespace

// Qt Test runs each private slot as a case. A slot whose name ends in _data runs first and
// supplies the rows for the slot of the same name, so the two must be renamed together.
class TestModels : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Entries as rclone writes them, and the ones the reader must refuse.
    void fileItemReading_data()
    {
        // The values streamed into each row must follow the order and exact types of these
        // columns. QFETCH later looks them up by name.
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("text");
        // Absent optional keys print as null. The time keeps its nine fractional digits and its
        // +02:00 offset, which a conversion to a date type with milliseconds would lose.
        QTest::newRow("local file") << QByteArray(
            "{\"Path\":\"a/b.txt\",\"Name\":\"b.txt\",\"Size\":16,\"MimeType\":\"text/plain; charset=utf-8\",\"ModTime\":\"2024-05-01T10:11:12.123456789+02:00\",\"IsDir\":false}")
            << true
            << QStringLiteral("FileItem(ID: null, IsDir: false, MimeType: text/plain; charset=utf-8, "
                              "ModTime: 2024-05-01T10:11:12.123456789+02:00, Name: b.txt, Path: a/b.txt, Size: 16, "
                              "Remote: null, Parent: null, Dirty: null, DisplayName: null)");
        // Size 12.9 becomes 12, not 13. IsBucket leaves no trace in the text, while the optional
        // ID is picked up as x1.
        QTest::newRow("bucket keys ignored, size truncated") << QByteArray(
            "{\"Path\":\"bkt\",\"Name\":\"bkt\",\"Size\":12.9,\"MimeType\":\"inode/directory\",\"ModTime\":\"2024-05-01T10:11:12Z\",\"IsDir\":true,\"IsBucket\":true,\"ID\":\"x1\"}")
            << true
            << QStringLiteral("FileItem(ID: x1, IsDir: true, MimeType: inode/directory, ModTime: 2024-05-01T10:11:12Z, "
                              "Name: bkt, Path: bkt, Size: 12, Remote: null, Parent: null, Dirty: null, DisplayName: null)");
        // Rounding down would turn -1.5 into -2; the expected -1 pins truncation. The empty
        // MimeType prints as nothing, which keeps it distinct from an absent value printed as
        // null.
        QTest::newRow("negative fraction truncates toward zero") << QByteArray(
            "{\"Path\":\"d\",\"Name\":\"d\",\"Size\":-1.5,\"MimeType\":\"\",\"ModTime\":\"\",\"IsDir\":true}")
            << true
            << QStringLiteral("FileItem(ID: null, IsDir: true, MimeType: , ModTime: , Name: d, Path: d, Size: -1, "
                              "Remote: null, Parent: null, Dirty: null, DisplayName: null)");
        // The parent is a complete item of its own and is printed inside the child's text. Its
        // missing Dirty stays null and does not inherit the child's true.
        QTest::newRow("nested parent") << QByteArray(
            "{\"Path\":\"p/c\",\"Name\":\"c\",\"Size\":-1,\"MimeType\":\"\",\"ModTime\":\"\",\"IsDir\":true,\"Remote\":\"ali\",\"Dirty\":true,"
            "\"Parent\":{\"Path\":\"p\",\"Name\":\"p\",\"Size\":-1,\"MimeType\":\"\",\"ModTime\":\"\",\"IsDir\":true,\"Remote\":\"ali\"}}")
            << true
            << QStringLiteral("FileItem(ID: null, IsDir: true, MimeType: , ModTime: , Name: c, Path: p/c, Size: -1, Remote: ali, "
                              "Parent: FileItem(ID: null, IsDir: true, MimeType: , ModTime: , Name: p, Path: p, Size: -1, "
                              "Remote: ali, Parent: null, Dirty: null, DisplayName: null), Dirty: true, DisplayName: null)");
        // From here each row breaks one thing in an otherwise readable entry, so a refusal can be
        // traced to that key. The expected text stays empty because the reading slot returns
        // before using it.
        QTest::newRow("no IsDir") << QByteArray("{\"Path\":\"a\",\"Name\":\"a\",\"Size\":1,\"MimeType\":\"\",\"ModTime\":\"\"}") << false << QString();
        QTest::newRow("size as text") << QByteArray("{\"Path\":\"a\",\"Name\":\"a\",\"Size\":\"1\",\"MimeType\":\"\",\"ModTime\":\"\",\"IsDir\":false}")
                                      << false << QString();
        // ID may be left out, but when it is present it must be a string. A wrong type is not
        // treated as absent.
        QTest::newRow("ID of another type") << QByteArray("{\"Path\":\"a\",\"Name\":\"a\",\"Size\":1,\"MimeType\":\"\",\"ModTime\":\"\",\"IsDir\":false,\"ID\":3}")
                                            << false << QString();
        // The parent carries only a Name, so it cannot be read, and that failure refuses the outer
        // item too instead of dropping the parent.
        QTest::newRow("unreadable parent") << QByteArray("{\"Path\":\"a\",\"Name\":\"a\",\"Size\":1,\"MimeType\":\"\",\"ModTime\":\"\",\"IsDir\":false,\"Parent\":{\"Name\":\"p\"}}")
                                           << false << QString();
    }
    void fileItemReading()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, ok);
        QFETCH(QString, text);
        QString error;
        const FileItemPtr item = FileItem::fromJson(parse(json), &error);
        QCOMPARE(bool(item), ok);
        // The error text must be empty exactly when an item is returned, so callers may test
        // either one.
        QCOMPARE(error.isEmpty(), ok);
        if (!ok)
            return;
        QCOMPARE(item->toString(), text);
        // The writer gives back what the reader takes, in the fixed key order.
        const QByteArray written = item->toJson().toJson();
        // Key order is checked on the raw bytes, because a QJsonObject sorts its keys and would
        // hide the order in which they were written.
        QVERIFY(written.startsWith("{\"ID\":"));
        QVERIFY(written.indexOf("\"Size\"") < written.indexOf("\"Remote\""));
        QVERIFY(written.indexOf("\"Parent\"") < written.indexOf("\"DisplayName\""));
        const FileItemPtr again = FileItem::fromJson(parse(written));
        QVERIFY(again);
        // Comparing the text again covers nested parents and the difference between null and
        // empty, which a check of single fields could miss.
        QCOMPARE(again->toString(), text);
    }

    void fileItemReadsTheRealDaemon()
    {
        test::RcloneDaemon d;
        QVERIFY2(d.start(), qPrintable(d.errorString()));
        // The file has to exist before the listing is requested. Its five bytes are the Size
        // expected below, and the folder holds nothing else, so the list has one entry.
        d.writeFile(QStringLiteral("docs/a.txt"), "hello");
        QByteArray answer;
        QCOMPARE(d.post(QStringLiteral("operations/list"), "{\"fs\":\"ali:\",\"remote\":\"docs\"}", &answer), 200);
        const QJsonArray list = parse(answer).value(QStringLiteral("list")).toArray();
        QCOMPARE(list.size(), 1);
        const FileItemPtr item = FileItem::fromJson(list.first().toObject());
        QVERIFY(item);
        QCOMPARE(item->Path, QStringLiteral("docs/a.txt"));
        QCOMPARE(item->Size, qint64(5));
        // This remote sends no ID, and the reader must leave the optional unset rather than fill
        // in an empty string.
        QVERIFY(!item->ID);
        QVERIFY(item->ModTime.contains(QLatin1Char('.'))); // nanoseconds kept as sent
        QVERIFY(!FileItem::fromJson(QJsonObject())); // and an empty object is refused
    }

    void errorItemIsAnIdentity()
    {
        QCOMPARE(kErrorFileItem->Name, QStringLiteral("Error"));
        QCOMPARE(kErrorFileItem->Size, qint64(-1));
        QCOMPARE(kErrorFileItem->Dirty, std::optional<bool>(false));
        QVERIFY(!kErrorFileItem->IsDir);
        // The copy prints the same text but lives at another address. Comparing the pointers
        // therefore tells the shared error item from an ordinary item with equal fields, and
        // replacing it by a copy would break such a test.
        auto twin = std::make_shared<FileItem>(*kErrorFileItem);
        QVERIFY(twin != kErrorFileItem);
        QCOMPARE(twin->toString(), kErrorFileItem->toString());

        const FileItemPtr root = FileItem::makeRoot(QStringLiteral("ali"), QStringLiteral("/"));
        QVERIFY(root->IsDir);
        QCOMPARE(root->Size, qint64(-1));
        // The root's ID is set and empty, which is not the same as having no ID. The path given as
        // a slash also becomes an empty Path.
        QCOMPARE(root->ID, std::optional<QString>(QString()));
        QVERIFY(root->Path.isEmpty());
        QVERIFY(!root->DisplayName);
    }

    void statsReading()
    {
        // A core/stats answer of rclone with one file in flight; unknown keys are ignored.
        const QJsonObject answer = parse(
            "{\"bytes\":10,\"checks\":0,\"deletedDirs\":0,\"deletes\":0,\"elapsedTime\":1.5,\"errors\":0,\"eta\":null,"
            "\"fatalError\":false,\"renames\":0,\"retryError\":false,\"speed\":2.25,\"totalBytes\":20,\"totalChecks\":0,"
            "\"totalTransfers\":1,\"transferTime\":0,\"transfers\":0,\"lastError\":\"x\","
            "\"transferring\":[{\"bytes\":10,\"eta\":4,\"group\":\"job/3\",\"name\":\"a.bin\",\"percentage\":50,\"size\":20.7,\"speed\":2.5,\"speedAvg\":2}]}");
        const auto stats = StatsItem::fromJson(answer);
        QVERIFY(stats);
        QCOMPARE(stats->bytes, std::optional<qint64>(10));
        // A key sent as null and a key not sent at all, such as serverSideCopies below, both read
        // as unset.
        QVERIFY(!stats->eta);
        QVERIFY(!stats->serverSideCopies);
        QCOMPARE(stats->speed, std::optional<double>(2.25));
        QCOMPARE(stats->transferring->size(), 1);
        const TransferringItem &t = stats->transferring->first();
        // The size of 20.7 is cut to 20. The missing isWaiting falls back to false, so that field
        // is a plain flag and not an optional.
        QCOMPARE(t.size, qint64(20));
        QVERIFY(!t.isWaiting);
        QCOMPARE(t.group, std::optional<QString>(QStringLiteral("job/3")));

        // Writer order: transferring between transferTime and transfers.
        const QByteArray written = stats->toJson().toJson();
        QVERIFY(written.indexOf("\"transferTime\"") < written.indexOf("\"transferring\""));
        QVERIFY(written.indexOf("\"transferring\"") < written.indexOf("\"transfers\""));
        // Both sides are optionals, so a failed second read would compare unequal to the filled
        // record and be caught here.
        QCOMPARE(StatsItem::fromJson(parse(written)), stats);

        // The empty answer is the failure value; a file in flight without size fails the record.
        QCOMPARE(StatsItem::fromJson(QJsonObject()), std::optional<StatsItem>(StatsItem{}));
        // Equal values must hash equally, or lookups in a QHash or QSet would miss them.
        QCOMPARE(qHash(*StatsItem::fromJson(QJsonObject())), qHash(StatsItem{}));
        QString error;
        QVERIFY(!StatsItem::fromJson(parse("{\"transferring\":[{\"name\":\"a\"}]}"), &error));
        QVERIFY(error.contains(QStringLiteral("size")));
        // The empty object above is accepted, so this refusal comes from the type alone:
        // fatalError may be missing but may not be text.
        QVERIFY(!StatsItem::fromJson(parse("{\"fatalError\":\"no\"}")));
        QVERIFY(TransferringItem::fromJson(parse("{\"name\":\"a\",\"size\":1,\"isWaiting\":true}"))->isWaiting);
        // A null flag is tolerated like a missing one, whereas name and size are given in every
        // accepted entry here.
        QVERIFY(TransferringItem::fromJson(parse("{\"name\":\"a\",\"size\":1,\"isWaiting\":null}")));
        QCOMPARE(TransferringItem::fromJson(parse("{\"name\":\"a\",\"size\":1}"))->toString(),
                 QStringLiteral("TransferringItem(bytes: null, eta: null, group: null, name: a, percentage: null, size: 1, "
                                "speed: null, speedAvg: null, isWaiting: false)"));
    }

    void valueSemantics()
    {
        const auto a = DiskUsage::fromJson(parse("{\"dir\":\"C:\",\"info\":{\"Free\":100,\"Total\":200}}"));
        // The same data with its keys in another order and 100.4 instead of 100. Truncation makes
        // the two records equal, and their hashes have to follow.
        const auto b = DiskUsage::fromJson(parse("{\"info\":{\"Total\":200,\"Free\":100.4},\"dir\":\"C:\"}"));
        QVERIFY(a && b);
        QCOMPARE(*a, *b);
        QCOMPARE(qHash(*a), qHash(*b));
        QCOMPARE(a->toString(), QStringLiteral("DiskUsage(dir: C:, info: {Free: 100, Total: 200})"));
        // Changing the map in the copy must not reach the original. If both shared one map, the
        // comparison below would still find them equal.
        DiskUsage c = *a;
        c.info[QStringLiteral("Free")] = 99;
        QVERIFY(c != *a);
        QVERIFY(!DiskUsage::fromJson(parse("{\"dir\":\"C:\"}")));
        // One value that is not a number refuses the whole record; the bad entry is not skipped.
        QVERIFY(!DiskUsage::fromJson(parse("{\"dir\":\"C:\",\"info\":{\"Free\":\"lots\"}}")));

        // Same fields, different kinds: the hashes differ.
        TransferredItem t;
        t.name = QStringLiteral("x");
        TransferringItem f;
        f.name = QStringLiteral("x");
        QVERIFY(qHash(t) != qHash(f));
        const auto read = TransferredItem::fromJson(parse(
            "{\"error\":\"\",\"name\":\"x\",\"size\":3,\"bytes\":3,\"checked\":false,\"started_at\":\"a\",\"completed_at\":\"b\",\"group\":\"job/1\"}"));
        QVERIFY(read);
        QCOMPARE(TransferredItem::fromJson(parse(read->toJson().toJson())), read);
        QVERIFY(!TransferredItem::fromJson(parse("{\"checked\":\"yes\"}")));
    }

    void transferTime_data()
    {
        QTest::addColumn<QString>("started");
        QTest::addColumn<QString>("completed");
        QTest::addColumn<QString>("expected");
        // The span is 1 h 2 min 3.999 s. Rounding would show 04 seconds, so the fraction has to be
        // cut.
        QTest::newRow("fraction truncated") << QStringLiteral("2024-05-01T10:00:00Z") << QStringLiteral("2024-05-01T11:02:03.999Z")
                                            << QStringLiteral("01:02:03");
        // Three days and three hours are 3 * 24 + 3 = 75 hours. Hours run on past 24 and do not
        // turn into days, and the next row shows that they may take three digits.
        QTest::newRow("75 hours") << QStringLiteral("2024-05-01T00:00:00Z") << QStringLiteral("2024-05-04T03:00:00Z")
                                  << QStringLiteral("75:00:00");
        QTest::newRow("100 h 5 s") << QStringLiteral("2024-05-01T00:00:00Z") << QStringLiteral("2024-05-05T04:00:05Z")
                                   << QStringLiteral("100:00:05");
        // 12:00:01 at +02:00 is 10:00:01 in UTC, one second after the start. Comparing the clock
        // digits would give two hours too many.
        QTest::newRow("offset is the same instant") << QStringLiteral("2024-05-01T10:00:00Z")
                                                    << QStringLiteral("2024-05-01T12:00:01+02:00") << QStringLiteral("00:00:01");
        // The real gap is 501 nanoseconds although the seconds digit changes from 0 to 1. Dropping
        // the fractions before subtracting would wrongly give one second.
        QTest::newRow("rclone nanoseconds") << QStringLiteral("2024-05-01T10:00:00.999999999+02:00")
                                            << QStringLiteral("2024-05-01T10:00:01.000000500+02:00") << QStringLiteral("00:00:00");
        QTest::newRow("unreadable") << QStringLiteral("yesterday") << QStringLiteral("2024-05-01T10:00:00Z") << QString();
    }
    void transferTime()
    {
        QFETCH(QString, started);
        QFETCH(QString, completed);
        QFETCH(QString, expected);
        TransferredItem t;
        t.started_at = started;
        t.completed_at = completed;
        QCOMPARE(t.getTransferTime(), expected);
        // A transfer without a completion time gives an empty string, the same answer as an
        // unreadable time. The reset comes after the main check because it destroys the row's
        // input.
        t.completed_at.reset();
        QCOMPARE(t.getTransferTime(), QString());
    }

    void coreStatJobRegistry()
    {
        CoreStatJobManager m;
        // Makes m the object that instance() returns. It is declared after m and so is destroyed
        // first, which keeps the slot from outliving the manager.
        ServiceRegistration<CoreStatJobManager> slot(&m);
        // The logger is shared by the whole process, so old lines must go before the test searches
        // it for the job's message.
        Global::logger().clear();
        QVERIFY(QCoro::waitFor(m.isEmpty()));
        QCoro::waitFor(CoreStatJobManager::instance().addCoreStatJob(7, QStringList{QStringLiteral("ali:docs")}));
        // A second call for the same job appends and keeps duplicates. One key and then two keys
        // give the three expected below, with ali:docs twice.
        QCoro::waitFor(m.addCoreStatJob(7, QStringList{QStringLiteral("ali:docs"), QStringLiteral("/:tmp")}));
        QCoro::waitFor(m.addCoreStatJob(9, QStringList{QStringLiteral("mem:b")}));
        const QStringList expected{QStringLiteral("ali:docs"), QStringLiteral("ali:docs"), QStringLiteral("/:tmp")};
        QCOMPARE(QCoro::waitFor(m.folderKeys(7)), expected);
        QVERIFY(Global::logger().contains(QStringLiteral("Adding job: 7 for path: [ali:docs, /:tmp]")));
        QCoro::waitFor(m.removeJob(7));
        QCoro::waitFor(m.removeJob(42)); // unknown: nothing changes
        // Removing job 7 drops all three of its keys at once, but job 9 still keeps the registry
        // from being empty.
        QVERIFY(!QCoro::waitFor(m.isEmpty()));
        QCoro::waitFor(m.removeJob(9));
        QVERIFY(QCoro::waitFor(m.isEmpty()));
    }

    void enumerationsKeepTheirStoredForm()
    {
        // The language setting is stored by position: the order is a file format.
        const QStringList names{QStringLiteral("English"), QStringLiteral("Korean"), QStringLiteral("French"),
                                QStringLiteral("German"), QStringLiteral("Chinese Simplified"),
                                QStringLiteral("Chinese Traditional"), QStringLiteral("Japanese"), QStringLiteral("Spanish")};
        QStringList shown;
        // Each language must come back from both its display name and its index. The collected
        // list is then compared as a whole, which pins the order as well as the spelling.
        for (const UILanguage l : allUILanguages()) {
            shown << displayName(l);
            QCOMPARE(uiLanguageFromDisplayName(displayName(l)), std::optional<UILanguage>(l));
            QCOMPARE(uiLanguageFromIndex(indexOf(l)), std::optional<UILanguage>(l));
        }
        QCOMPARE(shown, names);
        // Eight languages occupy positions 0 to 7, so 8 is the first invalid one. An out-of-range
        // setting gives no value instead of a default.
        QVERIFY(!uiLanguageFromIndex(8));
        QVERIFY(!uiLanguageFromIndex(-1));
        QCOMPARE(toString(UILanguage::chineseTraditional), QStringLiteral("UILanguage.chineseTraditional"));

        QStringList levels;
        for (const RcloneLogLevel l : allRcloneLogLevels())
            levels << rcloneLogLevelText(l);
        // These are the exact words rclone expects, in upper case, unlike the identifier form that
        // toString gives below.
        const QStringList expected{QStringLiteral("DEBUG"), QStringLiteral("INFO"), QStringLiteral("NOTICE"), QStringLiteral("ERROR")};
        QCOMPARE(levels, expected);
        QVERIFY(!rcloneLogLevelFromText(QStringLiteral("notice"))); // rclone refuses lower case
        QCOMPARE(toString(RcloneLogLevel::notice), QStringLiteral("RcloneLogLevel.notice"));
    }
};

// The class carries Q_OBJECT inside a .cpp file, so the moc output has to be included here, after
// the class is complete.
VANTREL_TEST_CORE_MAIN(TestModels)
#include "tst_models.moc"
