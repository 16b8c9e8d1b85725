/*
 * Checks how a folder is listed through rclone's remote control interface, from the request that
 * goes out to the items that come back. The request side runs fetchChildFileItems against a real
 * daemon or a canned server that records requests, so body, headers, retry times and log lines can
 * be compared. The reading side calls parseListing directly, and takes the general JSON reader as
 * the measure for the fast one. The tests share one connection controller and one SyncItemsInfo,
 * so a test that talks to a server has to call connectTo with its own address before it fetches.
 */
#include "core/common/app_log.h"
#include "core/engine/api.h"
#include "core/engine/connection_controller.h"
#include "core/engine/fetch_remote_list.h"
#include "core/engine/rclone_paths.h"
#include "core/explorer/folder_listing.h"
#include "support/canned_server.h"
#include "support/file_items.h"
#include "support/rclone_daemon.h"
#include "support/test_env.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace vantrel;
using test::CannedServer;
using test::folderItem;
using test::RcloneDaemon;

namespace {
// Sorted, so a comparison depends on which paths came back and not on the order of the listing.
QStringList pathsOf(const FileItemList &items)
{
    QStringList out;
    for (const auto &i : items)
        out << i->Path;
    out.sort();
    return out;
}

// One arg() call fills each %1, so the number shows up in three fields: entryJson(7) has Path
// "big/f7", Name "f7" and Size 7.
QByteArray entryJson(int i)
{
    return QStringLiteral("{\"Path\":\"big/f%1\",\"Name\":\"f%1\",\"Size\":%1,\"MimeType\":\"application/octet-stream\","
                          "\"ModTime\":\"2024-05-01T10:11:12.123456789+02:00\",\"IsDir\":false}")
        .arg(i)
        .toUtf8();
}
} // namespace

class TestFolderListing : public QObject {
    Q_OBJECT

    ConnectionController m_controller;
    // Takes the address of m_controller, so it stays declared below it: members are destroyed in
    // reverse order, and the registration ends before the object it points to.
    ServiceRegistration<ConnectionController> m_connectionSlot{&m_controller};
    // Lives as long as the test object, so a mount point added by one test is still there for the
    // tests after it.
    SyncItemsInfo m_info;
    ServiceRegistration<SyncItemsInfo> m_infoSlot{&m_info};

    // An empty user name switches the account off through useAccount; the password alone does not
    // turn it on.
    void connectTo(const QString &url, const QString &user, const QString &password, const QString &os = QStringLiteral("linux"))
    {
        m_controller.setSelectedConnection(ConnectionInfo({.displayName = QStringLiteral("t"), .remoteAddress = url,
                                                           .userName = user, .password = password,
                                                           .useAccount = !user.isEmpty(), .os = os}));
        // Comes after the selection, so that the update works from this test's connection and not
        // from the one an earlier test left.
        API::updateConnectionInfo();
    }

private Q_SLOTS:
    // Qt Test calls this before each test function and each data row. The exact log counts below
    // hold only because lines from earlier runs are gone.
    void init() { Global::logger().clear(); }

    // docs holds one file and one subfolder with a file of its own. The listing goes one level
    // deep, so docs/sub/b.txt must not turn up.
    void listsRealFolders()
    {
        RcloneDaemon d;
        QVERIFY2(d.start(), qPrintable(d.errorString()));
        connectTo(d.url(), d.user(), d.password());
        d.writeFile(QStringLiteral("docs/a.txt"), "hello");
        d.writeFile(QStringLiteral("docs/sub/b.txt"), "x");

        const FileItemPtr docs = folderItem(QStringLiteral("ali"), QStringLiteral("docs"));
        // QCoro::waitFor runs an event loop until the task ends, so network replies and timers
        // still work while the test waits here.
        const FileItemList all = QCoro::waitFor(fetchChildFileItems(docs, false));
        const QStringList both{QStringLiteral("docs/a.txt"), QStringLiteral("docs/sub")};
        QCOMPARE(pathsOf(all), both);
        for (const auto &item : all) {
            QVERIFY(item->Parent == docs); // the folder itself, not a copy
            QCOMPARE(item->Remote, std::optional<QString>(QStringLiteral("ali")));
            // These entries end up with their Path as ID, the same fallback that the reader rows
            // below check for a missing or null ID.
            QCOMPARE(item->ID, std::optional<QString>(item->Path));
        }
        const FileItemList dirs = QCoro::waitFor(fetchChildFileItems(docs, true));
        QCOMPARE(pathsOf(dirs), QStringList{QStringLiteral("docs/sub")});

        // Local roots are plain local paths, a mount point too (not "/mnt/x/:").
        const QString aliasPath = d.aliasRoot().mid(1);
        // mid(1) took the leading slash off because the remote "/" already supplies it: a root of
        // "/tmp/r" is asked for as "tmp/r/docs" below "/".
        const FileItemList local = QCoro::waitFor(fetchChildFileItems(folderItem(QStringLiteral("/"), aliasPath + QStringLiteral("/docs")), false));
        // Paths are relative to the root that was asked, so here they begin with aliasPath and
        // would not equal the list in both.
        QCOMPARE(local.size(), 2);
        const QString mount = d.aliasRoot() + QLatin1Char('/');
        // Added without the closing slash that the remote in mount carries; the two spellings have
        // to be taken as the same place.
        m_info.addMountPoint(d.aliasRoot());
        const FileItemList mounted = QCoro::waitFor(fetchChildFileItems(folderItem(mount, QStringLiteral("docs")), false));
        QCOMPARE(pathsOf(mounted), both);
        QCOMPARE(mounted.first()->Remote, std::optional<QString>(mount));
        // A failed attempt that a retry made good would pass the checks above, but would leave
        // this text in the log.
        QVERIFY(!Global::logger().contains(QStringLiteral("An error occurred")));
    }

    // The body is compared byte for byte, so key order and spacing count. "opt" is expected only
    // when folders alone are asked for, and a remote name gets one colon at its end, not a second
    // if it has one.
    void requestForm_data()
    {
        QTest::addColumn<QString>("remote");
        QTest::addColumn<QString>("os");
        QTest::addColumn<bool>("dirsOnly");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("drive root") << QStringLiteral("C:/") << QStringLiteral("windows") << false
                                    << QByteArray("{\"fs\":\"C:/\",\"remote\":\"p\"}");
        QTest::newRow("posix root, folders only") << QStringLiteral("/") << QStringLiteral("macos") << true
                                                  << QByteArray("{\"fs\":\"/\",\"remote\":\"p\",\"opt\":{\"showOrigIDs\":true,\"dirsOnly\":true}}");
        QTest::newRow("remote") << QStringLiteral("gdrive") << QStringLiteral("linux") << false
                                << QByteArray("{\"fs\":\"gdrive:\",\"remote\":\"p\"}");
        QTest::newRow("remote with colon") << QStringLiteral("gdrive:") << QStringLiteral("linux") << false
                                           << QByteArray("{\"fs\":\"gdrive:\",\"remote\":\"p\"}");
        // No test here adds this path to m_info, yet it must go out unchanged, without a colon
        // added after the slash.
        QTest::newRow("windows folder mount") << QStringLiteral("D:/mnt/x/") << QStringLiteral("windows") << false
                                              << QByteArray("{\"fs\":\"D:/mnt/x/\",\"remote\":\"p\"}");
    }
    void requestForm()
    {
        QFETCH(QString, remote);
        QFETCH(QString, os);
        QFETCH(bool, dirsOnly);
        QFETCH(QByteArray, body);
        CannedServer s;
        QVERIFY(s.listen());
        s.setReply(QStringLiteral("/operations/list"), {200, "{\"list\":[]}"});
        connectTo(s.url(), QStringLiteral("ünïcode"), QStringLiteral("pw"), os);
        QVERIFY(QCoro::waitFor(fetchChildFileItems(folderItem(remote, QStringLiteral("p")), dirsOnly)).isEmpty());
        // An empty list is a valid answer and not a failure, so there must be no second attempt.
        QCOMPARE(s.requests().size(), 1);
        const auto &r = s.requests().first();
        QCOMPARE(r.body, body);
        // User and password are joined and turned into UTF-8 before the base64 step. The name has
        // letters outside ASCII to show this: "ü" is the two bytes C3 BC in UTF-8 but the single
        // byte FC in Latin-1, which would give another header.
        QCOMPARE(r.headers.value("authorization"), QByteArray("Basic ") + QStringLiteral("ünïcode:pw").toUtf8().toBase64());
        QCOMPARE(r.headers.value("content-type"), QByteArray("application/json"));
    }

    // A Dropbox remote is listed from "name:/" only when the remote list says it is a
    // business account.
    void dropboxBusinessFromTheRemoteList()
    {
        CannedServer s;
        QVERIFY(s.listen());
        s.setReply(QStringLiteral("/config/listremotes"), {200, "{\"remotes\":[\"biz\",\"home\",\"other\"]}"});
        // Relies on the fixed replies going before this handler. It answers 404 to any path but
        // /config/get, and a listing that got 404 would be asked three times and fill fs with
        // repeats.
        s.setHandler([](const CannedServer::Request &r) -> CannedServer::Reply {
            if (r.path != QLatin1String("/config/get"))
                return {404, "{}"};
            if (r.body.contains("\"biz\""))
                return {200, "{\"type\":\"dropbox\",\"dropbox_business\":\"true\"}"};
            if (r.body.contains("\"home\""))
                return {200, "{\"type\":\"dropbox\",\"dropbox_business\":\"false\"}"};
            // "other" carries the business flag but is not of type dropbox, so the flag alone must
            // not add the slash.
            return {200, "{\"type\":\"s3\",\"dropbox_business\":\"true\"}"};
        });
        s.setReply(QStringLiteral("/operations/list"), {200, "{\"list\":[]}"});
        connectTo(s.url(), QString(), QString(), QStringLiteral("linux"));
        FetchRemoteList remotes;
        // Declared after remotes, so the registration is gone before the object it refers to.
        ServiceRegistration<FetchRemoteList> slot(&remotes);
        // Has to finish before the listings start, because the choice between "name:" and "name:/"
        // rests on what it loaded.
        QCoro::waitFor(remotes.init());
        QCOMPARE(remotes.remoteItems().size(), 3);
        // "unknown" is not among the three remotes the server reports, and must fall back to the
        // plain "name:" form.
        const QStringList names{QStringLiteral("biz"), QStringLiteral("home"), QStringLiteral("other"),
                                QStringLiteral("unknown")};
        for (const QString &name : names)
            QCoro::waitFor(fetchChildFileItems(folderItem(name, QString()), false));
        QStringList fs;
        // The server has also recorded the requests made by init(), so only the listing ones are
        // picked. Each listing was awaited before the next began, which keeps fs in the order of
        // names.
        for (const auto &r : s.requests())
            if (r.path == QLatin1String("/operations/list"))
                fs << QJsonDocument::fromJson(r.body).object().value(QStringLiteral("fs")).toString();
        QCOMPARE(fs, (QStringList{QStringLiteral("biz:/"), QStringLiteral("home:"), QStringLiteral("other:"),
                                  QStringLiteral("unknown:")}));
    }

    void fsOfRemotes()
    {
        QCOMPARE(listingFs(QStringLiteral("dbx"), true), QStringLiteral("dbx:/"));
        QCOMPARE(listingFs(QStringLiteral("dbx"), false), QStringLiteral("dbx:"));
        // The business flag has no effect on a local root: "/" stays "/" and does not become
        // "/:/".
        QCOMPARE(listingFs(QStringLiteral("/"), true), QStringLiteral("/"));
    }

    // A folder with no remote and a null folder both give an empty list at once. The server
    // listens all the same, so that a request sent by mistake would be counted.
    void folderWithoutRemote()
    {
        CannedServer s;
        QVERIFY(s.listen());
        connectTo(s.url(), {}, {});
        QVERIFY(QCoro::waitFor(fetchChildFileItems(folderItem(std::nullopt, QStringLiteral("p")), false)).isEmpty());
        QVERIFY(QCoro::waitFor(fetchChildFileItems(nullptr, false)).isEmpty());
        QCOMPARE(s.requests().size(), 0);
        QCOMPARE(int(Global::logger().history().size()), 0);
    }

    // A folder that does not exist: three requests, 1 s and 2 s apart, then nothing.
    void missingFolderIsTriedThreeTimes()
    {
        CannedServer s;
        QVERIFY(s.listen());
        s.setReply(QStringLiteral("/operations/list"), {404, "{\"error\":\"directory not found\",\"status\":404}"});
        connectTo(s.url(), QStringLiteral("u"), QStringLiteral("s3cret-pass"));
        const FileItemList items = QCoro::waitFor(fetchChildFileItems(folderItem(QStringLiteral("ali"), QStringLiteral("gone")), false));
        QVERIFY(items.isEmpty());
        const auto requests = s.requests();
        QCOMPARE(requests.size(), 3);
        const qint64 first = requests.at(1).receivedMs - requests.at(0).receivedMs;
        const qint64 second = requests.at(2).receivedMs - requests.at(1).receivedMs;
        // Times are taken where the requests arrive, so they include sending. The lower limits lie
        // 50 ms under the nominal waits, the upper ones leave room for a slow machine, and the two
        // ranges do not overlap, so equal waits would fail.
        QVERIFY2(first >= 950 && first < 1500, qPrintable(QString::number(first)));
        QVERIFY2(second >= 1950 && second < 2600, qPrintable(QString::number(second)));
        const QStringList lines = Global::logger().messages();
        // Each attempt logs the answer's body and then its own error line, which ends in the
        // status and the folder's path; hence three of both.
        QCOMPARE(lines.count(QStringLiteral("responseString: {\"error\":\"directory not found\",\"status\":404}")), 3);
        QCOMPARE(lines.count(QStringLiteral("fetchChildFileItems - An error occurred: Failed to load file items: 404, gone")), 3);
        // The account never reaches the log.
        QVERIFY(!Global::logger().contains(QStringLiteral("s3cret-pass")));
        // This is the form the Basic header carries, so a logged header would give the account
        // away even where the plain password is not found.
        QVERIFY(!Global::logger().contains(QString::fromLatin1(QByteArray("u:s3cret-pass").toBase64())));
    }

    // A failure, then a large answer (read on a worker thread) after one second.
    void recoversOnTheSecondAttempt()
    {
        CannedServer s;
        QVERIFY(s.listen());
        QByteArray big("{\"list\":[");
        const int count = 3000;
        for (int i = 0; i < count; ++i) {
            if (i)
                big += ',';
            big += entryJson(i);
        }
        big += "]}";
        // Guards the size that the large case needs, 262144 bytes. An entry takes more than 100
        // bytes, so 3000 of them are enough; a much smaller count would stop here.
        QVERIFY(big.size() > 256 * 1024);
        int calls = 0;
        s.setHandler([&calls, big](const CannedServer::Request &) -> CannedServer::Reply {
            // The counter goes up with each request: the first gets the 500, the later ones the
            // full list.
            return ++calls == 1 ? CannedServer::Reply{500, "{\"error\":\"boom\"}"} : CannedServer::Reply{200, big};
        });
        connectTo(s.url(), {}, {});
        const FileItemPtr folder = folderItem(QStringLiteral("mem"), QStringLiteral("big"));
        const FileItemList items = QCoro::waitFor(fetchChildFileItems(folder, false));
        QCOMPARE(items.size(), count);
        QCOMPARE(s.requests().size(), 2);
        QVERIFY(s.requests().at(1).receivedMs - s.requests().at(0).receivedMs >= 950);
        // Entries are numbered from 0, so the last of 3000 is f2999; finding it at the end shows
        // that the order was kept.
        QCOMPARE(items.last()->Path, QStringLiteral("big/f2999"));
        QVERIFY(items.last()->Parent == folder);
        QCOMPARE(items.last()->ID, std::optional<QString>(QStringLiteral("big/f2999")));
        QCOMPARE(Global::logger().messages().count(QStringLiteral("fetchChildFileItems - An error occurred: Failed to load file items: 500, big")), 1);
    }

    // Both readers follow the same rules; an entry they cannot read fails the attempt.
    void readers_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("expected"); // the items' text forms joined by "|", or "error"
        // The fraction of Size is cut off, not rounded (12.9 gives 12), escapes in Path are
        // decoded, and unknown keys are skipped even when they hold nested values, as "Tier" does.
        // With no ID given, the last part repeats the Path.
        QTest::newRow("rclone entry with extras") << QByteArray(
            "{\"list\":[{\"Path\":\"caf\\u00e9 \\\"x\\\".txt\",\"Name\":\"n\",\"Size\":12.9,\"MimeType\":\"text/plain; charset=utf-8\","
            "\"ModTime\":\"2024-05-01T10:11:12.5+02:00\",\"IsDir\":false,\"IsBucket\":true,\"Tier\":{\"a\":[1]}}]}")
            << QStringLiteral("café \"x\".txt|12|text/plain; charset=utf-8|café \"x\".txt");
        // A Size of -1 and an empty MimeType are kept as they come, which is why the second item
        // reads "b|3||b". Keys beside "list" are ignored.
        QTest::newRow("rclone ID kept, null ID taken from Path") << QByteArray(
            "{\"list\":[{\"ID\":\"id1\",\"Path\":\"a\",\"Name\":\"a\",\"Size\":-1,\"MimeType\":\"inode/directory\",\"ModTime\":\"t\",\"IsDir\":true},"
            "{\"ID\":null,\"Path\":\"b\",\"Name\":\"b\",\"Size\":3,\"MimeType\":\"\",\"ModTime\":\"t\",\"IsDir\":false}],\"other\":1}")
            << QStringLiteral("a|-1|inode/directory|id1;b|3||b");
        // Expects empty text, not "error": a list with no entries is read successfully, while the
        // "no list" row, where the key is absent, fails.
        QTest::newRow("empty list") << QByteArray("{\"list\":[]}") << QString();
        QTest::newRow("no IsDir") << QByteArray("{\"list\":[{\"Path\":\"a\",\"Name\":\"a\",\"Size\":1,\"MimeType\":\"\",\"ModTime\":\"t\"}]}")
                                  << QStringLiteral("error");
        // Text is not converted to a number, even where it would be possible.
        QTest::newRow("size as text") << QByteArray("{\"list\":[{\"Path\":\"a\",\"Name\":\"a\",\"Size\":\"1\",\"MimeType\":\"\",\"ModTime\":\"t\",\"IsDir\":false}]}")
                                      << QStringLiteral("error");
        // An ID may be absent or null, but one of another type makes the entry unreadable.
        QTest::newRow("ID a number") << QByteArray("{\"list\":[{\"ID\":1,\"Path\":\"a\",\"Name\":\"a\",\"Size\":1,\"MimeType\":\"\",\"ModTime\":\"t\",\"IsDir\":false}]}")
                                     << QStringLiteral("error");
        QTest::newRow("no list") << QByteArray("{\"items\":[]}") << QStringLiteral("error");
        QTest::newRow("not json") << QByteArray("<html>") << QStringLiteral("error");
    }
    void readers()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QString, expected);
        const FileItemPtr folder = folderItem(QStringLiteral("r"), QString());
        for (const ListingReader reader : {ListingReader::fastest, ListingReader::qtJson}) {
            const ParsedListing parsed = parseListing(answer, folder, reader);
            if (expected == QLatin1String("error")) {
                QVERIFY(!parsed.error.isEmpty());
                // A failed read hands out no items, not even the entries before the bad one.
                QVERIFY(parsed.items.isEmpty());
                continue;
            }
            QVERIFY2(parsed.error.isEmpty(), qPrintable(parsed.error));
            QStringList got;
            for (const auto &i : parsed.items) {
                QVERIFY(i->Parent == folder);
                QCOMPARE(i->Remote, std::optional<QString>(QStringLiteral("r")));
                // One item becomes Path|Size|MimeType|ID. A "?" would mark an ID left unset, and
                // no row expects one.
                got << QStringList{i->Path, QString::number(i->Size), i->MimeType, i->ID.value_or(QStringLiteral("?"))}.join(QLatin1Char('|'));
            }
            QCOMPARE(got.join(QLatin1Char(';')), expected);
        }
    }

    // The fast reader keeps an entry's Path, Name and ModTime in one piece of memory: they
    // read as the general reader reads them, and each changes on its own, while the others
    // are held and after they are gone.
    void entryTexts_data()
    {
        // The rows vary how Name relates to Path, since that decides whether the two texts can
        // overlap in memory. The values go into the JSON unescaped, so a new row must not hold
        // quotes or backslashes.
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("modTime");
        QTest::newRow("name ends the path") << "dir/x.txt" << "x.txt" << "2024-05-01T10:11:12.123456789Z";
        QTest::newRow("name is the path") << "x" << "x" << "t";
        QTest::newRow("name elsewhere") << "a/b" << "c" << "t";
        // Three characters cannot be the tail of a one-character path, so lengths matter before
        // the ends are compared.
        QTest::newRow("name longer than the path") << "a" << "abc" << "t";
        // "café" has four characters but five bytes in UTF-8, so positions counted in bytes and in
        // characters differ.
        QTest::newRow("not ASCII") << "d/caf\u00e9" << "caf\u00e9" << "t";
        QTest::newRow("empty date") << "d/x" << "x" << "";
    }
    void entryTexts()
    {
        QFETCH(QString, path);
        QFETCH(QString, name);
        QFETCH(QString, modTime);
        const QByteArray answer = QStringLiteral("{\"list\":[{\"Path\":\"%1\",\"Name\":\"%2\",\"Size\":1,\"MimeType\":\"\","
                                                 "\"ModTime\":\"%3\",\"IsDir\":false}]}")
                                      .arg(path, name, modTime)
                                      .toUtf8();
        const FileItemPtr folder = folderItem(QStringLiteral("r"), QString());
        const ParsedListing qt = parseListing(answer, folder, ListingReader::qtJson);
        const ParsedListing fast = parseListing(answer, folder, ListingReader::fastest);
        QVERIFY2(fast.error.isEmpty() && qt.error.isEmpty(), qPrintable(fast.error + qt.error));
        // Stays untouched as the yardstick while item is changed below; both refer into listings
        // that must stay alive until the end.
        const FileItem &want = *qt.items.first();
        FileItem &item = *fast.items.first();
        QCOMPARE(item.Path, want.Path);
        QCOMPARE(item.Name, want.Name);
        QCOMPARE(item.ModTime, want.ModTime);
        QCOMPARE(item.ID, want.ID);
        // Each ends with a terminator, as Qt keeps its texts.
        for (const QString *text : {&item.Path, &item.Name, &item.ModTime})
            QCOMPARE(QString(text->constData()), *text);

        item.Path += QStringLiteral("/more");
        // Growing at the front is the risky direction: written in place, the new letter would land
        // on whatever lies before Name in the shared memory.
        item.Name.prepend(QLatin1Char('z'));
        item.ModTime.append(QLatin1Char('Q'));
        // ID began with the same text as Path, and must not follow when Path grows.
        QCOMPARE(item.ID, want.Path);
        QCOMPARE(item.Path, want.Path + QStringLiteral("/more"));
        QCOMPARE(item.Name, QLatin1Char('z') + want.Name);
        QCOMPARE(item.ModTime, want.ModTime + QLatin1Char('Q'));

        // The last holder of a piece grows it where the others were.
        const FileItemPtr again = parseListing(answer, folder, ListingReader::fastest).items.first();
        // Path, ModTime and the ID, which repeats the Path, all let go of their text here, so that
        // Name is the only one left holding the memory.
        again->ID.reset();
        again->Path.clear();
        again->ModTime.clear();
        // Grows at the end and then at the front, so both sides of the old text are written:
        // "x.txt" becomes "head-x.txt-tail".
        again->Name.append(QStringLiteral("-tail"));
        again->Name.prepend(QStringLiteral("head-"));
        QCOMPARE(again->Name, QStringLiteral("head-") + want.Name + QStringLiteral("-tail"));
    }

    // A large answer is made in slices on several threads: the order stays, and the
    // error is the first bad entry's, whichever slice holds it.
    void largeListingKeepsOrderAndFirstError()
    {
        const int count = 30000;
        // Builds count entries in which number bad1 has a text for Size and number bad2 lacks
        // IsDir. Passing -1 leaves that fault out, as no index matches it.
        auto answer = [count](int bad1, int bad2) {
            QByteArray a("{\"list\":[");
            for (int i = 0; i < count; ++i) {
                if (i)
                    a += ',';
                if (i == bad1)
                    a += "{\"Path\":\"p\",\"Name\":\"n\",\"Size\":\"x\",\"MimeType\":\"\",\"ModTime\":\"t\",\"IsDir\":false}";
                else if (i == bad2)
                    a += "{\"Path\":\"p\",\"Name\":\"n\",\"Size\":1,\"MimeType\":\"\",\"ModTime\":\"t\"}";
                else
                    a += "{\"Path\":\"f" + QByteArray::number(i) + "\",\"Name\":\"n\",\"Size\":" + QByteArray::number(i)
                        + ",\"MimeType\":\"\",\"ModTime\":\"t\",\"IsDir\":false}";
            }
            return a + "]}";
        };
        const FileItemPtr folder = folderItem(QStringLiteral("r"), QString());
        const ParsedListing good = parseListing(answer(-1, -1), folder, ListingReader::fastest);
        QVERIFY2(good.error.isEmpty(), qPrintable(good.error));
        QCOMPARE(good.items.size(), count);
        // Samples the order at 0, 997, 1994 and so on up to 29910, 31 places spread over the whole
        // list.
        for (int i = 0; i < count; i += 997)
            QCOMPARE(good.items[i]->Path, QStringLiteral("f%1").arg(i));
        QCOMPARE(good.items.last()->Size, count - 1);

        // "Size" wrong near the end, "IsDir" missing near the start: the start's error.
        const ParsedListing bad = parseListing(answer(count - 10, 5), folder, ListingReader::fastest);
        QVERIFY(bad.items.isEmpty());
        // The general reader gets an answer whose only fault is at entry 5. Equal texts show that
        // the fast reader reported that entry and not number 29990, even if the later slice was
        // done first.
        QCOMPARE(bad.error, parseListing(answer(-1, 5), folder, ListingReader::qtJson).error);
        QVERIFY(bad.error.contains(QStringLiteral("IsDir")));
    }
};

// Qt Test finds the test functions through the class's meta-object. As the Q_OBJECT class is
// defined in a .cpp, the moc output has to be included here too, or the program does not link.
VANTREL_TEST_CORE_MAIN(TestFolderListing)
#include "tst_folder_listing.moc"
