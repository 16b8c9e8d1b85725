#pragma once

#include "core/engine/api.h"

#include <QByteArray>
#include <QFuture>
#include <QMutex>
#include <QNetworkRequest>

#include <chrono>
#include <memory>

class QNetworkReply;

namespace vantrel {

// Lets the side that waits for a transfer give it up from its own thread: the reply is
// aborted in the network thread (which frees its connection at once) and the transfer
// ends as "Request abandoned".
class RcAbandon {
public:
    void abandon();
    bool abandoned() const;

    // Network thread only: the reply under way, and its end.
    void attach(QNetworkReply *reply);
    void detach();

private:
    mutable QMutex m_mutex;
    QNetworkReply *m_reply = nullptr;
    bool m_abandoned = false;
};

// One POST as API::request hands it over: the request, its body and how to read the answer.
struct RcTransfer {
    QNetworkRequest request;
    QByteArray body;
    RcChannel channel = RcChannel::regular;
    std::chrono::milliseconds timeout{0};
    bool decodeJson = true;
    std::shared_ptr<RcAbandon> abandon; // may be empty: nobody gives the transfer up
};

// The network managers of rc requests live in a thread of their own: a listing answer
// can be 20 MB, and receiving, copying and decoding it on the caller's event loop would
// hold that loop for a fifth of a second. Only the finished reply comes back.
//
// The thread and its managers are a process resource, not part of a Services object: they
// hold no connection's state (every transfer carries its own address and headers), and a
// fresh Services in a test reuses them as they are.
class RcNetworkThread {
public:
    // Posts the transfer and gives the reply as read: success (status 200 and, with
    // decodeJson, an answer that is a JSON object), status (any other status) or
    // exception (no answer, "Request timed out", an undecodable answer). The body keeps
    // at least kBodyPadding bytes of spare capacity for parsers that read past its end.
    // Never fails to finish: a transfer cut short by shutdown ends as "Request aborted".
    static QFuture<RcReply> send(RcTransfer transfer);

    static constexpr qsizetype kBodyPadding = 64;

    // Shortens every time limit to at most cap (0: limits as the calls give them), so a
    // test of a stalled answer need not wait out a ten-second limit.
    static void setTimeLimitCap(std::chrono::milliseconds cap);

    // Ends the thread (done by QCoreApplication's destruction); the next send starts it again.
    static void shutdown();
};

// API::request calls started and not yet ended, their answers handed back included
// (tests let every answer land before a daemon goes).
int rcRequestsUnderWay();

} // namespace vantrel
