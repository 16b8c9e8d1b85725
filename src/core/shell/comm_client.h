#pragma once

#include "core/shell/comm_message.h"

#include <QCoroTask>
#include <QObject>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QTcpSocket;

namespace vantrel {

class CommPendingResponse;

// A client window's link to the main window's message server. It authenticates with the
// window key, answers the main window's questions, obeys its commands and reconnects after
// a loss (every 10 s, at most kMaxAttempts times in the life of the process).
class CommClient : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxAttempts = 10;
    static constexpr std::chrono::milliseconds kDefaultRetryDelay{10000};
    static constexpr std::chrono::milliseconds kDefaultAnswerTimeout{5000};

    explicit CommClient(int port, QObject *parent = nullptr);
    ~CommClient() override;

    QString host() const { return m_host; }
    int port() const { return m_port; }
    int attempts() const { return m_attempts; }
    bool isConnected() const;
    bool hasGivenUp() const { return m_gaveUp; }

    // Whether rclone jobs run in this window; set by the root view. Unset: "unknown".
    void setJobsRunningQuery(std::function<bool()> query) { m_jobsRunning = std::move(query); }
    void setRetryDelay(std::chrono::milliseconds delay) { m_retryDelay = delay; }

    // Connects (and authenticates when a key is given). Failures lead to the retries.
    void connect(const std::optional<QString> &key = std::nullopt);
    void sendMessage(const QString &message);
    void disconnect();
    // Asks the main window "visible_window_count".
    QCoro::Task<CommResponse> sendMessageAndReceiveResponse(std::chrono::milliseconds timeout = kDefaultAnswerTimeout);

Q_SIGNALS:
    void connected();
    void terminateRequested(); // end the process with code 0
    void authFailed();         // end the process with code 1
    void showWindowRequested();
    void daemonMoved(); // the main window's embedded rclone moved: follow it
    void daemonAccount(const QString &user, const QString &password); // the account it runs with
    void gaveUp();             // the attempts are spent: tell the user once

private:
    void onConnected(QTcpSocket *socket);
    void onLost(QTcpSocket *socket, const QString &reason, bool wasConnected);
    void onReadyRead(QTcpSocket *socket);
    void handleMessage(const QString &message);
    void retry();
    void dropSocket();
    void failPending(const QString &error);

    QString m_host = QStringLiteral("localhost");
    int m_port = 0;
    QTcpSocket *m_socket = nullptr;
    bool m_socketConnected = false;
    CommLineBuffer m_buffer;
    int m_attempts = 0;
    bool m_gaveUp = false;
    bool m_stopped = false; // told to end, or disconnected on purpose: no more retries
    std::optional<QString> m_key;
    std::chrono::milliseconds m_retryDelay = kDefaultRetryDelay;
    std::function<bool()> m_jobsRunning;
    std::shared_ptr<CommPendingResponse> m_pending;
};

// A second start of the main window: asks the running one (at `port`) to come to the front.
// Answers whether the request was delivered; the caller ends the process either way.
QCoro::Task<bool> activateCurrentApp(int port);

} // namespace vantrel
