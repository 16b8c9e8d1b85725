#pragma once

#include "core/common/async_mutex.h"
#include "core/common/service_slot.h"
#include "core/engine/connection_info.h"
#include "core/settings/preferences.h"
#include "core/engine/early_launch.h"
#include "core/engine/embedded_rclone_settings.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QElapsedTimer>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QFileSystemWatcher;
class QProcess;

namespace vantrel {

class CredentialStore;
class PreferenceStore;
class ProcessControl;
struct Platform;

// The daemon's processes launched first thing in main, before the window system and the
// credential store are reached; the manager's first start takes them over.
struct EarlyRcloneLaunch {
    QString executable;
    QString user;
    QString password; // made for this launch: the stored one would take the credential store
    int port = -1;
    int sparePort = -1; // the one without the directory-markers flag, when that is unknown
    // What the launch added to the environment besides the account (secret flags, the
    // configuration): a process launched with other variables is not taken over.
    QMap<QString, QString> environment;
    struct Process {
        qint64 pid = 0;
        QStringList arguments;
    };
    QList<Process> processes;
};

// Owns the embedded rclone daemon of this process: finds the executable, starts `rcd`
// detached on a free loopback port, reuses a daemon an earlier run left running,
// ends, restarts and updates it, and watches it: a daemon that ends while nobody asked
// it to is started again with the same settings.
//
// The daemon's account is passed only through its environment (RCLONE_RC_USER and
// RCLONE_RC_PASS): any local user can read a process's command line. The password is
// random and kept in the credential store (a daemon launched before the application
// is built gets a new one, see launchEarly); the user name is a preference.
class EmbeddedRcloneManager : public QObject {
    Q_OBJECT
public:
    static constexpr int kDefaultBasePort = early::kBasePort;
    // How many ports a start tries when its process ends before it takes the port
    // (another start took it first).
    static constexpr int kPortAttempts = 8;
    static inline const QString kDefaultUser = QString::fromLatin1(early::kFirstStartUser);
    static inline const QString kDirectoryMarkersFlag = QStringLiteral("--s3-directory-markers");

    explicit EmbeddedRcloneManager(CredentialStore *credentials = nullptr, QObject *parent = nullptr);
    ~EmbeddedRcloneManager() override;

    static EmbeddedRcloneManager &instance() { return ServiceSlot<EmbeddedRcloneManager>::get(); }
    static EmbeddedRcloneManager *tryInstance() { return ServiceSlot<EmbeddedRcloneManager>::tryGet(); }

    // The system's processes and ports (default: this machine's).
    void setPlatform(Platform *platform);
    // Where the search for a free port begins.
    void setBasePort(int port) { m_basePort = port; }
    // The application's own folder, where `rclone` beside the executable is looked for.
    void setApplicationFolder(const QString &folder) { m_appFolder = folder; }
    // The start waits up to intervalMs * attempts for the daemon's first answer.
    void setProbe(int intervalMs, int attempts);
    // How long `kill` waits for the daemon to go after core/quit, after SIGTERM and
    // after SIGKILL.
    void setKillGrace(int quitMs, int termMs, int killMs);
    // How often the daemon in use is checked, how many restarts follow its loss and the
    // pause before the first (doubled before each further one).
    void setWatch(int intervalMs, int restartAttempts, int firstPauseMs);
    // How long each of the two calls of a health check waits for the daemon's answer.
    void setHealthCheckTimeout(std::chrono::milliseconds timeout) { m_healthCheckTimeout = timeout; }
    // How long rclone's self-update may take before it is ended.
    void setSelfUpdateLimit(std::chrono::milliseconds limit) { m_selfUpdateLimit = limit; }
    // Awaited after the daemon was lost and before a new one is started: the jobs of
    // the lost daemon are closed there (the new daemon numbers its jobs from 1 again).
    void setLossHandler(std::function<QCoro::Task<>()> handler) { m_lossHandler = std::move(handler); }

    // A client window's manager follows the daemon of the main window's process and
    // starts, restarts and ends none itself. Its daemon is the one the stored internal
    // connection names, read again whenever it is lost or the main window tells of a move.
    void setFollower(bool follows) { m_follower = follows; }
    bool isFollower() const { return m_follower; }
    // How long each look for the main window's daemon waits for it to answer.
    void setFollowBound(std::chrono::milliseconds bound) { m_followBound = bound; }
    // How a follower asks the main window's process to restart its daemon.
    void setRestartRequester(std::function<void()> ask) { m_askRestart = std::move(ask); }
    // The main window told of a move: a follower waiting for its daemon looks again at once.
    void noteDaemonMoved();
    // The account of the main window's daemon, as that process told it: a follower uses it
    // and never the credential store's, which every home of this user shares (another
    // home's start may have put its own password there). A follower waiting looks again.
    void takeOwnersAccount(const QString &user, const QString &password);

    int port() const { return m_port; }
    // The global flags the daemon in use was started with (not the setting as it is now).
    const QString &launchFlags() const { return m_launchFlags; }
    qint64 processId() const { return m_pid; }
    QString accountUser() const { return m_user; }
    QString accountPassword() const { return m_password; }
    const EmbeddedRcloneSettings &lastSettings() const { return m_settings; }
    bool isRunningHere() const;
    // The daemon in use ended without being asked to, and no new one answers yet.
    bool isLost() const { return m_lost; }
    // A restart (asked for, or after a loss) did not bring a daemon up: none runs now.
    bool restartFailed() const { return m_restartFailed; }
    // When the last start failed because rclone ended at once: the last error lines it
    // wrote (its standard error); empty otherwise.
    QString startError() const { return m_startError; }
    // The last error lines of what rclone wrote to its standard error (the usage text it
    // adds to a refused flag left out).
    static QString lastErrorLines(const QByteArray &errorOutput);
    // Where the standard error of a daemon launched on `port` goes: beside the settings.
    static QString errorFileFor(const PreferenceStore *prefs, int port);

    // The internal connection of the daemon in use: the account in use, and the OS and
    // version its first answer reported (this build's OS before any answer).
    ConnectionInfo internalConnectionInfo() const;

    // Starts, restarts, self-updates, ends and the restarts after a loss take turns: one
    // at a time, so that two starts never overlap and every daemon started is watched.
    QCoro::Task<bool> start(EmbeddedRcloneSettings settings, PreferenceStore *prefs);
    QCoro::Task<bool> _start();
    QCoro::Task<QString> executeEmbeddedRclone(EmbeddedRcloneSettings settings);
    QString getRcloneExecutablePath(const QString &settingsSavedPath = QString()) const;
    int getAvailablePort() const;
    static bool _isPortInUse(int port);
    QCoro::Task<bool> _tryStartProcess(QString executable, QStringList arguments, int port);
    QCoro::Task<bool> checkCurrentRcloneProcess();
    void stop();
    // Ends the process this manager started, without touching the watch.
    void endStarted();
    QCoro::Task<> kill();
    QCoro::Task<bool> restart(EmbeddedRcloneSettings settings);
    // 0 on success, -1 without an executable, -2 when the update failed, was refused,
    // cancelled or ran out of time, -3 when the daemon did not come back.
    QCoro::Task<int> selfUpdate();
    // A request to `address` got no answer (refused, reset, timed out): when that is the
    // daemon in use, it is asked at once whether it still answers, and one that does
    // not is handled as lost (a hung process is ended first).
    void noteCallFailed(const QString &address);
    // Ends a self-update that is under way (it then answers -2 and starts the daemon).
    void cancelSelfUpdate();
    bool isSelfUpdating() const { return !m_updateProcess.isNull(); }

    // The command line of `rcd` on that port (the account is not on it).
    static QStringList buildArguments(int port, const EmbeddedRcloneSettings &settings)
    {
        return embeddedRcloneArguments(port, settings);
    }
    // The daemon's environment: ours, with the account and the configuration.
    static QProcessEnvironment buildEnvironment(const QProcessEnvironment &base, const QString &user,
                                                const QString &password, const QString &configPath)
    {
        return embeddedRcloneEnvironment(base, user, password, configPath);
    }

    // The process id in a daemon's core/pid answer; 0 when it names none (not a whole
    // number, not a process id).
    static qint64 pidOfAnswer(const QJsonObject &answer);

    // Launches the daemon as the first start would, from the settings file alone, when
    // nothing listens on the stored internal connection's port (a daemon there may be
    // reused). Nothing when it can't be launched: the start then goes its usual way.
    // Only where the kernel ties a child to the thread that started it (Linux): "Stop
    // rclone with app" must hold for a daemon launched before the application exists.
    static std::optional<EarlyRcloneLaunch> launchEarly(const PreferenceStore &prefs, const QString &defaultLogFolder);
    // The next start takes these processes instead of launching its own, when they were
    // launched with the executable, arguments and environment it would launch with;
    // those it does not take are ended when it is over. Until then they stay tied to
    // this process's end, whatever the setting.
    void takeEarlyLaunch(EarlyRcloneLaunch launch) { m_early = std::move(launch); }
    bool hasEarlyLaunch() const { return m_early.has_value(); }
    // The processes the starter launched before this process became the application
    // (core/engine/early_launch.h), followed from now on as this process's children;
    // nothing when it handed none over.
    static std::optional<EarlyRcloneLaunch> takeHandedOverLaunch();
    // Ends processes launched early that no start will take (through the system's process
    // control unless another is given).
    static void endLaunch(const EarlyRcloneLaunch &launch, ProcessControl *processes = nullptr);
    // Ties the daemon this manager started (or took over) to this process's end, or lets
    // it outlive us, from now on: "Stop rclone with app" as it stands. Its changes are
    // followed while the application runs; the quit sets it as it ends.
    void setEndsWithApplication(bool ends);
    // What the starter is to launch at the next start, after these settings: nothing when
    // the flags name a secret (the plan is a file, and a secret stays out of files).
    static std::optional<early::Plan> launchPlanFor(const PreferenceStore &prefs, const QString &defaultLogFolder,
                                                    const QString &executable, int storedPort);

    // The identity under which a refusal of the flag is remembered.
    static QString executableIdentity(const QString &path);

Q_SIGNALS:
    // A daemon process was launched (it may not answer yet).
    void processStarted();
    // The daemon in use ended without being asked to.
    void daemonLost();
    // A daemon answers again after a loss (the internal connection names it).
    void daemonRestored();
    // Every restart after a loss failed.
    void daemonRestartFailed();
    // The daemon this process owns moved (a restart, an update, a start after a loss):
    // the stored internal connection names it, written to the file already.
    void daemonMoved();

private:
    // The daemon's own rclone processes (core/command runs: two-way runs, dry runs,
    // checks) would outlive it, re-parented, and go on writing: they end with it. Killed,
    // not asked: asked to end, a bisync takes it for a critical error and sets its pair's
    // record aside.
    static void endCommandsOf(ProcessControl &processes, qint64 daemonPid);

    enum class Attempt { answered, endedEarly, portTaken, noAnswer, notStarted };
    // `_start` and `kill` inside the start lock.
    QCoro::Task<bool> startNow();
    QCoro::Task<> killNow();
    // The daemon on the first free port from the base port on, trying further ports (and
    // the start without the directory-markers flag) as the attempts tell; false when none
    // answered, and what was started is ended.
    QCoro::Task<bool> startOnFreePort(QString executable, EmbeddedRcloneSettings settings);
    struct MarkersChoice {
        bool has = false;            // the settings' flags hold the directory-markers flag
        bool leftOut = false;        // this rclone is known to refuse it
        bool spareAlongside = false; // unknown: one without it starts alongside
    };
    static MarkersChoice markersChoice(const QString &executable, const EmbeddedRcloneSettings &settings,
                                       const PreferenceStore *prefs);
    static int firstFreePort(int from);
    static QString rcloneExecutableFor(const QString &settingsSavedPath, const QString &appFolder);
    static QStringList argumentsFor(int port, const EmbeddedRcloneSettings &settings, bool withoutMarkers);
    qint64 takeEarlyProcess(const QString &executable, const QStringList &arguments);
    // Which early process has this executable and these arguments; -1 when none.
    qsizetype earlyProcessIndex(const QString &executable, const QStringList &arguments) const;
    void endEarlyLaunch();
    // Writes (or, without one, removes) the starter's plan beside the settings.
    void writeLaunchPlan(const QString &executable) const;
    // A setting changed: the tie follows "Stop rclone with app", and the starter's plan
    // the settings it is made from (a plan left as it was would launch what the user has
    // since changed).
    void onSettingsChanged();
    void followSettings();
    // The command line for `port` (written to the debug log without its secrets).
    static QStringList launchArguments(int port, const EmbeddedRcloneSettings &settings, bool withoutMarkers);
    QCoro::Task<Attempt> startAttempt(QString executable, QStringList arguments, int port);
    // Starts the process detached with the daemon's environment: its pid, 0 when it
    // could not be started.
    qint64 launch(const QString &executable, const QStringList &arguments, int port);
    // Follows a launched process until it answers with our account on its port, ends or
    // runs out of time.
    // A spare that is no longer wanted is `dismissed`: it then ends quietly.
    QCoro::Task<Attempt> awaitAnswer(qint64 pid, int port, std::shared_ptr<const bool> dismissed = {});
    // One attempt with the directory-markers flag and one without it on the next free
    // port, at once: an rclone that refuses the flag ends about when the other answers.
    // The one with the flag is kept when it answers.
    QCoro::Task<Attempt> startWithSpare(QString executable, QStringList arguments, int port,
                                        QStringList spareArguments, int sparePort, bool *spareKept);
    QCoro::Task<bool> answersWithAccount(int port, std::chrono::milliseconds timeout);
    // Whether a connection to the loopback port is accepted (something listens there).
    static QCoro::Task<bool> portAccepts(int port);
    void keepAnswer(const QJsonObject &version);
    QCoro::Task<> ensureAccount();
    QCoro::Task<> storeNewPassword(QString key, QString password);
    QCoro::Task<> finishPasswordStore();
    QCoro::Task<QString> askConfigPath(QString address, QString user, QString password);
    QCoro::Task<> bringInternalConnectionToDaemon();
    QCoro::Task<> reselectCurrentConnection();
    QCoro::Task<int> runSelfUpdate(QString executable);
    bool processAlive() const;
    // "Stop rclone with app": a daemon started now ends with this process however it
    // ends (a crash or a kill too); otherwise it outlives it.
    bool endsWithApplication() const;
    bool listenerIsThisUsers(int port) const;
    // A daemon not started by this process, answering on `port` with `answered`'s account.
    void takeAnsweringDaemon(const ConnectionInfo &answered, int port);
    void storeRcloneLocation(const QString &path);
    void rememberRefusesMarkers(const QString &executable);
    void rememberAcceptsMarkers(const QString &executable);

    // Following the main window's daemon (embedded_rclone_follow.cpp).
    // Whether the stored internal connection's daemon answers with its account: it is
    // then the one in use.
    QCoro::Task<bool> followStored();
    // Until the main window has told its daemon's account, within a bound.
    QCoro::Task<> waitForOwnersAccount();
    // Without a daemon to follow: looks for one every quarter second, as long as this
    // watch lasts (nothing waits on: a process that ends meanwhile leaves nothing behind).
    void startFollowing();
    void onFollowTick();
    QCoro::Task<> followTick();
    QCoro::Task<bool> restartThroughOwner();

    // Watching the daemon in use.
    void watch(qint64 pid);
    void unwatch();
    void onWatchTick();
    QCoro::Task<> checkReusedDaemon(quint64 generation);
    QCoro::Task<> checkHealth(quint64 generation);
    QCoro::Task<> recoverLostDaemon(quint64 generation);

    CredentialStore *m_credentials;
    Platform *m_platform;
    PreferenceStore *m_prefs = nullptr;
    EmbeddedRcloneSettings m_settings;
    int m_port = -1;
    qint64 m_pid = 0;       // the daemon this manager started, 0 when none
    QString m_user;
    QString m_password;
    // A new password's write to the credential store, under way while the daemon starts.
    std::optional<QCoro::Task<>> m_passwordStore;
    std::optional<EarlyRcloneLaunch> m_early;
    QString m_answeredOs;      // what the daemon in use reported of itself
    QString m_answeredVersion;
    QString m_launchConfigPath;
    QString m_launchFlags;
    QString m_startError;
    int m_basePort = kDefaultBasePort;
    QString m_appFolder;
    int m_probeIntervalMs = 1000;
    int m_probeAttempts = 10;
    int m_quitGraceMs = 5000;
    int m_termGraceMs = 3000;
    int m_killGraceMs = 2000;

    QTimer m_watchTimer;
    qint64 m_watchedPid = 0;   // the process of the daemon in use, 0 when unknown
    quint64 m_watchGeneration = 0; // bumped by every end we asked for
    bool m_watchProbeBusy = false;
    bool m_healthCheckBusy = false;
    std::chrono::milliseconds m_healthCheckTimeout = std::chrono::seconds(2);
    int m_failedProbes = 0;
    bool m_lost = false;
    bool m_restartFailed = false;
    int m_restartAttempts = 4;
    int m_firstRestartPauseMs = 500;
    std::function<QCoro::Task<>()> m_lossHandler;
    AsyncMutex m_startLock;

    // The settings' folder, watched: another window's settings reach us through the file.
    std::unique_ptr<QFileSystemWatcher> m_settingsFolderWatch;
    QString m_settingsStamp; // the settings file's time and size when last followed

    bool m_follower = false;
    QTimer m_followTimer;
    quint64 m_followGeneration = 0;
    QElapsedTimer m_followWaiting;
    bool m_followBusy = false;
    bool m_followFailureTold = false;
    quint64 m_follows = 0; // daemons followed so far
    std::chrono::milliseconds m_followBound = std::chrono::seconds(10);
    // How long a follower's start waits for the main window to tell its daemon's account.
    std::chrono::milliseconds m_ownerAccountBound = std::chrono::seconds(5);
    std::function<void()> m_askRestart;
    QString m_ownerUser;
    QString m_ownerPassword;

    QPointer<QProcess> m_updateProcess;
    std::chrono::milliseconds m_selfUpdateLimit = std::chrono::minutes(10);
};

// Start-up: starts or reuses the embedded rclone with the stored settings and makes it
// the internal connection. False when no daemon runs afterwards.
QCoro::Task<bool> initEmbeddedRclone(PreferenceStore *prefs, QString defaultLogFolder);

} // namespace vantrel
