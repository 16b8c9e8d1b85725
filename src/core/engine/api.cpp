#include "core/engine/api.h"

#include "core/common/app_log.h"
#include "core/engine/connection_controller.h"
#include "core/engine/connection_info.h"
#include "core/engine/embedded_rclone_manager.h"
#include "core/engine/rc_network_thread.h"

#include <QElapsedTimer>
#include <QHash>
#include <QJsonDocument>
#include <QMutex>
#include <QJsonValue>
#include <QNetworkRequest>
#include <QUrl>

#include <QCoroFuture>

#include <atomic>
#include <cmath>

namespace vantrel {

namespace {

// The rc client keeps no state of its own: the address and headers in force live with
// the connection registry (a Services member), and the network managers in the rc
// network thread, which is a true process resource (see rc_network_thread.h).
ConnectionController *registry() { return ConnectionController::tryInstance(); }

const ConnectionInfo *currentConnection()
{
    auto *controller = registry();
    if (!controller || !controller->selectedConnection())
        return nullptr;
    return &*controller->selectedConnection();
}

std::atomic<int> g_requestsUnderWay{0};
struct RequestUnderWay {
    RequestUnderWay() { ++g_requestsUnderWay; }
    ~RequestUnderWay() { --g_requestsUnderWay; }
    RequestUnderWay(const RequestUnderWay &) = delete;
    RequestUnderWay &operator=(const RequestUnderWay &) = delete;
};

// The requests waiting for a daemon's answer, by address, with their start: whether a
// daemon keeps someone waiting is judged from them.
struct Waiting {
    QString base;
    qint64 startedMs = 0;
};
QMutex g_waitingMutex;
QHash<quint64, Waiting> g_waiting;
quint64 g_lastWaiting = 0;
QElapsedTimer &waitClock()
{
    static QElapsedTimer clock = [] {
        QElapsedTimer c;
        c.start();
        return c;
    }();
    return clock;
}
class WaitingFor {
public:
    explicit WaitingFor(const QString &base)
    {
        QMutexLocker lock(&g_waitingMutex);
        m_id = ++g_lastWaiting;
        g_waiting.insert(m_id, Waiting{base, waitClock().elapsed()});
    }
    ~WaitingFor()
    {
        QMutexLocker lock(&g_waitingMutex);
        g_waiting.remove(m_id);
    }
    WaitingFor(const WaitingFor &) = delete;
    WaitingFor &operator=(const WaitingFor &) = delete;

private:
    quint64 m_id = 0;
};

RcHeaders makeHeaders(const QString &credentials)
{
    return {{QStringLiteral("Authorization"), QStringLiteral("Basic ") + credentials},
            {QStringLiteral("Content-Type"), QStringLiteral("application/json")}};
}

RcEndpoint computeEndpoint()
{
    const ConnectionInfo *c = currentConnection();
    return RcEndpoint{.computed = true,
                      .serverUrl = c ? c->remoteAddress() : QString(),
                      .headers = makeHeaders(API::getCredentials())};
}

// The endpoint in force; without a registry, what no connection gives.
RcEndpoint endpoint()
{
    auto *controller = registry();
    if (!controller)
        return computeEndpoint();
    if (!controller->rcEndpoint().computed)
        controller->rcEndpoint() = computeEndpoint();
    return controller->rcEndpoint();
}

QObject *g_currentWaiter = nullptr; // the innermost open RcWaiterScope's object

void writeLine(const RcRequest &req, const QString &text)
{
    if (!text.isEmpty())
        appLog(req.logLevel, text);
}

} // namespace

RcWaiterScope::RcWaiterScope(QObject *waiter) : m_previous(g_currentWaiter) { g_currentWaiter = waiter; }

RcWaiterScope::~RcWaiterScope() { g_currentWaiter = m_previous; }

QObject *RcWaiterScope::current() { return g_currentWaiter; }

QString API::serverURL() { return endpoint().serverUrl; }

RcHeaders API::headers() { return endpoint().headers; }

QString API::connectionKey()
{
    const RcEndpoint current = endpoint();
    return current.serverUrl + QLatin1Char('\n') + current.headers.value(0).second;
}

QString API::encodeCredentials(bool useAccount, const QString &userName, const QString &password)
{
    if (!useAccount)
        return {};
    return QString::fromLatin1((userName + QLatin1Char(':') + password).toUtf8().toBase64());
}

QString API::getCredentials()
{
    const ConnectionInfo *c = currentConnection();
    if (!c)
        return {};
    return encodeCredentials(c->useAccount(), c->userName(), c->password());
}

void API::updateConnectionInfo()
{
    if (auto *controller = registry())
        controller->rcEndpoint() = computeEndpoint();
}

void API::addJobStateLog(OperationLogSink *sink, const QString &eventType, const QString &jobType,
                         OperationStatus status, const QString &details)
{
    if (sink)
        sink->addJobStateLog(eventType, jobType, status, details);
}

QString API::checkJobId(const QJsonObject &answer)
{
    const QJsonValue id = answer.value(QStringLiteral("jobid"));
    if (id.isUndefined())
        return {};
    const double v = id.toDouble(std::nan(""));
    if (!id.isDouble() || std::trunc(v) != v || std::abs(v) > 2147483647.0)
        return QStringLiteral("\"jobid\" is not an integer");
    return {};
}

QString API::requireJobId(const QJsonObject &answer)
{
    if (!answer.contains(QStringLiteral("jobid")))
        return QStringLiteral("the answer has no \"jobid\"");
    return checkJobId(answer);
}

int API::jobIdOf(const RcReply &reply)
{
    return reply.json.value(QStringLiteral("jobid")).toInt(0);
}

int rcRequestsUnderWay() { return g_requestsUnderWay; }

std::optional<std::chrono::milliseconds> API::longestWaitUnderWay(const QString &base)
{
    QMutexLocker lock(&g_waitingMutex);
    std::optional<qint64> oldest;
    for (const Waiting &w : std::as_const(g_waiting))
        if (w.base == base && (!oldest || w.startedMs < *oldest))
            oldest = w.startedMs;
    if (!oldest)
        return std::nullopt;
    return std::chrono::milliseconds(waitClock().elapsed() - *oldest);
}

QCoro::Task<RcReply> API::request(RcRequest req)
{
    const RequestUnderWay counted;
    // Address and headers are read once, now: a change of connection while the request
    // is under way does not touch it.
    const RcEndpoint current = endpoint();
    const QString base = req.baseUrl ? *req.baseUrl : current.serverUrl;
    RcHeaders hdrs = req.authorization ? makeHeaders(*req.authorization) : current.headers;
    if (req.rawBody)
        hdrs.removeIf([](const auto &h) { return h.first == QLatin1String("Content-Type"); });

    QNetworkRequest nr(QUrl(base + QLatin1Char('/') + req.path));
    for (const auto &[name, value] : std::as_const(hdrs))
        nr.setRawHeader(name.toUtf8(), value.toUtf8());
    nr.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    nr.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);

    // The answer is received and decoded in the network thread; only the finished reply
    // comes back here, where its lines and entry are written.
    RcTransfer transfer{
        .request = nr,
        .body = req.rawBody ? *req.rawBody : req.params.toJson(),
        .channel = req.channel,
        .timeout = req.timeout,
        .decodeJson = req.decodeJson,
    };
    // No daemon to ask: nothing is sent, and the call fails at once with its one error
    // line, not with the transport error of an address without a scheme.
    RcReply out;
    std::shared_ptr<RcAbandon> abandon;
    if (base.isEmpty()) {
        out.error = kNoConnection;
    } else {
        // Whoever waits may go while the answer is still coming (a daemon that stalls or
        // trickles): the transfer is then given up, so it holds no connection that other
        // requests would queue behind.
        QPointer<QObject> waiter = req.waiter ? req.waiter : QPointer<QObject>(RcWaiterScope::current());
        QMetaObject::Connection watch;
        if (waiter) {
            abandon = std::make_shared<RcAbandon>();
            transfer.abandon = abandon;
            watch = QObject::connect(waiter, &QObject::destroyed, [abandon] { abandon->abandon(); });
        }
        std::optional<WaitingFor> waiting;
        if (req.channel != RcChannel::probe)
            waiting.emplace(base);
        out = co_await RcNetworkThread::send(std::move(transfer));
        if (watch)
            QObject::disconnect(watch);
    }
    // No answer at all from the embedded daemon's address: its manager checks at once
    // whether it still answers, without waiting for its process watch. A request its
    // waiter gave up says nothing about the daemon.
    const bool givenUp = abandon && abandon->abandoned();
    if (!base.isEmpty() && !givenUp && out.outcome == RcReply::Outcome::exception)
        if (auto *embedded = EmbeddedRcloneManager::tryInstance())
            embedded->noteCallFailed(base);
    if (out.ok() && req.decodeJson && req.check) {
        const QString reason = req.check(out.json);
        if (!reason.isEmpty()) {
            out.error = reason;
            out.outcome = RcReply::Outcome::exception;
        }
    }

    OperationLogSink *sink = req.jobType.isEmpty() ? nullptr : req.sink.data();
    switch (out.outcome) {
    case RcReply::Outcome::success: {
        if (!sink)
            break; // no entry to write: skip rendering the answer (a listing can be 20 MB)
        QString details;
        if (req.successDetails == RcSuccessDetails::answerText || !req.decodeJson)
            details = out.text();
        if (req.successDetails == RcSuccessDetails::answerJson && req.decodeJson)
            details = QString::fromUtf8(QJsonDocument(out.json).toJson(QJsonDocument::Compact));
        if (req.successDetails == RcSuccessDetails::none)
            details.clear();
        addJobStateLog(sink, QStringLiteral("INFO"), req.jobType, OperationStatus::success, details);
        break;
    }
    case RcReply::Outcome::status: {
        const QString code = QStringLiteral("Status Code: ") + QString::number(out.status);
        if (!req.statusError.isEmpty()) {
            QString line = req.statusError + QLatin1Char(' ') + code;
            if (req.statusWithResponse)
                line += QStringLiteral(", Response: ") + out.text();
            writeLine(req, line);
        }
        addJobStateLog(sink, QStringLiteral("ERROR"), req.jobType, OperationStatus::failed, code);
        break;
    }
    case RcReply::Outcome::exception: {
        const QString name = out.timedOut && !req.timeoutName.isEmpty() ? req.timeoutName : req.name;
        if (!name.isEmpty())
            writeLine(req, name + QStringLiteral(" - Error: ") + out.error);
        const QString jobType =
            out.timedOut && !req.timeoutJobType.isEmpty() ? req.timeoutJobType : req.jobType;
        addJobStateLog(sink, QStringLiteral("ERROR"), jobType, OperationStatus::exception, out.error);
        break;
    }
    }
    co_return out;
}

namespace {

QString checkVersionAnswer(const QJsonObject &answer)
{
    for (const char *key : {"os", "version"}) {
        const QJsonValue v = answer.value(QLatin1String(key));
        if (!v.isUndefined() && !v.isNull() && !v.isString())
            return QStringLiteral("\"%1\" is not a text").arg(QLatin1String(key));
    }
    return {};
}

} // namespace

QCoro::Task<bool> API::getVersion(ConnectionInfo &connection, QPointer<OperationLogSink> sink)
{
    const auto &typed = connection.texts();
    const RcRequest req{
        .path = QStringLiteral("core/version"),
        .name = QStringLiteral("testConnection"),
        .statusError = QStringLiteral("Failed to getVersion."),
        .statusWithResponse = true,
        .jobType = QStringLiteral("getVersion"),
        .sink = sink,
        .successDetails = RcSuccessDetails::answerText,
        .timeout = std::chrono::seconds(10),
        .timeoutName = QStringLiteral("getVersion"),
        .timeoutJobType = QStringLiteral("getVersion timed out"),
        .check = checkVersionAnswer,
        .baseUrl = typed.remoteAddress,
        .authorization = encodeCredentials(connection.useAccount(), typed.userName, typed.password),
    };
    const RcReply r = co_await request(req);
    switch (r.outcome) {
    case RcReply::Outcome::success:
        connection.setOs(r.json.value(QStringLiteral("os")).toString());
        connection.setRcloneVersion(r.json.value(QStringLiteral("version")).toString());
        co_return true;
    case RcReply::Outcome::status:
        connection.setOs(ConnectionInfo::kNotAvailable);
        connection.setRcloneVersion(ConnectionInfo::kNotAvailable);
        co_return false;
    case RcReply::Outcome::exception:
        break;
    }
    co_return false;
}

} // namespace vantrel
