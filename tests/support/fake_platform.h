#pragma once

#include "core/platform/platform.h"

#include <QHash>
#include <QSet>

namespace vantrel {

// A platform for tests: processes are numbers that live until ended, ports and the user
// are what the test sets, and every action is recorded.
class FakePlatform final : public ProcessControl, public PortTable, public UserAccount, public FileManager {
public:
    FakePlatform();

    Platform platform;

    // What the fake was asked to do, in order: "start <program>", "term <pid>",
    // "kill <pid>", "open <path>".
    QStringList actions;
    QList<DetachedProgram> started;
    QSet<qint64> running;
    bool failStarts = false;
    bool endOnAsk = true; // a process asked to end ends at once
    qint64 nextPid = 1000;

    QHash<int, QList<quint32>> listeners;      // port -> user ids
    QHash<int, qint64> listenerPids;           // port -> the pid listening
    bool socketTableReadable = true;
    quint32 userId = 1000;
    QString userName = QStringLiteral("tester");
    QString userHome = QStringLiteral("/home/tester");
    QString documents = QStringLiteral("/home/tester/Documents");
    bool fileManagerAvailable = true;

    DetachedStart startDetached(const DetachedProgram &program) override;
    // Whether each process started or tied here ends with us, as last set.
    QHash<qint64, bool> tiedToUs;
    bool setEndsWithUs(qint64 pid, bool ends) override
    {
        if (!running.contains(pid))
            return false;
        tiedToUs[pid] = ends;
        return true;
    }
    bool alive(qint64 pid) const override { return running.contains(pid); }
    // The mark of a running process: what the test set in marks, else none.
    QHash<qint64, QString> marks;
    QString startMark(qint64 pid) const override { return running.contains(pid) ? marks.value(pid) : QString(); }
    void askToEnd(qint64 pid) override;
    void endNow(qint64 pid) override;

    std::optional<QList<quint32>> listenerUsers(int port) const override;
    std::optional<bool> processListensOn(qint64 pid, int port) const override;

    quint32 id() const override { return userId; }
    QString name() const override { return userName; }
    QString home() const override { return userHome; }
    QString documentsFolder() const override { return documents; }

    bool openFolder(const QString &path) override;
};

} // namespace vantrel
