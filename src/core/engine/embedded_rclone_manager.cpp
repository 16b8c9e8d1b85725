/*
 * Gives the application a local rclone daemon that it reaches with an account of its own. start(),
 * _start() and restart() hold m_startLock around startNow(), which follows the main window's
 * daemon in follower mode and otherwise reuses an answering one or goes through ensureAccount()
 * and a launch. Processes launched early, by launchEarly() or before an exec, are matched by
 * executable, arguments and added environment. m_port, m_pid, m_user and m_password describe the
 * current daemon, with -1 for no port and 0 for no known process. An await can outlast the
 * manager, so its coroutines check a QPointer before touching members again.
 */
#include "core/engine/embedded_rclone_manager.h"

#include "core/common/app_log.h"
#include "core/engine/api.h"
#include "core/engine/connection_controller.h"
#include "core/engine/daemon_instance.h"
#include "core/engine/json_read.h"
#include "core/engine/rclone_paths.h"
#include "core/platform/platform.h"
#include "core/settings/credential_store.h"
#include "core/settings/preference_store.h"
#include "core/settings/settings_controller.h"

#include <QCoreApplication>
#include <QCoroTimer>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QHostAddress>
#include <QJsonDocument>
#include <QPointer>
#include <QSaveFile>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTcpServer>
#include <QUrl>

#include <chrono>
#ifdef Q_OS_LINUX
#include <sys/wait.h>
#endif
#include <cstdlib>
#include <limits>
#include <memory>

using namespace std::chrono_literals;

namespace vantrel {

namespace {

QString loopbackAddress(int port) { return QStringLiteral("http://127.0.0.1:") + QString::number(port); }

int portOf(const QString &address) { return QUrl(address).port(-1); }

// The port of the stored internal connection's address (no credential store read); -1
// when none is stored.
int storedInternalPort(const PreferenceStore &prefs)
{
    if (!Prefs::internalConnection.isStored(prefs))
        return -1;
    // Text that is not a JSON object gives an empty document here. Its missing remoteAddress
    // becomes empty text and then -1 in portOf(), so a damaged entry counts as none stored.
    const QJsonDocument doc = QJsonDocument::fromJson(Prefs::internalConnection.get(prefs).toUtf8());
    return portOf(doc.object().value(QStringLiteral("remoteAddress")).toString());
}

} // namespace

EmbeddedRcloneManager::EmbeddedRcloneManager(CredentialStore *credentials, QObject *parent)
    : QObject(parent), m_credentials(credentials), m_platform(&Platform::system()),
      m_appFolder(QCoreApplication::applicationDirPath())
{
    // Both timers are only prepared here: constructing the manager starts no polling and no
    // process.
    m_watchTimer.setInterval(500);
    connect(&m_watchTimer, &QTimer::timeout, this, &EmbeddedRcloneManager::onWatchTick);
    m_followTimer.setInterval(250);
    connect(&m_followTimer, &QTimer::timeout, this, &EmbeddedRcloneManager::onFollowTick);
}

// The daemon is not ended here. A caller that wants it gone calls stop() or kill() while the
// manager still exists.
EmbeddedRcloneManager::~EmbeddedRcloneManager() { cancelSelfUpdate(); }

// Null puts the system's platform back, so the other methods use m_platform without checking it.
// The pointer is kept as it is, so the object must live as long as the manager uses it.
void EmbeddedRcloneManager::setPlatform(Platform *platform) { m_platform = platform ? platform : &Platform::system(); }

// The product of the two is the longest wait for a first answer: 100 ms and 50 attempts give
// awaitAnswer() 5 seconds. The attempts are not the real number of polls, since awaitAnswer() sets
// its own pauses of 2 and later 50 ms.
void EmbeddedRcloneManager::setProbe(int intervalMs, int attempts)
{
    m_probeIntervalMs = intervalMs;
    m_probeAttempts = attempts;
}

// The three periods are used one after the other by killNow(): quitMs is the wait after core/quit,
// and termMs and killMs go to endWithGrace() if the process is still alive then.
void EmbeddedRcloneManager::setKillGrace(int quitMs, int termMs, int killMs)
{
    m_quitGraceMs = quitMs;
    m_termGraceMs = termMs;
    m_killGraceMs = killMs;
}

// Tells about the process only, not whether it answers: a launch sets m_pid before awaitAnswer()
// has heard from the daemon.
bool EmbeddedRcloneManager::isRunningHere() const { return processAlive(); }
bool EmbeddedRcloneManager::processAlive() const { return m_platform->processes->alive(m_pid); }

ConnectionInfo EmbeddedRcloneManager::internalConnectionInfo() const
{
    ConnectionInfo info({
        .isInternal = true,
        .displayName = ConnectionInfo::kEmbeddedName,
        .remoteAddress = loopbackAddress(m_port),
        .userName = m_user,
        .password = m_password,
        .useAccount = true,
        .os = Platform::buildOs(),
        .rcloneVersion = m_answeredVersion,
    });
    // The system this program was built for is assumed until a daemon has told its own, and then
    // the daemon's word wins.
    if (!m_answeredOs.isEmpty())
        info.setOs(m_answeredOs);
    return info;
}

// Both values come from one core/version reply, so they belong to the same daemon. A missing key
// leaves empty text, which internalConnectionInfo() reads as an unknown system and askConfigPath()
// as an unknown version.
void EmbeddedRcloneManager::keepAnswer(const QJsonObject &version)
{
    m_answeredOs = version.value(QStringLiteral("os")).toString();
    m_answeredVersion = version.value(QStringLiteral("version")).toString();
}

// Looks in three places in turn: the saved path, the application's folder, then PATH where the
// platform searches it. The folder is a parameter because launchEarly() has no manager and works
// it out from /proc/self/exe.
QString EmbeddedRcloneManager::rcloneExecutableFor(const QString &settingsSavedPath, const QString &appFolder)
{
    // A saved path that was deleted or is a folder fails isFile() and falls through to the search,
    // so a stale setting does not block the start.
    if (!settingsSavedPath.isEmpty() && QFileInfo(settingsSavedPath).isFile())
        return settingsSavedPath;
    const QString name = Platform::executableFileName(QStringLiteral("rclone"));
    const QString beside = QDir(appFolder).filePath(name);
    if (Platform::searchesPath() && !QFileInfo(beside).isFile()) {
        const QString onPath = QStandardPaths::findExecutable(name);
        if (!onPath.isEmpty())
            return onPath;
    }
    // Returned even when no file is there, so that the caller has a path to name in the log.
    return beside;
}

QString EmbeddedRcloneManager::getRcloneExecutablePath(const QString &settingsSavedPath) const
{
    const QString path = rcloneExecutableFor(settingsSavedPath, m_appFolder);
    if (!QFileInfo::exists(path))
        appLogDebug(QStringLiteral("rclone path = ") + path);
    return path;
}

// Tests by binding, so a port that cannot be bound for another reason, such as a missing
// privilege, counts as in use too. The port is held for a moment, which is why awaitAnswer() calls
// this only once its process has ended. Port 0 would ask the system for any free port and tell
// nothing, so callers with a stored port rule it out first.
bool EmbeddedRcloneManager::_isPortInUse(int port)
{
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, quint16(port)))
        return true;
    server.close();
    return false;
}

// Gives -1 when no port from m_basePort up to 65535 is free. Nothing is reserved: another process
// can take the port between this answer and its use.
int EmbeddedRcloneManager::getAvailablePort() const
{
    for (int port = m_basePort; port <= 65535; ++port)
        if (!_isPortInUse(port))
            return port;
    return -1;
}

// The stored account goes only to a listener of this user. Where the socket table
// cannot be read, or nothing listens, there is nobody else to tell it to.
void EmbeddedRcloneManager::takeAnsweringDaemon(const ConnectionInfo &answered, int port)
{
    // Everything that describes the daemon is taken over in one go, so that port, account and
    // version stay together. m_pid becomes 0 because the version answer does not tell the process;
    // startNow() asks for it with core/pid afterwards.
    m_answeredOs = answered.os();
    m_answeredVersion = answered.rcloneVersion();
    m_port = port;
    m_pid = 0;
    m_user = answered.userName();
    m_password = answered.password();
}

bool EmbeddedRcloneManager::listenerIsThisUsers(int port) const
{
    // An unset result and an empty list are different cases, but both let the caller go on.
    // Otherwise this user's id has to be among the listeners' ids.
    const auto users = m_platform->ports->listenerUsers(port);
    return !users || users->isEmpty() || users->contains(m_platform->user->id());
}

// Gives 0 when the id is missing, not a whole number or out of range. For example, 4294967297 cut
// down to 32 bits would be process 1. killNow() takes 0 as an unknown process and watches the port
// instead.
qint64 EmbeddedRcloneManager::pidOfAnswer(const QJsonObject &answer)
{
    const std::optional<qint64> pid = jsonread::wholeInteger(answer.value(QStringLiteral("pid")));
    // Process ids are positive and fit the system's pid_t (a larger one would be cut
    // down to another process's id).
    return pid && *pid > 0 && *pid <= std::numeric_limits<qint32>::max() ? *pid : 0;
}

// Path, size and modification time together tell one build of rclone from the next: replacing the
// file gives a new identity, and what was learned about the old one no longer applies. The text
// looks like "/opt/rclone|52000000|1700000000000". It is empty when there is no such file, and the
// two list functions below then neither find nor store anything.
QString EmbeddedRcloneManager::executableIdentity(const QString &path)
{
    const QFileInfo info(path);
    if (!info.isFile())
        return {};
    return info.absoluteFilePath() + QLatin1Char('|') + QString::number(info.size()) + QLatin1Char('|')
        + QString::number(info.lastModified().toMSecsSinceEpoch());
}

namespace {

// Without preferences or without the file the answer is false, so markersChoice() treats the
// executable as one not tried yet.
bool identityListed(const Setting<QStringList> &list, const PreferenceStore *prefs, const QString &executable)
{
    const QString id = EmbeddedRcloneManager::executableIdentity(executable);
    return prefs && !id.isEmpty() && list.get(*prefs).contains(id);
}

void listIdentity(const Setting<QStringList> &list, PreferenceStore *prefs, const QString &executable)
{
    const QString id = EmbeddedRcloneManager::executableIdentity(executable);
    if (!prefs || id.isEmpty())
        return;
    QStringList known = list.get(*prefs);
    // An identity already listed leaves the setting unwritten and keeps its place in the order.
    if (known.contains(id))
        return;
    // Another file at the same path (an update) replaces its old entry.
    const QString path = id.section(QLatin1Char('|'), 0, 0) + QLatin1Char('|');
    // The separator at the end of the prefix matters: "/opt/rclone|" matches older entries of that
    // file but not those of "/opt/rclone2".
    known.erase(std::remove_if(known.begin(), known.end(), [&](const QString &k) { return k.startsWith(path); }),
                known.end());
    known.append(id);
    // New entries go to the end, so the oldest are dropped first and the list stays at eight. An
    // executable that drops out is simply tried with a spare again at its next start.
    while (known.size() > 8)
        known.removeFirst();
    list.set(*prefs, known);
}

} // namespace

// Notes the file's identity and not just its path, so the flag is tried again once the file at
// that path has changed.
void EmbeddedRcloneManager::rememberRefusesMarkers(const QString &executable)
{
    listIdentity(Prefs::rcloneRefusesDirectoryMarkers, m_prefs, executable);
}

// There are four outcomes. Flag not set: all false. Known to refuse it: has and leftOut. Known to
// accept it: has alone. Not known yet: has and spareAlongside. A refusal wins if both lists name
// the file, so leftOut and spareAlongside are never true together. launchEarly(), launchPlanFor()
// and startOnFreePort() share this choice on purpose: if they chose differently, the arguments
// would differ and earlyProcessIndex() would not recognise the early processes.
EmbeddedRcloneManager::MarkersChoice EmbeddedRcloneManager::markersChoice(const QString &executable,
                                                                           const EmbeddedRcloneSettings &s,
                                                                           const PreferenceStore *prefs)
{
    MarkersChoice c;
    c.has = splitGlobalFlags(s.globalFlags).arguments.contains(kDirectoryMarkersFlag);
    c.leftOut = c.has && identityListed(Prefs::rcloneRefusesDirectoryMarkers, prefs, executable);
    // Whether this rclone takes the flag is found out once per executable; until then a
    // spare without it starts alongside.
    c.spareAlongside = c.has && !c.leftOut && !identityListed(Prefs::rcloneAcceptsDirectoryMarkers, prefs, executable);
    return c;
}

void EmbeddedRcloneManager::rememberAcceptsMarkers(const QString &executable)
{
    listIdentity(Prefs::rcloneAcceptsDirectoryMarkers, m_prefs, executable);
}

// Sets m_user and m_password where they are still empty and leaves set values alone, so a restart
// keeps the account of the daemon before it. The password comes from the early launch if there is
// one, then from the credential store, and is otherwise made new. This has to finish before the
// launch, because launch() puts both into the process's environment.
QCoro::Task<> EmbeddedRcloneManager::ensureAccount()
{
    QPointer<EmbeddedRcloneManager> self(this);
    if (m_user.isEmpty()) {
        m_user = m_prefs ? Prefs::embeddedRcloneUser.get(*m_prefs) : QString();
        if (m_user.isEmpty()) {
            m_user = kDefaultUser;
            if (m_prefs)
                Prefs::embeddedRcloneUser.set(*m_prefs, m_user);
        }
    }
    if (!m_password.isEmpty())
        co_return;
    const QString key = ConnectionController::embeddedCredentialKey();
    if (m_early) {
        // The early daemon's account: its name is the stored one (or the default, stored
        // above), its password new, written while the daemon starts.
        m_user = m_early->user;
        // The early process already runs with this password in its environment, so one read from
        // the store would not open it. Writing it under the same key replaces the stored one.
        m_password = m_early->password;
        if (m_credentials)
            m_passwordStore.emplace(storeNewPassword(key, m_password));
        else
            appLogError(QStringLiteral("No credential store: the embedded rclone's password is kept for this run only"));
        co_return;
    }
    if (m_credentials) {
        const CredentialResult stored = co_await m_credentials->read(key);
        if (!self)
            co_return;
        // An empty stored secret counts as none and is replaced, since the daemon needs a real
        // password.
        if (stored.ok && stored.found && !stored.secret.isEmpty()) {
            m_password = stored.secret;
            co_return;
        }
        // 32 characters of 36 from the system's secure source: about 165 bits.
        m_password = Global::makeRandomKey(32);
        // Only a read that worked and found no password allows writing one. After a failed read,
        // for example from a locked store, a password may still be there, and writing would
        // destroy it; the new one then serves this run only.
        if (stored.ok) {
            // Written while the daemon starts; the start waits for it before it ends.
            m_passwordStore.emplace(storeNewPassword(key, m_password));
        } else {
            appLogError(QStringLiteral("The embedded rclone's password could not be read: ") + stored.error);
        }
    } else {
        m_password = Global::makeRandomKey(32);
        appLogError(QStringLiteral("No credential store: the embedded rclone's password is kept for this run only"));
    }
}

// The parameters are taken by value because the coroutine waits in m_passwordStore after
// ensureAccount() and its local key are gone. A QCoro task starts running when it is called, so
// the write is already under way while the daemon is launched. A failed write is only logged, as
// the running daemon works with the password in memory.
QCoro::Task<> EmbeddedRcloneManager::storeNewPassword(QString key, QString password)
{
    QPointer<EmbeddedRcloneManager> self(this);
    const CredentialResult written = co_await m_credentials->write(key, password);
    if (self && !written.ok)
        appLogError(QStringLiteral("The embedded rclone's password could not be stored: ") + written.error);
}

QCoro::Task<> EmbeddedRcloneManager::finishPasswordStore()
{
    if (!m_passwordStore)
        co_return;
    // The task is moved out and the member emptied before the wait, so a second call finds nothing
    // to wait for and the task awaited here belongs to this coroutine alone.
    QCoro::Task<> store = std::move(*m_passwordStore);
    m_passwordStore.reset();
    co_await std::move(store);
}

// Empty text stands for an old rclone, a failed request and an answer without the key alike, and
// both callers then leave the stored location as it is. The comparison with 0.0 sorts out a
// version that cannot be read: 1.60 is skipped, 1.61 and an unknown version are asked.
// m_answeredVersion therefore has to come from the daemon being asked, which the callers ensure by
// calling this after its first answer.
QCoro::Task<QString> EmbeddedRcloneManager::askConfigPath(QString address, QString user, QString password)
{
    // rclone before 1.61 has no config/paths: a daemon whose version says so is not asked
    // (the call would only cost the start a round trip). An unknown version is asked.
    if (API::rcloneVersionAtLeast(m_answeredVersion, 0, 0) && !API::rcloneVersionAtLeast(m_answeredVersion, 1, 61))
        co_return QString();
    const RcRequest req{
        .path = QStringLiteral("config/paths"),
        .name = QStringLiteral("getConfig"),
        .statusError = QStringLiteral("Failed to fetch config path."),
        .baseUrl = address,
        .authorization = API::encodeCredentials(true, user, password),
    };
    const RcReply r = co_await API::request(req);
    co_return r.ok() ? r.json.value(QStringLiteral("config")).toString() : QString();
}

// core/version with the embedded account; silent, as it is asked many times a second
// while a daemon starts.
QCoro::Task<bool> EmbeddedRcloneManager::answersWithAccount(int port, std::chrono::milliseconds timeout)
{
    // The account is part of the question: an rclone running with other credentials refuses it, so
    // awaitAnswer() goes on polling and does not take that one for ours.
    const RcRequest req{
        .path = QStringLiteral("core/version"),
        .timeout = timeout,
        .channel = RcChannel::probe,
        .baseUrl = loopbackAddress(port),
        .authorization = API::encodeCredentials(true, m_user, m_password),
    };
    const RcReply r = co_await API::request(req);
    if (r.ok())
        keepAnswer(r.json); // the daemon's answer for the rest of the start
    co_return r.ok();
}

// The preference is written directly only when there is no settings controller. With neither,
// nothing is stored and the next start searches for the executable again.
void EmbeddedRcloneManager::storeRcloneLocation(const QString &path)
{
    if (auto *settings = SettingsController::tryInstance())
        settings->updateLocalRcloneLocation(path);
    else if (m_prefs)
        Prefs::localRcloneLocation.set(*m_prefs, path);
}

QCoro::Task<bool> EmbeddedRcloneManager::start(EmbeddedRcloneSettings settings, PreferenceStore *prefs)
{
    QPointer<EmbeddedRcloneManager> self(this);
    // Starts, restarts and kills queue here, so two of them cannot both find no daemon and launch
    // one each. The settings are assigned only after the turn has come, because a start still
    // running may be using the earlier ones.
    const AsyncMutex::Guard turn = co_await m_startLock.lock();
    if (!self)
        co_return false;
    m_settings = std::move(settings);
    m_prefs = prefs;
    followSettings();
    co_return co_await startNow();
}

// Starts with the settings and preferences that the manager already holds, where start() brings
// new ones.
QCoro::Task<bool> EmbeddedRcloneManager::_start()
{
    QPointer<EmbeddedRcloneManager> self(this);
    const AsyncMutex::Guard turn = co_await m_startLock.lock();
    if (!self)
        co_return false;
    co_return co_await startNow();
}

// Runs with m_startLock already held by start(), _start() or restart(), so nothing in here may
// wait for that lock. True means that a daemon answers with our account and is being watched, or,
// for a follower, that the main window's daemon was found.
QCoro::Task<bool> EmbeddedRcloneManager::startNow()
{
    QPointer<EmbeddedRcloneManager> self(this);
    if (m_follower) {
        // The main window's daemon, as it answers now with the account that window tells
        // (the window is drawn meanwhile); without one, this window goes on waiting for it.
        co_await waitForOwnersAccount();
        if (!self)
            co_return false;
        const bool followed = co_await followStored();
        if (self && !followed) {
            // For a follower, false means not yet: the waiting started here goes on after this
            // coroutine has returned.
            appLogWarning(QStringLiteral("No rclone of the main window answers yet: waiting for it"));
            startFollowing();
        }
        co_return followed;
    }
    // An early launch found nothing to reuse; its daemon would answer on that port now.
    bool running = false;
    if (!m_early) {
        QCoro::Task<bool> checking = checkCurrentRcloneProcess();
        running = co_await std::move(checking);
    }
    if (running) {
        if (!self)
            co_return false;
        appLogInfo(QStringLiteral("Rclone is already running on port ") + QString::number(m_port));
        // Its process, to watch: it told us, and it holds our account.
        const RcRequest ask{.path = QStringLiteral("core/pid"), .timeout = 3s, .baseUrl = loopbackAddress(m_port),
                            .authorization = API::encodeCredentials(true, m_user, m_password)};
        const RcReply r = co_await API::request(ask);
        if (!self)
            co_return false;
        // A failed or unusable answer gives 0. The daemon is used all the same, since it has
        // already accepted our account.
        watch(r.ok() ? pidOfAnswer(r.json) : 0);
        co_return true;
    }
    if (!self)
        co_return false;
    // The returned path says nothing about success. m_port does: a failed start goes through
    // endStarted(), which sets it to -1.
    co_await executeEmbeddedRclone(m_settings);
    if (!self)
        co_return false;
    // Waited for after a failed launch as well, so that the write is not cut off, and before
    // success is reported, because the next run can reuse this daemon only with the stored
    // password.
    co_await finishPasswordStore();
    if (!self || m_port == -1)
        co_return false;
    watch(m_pid);
    co_return true;
}

// Looks for a daemon from an earlier run at the stored internal connection. The local checks come
// first, and listenerIsThisUsers() has to stay ahead of API::getVersion(), the first call that
// sends the account over the port. On false the manager's port, pid and account are as before,
// unless the manager itself is gone.
QCoro::Task<bool> EmbeddedRcloneManager::checkCurrentRcloneProcess()
{
    QPointer<EmbeddedRcloneManager> self(this);
    auto *connections = ConnectionController::tryInstance();
    if (!connections || !connections->internalConnection())
        co_return false;
    ConnectionInfo stored;
    // A copy, because the controller may replace its own connection during the awaits, and
    // takeAnsweringDaemon() still needs the account, system and version afterwards.
    stored.copy(*connections->internalConnection());
    const int port = portOf(stored.texts().remoteAddress);
    if (port <= 0 || !_isPortInUse(port))
        co_return false;
    if (!listenerIsThisUsers(port)) {
        appLogWarning(QStringLiteral("Port %1 is held by another user's process: not reusing it").arg(port));
        co_return false;
    }
    const bool answered = co_await API::getVersion(stored);
    if (!answered || !self)
        co_return false;
    takeAnsweringDaemon(stored, port);
    const QString configPath = co_await askConfigPath(stored.remoteAddress(), m_user, m_password);
    if (!self)
        co_return false;
    // Without an answer (an older rclone) the setting stays as it is.
    if (!configPath.isEmpty())
        if (auto *settings = SettingsController::tryInstance())
            settings->updateLocalRcloneConfigLocation(configPath);
    co_return true;
}

// Prepares the account, launches, and then records what the next run needs. Each early return
// gives the same path, and after a failed start neither the executable's location nor the launch
// plan is written.
QCoro::Task<QString> EmbeddedRcloneManager::executeEmbeddedRclone(EmbeddedRcloneSettings s)
{
    QPointer<EmbeddedRcloneManager> self(this);
    const QString executable = getRcloneExecutablePath(s.savedRcloneLocation);
    // The user's flags by name only: their values can be secrets.
    appLogInfo(QStringLiteral("Embedded Rclone Path = ") + executable + QStringLiteral(", logEnabled = ")
               + (s.logEnabled ? QStringLiteral("true") : QStringLiteral("false")) + QStringLiteral(", logFilePath = ")
               + s.logFilePath + QStringLiteral(", logLevel = ") + s.logLevel + QStringLiteral(", globalFlags = ")
               + splitGlobalFlags(s.globalFlags).names.join(QLatin1Char(';')) + QStringLiteral(", configPath = ")
               + s.configPath);
    co_await ensureAccount();
    if (!self)
        co_return executable;
    // Set before the launch because launch() builds the process's environment from them, and
    // earlyProcessIndex() compares an early process's environment with them.
    m_launchConfigPath = s.configPath;
    m_launchFlags = s.globalFlags;

    QCoro::Task<bool> starting = startOnFreePort(executable, s);
    const bool started = co_await std::move(starting);
    if (!self || !started)
        co_return executable;
    // With no configuration file set by the user, rclone has picked one itself, and only the
    // daemon can tell which. A path of spaces counts as not set.
    if (s.configPath.trimmed().isEmpty()) {
        const QString configPath = co_await askConfigPath(loopbackAddress(m_port), m_user, m_password);
        if (!self)
            co_return executable;
        if (!configPath.isEmpty())
            if (auto *settings = SettingsController::tryInstance())
                settings->updateLocalRcloneConfigLocation(configPath);
    }
    storeRcloneLocation(executable);
    // Comes after the start so that the plan rests on an executable that has answered and on the
    // directory-markers lists as this start has just updated them.
    writeLaunchPlan(executable);
    co_return executable;
}

// Ends the daemon's children whose program name begins with "rclone", such as "/opt/rclone-beta";
// other children, and those whose arguments cannot be read, are left alone. Call it while the
// daemon still lives: children are looked up by their parent's id, and the system gives orphans
// another parent.
void EmbeddedRcloneManager::endCommandsOf(ProcessControl &processes, qint64 daemonPid)
{
    for (const qint64 child : processes.children(daemonPid)) {
        const std::optional<QStringList> args = processes.arguments(child);
        if (args && !args->isEmpty() && QFileInfo(args->first()).fileName().startsWith(QLatin1String("rclone")))
            processes.endNow(child);
    }
}

// The quick way out: it takes no lock, unmounts nothing and does not wait for the process to end,
// unlike kill(). Watching stops first, so that the end of the process is not taken for a loss.
// With m_pid at 0 nothing is ended and only the port is forgotten.
void EmbeddedRcloneManager::stop()
{
    unwatch();
    endStarted();
}

QCoro::Task<> EmbeddedRcloneManager::kill()
{
    QPointer<EmbeddedRcloneManager> self(this);
    unwatch(); // no restart after a loss begins from now on
    const AsyncMutex::Guard turn = co_await m_startLock.lock();
    if (!self)
        co_return;
    co_await killNow();
}

// Needs m_startLock held by the caller. It goes from gentle to forcible: the daemon's own commands
// are ended, its mounts released, core/quit sent, and the process ended with endWithGrace() only
// if it outlives the quit period. Without a port there is no daemon and nothing happens.
QCoro::Task<> EmbeddedRcloneManager::killNow()
{
    QPointer<EmbeddedRcloneManager> self(this);
    // Needed again although kill() and restart() have just done it: a start that held the lock in
    // the meantime may have begun watching its new daemon.
    unwatch();
    if (m_follower) {
        m_port = -1; // the main window's process ends its daemon
        co_return;
    }
    if (m_port == -1)
        co_return;
    const int port = m_port;
    const QString address = loopbackAddress(port);
    const QString auth = API::encodeCredentials(true, m_user, m_password);
    qint64 pid = m_pid;
    if (pid <= 0) {
        // A reused daemon: it told us its pid, and it holds our account, so it is ours.
        const RcRequest ask{.path = QStringLiteral("core/pid"), .name = QStringLiteral("kill"),
                            .statusError = QStringLiteral("Failed to get rclone's pid."),
                            .timeout = 3s, .baseUrl = address, .authorization = auth};
        const RcReply r = co_await API::request(ask);
        if (!self)
            co_return;
        pid = r.ok() ? pidOfAnswer(r.json) : 0;
    }
    if (pid > 0)
        endCommandsOf(*m_platform->processes, pid);
    // Mounts of a daemon that is ended forcibly stay behind dead: unmount them first.
    const RcRequest unmount{.path = QStringLiteral("mount/unmountall"), .name = QStringLiteral("kill"),
                            .statusError = QStringLiteral("Failed to unmount all."),
                            .timeout = 10s, .baseUrl = address, .authorization = auth};
    // The replies to this request and the next are not looked at, because a daemon that no longer
    // answers still has to be ended below. The timeouts keep such a daemon from holding up the end
    // for more than 10 and 3 seconds.
    co_await API::request(unmount);
    if (!self)
        co_return;
    const RcRequest quit{.path = QStringLiteral("core/quit"), .name = QStringLiteral("kill"),
                         .statusError = QStringLiteral("Failed to quit rclone."),
                         .timeout = 3s, .baseUrl = address, .authorization = auth};
    co_await API::request(quit);
    if (!self)
        co_return;

    ProcessControl *processes = m_platform->processes;
    // Gone when the process has ended and (for an unknown process) the port is free.
    QDeadlineTimer quitting(m_quitGraceMs);
    while (!quitting.hasExpired() && (processes->alive(pid) || (pid <= 0 && _isPortInUse(port))))
        co_await QCoro::sleepFor(20ms);
    // A process that cannot be named gets no signal: for pid 0 the wait for a free port was the
    // last step.
    if (pid > 0 && processes->alive(pid))
        co_await processes->endWithGrace(pid, m_termGraceMs, m_killGraceMs);
    if (!self)
        co_return;
    // The account is kept, so ensureAccount() finds it set and the next daemon gets the same name
    // and password.
    m_pid = 0;
    m_port = -1;
    if (ConnectionController::onEmbedded())
        ServiceSlot<DaemonInstance>::current().replaced(); // its jobs are gone with it
}

// A restarted daemon may sit on another port, for example 6001 after 6000, so the controller's
// internal connection gets the manager's present port and account. The rest of the old connection
// stays as it was.
QCoro::Task<> EmbeddedRcloneManager::bringInternalConnectionToDaemon()
{
    auto *connections = ConnectionController::tryInstance();
    if (!connections || !connections->internalConnection())
        co_return;
    const ConnectionInfo old = *connections->internalConnection();
    // Decided before anything changes: once the internal connection has its new address, the
    // selected one would no longer compare equal to it.
    const bool wasCurrent = connections->selectedConnection() && *connections->selectedConnection() == old;
    ConnectionInfo moved = old;
    moved.setRemoteAddress(loopbackAddress(m_port));
    moved.setUserName(m_user);
    moved.setPassword(m_password);
    // Without an answered version nothing new is known about the daemon, so the earlier system and
    // version remain.
    if (!m_answeredVersion.isEmpty()) {
        moved.setOs(m_answeredOs);
        moved.setRcloneVersion(m_answeredVersion);
    }
    ConnectionInfo fresh;
    fresh.copy(moved);
    if (m_follower) {
        connections->takeInternalConnection(fresh); // the main window stored it
    } else {
        connections->saveRcloneVersionInternalConnection(fresh);
        // The client windows read it from the file as soon as they are told.
        if (PreferenceStore *prefs = connections->preferences())
            prefs->flush();
    }
    // If the internal connection is the current one, the selection has to move with it, or it
    // would keep pointing at the old port.
    if (wasCurrent)
        connections->setSelectedConnection(fresh);
    // Comes last, when the new address has been saved and the selection moved, so that whoever
    // reacts finds the new values. A follower does not announce a move it has itself been told
    // about.
    if (!m_follower)
        Q_EMIT daemonMoved();
}

// The current connection is tested and selected again: the rc client follows it and the
// remote list, the backend catalogue and the mount options reload.
QCoro::Task<> EmbeddedRcloneManager::reselectCurrentConnection()
{
    auto *connections = ConnectionController::tryInstance();
    if (!connections || !connections->selectedConnection())
        co_return;
    ConnectionInfo current;
    current.copy(*connections->selectedConnection());
    const QPointer<ConnectionController> tested(connections);
    // The count is taken before the test and compared after it: if it goes from 7 to 8 meanwhile,
    // the tested connection is dropped. The pointer is compared as well, because the controller
    // can be gone or replaced by then.
    const quint64 changes = connections->selectionChanges();
    // The new daemon's first answer already named the internal connection's version.
    if (!current.isInternal() || m_answeredVersion.isEmpty())
        co_await API::getVersion(current);
    // A connection chosen while this one was tested stays the current one.
    if (tested && tested == ConnectionController::tryInstance() && tested->selectionChanges() == changes)
        tested->selectConnection(current);
}

// One turn of the lock covers ending the old daemon, starting the new one and moving the internal
// connection, so no other start can slip in between. A follower does none of this itself and asks
// the window that owns the daemon.
QCoro::Task<bool> EmbeddedRcloneManager::restart(EmbeddedRcloneSettings settings)
{
    QPointer<EmbeddedRcloneManager> self(this);
    if (m_follower) {
        const bool followed = co_await restartThroughOwner();
        co_return followed;
    }
    unwatch(); // a restart after a loss that has not begun yet is not wanted any more
    AsyncMutex::Guard turn = co_await m_startLock.lock();
    if (!self)
        co_return false;
    co_await killNow();
    if (!self)
        co_return false;
    // A restart can come without an earlier start() that set the preferences; the controller's are
    // used then.
    if (!m_prefs)
        if (auto *connections = ConnectionController::tryInstance())
            m_prefs = connections->preferences();
    m_settings = std::move(settings);
    // Remembered from before the new start, since daemonRestored() below is about the state in
    // which the restart began.
    const bool wasLost = m_lost;
    const bool ok = co_await startNow();
    if (!self)
        co_return false;
    if (!ok) {
        appLogError(QStringLiteral("Failed to restart rclone"));
        m_restartFailed = true;
        Q_EMIT daemonRestartFailed();
        co_return false;
    }
    co_await bringInternalConnectionToDaemon();
    if (!self)
        co_return false;
    // Released before the signal and the reselection, so that a start or kill they set off does
    // not have to wait for the connection test.
    turn.unlock();
    if (wasLost)
        Q_EMIT daemonRestored();
    co_await reselectCurrentConnection();
    co_return true;
}

// Brings up the connections and the embedded daemon together at application start and reports
// whether the daemon runs. On false the stored connections have still been loaded, so remote ones
// can be used.
QCoro::Task<bool> initEmbeddedRclone(PreferenceStore *prefs, QString defaultLogFolder)
{
    auto &connections = ConnectionController::instance();
    auto *manager = EmbeddedRcloneManager::tryInstance();
    // However the start ends, the current connection is this run's afterwards.
    connections.setSettling(true);
    const auto settle = qScopeGuard([still = QPointer<ConnectionController>(&connections)] {
        if (still)
            still->setSettling(false);
    });
    // Nothing can be launched without a manager or preferences, so the stored internal connection
    // is tested by the controller here instead.
    if (!manager || !prefs) {
        co_await connections.init(prefs, /*testInternal=*/true);
        co_return false;
    }
    // The manager asks the stored internal connection's daemon itself (not tested here).
    // When nothing listens on that connection's port there is no daemon to reuse, and the
    // start need not wait for the stored connections (their passwords come from the
    // credential store one after the other): both go at once, and the daemon is launched
    // as soon as its own password is read.
    const int storedPort = storedInternalPort(*prefs);
    // When a daemon may be reused, the connections have to be loaded first, because
    // checkCurrentRcloneProcess() reads the internal one from the controller. With a stored port
    // of 6000 and a listener on it, the load is awaited; with nothing stored (-1), a free port or
    // an early launch, load and start run side by side.
    const bool reusable =
        !manager->hasEarlyLaunch() && storedPort > 0 && EmbeddedRcloneManager::_isPortInUse(storedPort);
    std::optional<QCoro::Task<>> loading;
    if (reusable)
        co_await connections.init(prefs, /*testInternal=*/false);
    else
        loading.emplace(connections.init(prefs, /*testInternal=*/false));
    QCoro::Task<bool> starting = manager->start(EmbeddedRcloneSettings::fromPreferences(*prefs, defaultLogFolder), prefs);
    const bool ok = co_await std::move(starting);
    // Awaited before the result is looked at, so the load is complete on the failure path too.
    if (loading)
        co_await std::move(*loading);
    if (!ok) {
        appLogError(QStringLiteral("Failed to start Embedded Rclone"));
        co_return false;
    }
    appLogInfo(QStringLiteral("Rclone started at port = ") + QString::number(manager->port()));
    // The daemon's first answer serves the rest of the start: neither the selection nor
    // the main page's connection test asks it again.
    if (auto *still = ConnectionController::tryInstance()) {
        const ConnectionInfo internal = manager->internalConnectionInfo();
        co_await still->setInternalConnection(internal);
        if (still->selectedConnection() && *still->selectedConnection() == internal)
            still->noteAnswered(internal);
    }
    co_return true;
}

// Launches rclone before a manager exists and returns what is needed to take it over: processes,
// ports, account and added environment. Arguments and environment have to be built just as
// startOnFreePort() and launch() do, since earlyProcessIndex() accepts exact matches only. An
// unset result means that the ordinary start does all the work, as it does on systems other than
// Linux.
std::optional<EarlyRcloneLaunch> EmbeddedRcloneManager::launchEarly(const PreferenceStore &prefs,
                                                                    const QString &defaultLogFolder)
{
#ifdef Q_OS_LINUX
    const int storedPort = storedInternalPort(prefs);
    if (storedPort > 0 && _isPortInUse(storedPort))
        return std::nullopt; // perhaps our daemon: only its stored account can tell
    const EmbeddedRcloneSettings s = EmbeddedRcloneSettings::fromPreferences(prefs, defaultLogFolder);
    EarlyRcloneLaunch early;
    // The folder comes from /proc/self/exe because QCoreApplication::applicationDirPath() needs an
    // application object, and this function does not count on one.
    early.executable = rcloneExecutableFor(s.savedRcloneLocation, QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath());
    const MarkersChoice markers = markersChoice(early.executable, s, &prefs);
    early.port = firstFreePort(kDefaultBasePort);
    // With the first port at 6000 the spare's search begins at 6001, so the two never share one. A
    // first port of 65535 leaves no room for a spare, and the early launch is given up below.
    if (markers.spareAlongside && early.port > 0 && early.port < 65535)
        early.sparePort = firstFreePort(early.port + 1);
    if (early.port < 0 || (markers.spareAlongside && early.sparePort < 0))
        return std::nullopt;
    early.user = Prefs::embeddedRcloneUser.get(prefs);
    if (early.user.isEmpty())
        early.user = kDefaultUser;
    early.password = Global::makeRandomKey(32);
    // Holds only what the configuration and flags add, without the account and the system's
    // variables, because earlyProcessIndex() compares it with the result of this same call.
    early.environment = embeddedRcloneAddedEnvironment(s.configPath, s.globalFlags);
    const QProcessEnvironment environment = embeddedRcloneEnvironment(
        QProcessEnvironment::systemEnvironment(), early.user, early.password, s.configPath, s.globalFlags);
    // Each pair is a port and whether the flag is left out. The process with the flag goes first,
    // in the order startWithSpare() uses.
    QList<std::pair<int, bool>> launches{{early.port, markers.leftOut}};
    if (markers.spareAlongside)
        launches.append({early.sparePort, true});
    for (const auto &[port, withoutMarkers] : launches) {
        const QStringList arguments = argumentsFor(port, s, withoutMarkers);
        const DetachedStart launched = Platform::system().processes->startDetached(
            {.program = early.executable,
             .arguments = arguments,
             .environment = environment,
             .workingFolder = {},
             .endsWithUs = true, // until it is taken over: the setting then decides
             .errorFile = errorFileFor(&prefs, port)});
        // If only the spare failed to launch, the first process is still handed over, and launch()
        // starts the missing one when it finds no early process for it.
        if (!launched.ok())
            break; // the start tells why when it tries again
        early.processes.append({launched.pid, arguments});
    }
    if (early.processes.isEmpty())
        return std::nullopt;
    return early;
#else
    Q_UNUSED(prefs)
    Q_UNUSED(defaultLogFolder)
    return std::nullopt;
#endif
}


namespace {

// The plan and the handover hold std::string in the system's local encoding; these two convert to
// it and back.
std::string local8Bit(const QString &text) { return text.toLocal8Bit().toStdString(); }
QString fromLocal8Bit(const std::string &text) { return QString::fromLocal8Bit(text.data(), qsizetype(text.size())); }

} // namespace

// Takes over the processes launched by the program that became this one through exec. Their
// description comes through a pipe whose descriptor number is in an environment variable. If any
// step of reading it fails, the result is unset and the ordinary start follows.
std::optional<EarlyRcloneLaunch> EmbeddedRcloneManager::takeHandedOverLaunch()
{
#ifdef Q_OS_LINUX
    const QByteArray fdText = qgetenv(early::kHandoverVariable);
    if (fdText.isEmpty())
        return std::nullopt;
    qunsetenv(early::kHandoverVariable); // not for the processes this one starts
    bool ok = false;
    const int fd = fdText.toInt(&ok);
    // Descriptors 0 to 2 are the standard streams, which must not be read and closed here, so "2"
    // is refused just like text that is not a number.
    if (!ok || fd < 3)
        return std::nullopt;
    QFile pipe;
    if (!pipe.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        return std::nullopt;
    // Reads to the end of the stream, so on a pipe it returns once the writing end is closed.
    const QByteArray text = pipe.readAll();
    pipe.close();
    const std::optional<early::Handover> handover = early::readHandover(std::string_view(text.constData(), size_t(text.size())));
    if (!handover)
        return std::nullopt;
    EarlyRcloneLaunch launch;
    launch.executable = fromLocal8Bit(handover->executable);
    launch.user = fromLocal8Bit(handover->user);
    launch.password = fromLocal8Bit(handover->password);
    launch.port = handover->port;
    launch.sparePort = handover->sparePort;
    for (const auto &[name, value] : handover->environment)
        launch.environment.insert(fromLocal8Bit(name), fromLocal8Bit(value));
    for (const early::Handover::Process &p : handover->processes) {
        // Only a child of this process is taken (and may be ended): the starter's, which
        // this process has been since its exec.
        siginfo_t info{};
        // waitid() fails for a process that is not our child and returns 0 for a child, running or
        // ended. WNOHANG keeps it from waiting, and WNOWAIT leaves an ended child's status to be
        // collected later. A child that has already ended is therefore listed too, and
        // awaitAnswer() finds out and reads its error file.
        if (::waitid(P_PID, id_t(p.pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
            continue;
        Platform::system().processes->adoptChild(p.pid, p.endTie);
        QStringList arguments;
        for (const std::string &a : p.arguments)
            arguments << fromLocal8Bit(a);
        launch.processes.append({p.pid, arguments});
    }
    if (launch.processes.isEmpty())
        return std::nullopt;
    return launch;
#else
    return std::nullopt;
#endif
}

// Only asks the processes to end and does not wait for them. The list itself stays unchanged,
// which is why endEarlyLaunch() resets m_early afterwards.
void EmbeddedRcloneManager::endLaunch(const EarlyRcloneLaunch &launch, ProcessControl *processes)
{
    if (!processes)
        processes = Platform::system().processes;
    for (const EarlyRcloneLaunch::Process &p : launch.processes)
        if (processes->alive(p.pid))
            processes->askToEnd(p.pid);
}

std::optional<early::Plan> EmbeddedRcloneManager::launchPlanFor(const PreferenceStore &prefs,
                                                                const QString &defaultLogFolder,
                                                                const QString &executable, int storedPort)
{
    const EmbeddedRcloneSettings s = EmbeddedRcloneSettings::fromPreferences(prefs, defaultLogFolder);
    // The values of flags passed through the environment would have to be written into the plan
    // file, so with any such flag there is no plan.
    if (!splitGlobalFlags(s.globalFlags).environment.isEmpty())
        return std::nullopt;
    early::Plan plan;
    plan.executable = local8Bit(executable);
    const QString user = Prefs::embeddedRcloneUser.get(prefs);
    plan.user = local8Bit(user.isEmpty() ? kDefaultUser : user);
    // An unknown port of -1 is written as 0, so the plan holds no negative port.
    plan.storedPort = std::max(storedPort, 0);
    // Has to agree with embeddedRcloneAddedEnvironment() for the same settings: a process launched
    // with other variables is ended by the start instead of being taken over.
    if (!s.configPath.trimmed().isEmpty())
        plan.environment.emplace_back("RCLONE_CONFIG", local8Bit(s.configPath));
    // The arguments of a launch on any port, that port's argument marked.
    const QString address = argumentsFor(0, s, false).value(1);
    // The listening address is taken to be the second argument of buildArguments(), at index 1, so
    // that order has to be kept. It is built with port 0 and found again by comparison; its copy
    // in the plan carries kPortMark where the port goes, and the other arguments are copied
    // unchanged.
    const auto launchFor = [&](bool withoutMarkers) {
        std::vector<std::string> args;
        for (const QString &a : argumentsFor(0, s, withoutMarkers))
            args.push_back(a == address ? "--rc-addr=127.0.0.1:" + std::string(early::kPortMark) : local8Bit(a));
        return args;
    };
    const MarkersChoice markers = markersChoice(executable, s, &prefs);
    // The first launch follows the same choice as a normal start, and the one without the flag
    // comes second as the spare.
    plan.launches.push_back(launchFor(markers.leftOut));
    if (markers.spareAlongside)
        plan.launches.push_back(launchFor(true));
    return plan;
}

void EmbeddedRcloneManager::writeLaunchPlan(const QString &executable) const
{
#ifdef Q_OS_LINUX
    if (!m_prefs)
        return;
    const QString path = QFileInfo(m_prefs->path()).dir().filePath(QString::fromLatin1(early::kPlanFileName));
    const std::optional<early::Plan> plan = launchPlanFor(*m_prefs, getDefaultLogFolderPath(), executable, m_port);
    if (!plan) {
        // An old plan must not stay behind, or the next run would launch rclone early with
        // settings that no longer hold.
        QFile::remove(path);
        return;
    }
    const std::string text = early::writePlan(*plan);
    // QSaveFile writes to a temporary file and puts it in place at commit(), so a reader finds
    // either the old plan or the whole new one. The permissions are narrowed to the owner before
    // any text is written. A failure is only a warning, because the daemon of this run is not
    // affected.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        || file.write(text.data(), qint64(text.size())) != qint64(text.size()) || !file.commit())
        appLogWarning(QStringLiteral("Could not write the early launch plan to ") + path + QStringLiteral(": ")
                      + file.errorString());
#else
    Q_UNUSED(executable)
#endif
}

} // namespace vantrel
