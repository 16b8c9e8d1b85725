/*
 * Exercises loading the remote list, asking for a remote's storage figures and choosing its icon.
 * Most tests select a daemon or a canned server in an RcSession, start a coroutine of
 * FetchRemoteList, wait for it, and then look at the items, the count of changed signals, the
 * failure flag and the log. The session has to be selected before the call, as the list works on
 * the current connection. The canned server supplies what a real daemon can't be made to do on
 * demand, such as delays, errors and silence.
 */
#include "core/common/app_log.h"
#include "core/engine/fetch_remote_list.h"
#include "support/canned_server.h"
#include "support/rc_session.h"
#include "support/rclone_daemon.h"
#include "support/test_env.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>

#include <limits>

#include <QCoroTask>

using namespace vantrel;
using namespace vantrel::test;

namespace {

QByteArray json(const QJsonObject &o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); }

// config/get of a canned server: {"type": <name's first part>}, 500 for "broken".
CannedServer::Reply cannedConfig(const CannedServer::Request &r)
{
    // The type is derived from the name so that a test can see which answer went to which remote:
    // "s3-a" gets the type "s3" and "drive-b" gets "drive".
    const QString name = QJsonDocument::fromJson(r.body).object().value("name").toString();
    if (name == QLatin1String("broken"))
        return {500, "{\"error\":\"boom\"}"};
    return {200, json(QJsonObject{{"type", name.section('-', 0, 0)}})};
}

} // namespace

// The remote list of the current connection and the questions about one remote.
class TestRemoteList : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The logger is global. Without this, a message from an earlier test could satisfy a later
    // contains() check.
    void init() { Global::logger().clear(); }

    void realDaemon()
    {
        RcloneDaemon d;
        QVERIFY2(d.start(), qPrintable(d.errorString()));
        d.writeFile(QStringLiteral("a.txt"), "hello");
        RcSession session;
        session.select(d.url(), d.user(), d.password());
        FetchRemoteList list;
        // The spy is attached before the load starts, and the whole load of three remotes is
        // expected to give a single signal.
        QSignalSpy changed(&list, &FetchRemoteList::changed);
        QCoro::waitFor(list.init());
        QCOMPARE(changed.count(), 1);
        QCOMPARE(list.remoteItems().size(), 3);
        QCOMPARE(list.remoteItems()[0].remoteName, QStringLiteral("loc"));
        QCOMPARE(list.remoteItems()[1].remoteName, QStringLiteral("ali"));
        QCOMPARE(list.remoteItems()[2].remoteName, QStringLiteral("mem"));
        const RemoteItem ali = list.getRemoteItem(QStringLiteral("ali"));
        QCOMPARE(ali.type, QStringLiteral("alias"));
        QCOMPARE(ali.getOption(QStringLiteral("remote"))->toString(), d.aliasRoot());
        // The options hold the remote's own name next to the settings that the daemon reports.
        QCOMPARE(ali.getOption(QStringLiteral("remoteName"))->toString(), QStringLiteral("ali"));
        QCOMPARE(ali.iconResource, QStringLiteral(":/images/remote_icons/alias.svg"));

        const RemoteAboutResult about = QCoro::waitFor(list.fetchRemoteAbout(QStringLiteral("ali")));
        QVERIFY(!about.timedOut());
        QVERIFY(about.about.free > 0);
        QVERIFY(about.about.used >= 0);
        // -1 stands for a figure that the answer didn't contain, which keeps it apart from a real
        // 0.
        QCOMPARE(about.about.other, -1);

        // memory has no about: rclone answers 500.
        const RemoteAboutResult mem = QCoro::waitFor(list.fetchRemoteAbout(QStringLiteral("mem")));
        QVERIFY(!mem.timedOut());
        // A refused request is not a timeout. The caller gets a normal result with all three
        // figures at -1, and the reason goes to the log.
        QCOMPARE(mem.about, (RemoteAbout{-1, -1, -1}));
        QVERIFY(Global::logger().contains(QStringLiteral("Failed to fetch details for mem. Status Code: 500")));
    }

    void aboutTimesOutAfterTenSeconds()
    {
        CannedServer s;
        QVERIFY(s.listen());
        // The server takes the request and never answers, so the client's own time limit is the
        // one thing that can end the wait.
        s.setReply(QStringLiteral("/operations/about"), {.never = true});
        RcSession session;
        session.select(s.url());
        FetchRemoteList list;
        QElapsedTimer t;
        t.start();
        const RemoteAboutResult r = QCoro::waitFor(list.fetchRemoteAbout(QStringLiteral("slow")));
        // The time is taken before the checks so that they don't add to it. Ten seconds less 5%
        // gives the lower bound of 9500 ms, and the upper bound leaves two seconds for a slow
        // machine.
        const qint64 ms = t.elapsed();
        QVERIFY(r.timedOut());
        QCOMPARE(r.timeoutError, QStringLiteral("Failed to fetch data for slow within the given time"));
        // Qt's coarse timers may fire up to 5% early.
        QVERIFY2(ms >= 9500 && ms < 12000, qPrintable(QString::number(ms)));
        QVERIFY(Global::logger().contains(QStringLiteral("Timeout exception occurred: ")));
    }

    void aboutAnswers_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<qint64>("free");
        QTest::addColumn<qint64>("used");
        // The LL suffix matters: a table value must have exactly the type of its column, and a
        // plain 10 would be an int in a qint64 column.
        QTest::newRow("figures") << 200 << QByteArray("{\"free\":10,\"used\":5,\"other\":1}") << 10LL << 5LL;
        QTest::newRow("no used") << 200 << QByteArray("{\"free\":10}") << 10LL << -1LL;
        // The status alone doesn't decide: an error in the body of a 200 leaves the figures
        // unknown as well.
        QTest::newRow("error in a 200") << 200 << QByteArray("{\"error\":\"not supported\"}") << -1LL << -1LL;
        QTest::newRow("status 500") << 500 << QByteArray("{}") << -1LL << -1LL;
        // A fraction is not cut down to 1 but treated as no figure.
        QTest::newRow("not an integer") << 200 << QByteArray("{\"free\":1.5}") << -1LL << -1LL;
        // Figures too large for qint64 are held at its limits: 1e30 lies far above the maximum of
        // about 9.2e18, so it becomes that maximum, and -1e30 becomes the minimum.
        QTest::newRow("beyond int64") << 200 << QByteArray("{\"free\":1e30,\"used\":-1e30}")
                                      << std::numeric_limits<qint64>::max() << std::numeric_limits<qint64>::min();
        QTest::newRow("not an object") << 200 << QByteArray("[1]") << -1LL << -1LL;
    }
    void aboutAnswers()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(qint64, free);
        QFETCH(qint64, used);
        CannedServer s;
        QVERIFY(s.listen());
        s.setReply(QStringLiteral("/operations/about"), {status, body});
        RcSession session;
        session.select(s.url());
        FetchRemoteList list;
        const RemoteAboutResult r = QCoro::waitFor(list.fetchRemoteAbout(QStringLiteral("x")));
        QVERIFY(!r.timedOut());
        QCOMPARE(r.about.free, free);
        QCOMPARE(r.about.used, used);
        // The remote is passed as "x" and has to reach the daemon as "x:", the form that rclone
        // reads as a remote.
        QCOMPARE(QJsonDocument::fromJson(s.requests().first().body).object().value("fs").toString(), QStringLiteral("x:"));
    }

    void failedDetailsKeepTheRemote()
    {
        CannedServer s;
        QVERIFY(s.listen());
        // The refused remote stands in the middle, so the test shows both that it keeps its place
        // and that the one after it is still asked for.
        s.setReply(QStringLiteral("/config/listremotes"), {200, "{\"remotes\":[\"s3-a\",\"broken\",\"drive-b\"]}"});
        s.setHandler(cannedConfig);
        RcSession session;
        session.select(s.url());
        FetchRemoteList list;
        QSignalSpy changed(&list, &FetchRemoteList::changed);
        QCoro::waitFor(list.fetchAllRemoteDetails());
        QCOMPARE(changed.count(), 1);
        QCOMPARE(list.remoteItems().size(), 3);
        QCOMPARE(list.remoteItems()[1].remoteName, QStringLiteral("broken"));
        // An empty type marks a remote whose details failed. It stays in the list, so it can still
        // be shown.
        QCOMPARE(list.remoteItems()[1].type, QString());
        QCOMPARE(list.remoteItems()[2].type, QStringLiteral("drive"));
        // One request after the other, in rclone's order.
        QStringList asked;
        for (const auto &r : s.requestsFor(QStringLiteral("/config/get")))
            asked << QJsonDocument::fromJson(r.body).object().value("name").toString();
        QCOMPARE(asked, QStringList({"s3-a", "broken", "drive-b"}));

        // A refused listremotes says nothing about the remotes: the list stays.
        s.setReply(QStringLiteral("/config/listremotes"), {500, "{}"});
        QCoro::waitFor(list.fetchAllRemoteDetails());
        // The count is still 1 from the first load: a failed refresh doesn't signal a change, as
        // the items are the same.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(list.remoteItems().size(), 3);
        QVERIFY(list.lastRefreshFailed());
        QVERIFY(Global::logger().contains(QStringLiteral("fetchRemoteItems - Failed to fetch remote items. Status Code: 500")));
    }

    // A refresh that cannot reach the daemon keeps the last good list of that daemon and
    // says so; a list of another daemon is not kept for a connection that fails.
    void failedRefreshKeepsTheLastList()
    {
        RcloneDaemon d;
        QVERIFY2(d.start(), qPrintable(d.errorString()));
        RcSession session;
        session.select(d.url(), d.user(), d.password());
        FetchRemoteList list;
        QSignalSpy changed(&list, &FetchRemoteList::changed);
        QCoro::waitFor(list.init());
        QCOMPARE(list.remoteItems().size(), 3);
        QVERIFY(!list.lastRefreshFailed());

        // From here on the connection itself fails, unlike the test above, where the server still
        // answers with an error.
        d.stop();
        QCoro::waitFor(list.fetchAllRemoteDetails());
        QCOMPARE(changed.count(), 1); // nothing changed for the watchers
        QCOMPARE(list.remoteItems().size(), 3);
        QCOMPARE(list.remoteItems()[1].type, QStringLiteral("alias"));
        QVERIFY(list.lastRefreshFailed());
        QVERIFY(Global::logger().contains(QStringLiteral("The remote list could not be refreshed")));

        // The second daemon is a new connection. A successful load from it also clears the failure
        // flag set before.
        RcloneDaemon again;
        QVERIFY2(again.start(), qPrintable(again.errorString()));
        session.select(again.url(), again.user(), again.password());
        QCoro::waitFor(list.fetchAllRemoteDetails());
        QCOMPARE(list.remoteItems().size(), 3);
        QVERIFY(!list.lastRefreshFailed());

        CannedServer other;
        QVERIFY(other.listen());
        other.setReply(QStringLiteral("/config/listremotes"), {500, "{}"});
        session.select(other.url());
        QCoro::waitFor(list.fetchAllRemoteDetails());
        // The kept items came from the second daemon, and the failing connection is another one.
        // Showing them here would present one daemon's remotes as those of another.
        QVERIFY(list.remoteItems().isEmpty());
        QVERIFY(list.lastRefreshFailed());
    }

    void staleReloadIsDropped()
    {
        CannedServer old, current;
        QVERIFY(old.listen() && current.listen());
        // The delay of 400 ms makes the old server's answer arrive after the connection has
        // changed and the new list has been requested.
        old.setReply(QStringLiteral("/config/listremotes"), {.body = "{\"remotes\":[\"s3-old\"]}", .delayMs = 400});
        old.setHandler(cannedConfig);
        current.setReply(QStringLiteral("/config/listremotes"), {200, "{\"remotes\":[\"drive-new\"]}"});
        current.setHandler(cannedConfig);
        RcSession session;
        session.select(old.url());
        FetchRemoteList list;
        QSignalSpy changed(&list, &FetchRemoteList::changed);
        // A QCoro task starts running when it is called, so this request is already on its way
        // when the next line switches the connection.
        auto first = list.fetchAllRemoteDetails();
        session.select(current.url());
        QCoro::waitFor(list.fetchAllRemoteDetails());
        // The first load is waited for as well. Otherwise its late answer could come in after the
        // checks, and they would pass without having tested it.
        QCoro::waitFor(first);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(list.remoteItems().size(), 1);
        QCOMPARE(list.remoteItems()[0].remoteName, QStringLiteral("drive-new"));
    }

    // The start-up check and the selection of a connection both load the list: a load of
    // the same connection under way serves the second call.
    void loadUnderWayServesTheSecondCall()
    {
        CannedServer s;
        QVERIFY(s.listen());
        // The delay keeps the first load under way long enough for the second init() to find it.
        s.setReply(QStringLiteral("/config/listremotes"), {.body = "{\"remotes\":[\"s3-a\"]}", .delayMs = 200});
        s.setHandler(cannedConfig);
        RcSession session;
        session.select(s.url());
        FetchRemoteList list;
        QSignalSpy changed(&list, &FetchRemoteList::changed);
        auto first = list.init();
        auto second = list.init();
        // The second call is waited for first. If it returned at once and not with the load it
        // joined, the list would still be empty on the next line.
        QCoro::waitFor(std::move(second));
        QCOMPARE(list.remoteItems().size(), 1); // it ends when the load it joined does
        QCoro::waitFor(std::move(first));
        QCOMPARE(s.requestsFor(QStringLiteral("/config/listremotes")).size(), 1);
        QCOMPARE(changed.count(), 1);
        // Once that load has ended, the next call loads again.
        QCoro::waitFor(list.init());
        // Two requests in all show that joining is limited to a load still running; a finished one
        // is not reused as a cache.
        QCOMPARE(s.requestsFor(QStringLiteral("/config/listremotes")).size(), 2);
    }

    void icons_data()
    {
        // The icon column holds the file name without folder and ending, and an empty one expects
        // no icon at all.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("isLocal");
        QTest::addColumn<QString>("provider");
        QTest::addColumn<QString>("icon");
        QTest::newRow("type in another case") << "a" << "S3" << false << "" << "s3";
        // A provider with an icon of its own takes precedence over the backend type. The next row
        // shows that the provider's case counts: "aws" isn't recognised and the icon falls back to
        // "s3".
        QTest::newRow("provider of its own") << "a" << "s3" << false << "Wasabi" << "provider_wasabi";
        QTest::newRow("provider in lower case") << "a" << "s3" << false << "aws" << "s3";
        QTest::newRow("koofr store") << "a" << "koofr" << false << "Digistorage" << "koofr";
        // The provider is looked at together with the type, so "AWS" on a drive remote doesn't
        // change the icon.
        QTest::newRow("provider of another backend") << "a" << "drive" << false << "AWS" << "drive";
        QTest::newRow("tardigrade is s3") << "a" << "tardigrade" << false << "" << "s3";
        QTest::newRow("unknown backend") << "a" << "nosuch" << false << "" << "";
        QTest::newRow("local root") << "/" << "local" << true << "" << "local";
        // An item without a name gets the local icon even though isLocal is false, and
        // getRemoteItem() relies on this for a remote it doesn't know.
        QTest::newRow("unnamed") << "" << "" << false << "" << "local";
        // Spaces become underscores, since the type is used as a file name.
        QTest::newRow("two words") << "a" << "google cloud storage" << false << "" << "google_cloud_storage";
    }
    void icons()
    {
        QFETCH(QString, name);
        QFETCH(QString, type);
        QFETCH(bool, isLocal);
        QFETCH(QString, provider);
        QFETCH(QString, icon);
        const RemoteItem item(name, type, RemoteItem::Extra{.isLocal = isLocal, .provider = provider});
        QCOMPARE(item.iconResource, icon.isEmpty() ? QString() : QStringLiteral(":/images/remote_icons/") + icon + ".svg");
        if (!icon.isEmpty()) {
            // Comparing the resource path alone would accept an icon that doesn't exist, so the
            // file is also looked up in the source tree named by the environment variable.
            const QString file = QString::fromLocal8Bit(qgetenv("VANTREL_SOURCE_DIR")) + "/resources/images/remote_icons/" + icon + ".svg";
            QVERIFY2(QFile::exists(file), qPrintable(file));
        }
    }

    void unknownRemoteAndEquality()
    {
        FetchRemoteList list;
        // An unknown name gives a default item and no error, so callers have to check for an empty
        // remoteName.
        const RemoteItem none = list.getRemoteItem(QStringLiteral("nope"));
        QCOMPARE(none.remoteName, QString());
        QCOMPARE(none.iconResource, QStringLiteral(":/images/remote_icons/local.svg"));
        // The two items differ only in their path, which equality leaves out. Their hashes must
        // then agree too, or a QHash or QSet could hold both.
        const RemoteItem a(QStringLiteral("x"), QStringLiteral("s3"), RemoteItem::Extra{.path = QStringLiteral("p")});
        const RemoteItem b(QStringLiteral("x"), QStringLiteral("s3"));
        QVERIFY(a == b);
        QCOMPARE(qHash(a), qHash(b));
        QVERIFY(!(a == RemoteItem(QStringLiteral("x"), QStringLiteral("drive"))));
        QCOMPARE(a.toString(), QStringLiteral("RemoteItem: x (s3)"));
        // An item without options answers with an empty optional, so the result needs a check
        // before it is read.
        QVERIFY(!b.getOption(QStringLiteral("remote")));
    }
};

VANTREL_TEST_CORE_MAIN(TestRemoteList)
#include "tst_remote_list.moc"
