// Every rc call the application makes, answered by a daemon that lies or stalls: cut-off
// JSON, JSON of the wrong shape, a 200 with an HTML page, a 500 with a body that is not
// JSON, and an answer that trickles in one byte at a time.
#include "core/common/app_log.h"
#include "core/common/service_slot.h"
#include "core/engine/api.h"
#include "core/engine/connection_info.h"
#include "core/engine/disk_usage.h"
#include "core/engine/fetch_remote_list.h"
#include "core/engine/file_item.h"
#include "core/engine/job_group_type.h"
#include "core/engine/job_status.h"
#include "core/engine/job_status_poll.h"
#include "core/engine/mount_point.h"
#include "core/engine/rc_network_thread.h"
#include "core/engine/stats_item.h"
#include "core/engine/transferred_item.h"
#include "core/explorer/folder_listing.h"
#include "core/remotes/new_remote_controller.h"
#include "support/canned_server.h"
#include "support/file_items.h"
#include "support/rc_session.h"
#include "support/test_env.h"
#include "support/waits.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QRegularExpression>

#include <QCoroTask>

#include <functional>
#include <memory>

using namespace vantrel;
using namespace vantrel::test;
using namespace std::chrono_literals;

namespace {

// The values pass through the QTest data table as int and are cast back in the test, so a new kind
// needs both a case in replyOf and an entry in the table's kinds list.
enum class Kind { truncated, wrongShape, html, status500, trickle };

// One object in which every field that some call reads has the wrong type.
const QByteArray kWrongShape =
    R"({"jobid":"seven","count":"many","dir":7,"info":[],"os":5,"version":[],"remotes":{"a":1},)"
    R"("transferred":{},"mountTypes":{},"mountPoints":{},"list":7,"providers":7,"config":3,"type":7,)"
    R"("provider":[],"bytes":"x","checks":"x","id":"x","finished":"no","success":"no","free":"lots",)"
    R"("used":"x","mount":3,"vfs":3,"result":7})";

// Three of the five replies carry status 200, so a caller that looks at the status alone takes
// them for good answers; only decoding the body, or reading its fields, shows that they are bad.
CannedServer::Reply replyOf(Kind kind)
{
    switch (kind) {
    case Kind::truncated:
        // The text stops inside a key, so the document as a whole does not parse although
        // "jobid":12 stands complete at its front. A start call that returned 12 here would miss
        // its failure value of -1.
        return {200, R"({"jobid":12,"list":[{"Path":"a","Name":"a","Si)"};
    case Kind::wrongShape:
        return {200, kWrongShape};
    case Kind::html:
        return {200, "<!DOCTYPE html><html><body><h1>Welcome to nginx!</h1></body></html>", "text/html"};
    case Kind::status500:
        return {500, "Internal Server Error: upstream went away", "text/plain"};
    case Kind::trickle: {
        // The finished body is valid JSON of 424 bytes: 22 before the padding, 400 of padding and
        // 2 to close it. Its content would be a good answer with job id 1, so only the slow
        // arrival makes it hostile.
        CannedServer::Reply r{200, QByteArray(R"({"jobid":1,"padding":")") + QByteArray(400, 'x') + "\"}"};
        r.trickleMs = 1000;
        return r;
    }
    }
    // Each enumerator returns inside the switch; this line only gives the function a value for an
    // int cast to Kind that matches none of them.
    return {};
}

// One call as the application makes it; run answers true when the call gave its failure value.
struct Call {
    QString path;       // the rc path that gets the hostile answer
    QString logName;    // what the app-log line of its failure holds (a pattern)
    bool decodes;       // reads the answer as JSON (a 200 that is not JSON is a failure)
    bool readsFields;   // reads fields of the answer (the wrong shape is a failure)
    bool timeLimit;     // ends by its own time limit, not by the waiter going
    int maxRequests;    // requests to the path it may make in all (its own retries)
    // A function rather than a ready task, so that building the list sends nothing. The request
    // starts when the test invokes it, which has to happen while the waiter scope is in place.
    std::function<QCoro::Task<bool>()> run;
};

// Turns a call's own result into the yes or no that Call::run gives. Task and predicate are taken
// by value, so the coroutine frame owns them while it is suspended. With the job id predicate, -1
// gives true and 12 gives false.
template <typename T, typename Failed>
QCoro::Task<bool> failsWith(QCoro::Task<T> task, Failed failed)
{
    T value = co_await std::move(task);
    co_return failed(value);
}

// The address is a by-value parameter and the ConnectionInfo a local, so both live in the
// coroutine frame until getVersion has ended.
QCoro::Task<bool> versionFails(QString url)
{
    ConnectionInfo c({.displayName = QStringLiteral("probe"), .remoteAddress = url});
    const bool ok = co_await API::getVersion(c);
    co_return !ok;
}

// All three figures must be -1. An answer from which even one figure was taken does not count as a
// failure.
QCoro::Task<bool> aboutFails()
{
    const RemoteAboutResult r = co_await FetchRemoteList::instance().fetchRemoteAbout(QStringLiteral("ali"));
    co_return r.about.free == -1 && r.about.used == -1 && r.about.other == -1;
}

// The fetch returns nothing, so the outcome is read from the items it leaves behind: it failed
// when no item has a type. An empty list passes too, which lets one check serve both a bad
// config/listremotes and a bad config/get for a remote that was listed.
QCoro::Task<bool> remoteListFails()
{
    co_await FetchRemoteList::instance().fetchAllRemoteDetails();
    for (const RemoteItem &item : FetchRemoteList::instance().remoteItems())
        if (!item.type.isEmpty())
            co_return false;
    co_return true;
}

// As with the remote list, the fetch gives no result of its own; an empty provider list afterwards
// stands for the failure.
QCoro::Task<bool> providersFail()
{
    co_await NewRemoteController::instance().fetchProviders();
    co_return NewRemoteController::instance().providers().isEmpty();
}

// The test data refers to a call by its index here, and the list is built once for the row names
// and again in each test run, so order and length must not depend on url. Its 31 calls with five
// kinds of answer make 155 rows.
QList<Call> allCalls(const QString &url)
{
    // The run functions outlive this function, so they capture these predicates and the two paths
    // below by value; a reference would dangle as soon as the list is returned.
    const auto id = [](int v) { return v == -1; };
    const auto no = [](bool ok) { return !ok; };
    const QString s = QStringLiteral("ali:a"), d = QStringLiteral("ali:b");
    return {
        {"core/version", "getVersion|testConnection", true, true, true, 1, [url] { return versionFails(url); }},
        {"operations/copyfile", "copyFileJob", true, true, false, 1,
         [=] { return failsWith(API::copyFileJob("ali", "a", "ali", "b", JobGroupType::copy, {}), id); }},
        {"operations/movefile", "moveFileJob", true, true, false, 1,
         [=] { return failsWith(API::moveFileJob("ali", "a", "ali", "b", JobGroupType::move, {}), id); }},
        {"sync/copy", "syncCopyJob", true, true, false, 1,
         [=] { return failsWith(API::syncCopyJob(s, d, JobGroupType::copy, {}), id); }},
        {"sync/move", "syncMoveJob", true, true, false, 1,
         [=] { return failsWith(API::syncMoveJob(s, d, JobGroupType::move, {}), id); }},
        {"operations/deletefile", "deleteFileJob", true, true, false, 1,
         [=] { return failsWith(API::deleteFileJob("ali:", "a", {}), id); }},
        {"operations/purge", "deleteDirectoryJob", true, true, false, 1,
         [=] { return failsWith(API::deleteDirectoryJob("ali:", "a", {}), id); }},
        {"operations/rmdir", "deleteEmptyDirectoryJob", true, false, false, 1,
         [=] { return failsWith(API::deleteEmptyDirectoryJob("ali:", "a", {}), id); }},
        {"operations/mkdir", "createDirectoryJob", true, true, false, 1,
         [=] { return failsWith(API::createDirectoryJob("ali:", "a", JobGroupType::newFolder, {}, true), id); }},
        {"operations/size", "getTotalSize", true, true, false, 1,
         [=] { return failsWith(API::getTotalSize(s), [](const std::optional<qint64> &n) { return !n; }); }},
        {"core/du", "getDiskUsage", true, true, false, 1,
         [=] {
             return failsWith(API::getDiskUsage("/"), [](const std::optional<DiskUsage> &u) { return !u; });
         }},
        {"sync/sync", "syncSyncJob", true, true, false, 1, [=] { return failsWith(API::syncSyncJob(s, d, {}, {}), id); }},
        {"sync/bisync", "syncBisyncJob", true, true, false, 1,
         [=] { return failsWith(API::syncBisyncJob(s, d, {}, {}), id); }},
        // A STREAM answer is rclone's log: anything else is no command that ran.
        {"core/command", "runSyncJobWithCoreCommand", true, true, false, 1,
         [=] {
             return failsWith(API::runSyncJobWithCoreCommand(s, d, {}, {}, QString(), false, true),
                              [](const CoreCommandResult &r) { return !r.ok(); });
         }},
        {"core/stats", "coreStatsJob", true, true, false, 1,
         [] { return failsWith(API::coreStatsJob(7), [](const StatsItem &st) { return st == StatsItem{}; }); }},
        {"core/transferred", "fetchTransferredJob", true, true, false, 1,
         [] {
             return failsWith(API::fetchTransferredJob(7), [](const QList<TransferredItem> &l) { return l.isEmpty(); });
         }},
        {"job/status", "getJobStatus", true, true, false, 1,
         [] {
             // A poll that failed must not look like the end of a job: requestFailed has to be
             // set, and finished and success may be absent or false but not true. value_or(false)
             // treats an absent value as false.
             return failsWith(API::pollJobStatus(7), [](const JobStatusPoll &p) {
                 return p.requestFailed && !p.status.finished().value_or(false) && !p.status.success().value_or(false);
             });
         }},
        {"job/stop", "cancelJob", false, false, false, 1, [=] { return failsWith(API::cancelJob(7), no); }},
        {"core/pid", "getDaemonPid", true, true, false, 1,
         [] { return failsWith(API::getDaemonPid(), [](qint64 pid) { return pid == -1; }); }},
        {"config/paths", "getConfig", true, true, false, 1,
         [] { return failsWith(API::getConfigPath(), [](const QString &p) { return p.isEmpty(); }); }},
        {"options/get", "fetchMountOptions", true, true, false, 1,
         [] { return failsWith(API::fetchMountOptions(), [](const QJsonObject &o) { return o.isEmpty(); }); }},
        {"mount/types", "fetchMountTypes", true, true, false, 1,
         [] {
             return failsWith(API::fetchMountTypes(), [](const QJsonObject &o) {
                 // toArray gives an empty array both for a missing key and for a value of another
                 // type, such as the object that kWrongShape holds under this key.
                 return o.value(QStringLiteral("mountTypes")).toArray().isEmpty();
             });
         }},
        {"mount/mount", "mount", false, false, false, 1,
         [=] { return failsWith(API::mount(s, "/tmp/m", "mount", {}, {}, {}), no); }},
        {"mount/unmount", "unmount", false, false, false, 1, [=] { return failsWith(API::unmount("/tmp/m", {}), no); }},
        {"mount/unmountall", "unmountAllActiveMounts", false, false, false, 1,
         [=] { return failsWith(API::unmountAllActiveMounts({}), no); }},
        {"mount/listmounts", "fetchMountList", true, true, false, 1,
         [] {
             return failsWith(API::fetchMountList(), [](const QList<MountPoint> &l) { return l.isEmpty(); });
         }},
        {"config/listremotes", "fetchRemoteItems", true, true, false, 1, [] { return remoteListFails(); }},
        {"config/get", "fetchRemoteDetails|Error fetching all remote details", true, true, false, 1, [] { return remoteListFails(); }},
        {"operations/about", "fetchRemoteAbout|Timeout exception", true, true, true, 1, [] { return aboutFails(); }},
        {"config/providers", "fetchProviders", true, true, false, 1, [] { return providersFail(); }},
        {"operations/list", "fetchChildFileItems", true, true, false, 3,
         [] {
             // This call is the one with a request limit of 3 in the list, a first try and up to
             // two more; an empty list is its failure value.
             return failsWith(fetchChildFileItems(folderItem(QStringLiteral("ali"), QStringLiteral("docs")), false), [](const FileItemList &l) { return l.isEmpty(); });
         }},
    };
}

// Keeps the call's task and what it gave, so the test can watch it end.
struct Running {
    bool done = false;
    // Means something only once done is true; until then it is just the initial value.
    bool failed = false;
};

// Taking run by value keeps the function object, and the captures its coroutine may still use,
// alive in this frame until the inner task ends. The shared result likewise stays valid for as
// long as either the test or this coroutine holds it.
QCoro::Task<void> watch(std::function<QCoro::Task<bool>()> run, std::shared_ptr<Running> out)
{
    const bool failed = co_await run();
    out->failed = failed;
    out->done = true;
}

// The pattern is an unanchored regular expression, so "getVersion|testConnection" is met by a
// message that holds either name anywhere.
bool logNames(const QString &pattern)
{
    const QRegularExpression re(pattern);
    for (const QString &m : Global::logger().messages())
        if (re.match(m).hasMatch())
            return true;
    return false;
}

} // namespace

// One object serves all rows. The two services are declared before their registrations, so at
// destruction the registrations go first and never point at a service that is already gone.
class TestHostileAnswers : public QObject {
    Q_OBJECT

private:
    FetchRemoteList m_remotes;
    NewRemoteController m_catalogue;
    ServiceRegistration<FetchRemoteList> m_r1{&m_remotes};
    ServiceRegistration<NewRemoteController> m_r2{&m_catalogue};

private Q_SLOTS:
    void initTestCase()
    {
        // The trickle rows wait in real time. Limits of 300 ms let the calls that have one end
        // well inside the 2000 ms checked below.
        RcNetworkThread::setTimeLimitCap(300ms);
        m_remotes.setAboutTimeout(300ms);
    }
    // The cap is set through a static function and not on this object, so it is put back by hand.
    void cleanupTestCase() { RcNetworkThread::setTimeLimitCap(0ms); }

    void everyCallFailsClearly_data()
    {
        QTest::addColumn<int>("call");
        QTest::addColumn<int>("kind");
        // Only the paths are read here and no call is run, so an empty address will do.
        const QList<Call> calls = allCalls(QString());
        const QList<QPair<Kind, const char *>> kinds{{Kind::truncated, "truncated"},
                                                     {Kind::wrongShape, "wrong shape"},
                                                     {Kind::html, "html"},
                                                     {Kind::status500, "500 text"},
                                                     {Kind::trickle, "trickle"}};
        for (int c = 0; c < calls.size(); ++c)
            for (const auto &[kind, label] : kinds)
                QTest::addRow("%s, %s", qPrintable(calls[c].path), label) << c << int(kind);
    }

    // Each call ends with its failure value and an app-log line naming it, asks no more
    // than its own retries, and a trickling answer ends by the call's time limit or else
    // when whoever waits for it goes, while other requests are answered meanwhile.
    void everyCallFailsClearly()
    {
        QFETCH(int, call);
        QFETCH(int, kind);
        // A new server for each row starts with no recorded requests, which the counts at the end
        // rely on.
        CannedServer server;
        QVERIFY(server.listen());
        RcSession session;
        session.select(server.url(), QStringLiteral("u"), QStringLiteral("p"));
        // Built again because the version call needs the address of this row's server; the index
        // still picks the same entry.
        const Call c = allCalls(server.url()).at(call);
        const QString path = QLatin1Char('/') + c.path;
        // Plausible answers for the other paths, so that a call made of several requests gets as
        // far as the one under test. For config/get, the list must first name the remote "a".
        server.setHandler([](const CannedServer::Request &r) -> CannedServer::Reply {
            if (r.path == QLatin1String("/config/listremotes"))
                return {200, R"({"remotes":["a"]})"};
            if (r.path == QLatin1String("/mount/types"))
                return {200, R"({"mountTypes":["mount"]})"};
            if (r.path == QLatin1String("/options/get"))
                return {200, R"({"mount":{},"vfs":{}})"};
            return {200, "{}"};
        });
        server.setReply(path, replyOf(Kind(kind)));
        // A line left by an earlier row could otherwise satisfy the log check below.
        Global::logger().clear();

        // Whether success is the right outcome. job/stop neither decodes nor reads fields, so it
        // succeeds on all three 200 bodies. operations/rmdir decodes but reads no field: the wrong
        // shape passes, while cut-off JSON and HTML must fail. A 500 or a trickle is a failure for
        // every call.
        const bool mayAnswer = (Kind(kind) == Kind::truncated || Kind(kind) == Kind::html) ? !c.decodes
                               : Kind(kind) == Kind::wrongShape                          ? !c.readsFields
                                                                                          : false;
        // Stands for the view that waits; held by pointer so that it can be destroyed in the
        // middle of the call.
        auto waiter = std::make_unique<QObject>();
        auto out = std::make_shared<Running>();
        QElapsedTimer clock;
        clock.start();
        // A QCoro task runs at once up to its first suspension, so the call begins while the scope
        // names the waiter. The scope ends with the lambda, and requests made later in the test
        // are outside it.
        QCoro::Task<void> task = [&] {
            RcWaiterScope scope(waiter.get());
            return watch(c.run, out);
        }();

        if (Kind(kind) == Kind::trickle) {
            if (c.timeLimit) {
                QTRY_VERIFY_WITH_TIMEOUT(out->done, 3000);
                // Tighter than the wait above, so a call that ends late is reported with its
                // measured time.
                QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
            } else {
                // 500 ms is past the 300 ms limits set in initTestCase, so a call that was subject
                // to one of them would have ended by now.
                QTest::qWait(500); // nothing to wait for: the call is still waiting
                QVERIFY2(!out->done, "a call without a time limit must wait for the answer");
                // Nothing else waits behind the stalled call.
                const RcRequest other{.path = QStringLiteral("rc/noop")};
                QElapsedTimer otherClock;
                otherClock.start();
                QVERIFY(QCoro::waitFor(API::request(other)).ok());
                QVERIFY(otherClock.elapsed() < 1000);
                waiter.reset(); // the view that waits closes
                // Far too little time for the rest of the body, so ending here comes from the
                // waiter's going and not from a completed answer.
                QTRY_VERIFY_WITH_TIMEOUT(out->done, 1500);
            }
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(out->done, 10000);
        }
        // done is set just before the coroutine returns; this lets the task finish completely and
        // takes it over before the locals go.
        QCoro::waitFor(std::move(task));
        if (mayAnswer) {
            QVERIFY2(!out->failed, "a call that reads nothing of a 200 answer succeeds");
        } else {
            QVERIFY2(out->failed, "the call reported success");
            // For a 500 the status line in the log is accepted in place of the call's name.
            QVERIFY2(logNames(c.logName) || logNames(QStringLiteral("Status Code: 500")),
                     qPrintable(Global::logger().messages().join(QLatin1Char('\n'))));
        }
        QVERIFY(settle()); // a retry would follow at once
        QVERIFY(server.requestsFor(path).size() <= c.maxRequests);
        // Without a lower bound, a call that failed before asking the daemon anything would pass.
        QVERIFY(server.requestsFor(path).size() >= 1);
    }
};

VANTREL_TEST_CORE_MAIN(TestHostileAnswers)
#include "tst_hostile_answers.moc"
