/*
 * Plays the operating system for tests from plain fields: starting a program adds a number to
 * running, ending it removes the number, and port questions are answered from tables the test
 * fills.
 */
#include "support/fake_platform.h"

namespace vantrel {

FakePlatform::FakePlatform() : platform{this, this, this, this} {}

DetachedStart FakePlatform::startDetached(const DetachedProgram &program)
{
    // Recorded before the failure check, so a failed start appears in actions but not in started.
    actions << QStringLiteral("start ") + program.program;
    if (failStarts)
        return {.pid = 0, .error = QStringLiteral("No such file or directory")};
    started << program;
    const qint64 pid = nextPid++;
    running.insert(pid);
    tiedToUs[pid] = program.endsWithUs;
    return {.pid = pid, .error = {}};
}

void FakePlatform::askToEnd(qint64 pid)
{
    actions << QStringLiteral("term %1").arg(pid);
    if (endOnAsk)
        running.remove(pid);
}

void FakePlatform::endNow(qint64 pid)
{
    actions << QStringLiteral("kill %1").arg(pid);
    running.remove(pid);
}

std::optional<QList<quint32>> FakePlatform::listenerUsers(int port) const
{
    if (!socketTableReadable)
        return std::nullopt;
    // A port without an entry gives an empty list, which differs from nullopt for an unreadable
    // table.
    return listeners.value(port);
}

std::optional<bool> FakePlatform::processListensOn(qint64 pid, int port) const
{
    if (!socketTableReadable)
        return std::nullopt;
    // An ended process no longer listens, even if listenerPids still names it.
    return listenerPids.value(port, 0) == pid && running.contains(pid);
}

bool FakePlatform::openFolder(const QString &path)
{
    actions << QStringLiteral("open ") + path;
    return fileManagerAvailable;
}

} // namespace vantrel
