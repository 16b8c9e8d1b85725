#pragma once

#include <QString>

namespace vantrel {

class CommClient;
class CommServer;
class EmbeddedRcloneManager;
class PreferenceStore;

// The main window's process owns the embedded rclone; client windows follow it.
//
// The main window tells its client windows each time its daemon moved ("rclone_moved"),
// once the stored internal connection names the new one, and restarts it when a client
// window's settings ask for that ("restart_rclone"), with the settings the file holds. It
// tells each client window the daemon's account once that window has authenticated and
// again at each move ("rclone_account:").
void relayDaemonToClients(EmbeddedRcloneManager &manager, CommServer &server, PreferenceStore &prefs,
                          const QString &defaultLogFolder);
// A client window's manager follows the main window's daemon and asks it for restarts.
void followDaemonOfMainWindow(EmbeddedRcloneManager &manager, CommClient &client);

} // namespace vantrel
