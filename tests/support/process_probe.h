#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace vantrel::test {

// A blocking JSON POST; the HTTP status, 0 when nothing answered (within `timeoutMs`
// when it is above 0; a hung daemon fails the call instead of the whole test). An empty
// `authorization` sends none.
constexpr int kPostTimeoutMs = 5000;
int postJson(const QString &url, const QByteArray &authorization, const QByteArray &body,
             QByteArray *answer = nullptr, int timeoutMs = kPostTimeoutMs);

// core/version straight to a loopback port with an account (none when `user` is null);
// the HTTP status, 0 when nothing answers there within 5 seconds.
int versionStatus(int port, const QString &user, const QString &password, QByteArray *answer = nullptr);

// The first of `count` consecutive loopback ports that are free now, from a port the
// system handed out (tests run in parallel: no two draw the same one). For code that
// scans upward from a base port; a daemon a test starts itself binds port 0 instead.
int freePortBlock(int count);

// Whether the process runs (a zombie does not count).
bool pidRunning(qint64 pid);

// The process's command line, its arguments separated by blanks.
QByteArray commandLine(qint64 pid);

// Ends, when it goes, the daemons a failed test left running.
struct DaemonGuard {
    QList<qint64> pids;
    ~DaemonGuard();
};

} // namespace vantrel::test
