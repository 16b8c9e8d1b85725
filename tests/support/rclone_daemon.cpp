/*
 * Runs a private rclone process for a test and talks to it over HTTP. The constructor lays out a
 * temporary folder with the config; start() launches the daemon there and learns its URL from
 * stderr, so the posting calls need a successful start() first. The same options feed the daemon's
 * credentials and the header sent to it, which keeps the two in agreement. stop() ends the process
 * but leaves the folder, so files outlive it until the object goes.
 */
#include "support/rclone_daemon.h"
#include "support/process_probe.h"

#include "core/common/app_log.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTimer>

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

namespace vantrel::test {

RcloneDaemon::RcloneDaemon() : RcloneDaemon(Options{}) {}

RcloneDaemon::RcloneDaemon(Options options)
    : m_options(std::move(options)), m_dir(QDir::tempPath() + QStringLiteral("/vantrel-rclone-XXXXXX"))
{
    // Filled in once here, so the password stays the same each time this object starts its daemon.
    if (m_options.account && m_options.password.isEmpty())
        m_options.password = Global::makeRandomKey(24);
    QDir(root()).mkpath(QStringLiteral("alias"));
    QDir(root()).mkpath(QStringLiteral("cache"));
    QFile cfg(configPath());
    if (cfg.open(QIODevice::WriteOnly)) {
        cfg.write("[loc]\ntype = local\n\n[ali]\ntype = alias\nremote = ");
        cfg.write(aliasRoot().toUtf8());
        cfg.write("\n\n[mem]\ntype = memory\n");
    }
}

RcloneDaemon::~RcloneDaemon()
{
    // The daemon goes first: its config, cache and temporary files lie in the folder removed next.
    stop();
    // A test may make a path below the alias root longer than the system's path limit
    // (a folder that cannot be listed), which QDir cannot remove; rm walks the tree by
    // folder, whatever its depth.
    if (!m_dir.remove())
        QProcess::execute(QStringLiteral("rm"), {QStringLiteral("-rf"), QStringLiteral("--"), m_dir.path()});
}

QString RcloneDaemon::cacheHome() const
{
    return m_options.cacheHome.isEmpty() ? root() + QStringLiteral("/cache") : m_options.cacheHome;
}

// The variable wins unchecked, then PATH; with neither, the fixed path lets a missing rclone
// surface as a start() error.
QString RcloneDaemon::rcloneExecutable()
{
    const QString env = qEnvironmentVariable("VANTREL_TEST_RCLONE");
    if (!env.isEmpty())
        return env;
    const QString found = QStandardPaths::findExecutable(QStringLiteral("rclone"));
    return found.isEmpty() ? QStringLiteral("/usr/bin/rclone") : found;
}

bool RcloneDaemon::start(int timeoutMs)
{
    stop();
    m_process = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Settings inherited from the developer's shell would otherwise decide how this daemon
    // authenticates, even with `account` off.
    env.remove(QStringLiteral("RCLONE_RC_NO_AUTH"));
    env.remove(QStringLiteral("RCLONE_RC_USER"));
    env.remove(QStringLiteral("RCLONE_RC_PASS"));
    env.insert(QStringLiteral("RCLONE_CONFIG"), configPath());
    env.insert(QStringLiteral("XDG_CACHE_HOME"), cacheHome());
    // rclone's own temporary folders go with the daemon's folder, also those of a daemon
    // killed in the middle of its work.
    const QString tmp = root() + QStringLiteral("/tmp");
    QDir().mkpath(tmp);
    env.insert(QStringLiteral("TMPDIR"), tmp);
    if (m_options.account) {
        env.insert(QStringLiteral("RCLONE_RC_USER"), m_options.user);
        env.insert(QStringLiteral("RCLONE_RC_PASS"), m_options.password);
    }
    m_process->setProcessEnvironment(env);
    m_process->setWorkingDirectory(root());
    // Runs in the child between fork and exec, so it may only make async-signal-safe calls; the
    // setting survives the exec.
    m_process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    // Port 0 lets the kernel pick a free port, so parallel tests don't collide. --cache-dir stays
    // in the fixture's folder even when `cacheHome` points elsewhere.
    QStringList args{QStringLiteral("rcd"), QStringLiteral("--rc-addr"), QStringLiteral("127.0.0.1:0"),
                     QStringLiteral("--config"), configPath(), QStringLiteral("--cache-dir"),
                     root() + QStringLiteral("/cache")};
    if (m_options.noAuth)
        args << QStringLiteral("--rc-no-auth");
    args << m_options.extraArgs;
    m_process->start(rcloneExecutable(), args);
    if (!m_process->waitForStarted(timeoutMs)) {
        m_error = QStringLiteral("rclone did not start: ") + m_process->errorString();
        return false;
    }
    static const QRegularExpression re(QStringLiteral("http://127\\.0\\.0\\.1:(\\d+)/"));
    // A fresh allowance after waitForStarted(): with 10000 the whole call can take nearly 20
    // seconds.
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        if (m_process->state() != QProcess::Running) {
            m_stderr += m_process->readAllStandardError();
            m_error = QStringLiteral("rclone ended: ") + QString::fromUtf8(m_stderr);
            return false;
        }
        m_process->waitForReadyRead(50);
        m_stderr += m_process->readAllStandardError();
        const auto match = re.match(QString::fromUtf8(m_stderr));
        if (match.hasMatch()) {
            m_port = quint16(match.captured(1).toUInt());
            m_url = QStringLiteral("http://127.0.0.1:") + QString::number(m_port);
            return true;
        }
    }
    // The process may still be running here; stop(), another start() or the destructor ends it.
    m_error = QStringLiteral("no serving line from rclone: ") + QString::fromUtf8(m_stderr);
    return false;
}

void RcloneDaemon::stop()
{
    if (!m_process)
        return;
    // processId() is 0 once the process has ended, and kill() with 0 would signal the test's own
    // process group. SIGTERM gets 5 seconds, then SIGKILL 2 more.
    if (m_process->state() != QProcess::NotRunning) {
        ::kill(pid_t(m_process->processId()), SIGTERM);
        if (!m_process->waitForFinished(5000)) {
            m_process->kill();
            m_process->waitForFinished(2000);
        }
    }
    m_process.reset();
    m_url.clear();
    m_port = 0;
}

bool RcloneDaemon::isRunning() const { return m_process && m_process->state() == QProcess::Running; }

qint64 RcloneDaemon::pid() const { return m_process ? m_process->processId() : 0; }

// User "a" with password "b" gives "Basic YTpi", the Base64 of "a:b".
QString RcloneDaemon::authorizationHeader() const
{
    if (!m_options.account)
        return QStringLiteral("Basic ");
    return QStringLiteral("Basic ")
           + QString::fromLatin1((m_options.user + QLatin1Char(':') + m_options.password).toUtf8().toBase64());
}

// `path` takes no leading slash, as one is added here; an empty `json` goes out as an empty
// object.
int RcloneDaemon::post(const QString &path, const QByteArray &json, QByteArray *answer) const
{
    return postJson(m_url + QLatin1Char('/') + path, authorizationHeader().toUtf8(),
                    json.isEmpty() ? QByteArray("{}") : json, answer);
}

bool RcloneDaemon::setBandwidthLimit(const char *rate) const
{
    // Replaces postJson()'s default of 5 seconds, which a change waiting on slow reads could
    // exceed.
    constexpr int kPacedTransfersMs = 30000;
    return postJson(m_url + QStringLiteral("/core/bwlimit"), authorizationHeader().toUtf8(),
                    QByteArray("{\"rate\":\"") + rate + "\"}", nullptr, kPacedTransfersMs)
        == 200;
}

// Missing parent folders are created, so "a/b.txt" works at once; an existing file's content is
// replaced.
void RcloneDaemon::writeFile(const QString &relativePath, const QByteArray &content) const
{
    const QString full = aliasRoot() + QLatin1Char('/') + relativePath;
    QDir().mkpath(QFileInfo(full).absolutePath());
    QFile f(full);
    if (f.open(QIODevice::WriteOnly))
        f.write(content);
}

} // namespace vantrel::test
