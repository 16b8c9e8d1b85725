#pragma once

#include "core/common/service_slot.h"
#include "core/engine/connection_info.h"
#include "core/settings/preferences.h"

#include <QCoroTask>
#include <QObject>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace vantrel {

class CredentialStore;
class PreferenceStore;

// The settings the embedded rclone is started with.
struct EmbeddedRcloneSettings {
    QString configPath;
    QString globalFlags;
    bool logEnabled = false;
    QString logFilePath;
    QString logLevel;
    QString savedRcloneLocation;

    // As start-up reads them straight from the preference store; `defaultLogFolder`
    // stands in for an absent or empty log folder.
    static EmbeddedRcloneSettings fromPreferences(const PreferenceStore &prefs, const QString &defaultLogFolder);
};

// Owns the embedded rclone daemon of this process: finds the executable, starts `rcd`
// detached on a free loopback port, reuses a daemon an earlier run left running,
// ends, restarts and updates it.
//
// The daemon's account is passed only through its environment (RCLONE_RC_USER and
// RCLONE_RC_PASS): any local user can read a process's command line. The password is
// random per installation and kept in the credential store; the user name is a
// preference.
class EmbeddedRcloneManager : public QObject {
    Q_OBJECT
public:
    static constexpr int kDefaultBasePort = 5582;
    static inline const QString &kUserKey = Prefs::embeddedRcloneUser.key;
    static inline const QString kDefaultUser = QStringLiteral("vantrel");
    static inline const QString kDirectoryMarkersFlag = QStringLiteral("--s3-directory-markers");

    explicit EmbeddedRcloneManager(CredentialStore *credentials = nullptr, QObject *parent = nullptr);
    ~EmbeddedRcloneManager() override;

    static EmbeddedRcloneManager &instance() { return ServiceSlot<EmbeddedRcloneManager>::get(); }
    static EmbeddedRcloneManager *tryInstance() { return ServiceSlot<EmbeddedRcloneManager>::tryGet(); }

    // Where the search for a free port begins.
    void setBasePort(int port) { m_basePort = port; }
    // The application's own folder, where `rclone` beside the executable is looked for.
    void setApplicationFolder(const QString &folder) { m_appFolder = folder; }
    // Seconds between port probes and how many are made.
    void setProbe(int intervalMs, int attempts);
    // How long `kill` waits for the daemon to go after core/quit, after SIGTERM and
    // after SIGKILL.
    void setKillGrace(int quitMs, int termMs, int killMs);

    int port() const { return m_port; }
    qint64 processId() const { return m_pid; }
    QString accountUser() const { return m_user; }
    QString accountPassword() const { return m_password; }
    const EmbeddedRcloneSettings &lastSettings() const { return m_settings; }
    bool isRunningHere() const;

    // The internal connection of the daemon in use: this build's OS, the account in use.
    ConnectionInfo internalConnectionInfo() const;

    QCoro::Task<bool> start(EmbeddedRcloneSettings settings, PreferenceStore *prefs);
    QCoro::Task<bool> _start();
    QCoro::Task<QString> executeEmbeddedRclone(EmbeddedRcloneSettings settings);
    QString getRcloneExecutablePath(const QString &settingsSavedPath = QString()) const;
    int getAvailablePort() const;
    static bool _isPortInUse(int port);
    QCoro::Task<bool> _tryStartProcess(QString executable, QStringList arguments, int port);
    QCoro::Task<bool> checkCurrentRcloneProcess();
    void stop();
    QCoro::Task<> kill();
    QCoro::Task<bool> restart(EmbeddedRcloneSettings settings);
    // 0 on success, -1 without an executable, -2 when the update failed or was refused,
    // -3 when the daemon did not come back.
    QCoro::Task<int> selfUpdate();

    // The command line of `rcd` on that port (the account is not on it).
    static QStringList buildArguments(int port, const EmbeddedRcloneSettings &settings);
    // The daemon's environment: ours, with the account and the configuration.
    static QProcessEnvironment buildEnvironment(const QProcessEnvironment &base, const QString &user,
                                                const QString &password, const QString &configPath);

private:
    QCoro::Task<> ensureAccount();
    QCoro::Task<QString> askConfigPath(QString address, QString user, QString password);
    QCoro::Task<> bringInternalConnectionToDaemon();
    QCoro::Task<int> runSelfUpdate(QString executable);
    bool processAlive() const;
    void storeRcloneLocation(const QString &path);

    CredentialStore *m_credentials;
    PreferenceStore *m_prefs = nullptr;
    EmbeddedRcloneSettings m_settings;
    int m_port = -1;
    qint64 m_pid = 0;       // the daemon this manager started, 0 when none
    QString m_user;
    QString m_password;
    QString m_launchConfigPath;
    int m_basePort = kDefaultBasePort;
    QString m_appFolder;
    int m_probeIntervalMs = 1000;
    int m_probeAttempts = 10;
    int m_quitGraceMs = 5000;
    int m_termGraceMs = 3000;
    int m_killGraceMs = 2000;
};

// Start-up: starts or reuses the embedded rclone with the stored settings and makes it
// the internal connection. False when no daemon runs afterwards.
QCoro::Task<bool> initEmbeddedRclone(PreferenceStore *prefs, QString defaultLogFolder);

} // namespace vantrel
