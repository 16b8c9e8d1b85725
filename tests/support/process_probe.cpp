#include "support/process_probe.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QTest>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTcpServer>
#include <QThread>
#include <QUrl>

#include <csignal>

namespace vantrel::test {

int postJson(const QString &url, const QByteArray &authorization, const QByteArray &body, QByteArray *answer,
             int timeoutMs)
{
    QNetworkAccessManager nam;
    QNetworkRequest req{QUrl(url)};
    req.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    if (!authorization.isEmpty())
        req.setRawHeader("Authorization", authorization);
    if (timeoutMs > 0)
        req.setTransferTimeout(timeoutMs);
    QNetworkReply *reply = nam.post(req, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    if (answer)
        *answer = reply->readAll();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    reply->deleteLater();
    return status;
}

int versionStatus(int port, const QString &user, const QString &password, QByteArray *answer)
{
    const QByteArray authorization =
        user.isNull() ? QByteArray() : "Basic " + (user + QLatin1Char(':') + password).toUtf8().toBase64();
    return postJson(QStringLiteral("http://127.0.0.1:%1/core/version").arg(port), authorization, "{}", answer, 5000);
}

int freePortBlock(int count)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        QTcpServer first;
        if (!first.listen(QHostAddress::LocalHost, 0))
            continue;
        const int base = first.serverPort();
        if (base + count > 65536)
            continue;
        bool free = true;
        for (int port = base + 1; free && port < base + count; ++port) {
            QTcpServer probe;
            free = probe.listen(QHostAddress::LocalHost, quint16(port));
        }
        if (free)
            return base;
    }
    return 0;
}

bool pidRunning(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray t = stat.readAll();
    return !t.mid(t.lastIndexOf(')') + 2, 1).contains('Z');
}

namespace {

// Whether every thread of the process is stopped ("T" in its stat).
bool allThreadsStopped(qint64 pid)
{
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    const QStringList ids = tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &id : ids) {
        QFile stat(tasks.filePath(id) + QStringLiteral("/stat"));
        if (!stat.open(QIODevice::ReadOnly))
            return false;
        const QByteArray t = stat.readAll();
        const QByteArray state = t.mid(t.lastIndexOf(')') + 2, 1);
        if (state != "T" && state != "t")
            return false;
    }
    return !ids.isEmpty();
}

} // namespace

StoppedProcess::StoppedProcess(qint64 pid) : m_pid(pid)
{
    if (pid <= 0 || ::kill(pid_t(pid), SIGSTOP) != 0)
        return;
    m_stopped = QTest::qWaitFor([pid] { return allThreadsStopped(pid); }, 5000);
}

StoppedProcess::~StoppedProcess()
{
    if (m_pid > 0)
        ::kill(pid_t(m_pid), SIGCONT);
}

QByteArray commandLine(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/cmdline").arg(pid));
    return f.open(QIODevice::ReadOnly) ? f.readAll().replace('\0', ' ') : QByteArray();
}

DaemonGuard::~DaemonGuard()
{
    for (qint64 p : pids)
        if (p > 0 && pidRunning(p))
            ::kill(pid_t(p), SIGTERM);
}

} // namespace vantrel::test
