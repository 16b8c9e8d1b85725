#pragma once

#include "core/shell/comm_message.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>

class QTcpServer;
class QTcpSocket;
class QTimer;

namespace vantrel {

class CommPendingResponse;
class PreferenceStore;

// The main window's message server. Client windows connect over loopback, prove with the
// window key that this main window started them, and then exchange short text messages.
// Before a connection has authenticated only "auth_key:..." and "activate_app" are heard.
class CommServer : public QObject {
    Q_OBJECT
public:
    static constexpr int kPortRetries = 10;
    static constexpr std::chrono::milliseconds kDefaultAnswerTimeout{5000};
    // What a peer that has not authenticated may hold: this many connections at once
    // (a newer one closes the oldest), each closed after this long without a message.
    static constexpr int kMaxUnauthenticated = 16;
    static constexpr std::chrono::milliseconds kUnauthenticatedIdle{3000};

    explicit CommServer(QObject *parent = nullptr);
    ~CommServer() override;

    // The preference store that receives the bound port as "serverPort" (optional).
    void setPreferences(PreferenceStore *prefs) { m_prefs = prefs; }
    // Whether the main window is visible, for "visible_window_count".
    void setMainWindowVisibleQuery(std::function<bool()> query) { m_mainVisible = std::move(query); }
    // The key client windows must present; the run's window key unless set.
    void setAuthKey(const QString &key) { m_authKey = key; }
    void setUnauthenticatedLimits(int count, std::chrono::milliseconds idle)
    {
        m_maxUnauthenticated = count;
        m_unauthenticatedIdle = idle;
    }
    // Connections open that have not authenticated.
    int unauthenticatedCount() const;

    // Listens on 127.0.0.1 at commPort(), or the next free port up to kPortRetries above it.
    // Records the bound port in commPort() and in the preferences. False when it gave up.
    bool start();
    bool isListening() const;
    quint16 port() const;

    void broadcastMessage(const QString &message);
    // Pushes what was written to the client windows out of the buffers and waits until
    // every client window has closed its connection (as they do on "terminate"), at most
    // `bound`. Answers whether all of them left in time.
    QCoro::Task<bool> flushAndWaitForClientsToLeave(std::chrono::milliseconds bound);
    void sendMessageToClient(int connectionId, const QString &message);
    // Asks a client window "has_jobs_running". A window that stays silent for `timeout`
    // counts as "unknown"; a window that leaves before answering fails the question.
    QCoro::Task<CommResponse> sendMessageAndReceiveResponse(int connectionId,
                                                            std::chrono::milliseconds timeout = kDefaultAnswerTimeout);
    // Connection ids of the authenticated client windows, in the order they connected.
    QList<int> getClients() const;
    std::optional<int> windowIdOf(int connectionId) const;

Q_SIGNALS:
    void activateRequested();
    void clientAuthenticated(int connectionId, int windowId);
    void clientRemoved(int connectionId);
    // A client window asks for the embedded rclone to be restarted (its settings dialog).
    void daemonRestartRequested();

private:
    struct ChildWindow {
        QTcpSocket *socket = nullptr;
        std::optional<int> windowId;
        CommLineBuffer buffer;
        QTimer *idle = nullptr; // until it authenticates
    };

    void onNewConnection();
    void onReadyRead(int connectionId);
    void handleMessage(int connectionId, const QString &message);
    void handleAuth(int connectionId, const QString &message);
    void removeConnection(int connectionId);
    bool writeTo(ChildWindow &child, const QString &message);
    int visibleWindowCount() const;

    QTcpServer *m_server = nullptr;
    PreferenceStore *m_prefs = nullptr;
    std::function<bool()> m_mainVisible;
    QString m_authKey;
    int m_nextClientId = 1;
    int m_maxUnauthenticated = kMaxUnauthenticated;
    std::chrono::milliseconds m_unauthenticatedIdle = kUnauthenticatedIdle;
    std::map<int, ChildWindow> m_clients;
    std::map<int, std::shared_ptr<CommPendingResponse>> m_pendingResponses;
};

} // namespace vantrel
