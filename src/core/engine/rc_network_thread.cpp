#include "core/engine/rc_network_thread.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPromise>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <memory>

namespace vantrel {

namespace {

// One transfer under way. Whoever drops the last reference without a reply (a reply
// destroyed unfinished, a request never started because the thread ended) finishes it
// as aborted, so the waiting call always resumes.
class Pending {
public:
    Pending() { m_promise.start(); }
    ~Pending()
    {
        if (!m_finished) {
            RcReply aborted;
            aborted.error = QStringLiteral("Request aborted");
            finish(std::move(aborted));
        }
    }
    Pending(const Pending &) = delete;
    Pending &operator=(const Pending &) = delete;

    QFuture<RcReply> future() { return m_promise.future(); }

    void finish(RcReply reply)
    {
        if (m_finished)
            return;
        m_finished = true;
        m_promise.addResult(std::move(reply));
        m_promise.finish();
    }

private:
    QPromise<RcReply> m_promise;
    bool m_finished = false;
};

// What has arrived so far, read straight into the body as it comes. A large answer (a
// listing) trickles in while rclone writes it, so by its end only the last piece is left
// to copy; joining pieces at the end would copy all 20 MB once more into fresh memory while
// the caller waits. The capacity grows by doubling and always keeps kBodyPadding spare.
struct Received {
    QByteArray body;
    bool timedOut = false;
    std::shared_ptr<RcAbandon> abandon;
};

std::atomic<qint64> g_timeLimitCapMs{0};

// Errors below 200 are transport failures (refused, closed, time-out, TLS...): no
// answer was read, whatever the reply may claim.
bool isTransportError(QNetworkReply::NetworkError e)
{
    return e != QNetworkReply::NoError && int(e) < 200;
}

void drain(QNetworkReply &reply, Received &in)
{
    const qint64 available = reply.bytesAvailable();
    if (available <= 0)
        return;
    QByteArray &body = in.body;
    const qsizetype size = body.size();
    const qsizetype needed = size + qsizetype(available) + RcNetworkThread::kBodyPadding;
    if (needed > body.capacity())
        body.reserve(std::max(needed, body.capacity() * 2));
    body.resize(size + qsizetype(available)); // within the capacity: no reallocation
    const qint64 got = reply.read(body.data() + size, available);
    body.resize(size + qsizetype(std::max<qint64>(got, 0)));
}

RcReply readReply(QNetworkReply &reply, Received &in, bool decodeJson)
{
    RcReply out;
    if (in.timedOut) {
        out.timedOut = true;
        out.error = QStringLiteral("Request timed out");
        return out;
    }
    if (in.abandon && in.abandon->abandoned()) {
        out.error = QStringLiteral("Request abandoned");
        return out;
    }
    drain(reply, in);
    out.body = std::move(in.body);
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (isTransportError(reply.error()) || !status.isValid()) {
        out.error = reply.errorString();
        return out;
    }
    out.status = status.toInt();
    out.contentType = reply.rawHeader("Content-Type");
    if (out.status != 200) {
        out.outcome = RcReply::Outcome::status;
        return out;
    }
    if (decodeJson) {
        QJsonParseError perr;
        const QJsonDocument doc = QJsonDocument::fromJson(out.body, &perr);
        if (perr.error != QJsonParseError::NoError) {
            out.error = QStringLiteral("Invalid JSON answer: ") + perr.errorString();
            return out;
        }
        if (!doc.isObject()) {
            out.error = QStringLiteral("The answer is not a JSON object");
            return out;
        }
        out.json = doc.object();
    }
    out.outcome = RcReply::Outcome::success;
    return out;
}

// Lives in the network thread with its managers (one per channel).
class Worker : public QObject {
public:
    void start(RcTransfer transfer, std::shared_ptr<Pending> pending)
    {
        QNetworkReply *reply = manager(transfer.channel).post(transfer.request, transfer.body);
        auto in = std::make_shared<Received>();
        in->abandon = transfer.abandon;
        if (in->abandon)
            in->abandon->attach(reply);
        if (const qint64 cap = g_timeLimitCapMs.load(); cap > 0 && transfer.timeout.count() > cap)
            transfer.timeout = std::chrono::milliseconds(cap);

        // A precise timer: the default coarse one may fire 5% early (9.5 s for 10 s). The
        // abort is queued so that the reply finishes from the event loop, not from inside
        // the timer's signal.
        QTimer *timer = nullptr;
        if (transfer.timeout.count() > 0) {
            timer = new QTimer(reply);
            timer->setTimerType(Qt::PreciseTimer);
            timer->setSingleShot(true);
            QObject::connect(timer, &QTimer::timeout, reply, [in, reply] {
                in->timedOut = true;
                QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
            });
            timer->start(transfer.timeout);
        }
        QObject::connect(reply, &QIODevice::readyRead, reply, [in, reply] { drain(*reply, *in); });
        QObject::connect(reply, &QNetworkReply::finished, reply,
                         [in, reply, timer, pending = std::move(pending), decodeJson = transfer.decodeJson] {
                             if (timer)
                                 timer->stop();
                             if (in->abandon)
                                 in->abandon->detach();
                             pending->finish(readReply(*reply, *in, decodeJson));
                             reply->deleteLater();
                         });
    }

private:
    QNetworkAccessManager &manager(RcChannel channel)
    {
        QNetworkAccessManager *&slot = channel == RcChannel::longHeld ? m_longHeld
                                       : channel == RcChannel::probe  ? m_probe
                                                                      : m_regular;
        if (!slot) {
            slot = new QNetworkAccessManager(this);
            slot->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
        }
        return *slot;
    }

    QNetworkAccessManager *m_regular = nullptr;
    QNetworkAccessManager *m_longHeld = nullptr;
    QNetworkAccessManager *m_probe = nullptr;
};

struct ThreadState {
    QMutex mutex;
    QThread *thread = nullptr;
    Worker *worker = nullptr;
    bool postRoutineAdded = false;
};

ThreadState &threadState()
{
    static ThreadState s;
    return s;
}

Worker *runningWorker()
{
    auto &s = threadState();
    QMutexLocker lock(&s.mutex);
    if (!s.worker && QCoreApplication::instance()) {
        s.thread = new QThread;
        s.thread->setObjectName(QStringLiteral("rc network"));
        s.worker = new Worker;
        s.worker->moveToThread(s.thread);
        s.thread->start();
        if (!s.postRoutineAdded) {
            qAddPostRoutine(&RcNetworkThread::shutdown);
            s.postRoutineAdded = true;
        }
    }
    return s.worker;
}

} // namespace

void RcAbandon::abandon()
{
    QMutexLocker lock(&m_mutex);
    m_abandoned = true;
    // Queued: the reply lives in the network thread, and it is detached (under this lock)
    // before it is deleted there, so a queued abort never reaches a freed reply.
    if (m_reply)
        QMetaObject::invokeMethod(m_reply, &QNetworkReply::abort, Qt::QueuedConnection);
}

bool RcAbandon::abandoned() const
{
    QMutexLocker lock(&m_mutex);
    return m_abandoned;
}

void RcAbandon::attach(QNetworkReply *reply)
{
    QMutexLocker lock(&m_mutex);
    m_reply = reply;
    if (m_abandoned)
        QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
}

void RcAbandon::detach()
{
    QMutexLocker lock(&m_mutex);
    m_reply = nullptr;
}

void RcNetworkThread::setTimeLimitCap(std::chrono::milliseconds cap) { g_timeLimitCapMs = cap.count(); }

QFuture<RcReply> RcNetworkThread::send(RcTransfer transfer)
{
    auto pending = std::make_shared<Pending>();
    QFuture<RcReply> future = pending->future();
    if (Worker *worker = runningWorker()) {
        QMetaObject::invokeMethod(
            worker,
            [worker, transfer = std::move(transfer), pending = std::move(pending)]() mutable {
                worker->start(std::move(transfer), std::move(pending));
            },
            Qt::QueuedConnection);
    }
    return future;
}

void RcNetworkThread::shutdown()
{
    auto &s = threadState();
    QMutexLocker lock(&s.mutex);
    if (!s.thread)
        return;
    // The managers and their replies go in their own thread; unfinished transfers end
    // as aborted.
    Worker *worker = s.worker;
    QMetaObject::invokeMethod(worker, [worker] { delete worker; }, Qt::BlockingQueuedConnection);
    s.thread->quit();
    s.thread->wait();
    delete s.thread;
    s.thread = nullptr;
    s.worker = nullptr;
}

} // namespace vantrel
