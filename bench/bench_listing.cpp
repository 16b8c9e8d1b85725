// Lists one local folder of 100,000 entries through fetchChildFileItems into FileItems
// and, in the same run, posts the same operations/list request raw (a plain network
// manager in a thread of its own). Prints both times, their ratio and the longest time
// the event loop was blocked while we listed (from the call until the items are the
// caller's; freeing them afterwards is the caller's part and printed apart).
//
//   listing: ratio=R stall_ms=S entries=N ours_ms=A raw_ms=B

#include "core/common/service_slot.h"
#include "core/engine/api.h"
#include "core/engine/connection_controller.h"
#include "core/engine/rclone_paths.h"
#include "core/explorer/folder_listing.h"
#include "core/platform/allocator.h"
#include "support/rclone_daemon.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QCoroTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPromise>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace vantrel;

namespace {

constexpr int kEntries = 100000;
constexpr int kRounds = 15;

bool makeFolder(const QString &folder)
{
    if (!QDir().mkpath(folder))
        return false;
    const QByteArray base = QFile::encodeName(folder);
    for (int i = 0; i < kEntries; ++i) {
        const QByteArray name = base + "/file-" + QByteArray::number(i).rightJustified(6, '0') + ".dat";
        std::FILE *f = std::fopen(name.constData(), "wb");
        if (!f)
            return false;
        if (i % 7 == 0)
            std::fputs("x", f);
        std::fclose(f);
    }
    return true;
}

// The raw side: the same POST on a plain network manager of its own thread, the answer
// read in one piece when it has arrived; nothing is decoded.
class RawClient : public QObject {
public:
    RawClient(QString url, RcHeaders headers) : m_url(std::move(url)), m_headers(std::move(headers)) {}

    QFuture<qint64> post(const QByteArray &body)
    {
        auto promise = std::make_shared<QPromise<qint64>>();
        promise->start();
        QFuture<qint64> future = promise->future();
        QMetaObject::invokeMethod(this, [this, body, promise] {
            if (!m_network)
                m_network = new QNetworkAccessManager(this);
            QNetworkRequest req(QUrl(m_url + QStringLiteral("/operations/list")));
            for (const auto &[name, value] : std::as_const(m_headers))
                req.setRawHeader(name.toUtf8(), value.toUtf8());
            QNetworkReply *reply = m_network->post(req, body);
            QObject::connect(reply, &QNetworkReply::finished, reply, [reply, promise] {
                const QByteArray answer = reply->readAll();
                const bool ok = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200;
                promise->addResult(ok ? answer.size() : -1);
                promise->finish();
                reply->deleteLater();
            });
        });
        return future;
    }

private:
    QString m_url;
    RcHeaders m_headers;
    QNetworkAccessManager *m_network = nullptr;
};

QCoro::Task<qint64> awaited(QFuture<qint64> future)
{
    co_return co_await future;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    tuneAllocatorForLargeAnswers(); // as Services does for the application
    qunsetenv("RCLONE_RC_NO_AUTH");

    // Every rc call is kept as a job with its output: expire them quickly, or the daemon
    // holds a copy of each 20 MB listing for a minute.
    test::RcloneDaemon::Options options;
    options.extraArgs = {QStringLiteral("--rc-job-expire-duration=2s"), QStringLiteral("--rc-job-expire-interval=1s")};
    test::RcloneDaemon daemon(options);
    const QString folder = daemon.aliasRoot() + QStringLiteral("/big");
    if (!makeFolder(folder)) {
        std::fprintf(stderr, "cannot make %s\n", qPrintable(folder));
        return 1;
    }
    if (!daemon.start()) {
        std::fprintf(stderr, "daemon: %s\n", qPrintable(daemon.errorString()));
        return 1;
    }

    ConnectionController connections;
    ServiceRegistration<ConnectionController> connectionsSlot(&connections);
    SyncItemsInfo syncItems;
    ServiceRegistration<SyncItemsInfo> syncItemsSlot(&syncItems);
    connections.setSelectedConnection(ConnectionInfo({.displayName = QStringLiteral("bench"),
                                                      .remoteAddress = daemon.url(),
                                                      .userName = daemon.user(),
                                                      .password = daemon.password(),
                                                      .useAccount = true,
                                                      .os = QStringLiteral("linux")}));
    API::updateConnectionInfo();

    auto item = std::make_shared<FileItem>();
    item->IsDir = true;
    item->Remote = QStringLiteral("ali");
    item->Path = QStringLiteral("big");
    item->Name = QStringLiteral("big");
    const QByteArray body = "{\"fs\":\"ali:\",\"remote\":\"big\"}";

    // The event loop's pulse: a 1 ms timer; the longest gap between two ticks while we
    // list is the longest time the loop was blocked.
    QElapsedTimer clock;
    clock.start();
    qint64 lastTick = 0;
    qint64 longestStall = 0;
    bool watching = false;
    QTimer pulse;
    pulse.setTimerType(Qt::PreciseTimer);
    pulse.setInterval(1);
    QObject::connect(&pulse, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        if (watching)
            longestStall = std::max(longestStall, now - lastTick);

        lastTick = now;
    });
    pulse.start();

    QThread rawThread;
    auto *rawClient = new RawClient(daemon.url(), API::headers());
    rawClient->moveToThread(&rawThread);
    QObject::connect(&rawThread, &QThread::finished, rawClient, &QObject::deleteLater);
    rawThread.start();
    std::vector<double> ours, raw, ratios;
    qsizetype entries = 0;
    for (int round = 0; round <= kRounds; ++round) {
        QElapsedTimer t;
        double rawMs = 0;
        qint64 bytes = 0;
        const auto rawSide = [&] {
            t.restart();
            bytes = QCoro::waitFor(awaited(rawClient->post(body)));
            rawMs = double(t.nsecsElapsed()) / 1e6;
        };
        double ourMs = 0;
        FileItemList items;
        const auto ourSide = [&] {
            lastTick = clock.elapsed();
            watching = round > 0;
            t.restart();
            items = QCoro::waitFor(fetchChildFileItems(item, false));
            ourMs = double(t.nsecsElapsed()) / 1e6;
            // The watch ends once what the listing left on the event loop has run; the
            // items stay with the caller (as with a view showing them) until after it.
            QCoro::waitFor(QCoro::sleepFor(std::chrono::milliseconds(20)));
            watching = false;
        };
        // rclone answers a listing right after another one more slowly (its memory is
        // still being collected): the side that goes first changes every round.
        if (round % 2) {
            ourSide();
            rawSide();
        } else {
            rawSide();
            ourSide();
        }
        entries = items.size();
        // The caller dropping the list, shown on its own: not part of the listing.
        t.restart();
        items = {};
        const double freeMs = double(t.nsecsElapsed()) / 1e6;

        std::printf("%s %d: raw %.0f ms (%lld bytes), ours %.0f ms (%lld entries), list freed in %.0f ms\n",
                    round ? "round" : "warm-up", round, rawMs, (long long)bytes, ourMs, (long long)entries, freeMs);
        std::fflush(stdout);
        if (round > 0) {
            raw.push_back(rawMs);
            ours.push_back(ourMs);
            ratios.push_back(ourMs / rawMs); // paired: both see the same machine load
        }
    }

    // Reading alone, for the record: the fast reader against QJsonDocument.
    {
        QByteArray answer;
        daemon.post(QStringLiteral("operations/list"), body, &answer);
        for (const auto reader : {ListingReader::fastest, ListingReader::qtJson}) {
            double best = 1e9;
            qsizetype count = 0;
            for (int i = 0; i < 3; ++i) {
                QElapsedTimer t;
                t.start();
                const ParsedListing parsed = parseListing(answer, item, reader);
                best = std::min(best, double(t.nsecsElapsed()) / 1e6);
                count = parsed.items.size();
            }
            std::printf("reader %s: %.0f ms for %lld entries (best of 3)\n",
                        reader == ListingReader::fastest ? "fastest" : "qtJson", best, (long long)count);
        }
    }

    rawThread.quit();
    rawThread.wait();

    const double oursMs = median(ours), rawMs = median(raw);
    std::printf("listing: ratio=%.3f stall_ms=%lld entries=%lld ours_ms=%.0f raw_ms=%.0f\n", median(ratios),
                (long long)longestStall, (long long)entries, oursMs, rawMs);
    return 0;
}
