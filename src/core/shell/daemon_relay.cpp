/*
 * Connects the daemon manager to the message channel at both ends. In the main window, an
 * authenticated client or a moved daemon sends the account out, and a client's request restarts
 * the daemon. In a client window, news from the CommClient feeds the manager, whose restart
 * requests go back as "restart_rclone". The two functions only set up handlers; the work happens
 * when the signals fire.
 */
#include "core/shell/daemon_relay.h"

#include "core/engine/embedded_rclone_manager.h"
#include "core/settings/preference_store.h"
#include "core/shell/comm_client.h"
#include "core/shell/comm_server.h"

#include <QPointer>

namespace vantrel {

namespace {

// Arguments come by value because the coroutine can still be suspended after the slot that started
// it has returned.
QCoro::Task<> restartFromFile(QPointer<EmbeddedRcloneManager> manager, PreferenceStore *prefs, QString defaultLogFolder)
{
    prefs->reload(); // the settings the client window saved
    const EmbeddedRcloneSettings settings = EmbeddedRcloneSettings::fromPreferences(*prefs, defaultLogFolder);
    if (!manager)
        co_return;
    QCoro::Task<bool> restarting = manager->restart(settings);
    co_await std::move(restarting);
}

} // namespace

void relayDaemonToClients(EmbeddedRcloneManager &manager, CommServer &server, PreferenceStore &prefs,
                          const QString &defaultLogFolder)
{
    // The account goes by this channel, which only this user's windows that proved the
    // window key hear: the credential store is shared by every home of the user.
    const auto account = [manager = QPointer<EmbeddedRcloneManager>(&manager)]() -> std::optional<QString> {
        if (!manager || manager->accountPassword().isEmpty())
            return std::nullopt; // no daemon started yet
        return daemonAccountMessage({manager->accountUser(), manager->accountPassword()});
    };
    QObject::connect(&server, &CommServer::clientAuthenticated, &server, [&server, account](int connectionId) {
        if (const std::optional<QString> told = account())
            server.sendMessageToClient(connectionId, *told);
    });
    QObject::connect(&manager, &EmbeddedRcloneManager::daemonMoved, &server, [&server, account] {
        // The account goes out before "rclone_moved", so a client window receives the credentials
        // ahead of the news that needs them.
        if (const std::optional<QString> told = account())
            server.broadcastMessage(*told);
        server.broadcastMessage(QStringLiteral("rclone_moved"));
    });
    QObject::connect(&server, &CommServer::daemonRestartRequested, &manager,
                     [manager = QPointer<EmbeddedRcloneManager>(&manager), prefs = &prefs, defaultLogFolder] {
                         // `prefs` is a plain pointer, so the store must outlive this connection;
                         // the manager is tracked by QPointer.
                         restartFromFile(manager, prefs, defaultLogFolder);
                     });
}

void followDaemonOfMainWindow(EmbeddedRcloneManager &manager, CommClient &client)
{
    QObject::connect(&client, &CommClient::daemonMoved, &manager, &EmbeddedRcloneManager::noteDaemonMoved);
    QObject::connect(&client, &CommClient::daemonAccount, &manager, &EmbeddedRcloneManager::takeOwnersAccount);
    // The requester may be called after the client object is gone; the request is then dropped.
    manager.setRestartRequester([client = QPointer<CommClient>(&client)] {
        if (client)
            client->sendMessage(QStringLiteral("restart_rclone"));
    });
}

} // namespace vantrel
