// Launching rcd: its arguments for a port, the attempts over ports (with a spare when
// the directory-markers flag may be refused), the detached start and the wait for the
// first answer with our account.
#include "core/engine/embedded_rclone_manager.h"

#include "core/common/app_log.h"
#include "core/engine/early_launch.h"
#include "core/platform/platform.h"
#include "core/settings/preference_store.h"

#include <algorithm>
#include <QCoroSignal>
#include <QCoroTimer>
#include <QHostAddress>
#include <QNetworkProxy>
#include <QTcpSocket>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QPointer>
#include <QScopeGuard>

#include <chrono>
#include <memory>

using namespace std::chrono_literals;

namespace vantrel {

int EmbeddedRcloneManager::firstFreePort(int from)
{
    for (int p = from; p <= 65535; ++p)
        if (!_isPortInUse(p))
            return p;
    return -1;
}

QStringList EmbeddedRcloneManager::argumentsFor(int port, const EmbeddedRcloneSettings &s, bool withoutMarkers)
{
    QStringList args = buildArguments(port, s);
    if (withoutMarkers)
        args.removeAll(kDirectoryMarkersFlag);
    return args;
}

QStringList EmbeddedRcloneManager::launchArguments(int port, const EmbeddedRcloneSettings &s, bool withoutMarkers)
{
    QStringList shown = embeddedRcloneArgumentsForLog(port, s);
    if (withoutMarkers)
        shown.removeAll(kDirectoryMarkersFlag);
    appLogDebug(QStringLiteral("args: ") + debugText(shown));
    return argumentsFor(port, s, withoutMarkers);
}

QCoro::Task<bool> EmbeddedRcloneManager::startOnFreePort(QString executable, EmbeddedRcloneSettings s)
{
    QPointer<EmbeddedRcloneManager> self(this);
    // Processes launched early that this start does not take are ended when it is over.
    const auto endEarly = qScopeGuard([self] {
        if (self)
            self->endEarlyLaunch();
    });
    const MarkersChoice markers = markersChoice(executable, s, m_prefs);
    const bool hasMarkers = markers.has;
    bool withoutMarkers = markers.leftOut;
    if (withoutMarkers)
        appLogInfo(QStringLiteral("This rclone refuses ") + kDirectoryMarkersFlag + QStringLiteral(": left out"));
    bool raceSpare = markers.spareAlongside;
    // An early launch made after other settings (changed since the plan it followed) holds
    // ports that no attempt of this start can use: it goes now.
    if (m_early && earlyProcessIndex(executable, argumentsFor(m_early->port, s, withoutMarkers)) < 0)
        endEarlyLaunch();
    bool markersSuspected = false;
    bool started = false;
    m_startError.clear();
    int from = m_basePort;
    int port = -1;
    // Each attempt's process either answers with our account on its port, or ends: when
    // another process took the port first, the next free one is tried.
    for (int attempt = 0; attempt < kPortAttempts && !started; ++attempt) {
        // The first attempt goes to the ports of an early launch: its processes hold them.
        const bool early = attempt == 0 && m_early;
        port = early ? m_early->port : firstFreePort(from);
        const int sparePort = !raceSpare                             ? -1
                              : early && m_early->sparePort > 0      ? m_early->sparePort
                              : port > 0 && port < 65535             ? firstFreePort(port + 1)
                                                                     : -1;
        if (port < 0 || (raceSpare && sparePort < 0)) {
            appLogError(QStringLiteral("No free port from %1 up for rclone").arg(from));
            break;
        }
        const QStringList args = launchArguments(port, s, withoutMarkers);
        const QStringList spareArgs = raceSpare ? launchArguments(sparePort, s, true) : QStringList();
        bool spareKept = false;
        QCoro::Task<Attempt> starting = raceSpare
                                            ? startWithSpare(executable, args, port, spareArgs, sparePort, &spareKept)
                                            : startAttempt(executable, args, port);
        const Attempt result = co_await std::move(starting);
        if (!self)
            co_return false;
        if (spareKept) {
            appLogInfo(QStringLiteral("Retrying without ") + kDirectoryMarkersFlag);
            markersSuspected = true;
            started = true;
        } else if (result == Attempt::answered) {
            if (raceSpare)
                rememberAcceptsMarkers(executable);
            started = true;
        } else if (result == Attempt::portTaken) {
            appLogInfo(QStringLiteral("Port %1 was taken by another process: trying the next one").arg(port));
            from = port + 1;
        } else if (result == Attempt::endedEarly && hasMarkers && !withoutMarkers) {
            appLogInfo(QStringLiteral("Retrying without ") + kDirectoryMarkersFlag);
            // A spare that did not answer lost its port to another process.
            from = raceSpare ? sparePort + 1 : port;
            withoutMarkers = true;
            raceSpare = false;
            markersSuspected = true;
        } else {
            break; // not a matter of ports: another port ends the same way
        }
    }
    if (!started) {
        appLogError(QStringLiteral("Failed to start rclone on port ") + QString::number(port));
        endStarted();
        co_return false;
    }
    m_startError.clear(); // what an attempt with the directory-markers flag said

    // Only a start that failed with the flag and answered without it tells that this
    // executable refuses it; the setting keeps the flag for a newer rclone.
    if (markersSuspected)
        rememberRefusesMarkers(executable);
    co_return true;
}

QCoro::Task<bool> EmbeddedRcloneManager::_tryStartProcess(QString executable, QStringList arguments, int port)
{
    const Attempt result = co_await startAttempt(std::move(executable), std::move(arguments), port);
    co_return result == Attempt::answered;
}

qsizetype EmbeddedRcloneManager::earlyProcessIndex(const QString &executable, const QStringList &arguments) const
{
    // Launched with other variables (a secret flag or the configuration changed since the
    // plan), it would run without what the user set.
    if (!m_early || executable != m_early->executable
        || m_early->environment != embeddedRcloneAddedEnvironment(m_launchConfigPath, m_launchFlags))
        return -1;
    for (qsizetype i = 0; i < m_early->processes.size(); ++i)
        if (m_early->processes[i].arguments == arguments)
            return i;
    return -1;
}

qint64 EmbeddedRcloneManager::takeEarlyProcess(const QString &executable, const QStringList &arguments)
{
    const qsizetype i = earlyProcessIndex(executable, arguments);
    return i < 0 ? 0 : m_early->processes.takeAt(i).pid;
}

void EmbeddedRcloneManager::endEarlyLaunch()
{
    if (!m_early)
        return;
    endLaunch(*m_early, m_platform->processes);
    m_early.reset();
}

QString EmbeddedRcloneManager::errorFileFor(const PreferenceStore *prefs, int port)
{
    if (!prefs)
        prefs = PreferenceStore::tryInstance();
    if (!prefs)
        return {};
    const std::string folder = QFile::encodeName(QFileInfo(prefs->path()).absolutePath()).toStdString();
    return QFile::decodeName(QByteArray::fromStdString(early::errorFileFor(folder, port)));
}

QString EmbeddedRcloneManager::lastErrorLines(const QByteArray &errorOutput)
{
    constexpr qsizetype kShown = 3;
    // "2026/01/02 03:04:05 " (and the microseconds of some builds) before a log line.
    const QRegularExpression stamp(QStringLiteral(R"(^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d(\.\d+)? )"));
    const QRegularExpression error(QStringLiteral("error|fatal|critical"), QRegularExpression::CaseInsensitiveOption);
    QStringList errors, all;
    for (const QByteArray &raw : errorOutput.right(16 * 1024).split('\n')) {
        QString line = QString::fromUtf8(raw).trimmed().remove(stamp);
        if (line.isEmpty())
            continue;
        all << line;
        if (error.match(line).hasMatch() && !errors.contains(line))
            errors << line;
    }
    const QStringList &shown = errors.isEmpty() ? all : errors;
    return shown.mid(std::max<qsizetype>(0, shown.size() - kShown)).join(QLatin1Char('\n'));
}

qint64 EmbeddedRcloneManager::launch(const QString &executable, const QStringList &arguments, int port)
{
    if (const qint64 early = takeEarlyProcess(executable, arguments)) {
        // Tied until now whatever the setting: from now on as the setting says.
        m_platform->processes->setEndsWithUs(early, endsWithApplication());
        Q_EMIT processStarted();
        return early;
    }
    const DetachedStart launched = m_platform->processes->startDetached(
        {.program = executable,
         .arguments = arguments,
         .environment = embeddedRcloneEnvironment(QProcessEnvironment::systemEnvironment(), m_user, m_password,
                                                  m_launchConfigPath, m_launchFlags),
         .workingFolder = {},
         .endsWithUs = endsWithApplication(),
         .errorFile = errorFileFor(m_prefs, port)});
    if (!launched.ok()) {
        appLogError(QStringLiteral("Failed to start rclone process: ") + launched.error);
        return 0;
    }
    Q_EMIT processStarted();
    return launched.pid;
}

QCoro::Task<EmbeddedRcloneManager::Attempt> EmbeddedRcloneManager::startAttempt(QString executable,
                                                                                 QStringList arguments, int port)
{
    QPointer<EmbeddedRcloneManager> self(this);
    const qint64 pid = launch(executable, arguments, port);
    if (pid <= 0)
        co_return Attempt::notStarted;
    m_pid = pid;
    const Attempt result = co_await awaitAnswer(pid, port);
    if (!self)
        co_return Attempt::notStarted;
    if (result == Attempt::answered)
        m_port = port;
    else if (result != Attempt::noAnswer && m_pid == pid)
        m_pid = 0; // it ended
    co_return result;
}

QCoro::Task<EmbeddedRcloneManager::Attempt> EmbeddedRcloneManager::startWithSpare(QString executable,
                                                                                   QStringList arguments, int port,
                                                                                   QStringList spareArguments,
                                                                                   int sparePort, bool *spareKept)
{
    QPointer<EmbeddedRcloneManager> self(this);
    *spareKept = false;
    // The one with the flag goes first: a refused flag ends it before the spare, which
    // started a moment later, answers, so the spare is not kept waiting for that end.
    const qint64 pid = launch(executable, arguments, port);
    const qint64 sparePid = pid > 0 ? launch(executable, spareArguments, sparePort) : 0;
    if (pid <= 0)
        co_return Attempt::notStarted;
    m_pid = pid;
    // Both are followed from now on: the spare's answer is waited for only when the
    // first one ended without answering.
    const auto dismissed = std::make_shared<bool>(false);
    QCoro::Task<Attempt> spare = sparePid > 0 ? awaitAnswer(sparePid, sparePort, dismissed) : QCoro::Task<Attempt>();
    const Attempt first = co_await awaitAnswer(pid, port);
    if (!self)
        co_return Attempt::notStarted;
    if (first != Attempt::endedEarly || sparePid <= 0) {
        // The flag was taken, the port was lost or nothing answers: the spare goes.
        if (sparePid > 0) {
            *dismissed = true;
            m_platform->processes->askToEnd(sparePid);
            co_await std::move(spare);
            if (!self)
                co_return Attempt::notStarted;
        }
        if (first == Attempt::answered)
            m_port = port;
        else if (first != Attempt::noAnswer && m_pid == pid)
            m_pid = 0;
        co_return first;
    }
    // It refused the flag: the spare is the daemon if it answers.
    m_pid = 0;
    const Attempt second = co_await std::move(spare);
    if (!self)
        co_return Attempt::notStarted;
    if (second == Attempt::answered) {
        m_pid = sparePid;
        m_port = sparePort;
        *spareKept = true;
        co_return Attempt::answered;
    }
    if (second == Attempt::noAnswer)
        m_platform->processes->askToEnd(sparePid);
    co_return Attempt::endedEarly;
}

QCoro::Task<EmbeddedRcloneManager::Attempt> EmbeddedRcloneManager::awaitAnswer(qint64 pid, int port,
                                                                                std::shared_ptr<const bool> dismissed)
{
    QPointer<EmbeddedRcloneManager> self(this);
    ProcessControl *processes = m_platform->processes;
    // Ask as soon as it can answer: the port is tried with a connection every 2 ms at
    // first (refused at once while nothing listens there, a few microseconds of work;
    // rclone listens 100-200 ms after its start), and the wait ends at once when the
    // process has ended (an unknown flag, or a port another process took first). Only
    // when something accepts is the socket table asked whether it is our process, and
    // then the first core/version our account gets answered on the port is the daemon's
    // answer. While the process lives the port is never bound: a probe that holds the
    // port for a moment can be the reason the daemon cannot take it.
    QDeadlineTimer limit(qint64(m_probeIntervalMs) * m_probeAttempts);
    for (int poll = 0;; ++poll) {
        if (!processes->alive(pid)) {
            const bool taken = _isPortInUse(port);
            appLogError(QStringLiteral("rclone ended before it took port ") + QString::number(port));
            // What it said goes with the start's failure; its file goes now.
            QFile errors(errorFileFor(m_prefs, port));
            if (!errors.fileName().isEmpty() && errors.open(QIODevice::ReadOnly)) {
                const QString said = lastErrorLines(errors.readAll());
                errors.remove();
                if (!taken && !said.isEmpty() && !(dismissed && *dismissed)) {
                    appLogError(QStringLiteral("rclone said: ") + said);
                    m_startError = said;
                }
            }
            co_return taken ? Attempt::portTaken : Attempt::endedEarly;
        }
        const bool accepts = co_await portAccepts(port);
        if (!self || (dismissed && *dismissed))
            co_return Attempt::notStarted;
        if (accepts && m_platform->ports->processListensOn(pid, port) != false) {
            const bool answers = co_await answersWithAccount(port, 1s);
            if (!self || (dismissed && *dismissed))
                co_return Attempt::notStarted;
            if (answers)
                co_return Attempt::answered;
        }
        if (limit.hasExpired())
            co_return Attempt::noAnswer;
        const auto pause = poll < 250 ? 2ms : 50ms;
        co_await QCoro::sleepFor(pause);
        if (!self || (dismissed && *dismissed))
            co_return Attempt::notStarted;
    }
}

QCoro::Task<bool> EmbeddedRcloneManager::portAccepts(int port)
{
    QTcpSocket probe;
    probe.setProxy(QNetworkProxy::NoProxy);
    probe.connectToHost(QHostAddress(QHostAddress::LocalHost), quint16(port));
    // Connected, or refused (back to unconnected); a loopback connection is decided at once.
    while (probe.state() != QAbstractSocket::ConnectedState && probe.state() != QAbstractSocket::UnconnectedState) {
        const auto changed = co_await qCoro(&probe, &QAbstractSocket::stateChanged, 500ms);
        if (!changed)
            break;
    }
    const bool connected = probe.state() == QAbstractSocket::ConnectedState;
    probe.abort();
    co_return connected;
}

void EmbeddedRcloneManager::endStarted()
{
    if (m_pid > 0 && m_platform->processes->alive(m_pid)) {
        endCommandsOf(*m_platform->processes, m_pid);
        m_platform->processes->askToEnd(m_pid);
    }
    m_pid = 0;
    m_port = -1;
}

} // namespace vantrel
