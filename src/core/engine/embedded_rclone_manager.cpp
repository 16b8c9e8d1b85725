#include "core/engine/embedded_rclone_manager.h"

#include "core/common/app_log.h"
#include "core/engine/api.h"
#include "core/engine/connection_controller.h"
#include "core/settings/credential_store.h"
#include "core/settings/preference_store.h"
#include "core/settings/settings_controller.h"

#include <QCoreApplication>
#include <QCoroProcess>
#include <QCoroTimer>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QUrl>

#include <chrono>
#include <csignal>

#ifdef Q_OS_UNIX
#include <sys/types.h>
#include <unistd.h>
#endif

using namespace std::chrono_literals;

namespace vantrel {

namespace {

QString thisBuildOs()
{
#if defined(Q_OS_WIN)
    return QStringLiteral("windows");
#elif defined(Q_OS_MACOS)
    return QStringLiteral("macos");
#else
    return QStringLiteral("linux");
#endif
}

QString executableName()
{
#ifdef Q_OS_WIN
    return QStringLiteral("rclone.exe");
#else
    return QStringLiteral("rclone");
#endif
}

QString loopbackAddress(int port) { return QStringLiteral("http://127.0.0.1:") + QString::number(port); }

// Whether a process is still running (a zombie has ended).
bool pidAlive(qint64 pid)
{
    if (pid <= 0)
        return false;
#ifdef Q_OS_LINUX
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    if (close < 0 || close + 2 >= text.size())
        return false;
    const char state = text.at(close + 2);
    return state != 'Z' && state != 'X';
#elif defined(Q_OS_UNIX)
    return ::kill(pid_t(pid), 0) == 0;
#else
    return true;
#endif
}

void signalPid(qint64 pid, int sig)
{
#ifdef Q_OS_UNIX
    if (pid > 0)
        ::kill(pid_t(pid), sig);
#else
    Q_UNUSED(pid);
    Q_UNUSED(sig);
#endif
}

// Who listens on a loopback TCP port, from the kernel's socket table. Unknown (true)
// where the table cannot be read.
bool listenerBelongsToUs(int port)
{
#ifdef Q_OS_LINUX
    bool sawListener = false;
    for (const char *table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile f(QString::fromLatin1(table));
        if (!f.open(QIODevice::ReadOnly))
            return true;
        f.readLine(); // header
        while (!f.atEnd()) {
            const QList<QByteArray> cols = f.readLine().simplified().split(' ');
            if (cols.size() < 8 || cols.at(3) != "0A") // LISTEN
                continue;
            const QByteArray local = cols.at(1);
            bool ok = false;
            if (local.mid(local.indexOf(':') + 1).toInt(&ok, 16) != port || !ok)
                continue;
            sawListener = true;
            if (cols.at(7).toUInt() == ::getuid())
                return true;
        }
    }
    return !sawListener;
#else
    Q_UNUSED(port);
    return true;
#endif
}

int portOf(const QString &address) { return QUrl(address).port(-1); }

} // namespace

EmbeddedRcloneSettings EmbeddedRcloneSettings::fromPreferences(const PreferenceStore &prefs, const QString &defaultLogFolder)
{
    namespace K = SettingsKeys;
    EmbeddedRcloneSettings s;
    s.logEnabled = prefs.boolean(K::rcloneLogEnabled, false);
    if (s.logEnabled) {
        QString folder = prefs.string(K::rcloneLogFolder);
        if (folder.isEmpty())
            folder = defaultLogFolder;
        s.logFilePath = QDir(folder).filePath(prefs.string(K::rcloneLogFileName, kDefaultRcloneLogFileName));
        if (prefs.contains(K::rcloneLogLevel)) {
            // rclone takes only the upper-case labels; a text the settings read as
            // another level's name goes as that level.
            const auto level = rcloneLogLevelFromName(prefs.string(K::rcloneLogLevel));
            s.logLevel = rcloneLogLevelText(level.value_or(RcloneLogLevel::notice));
        }
    }
    s.globalFlags = prefs.string(K::rcloneGlobalFlags, kDefaultRcloneGlobalFlags);
    s.configPath = prefs.string(K::localRcloneConfigLocation);
    s.savedRcloneLocation = prefs.string(K::localRcloneLocation);
    return s;
}

EmbeddedRcloneManager::EmbeddedRcloneManager(CredentialStore *credentials, QObject *parent)
    : QObject(parent), m_credentials(credentials), m_appFolder(QCoreApplication::applicationDirPath())
{
}

EmbeddedRcloneManager::~EmbeddedRcloneManager() = default;

void EmbeddedRcloneManager::setProbe(int intervalMs, int attempts)
{
    m_probeIntervalMs = intervalMs;
    m_probeAttempts = attempts;
}

void EmbeddedRcloneManager::setKillGrace(int quitMs, int termMs, int killMs)
{
    m_quitGraceMs = quitMs;
    m_termGraceMs = termMs;
    m_killGraceMs = killMs;
}

bool EmbeddedRcloneManager::isRunningHere() const { return pidAlive(m_pid); }
bool EmbeddedRcloneManager::processAlive() const { return pidAlive(m_pid); }

ConnectionInfo EmbeddedRcloneManager::internalConnectionInfo() const
{
    return ConnectionInfo({
        .isInternal = true,
        .displayName = ConnectionInfo::kEmbeddedName,
        .remoteAddress = loopbackAddress(m_port),
        .userName = m_user,
        .password = m_password,
        .useAccount = true,
        .os = thisBuildOs(),
    });
}

QStringList EmbeddedRcloneManager::buildArguments(int port, const EmbeddedRcloneSettings &s)
{
    QStringList args{QStringLiteral("rcd"), QStringLiteral("--rc-addr=127.0.0.1:") + QString::number(port)};
    if (!s.configPath.trimmed().isEmpty())
        args << QStringLiteral("--config=") + s.configPath;
    if (s.logEnabled) {
        if (!s.logLevel.trimmed().isEmpty()) {
            if (const auto level = rcloneLogLevelFromName(s.logLevel.trimmed()))
                args << QStringLiteral("--log-level=") + rcloneLogLevelText(*level);
            else
                appLogWarning(QStringLiteral("Unknown rclone log level left out: ") + s.logLevel);
        }
        if (!s.logFilePath.trimmed().isEmpty())
            args << QStringLiteral("--log-file=") + s.logFilePath;
    }
    if (!s.globalFlags.trimmed().isEmpty())
        args << s.globalFlags.split(QLatin1Char(';'));
    return args;
}

QProcessEnvironment EmbeddedRcloneManager::buildEnvironment(const QProcessEnvironment &base, const QString &user,
                                                            const QString &password, const QString &configPath)
{
    QProcessEnvironment env = base;
    env.remove(QStringLiteral("RCLONE_RC_NO_AUTH"));
    env.insert(QStringLiteral("RCLONE_RC_USER"), user);
    env.insert(QStringLiteral("RCLONE_RC_PASS"), password);
    // core/command's child rclone inherits the environment, not --config.
    if (!configPath.trimmed().isEmpty())
        env.insert(QStringLiteral("RCLONE_CONFIG"), configPath);
    return env;
}

QString EmbeddedRcloneManager::getRcloneExecutablePath(const QString &settingsSavedPath) const
{
    if (!settingsSavedPath.isEmpty() && QFileInfo(settingsSavedPath).isFile())
        return settingsSavedPath;
    const QString beside = QDir(m_appFolder).filePath(executableName());
#ifndef Q_OS_WIN
    if (!QFileInfo(beside).isFile()) {
        const QString onPath = QStandardPaths::findExecutable(executableName());
        if (!onPath.isEmpty())
            return onPath;
    }
#endif
    if (!QFileInfo::exists(beside))
        appLogDebug(QStringLiteral("rclone path = ") + beside);
    return beside;
}

bool EmbeddedRcloneManager::_isPortInUse(int port)
{
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, quint16(port)))
        return true;
    server.close();
    return false;
}

int EmbeddedRcloneManager::getAvailablePort() const
{
    for (int port = m_basePort; port <= 65535; ++port)
        if (!_isPortInUse(port))
            return port;
    return -1;
}

QCoro::Task<> EmbeddedRcloneManager::ensureAccount()
{
    QPointer<EmbeddedRcloneManager> self(this);
    if (m_user.isEmpty()) {
        m_user = m_prefs ? m_prefs->string(kUserKey) : QString();
        if (m_user.isEmpty()) {
            m_user = kDefaultUser;
            if (m_prefs)
                m_prefs->setString(kUserKey, m_user);
        }
    }
    if (!m_password.isEmpty())
        co_return;
    const QString key = ConnectionController::embeddedCredentialKey();
    if (m_credentials) {
        const CredentialResult stored = co_await m_credentials->read(key);
        if (!self)
            co_return;
        if (stored.ok && stored.found && !stored.secret.isEmpty()) {
            m_password = stored.secret;
            co_return;
        }
        // 32 characters of 36 from the system's secure source: about 165 bits.
        m_password = Global::makeRandomKey(32);
        if (stored.ok) {
            const CredentialResult written = co_await m_credentials->write(key, m_password);
            if (!self)
                co_return;
            if (written.ok)
                co_return;
            appLogError(QStringLiteral("The embedded rclone's password could not be stored: ") + written.error);
        } else {
            appLogError(QStringLiteral("The embedded rclone's password could not be read: ") + stored.error);
        }
    } else {
        m_password = Global::makeRandomKey(32);
        appLogError(QStringLiteral("No credential store: the embedded rclone's password is kept for this run only"));
    }
}

QCoro::Task<QString> EmbeddedRcloneManager::askConfigPath(QString address, QString user, QString password)
{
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

void EmbeddedRcloneManager::storeRcloneLocation(const QString &path)
{
    if (auto *settings = SettingsController::tryInstance())
        settings->updateLocalRcloneLocation(path);
    else if (m_prefs)
        Prefs::localRcloneLocation.set(*m_prefs, path);
}

QCoro::Task<bool> EmbeddedRcloneManager::start(EmbeddedRcloneSettings settings, PreferenceStore *prefs)
{
    m_settings = std::move(settings);
    m_prefs = prefs;
    co_return co_await _start();
}

QCoro::Task<bool> EmbeddedRcloneManager::_start()
{
    QPointer<EmbeddedRcloneManager> self(this);
    if (co_await checkCurrentRcloneProcess()) {
        appLogInfo(QStringLiteral("Rclone is already running on port ") + QString::number(m_port));
        co_return true;
    }
    if (!self)
        co_return false;
    co_await executeEmbeddedRclone(m_settings);
    co_return self && m_port != -1;
}

QCoro::Task<bool> EmbeddedRcloneManager::checkCurrentRcloneProcess()
{
    QPointer<EmbeddedRcloneManager> self(this);
    auto *connections = ConnectionController::tryInstance();
    if (!connections || !connections->internalConnection())
        co_return false;
    ConnectionInfo stored;
    stored.copy(*connections->internalConnection());
    const int port = portOf(stored.texts().remoteAddress);
    if (port <= 0 || !_isPortInUse(port))
        co_return false;
    // The stored account goes only to a listener of this user.
    if (!listenerBelongsToUs(port)) {
        appLogWarning(QStringLiteral("Port %1 is held by another user's process: not reusing it").arg(port));
        co_return false;
    }
    if (!co_await API::getVersion(stored) || !self)
        co_return false;
    m_port = port;
    m_pid = 0;
    m_user = stored.userName();
    m_password = stored.password();
    const QString configPath = co_await askConfigPath(stored.remoteAddress(), m_user, m_password);
    if (!self)
        co_return false;
    // rclone before 1.61 has no config/paths: keep the setting unless we got an answer.
    if (!configPath.isEmpty())
        if (auto *settings = SettingsController::tryInstance())
            settings->updateLocalRcloneConfigLocation(configPath);
    co_return true;
}

QCoro::Task<QString> EmbeddedRcloneManager::executeEmbeddedRclone(EmbeddedRcloneSettings s)
{
    QPointer<EmbeddedRcloneManager> self(this);
    const QString executable = getRcloneExecutablePath(s.savedRcloneLocation);
    appLogInfo(QStringLiteral("Embedded Rclone Path = ") + executable + QStringLiteral(", logEnabled = ")
               + (s.logEnabled ? QStringLiteral("true") : QStringLiteral("false")) + QStringLiteral(", logFilePath = ")
               + s.logFilePath + QStringLiteral(", logLevel = ") + s.logLevel + QStringLiteral(", globalFlags = ")
               + s.globalFlags + QStringLiteral(", configPath = ") + s.configPath);
    co_await ensureAccount();
    if (!self)
        co_return executable;
    m_launchConfigPath = s.configPath;

    int port = getAvailablePort();
    if (port < 0) {
        appLogError(QStringLiteral("No free port from %1 up for rclone").arg(m_basePort));
        co_return executable;
    }
    QStringList args = buildArguments(port, s);
    appLogDebug(QStringLiteral("args: ") + debugText(args));
    bool started = co_await _tryStartProcess(executable, args, port);
    if (!self)
        co_return executable;
    if (!started && s.globalFlags.contains(kDirectoryMarkersFlag)) {
        appLogInfo(QStringLiteral("Retrying without ") + kDirectoryMarkersFlag);
        stop();
        args.removeAll(kDirectoryMarkersFlag);
        // The first attempt's port is normally free again; take the next one otherwise.
        port = getAvailablePort();
        if (port >= 0) {
            args[1] = QStringLiteral("--rc-addr=127.0.0.1:") + QString::number(port);
            started = co_await _tryStartProcess(executable, args, port);
            if (!self)
                co_return executable;
        }
    }
    if (!started) {
        appLogError(QStringLiteral("Failed to start rclone on port ") + QString::number(port));
        stop();
        co_return executable;
    }
    if (s.configPath.trimmed().isEmpty()) {
        const QString configPath = co_await askConfigPath(loopbackAddress(m_port), m_user, m_password);
        if (!self)
            co_return executable;
        if (!configPath.isEmpty())
            if (auto *settings = SettingsController::tryInstance())
                settings->updateLocalRcloneConfigLocation(configPath);
    }
    storeRcloneLocation(executable);
    co_return executable;
}

QCoro::Task<bool> EmbeddedRcloneManager::_tryStartProcess(QString executable, QStringList arguments, int port)
{
    QPointer<EmbeddedRcloneManager> self(this);
    QProcess process;
    process.setProgram(executable);
    process.setArguments(arguments);
    process.setProcessEnvironment(
        buildEnvironment(QProcessEnvironment::systemEnvironment(), m_user, m_password, m_launchConfigPath));
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    qint64 pid = 0;
    if (!process.startDetached(&pid)) {
        appLogError(QStringLiteral("Failed to start rclone process: ") + process.errorString());
        co_return false;
    }
    m_pid = pid;

    // Probe the port once per interval; stop at once when the process has ended (an
    // unknown flag ends rclone immediately).
    for (int attempt = 0; attempt < m_probeAttempts; ++attempt) {
        QDeadlineTimer wait(m_probeIntervalMs);
        while (!wait.hasExpired()) {
            co_await QCoro::sleepFor(std::chrono::milliseconds(qMin<qint64>(50, qMax<qint64>(1, wait.remainingTime()))));
            if (!self)
                co_return false;
            if (!pidAlive(pid)) {
                appLogError(QStringLiteral("rclone ended before it took port ") + QString::number(port));
                if (m_pid == pid)
                    m_pid = 0;
                co_return false;
            }
        }
        if (_isPortInUse(port)) {
            m_port = port;
            co_return true;
        }
    }
    co_return false;
}

void EmbeddedRcloneManager::stop()
{
    if (m_pid > 0 && pidAlive(m_pid))
        signalPid(m_pid, SIGTERM);
    m_pid = 0;
    m_port = -1;
}

QCoro::Task<> EmbeddedRcloneManager::kill()
{
    QPointer<EmbeddedRcloneManager> self(this);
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
        pid = r.ok() ? qint64(r.json.value(QStringLiteral("pid")).toDouble()) : 0;
    }
    // Mounts of a daemon that is ended forcibly stay behind dead: unmount them first.
    const RcRequest unmount{.path = QStringLiteral("mount/unmountall"), .name = QStringLiteral("kill"),
                            .statusError = QStringLiteral("Failed to unmount all."),
                            .timeout = 10s, .baseUrl = address, .authorization = auth};
    co_await API::request(unmount);
    if (!self)
        co_return;
    const RcRequest quit{.path = QStringLiteral("core/quit"), .name = QStringLiteral("kill"),
                         .statusError = QStringLiteral("Failed to quit rclone."),
                         .timeout = 3s, .baseUrl = address, .authorization = auth};
    co_await API::request(quit);
    if (!self)
        co_return;

    auto waitUntil = [](qint64 p, int prt, int ms) -> QCoro::Task<bool> {
        QDeadlineTimer deadline(ms);
        while (!deadline.hasExpired()) {
            if (!pidAlive(p) && !_isPortInUse(prt))
                co_return true;
            co_await QCoro::sleepFor(50ms);
        }
        co_return !pidAlive(p);
    };
    bool ended = co_await waitUntil(pid, port, m_quitGraceMs);
    if (!ended && pid > 0) {
        signalPid(pid, SIGTERM);
        ended = co_await waitUntil(pid, port, m_termGraceMs);
        if (!ended) {
            signalPid(pid, SIGKILL);
            co_await waitUntil(pid, port, m_killGraceMs);
        }
    }
    if (!self)
        co_return;
    m_pid = 0;
    m_port = -1;
}

QCoro::Task<> EmbeddedRcloneManager::bringInternalConnectionToDaemon()
{
    auto *connections = ConnectionController::tryInstance();
    if (!connections || !connections->internalConnection())
        co_return;
    const ConnectionInfo old = *connections->internalConnection();
    const bool wasCurrent = connections->selectedConnection() && *connections->selectedConnection() == old;
    ConnectionInfo moved = old;
    moved.setRemoteAddress(loopbackAddress(m_port));
    moved.setUserName(m_user);
    moved.setPassword(m_password);
    ConnectionInfo fresh;
    fresh.copy(moved);
    connections->saveRcloneVersionInternalConnection(fresh);
    if (wasCurrent)
        connections->setSelectedConnection(fresh);
}

QCoro::Task<bool> EmbeddedRcloneManager::restart(EmbeddedRcloneSettings settings)
{
    QPointer<EmbeddedRcloneManager> self(this);
    co_await kill();
    if (!self)
        co_return false;
    PreferenceStore *prefs = m_prefs;
    if (!prefs)
        if (auto *connections = ConnectionController::tryInstance())
            prefs = connections->preferences();
    const bool ok = co_await start(std::move(settings), prefs);
    if (!self)
        co_return false;
    if (!ok) {
        appLogError(QStringLiteral("Failed to restart rclone"));
        co_return false;
    }
    co_await bringInternalConnectionToDaemon();
    if (auto *connections = ConnectionController::tryInstance(); connections && connections->selectedConnection()) {
        ConnectionInfo current;
        current.copy(*connections->selectedConnection());
        co_await API::getVersion(current);
        if (auto *still = ConnectionController::tryInstance())
            still->selectConnection(current);
    }
    co_return true;
}

QCoro::Task<int> EmbeddedRcloneManager::runSelfUpdate(QString executable)
{
    // rclone replaces its own file: run it directly when we may write there, else
    // through the system's elevation helper.
    const QFileInfo info(executable);
    QString program = executable;
    QStringList args{QStringLiteral("selfupdate")};
    if (!(info.isWritable() && QFileInfo(info.absolutePath()).isWritable())) {
        args.prepend(executable);
        program = QStringLiteral("pkexec");
    }
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    co_await qCoro(process).start(program, args);
    if (process.state() == QProcess::NotRunning && process.error() == QProcess::FailedToStart) {
        appLogError(QStringLiteral("Failed to run rclone selfupdate: ") + process.errorString());
        co_return -2;
    }
    co_await qCoro(process).waitForFinished(-1);
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        appLogError(QStringLiteral("rclone selfupdate failed, exit code %1: %2")
                        .arg(process.exitCode())
                        .arg(QString::fromUtf8(process.readAllStandardError()).trimmed()));
        co_return -2;
    }
    co_return 0;
}

QCoro::Task<int> EmbeddedRcloneManager::selfUpdate()
{
    QPointer<EmbeddedRcloneManager> self(this);
    if (m_port != -1) {
        co_await kill();
        co_await QCoro::sleepFor(1s);
        if (!self)
            co_return -3;
    }
    const QString executable = getRcloneExecutablePath();
    if (executable.isEmpty()) {
        appLogError(QStringLiteral("Rclone executable path is empty"));
        co_return -1;
    }
    const int code = co_await runSelfUpdate(executable);
    if (!self)
        co_return -3;
    if (!co_await _start() || !self) {
        appLogError(QStringLiteral("Failed to start rclone after self update"));
        co_return -3;
    }
    co_await bringInternalConnectionToDaemon();
    if (auto *connections = ConnectionController::tryInstance())
        co_await connections->updateInternalConnectionInfo();
    co_return code;
}

QCoro::Task<bool> initEmbeddedRclone(PreferenceStore *prefs, QString defaultLogFolder)
{
    auto &connections = ConnectionController::instance();
    co_await connections.init(prefs);
    auto *manager = EmbeddedRcloneManager::tryInstance();
    if (!manager || !prefs)
        co_return false;
    const bool ok = co_await manager->start(EmbeddedRcloneSettings::fromPreferences(*prefs, defaultLogFolder), prefs);
    if (!ok) {
        appLogError(QStringLiteral("Failed to start Embedded Rclone"));
        co_return false;
    }
    appLogInfo(QStringLiteral("Rclone started at port = ") + QString::number(manager->port()));
    if (auto *still = ConnectionController::tryInstance())
        co_await still->setInternalConnection(manager->internalConnectionInfo());
    co_return true;
}

} // namespace vantrel
