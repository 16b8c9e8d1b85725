#include "core/common/app_log.h"
#include "core/engine/api.h"
#include "core/engine/daemon_health.h"
#include "core/engine/file_item.h"
#include "core/explorer/folder_listing.h"
#include "support/canned_server.h"
#include "support/process_probe.h"
#include "support/rc_session.h"
#include "support/rclone_daemon.h"
#include "support/test_env.h"

#include <QSignalSpy>
#include <QTest>

#include <QCoroTask>

#include <optional>

using namespace vantrel;
using namespace vantrel::test;
using namespace std::chrono_literals;

// While someone waits for the daemon, it is asked a trivial call with a short limit: a
// daemon that does not answer that is shown as not answering, one that does is left to
// take its time. No waiting request is cut short either way.
class TestDaemonHealth : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { Global::logger().clear(); }

    void silenceIsSeenSlownessIsNot_data()
    {
        QTest::addColumn<bool>("stopped");
        QTest::newRow("stopped daemon (SIGSTOP)") << true;
        QTest::newRow("live daemon, slow listing") << false;
    }
    void silenceIsSeenSlownessIsNot()
    {
        QFETCH(bool, stopped);
        RcloneDaemon d;
        CannedServer slow;
        RcSession session;
        if (stopped) {
            QVERIFY2(d.start(), qPrintable(d.errorString()));
            d.writeFile(QStringLiteral("a.txt"), "a");
            session.select(d.url(), d.user(), d.password());
        } else {
            QVERIFY(slow.listen());
            slow.setReply(QStringLiteral("/rc/noop"), {});
            // Longer than several checks: answered at once, the daemon is live.
            slow.setReply(QStringLiteral("/operations/list"),
                          {.body = R"({"list":[{"Path":"a.txt","Name":"a.txt","Size":1,"MimeType":"text/plain",)"
                                   R"("ModTime":"2024-01-01T00:00:00Z","IsDir":false}]})",
                           .delayMs = 2500});
            session.select(slow.url());
        }
        DaemonHealthWatch watch;
        watch.setTiming(200ms, 400ms, 50ms);
        QList<bool> seen;
        connect(&watch, &Notifier::changed, this, [&] { seen << watch.notAnswering(); });

        std::optional<StoppedProcess> paused; // resumed when it goes
        if (stopped) {
            paused.emplace(d.pid());
            QVERIFY(paused->stopped());
        }
        const FileItemPtr root = FileItem::makeRoot(QStringLiteral("ali"), QStringLiteral("/"));
        QCoro::Task<ChildListing> listing = listChildFileItems(root, false);

        if (stopped) {
            QTRY_VERIFY_WITH_TIMEOUT(watch.notAnswering(), 5000);
            QCOMPARE(watch.address(), d.url());
            QVERIFY(!listing.isReady()); // still waited for: nothing cut it short
            QVERIFY(Global::logger().contains(QStringLiteral("does not answer")));
            paused.reset();
        }
        const ChildListing listed = QCoro::waitFor(std::move(listing));
        QCOMPARE(listed.outcome, ChildListing::Outcome::listed);
        QCOMPARE(listed.items.size(), 1);
        if (stopped) {
            QTRY_VERIFY_WITH_TIMEOUT(!watch.notAnswering(), 5000);
            QCOMPARE(seen, (QList<bool>{true, false}));
        } else {
            QVERIFY(slow.requestsFor(QStringLiteral("/rc/noop")).size() >= 3); // it was asked, and answered
            QCOMPARE(seen, QList<bool>{});
            QCOMPARE(slow.requestsFor(QStringLiteral("/operations/list")).size(), 1); // never tried again
        }
    }

    // Nobody waits: nothing is asked.
    void idleDaemonIsNotAsked()
    {
        CannedServer s;
        QVERIFY(s.listen());
        s.setReply(QStringLiteral("/rc/noop"), {});
        RcSession session;
        session.select(s.url());
        DaemonHealthWatch watch;
        watch.setTiming(100ms, 400ms, 20ms);
        QTest::qWait(300); // nothing to wait for: many ticks with no request under way
        QVERIFY(s.requestsFor(QStringLiteral("/rc/noop")).isEmpty());
    }
};

VANTREL_TEST_CORE_MAIN(TestDaemonHealth)
#include "tst_daemon_health.moc"
