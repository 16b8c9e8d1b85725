// Windows facts: process handles, the TCP table of the IP helper, the user's profile,
// Explorer for folders. Built only on Windows.
#include "core/platform/platform.h"

#include <QDir>
#include <QProcess>
#include <QSettings>

#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>
#include <lmcons.h>

#include <vector>

namespace vantrel {

namespace {

// Keeps no state between calls: each method that needs a process opens its own handle from the pid
// and closes it before returning. Nothing therefore holds a pid reserved, and Windows may give it
// to another process once the first has gone.
class WindowsProcesses final : public ProcessControl {
public:
    DetachedStart startDetached(const DetachedProgram &p) override
    {
        QProcess process;
        // Must be set before the start, since QProcess runs the modifier just before
        // CreateProcess. Or-ing the flag in keeps the flags Qt has already chosen; without it a
        // console program would open a console window.
        process.setCreateProcessArgumentsModifier(
            [](QProcess::CreateProcessArguments *a) { a->flags |= CREATE_NO_WINDOW; });
        return startPrepared(process, p);
    }

    bool alive(qint64 pid) const override
    {
        // Zero and negative values are turned away before the cast, which would make a large
        // unsigned id of -1.
        if (pid <= 0)
            return false;
        HANDLE h = ::OpenProcess(SYNCHRONIZE, FALSE, DWORD(pid));
        if (!h)
            return false;
        // A process handle is signalled once its process has ended, so a timeout means it is still
        // running. The zero wait only polls. Opening the handle proves too little, as an ended
        // process can still be opened while someone else holds a handle to it.
        const bool running = ::WaitForSingleObject(h, 0) == WAIT_TIMEOUT;
        ::CloseHandle(h);
        return running;
    }

    // Not told yet (GetProcessTimes would): a pid is judged alone here.
    QString startMark(qint64 pid) const override
    {
        Q_UNUSED(pid);
        return {};
    }

    // No gentler request is made here: asking ends the process at once, with no chance to clean
    // up.
    void askToEnd(qint64 pid) override { endNow(pid); }
    void endNow(qint64 pid) override
    {
        if (HANDLE h = ::OpenProcess(PROCESS_TERMINATE, FALSE, DWORD(pid))) {
            ::TerminateProcess(h, 1);
            ::CloseHandle(h);
        }
    }
};

class WindowsPorts final : public PortTable {
public:
    // Windows keeps no owner user per socket: unknown.
    std::optional<QList<quint32>> listenerUsers(int) const override { return std::nullopt; }

    // Gives nullopt when the table cannot be read, which callers must keep apart from false, a
    // table read without a match. AF_INET limits the table to IPv4 listeners.
    std::optional<bool> processListensOn(qint64 pid, int port) const override
    {
        // The first call has no buffer and serves only to write the needed byte count into size.
        // Should the table outgrow that before the second call, that call fails and the answer is
        // nullopt.
        ULONG size = 0;
        ::GetExtendedTcpTable(nullptr, &size, FALSE, AF_INET, TCP_TABLE_OWNER_PID_LISTENER, 0);
        std::vector<char> buffer(size);
        auto *table = reinterpret_cast<MIB_TCPTABLE_OWNER_PID *>(buffer.data());
        if (::GetExtendedTcpTable(table, &size, FALSE, AF_INET, TCP_TABLE_OWNER_PID_LISTENER, 0) != NO_ERROR)
            return std::nullopt;
        // dwLocalPort holds the port in network byte order in its low 16 bits, hence the narrowing
        // and the swap: port 8080 (0x1F90) is stored as 0x901F.
        for (DWORD i = 0; i < table->dwNumEntries; ++i)
            if (::ntohs(u_short(table->table[i].dwLocalPort)) == port && qint64(table->table[i].dwOwningPid) == pid)
                return true;
        return false;
    }
};

class WindowsUser final : public UserAccount {
public:
    quint32 id() const override { return 0; }
    QString name() const override
    {
        // UNLEN leaves out the terminating null, so one more character is needed.
        wchar_t name[UNLEN + 1];
        DWORD size = UNLEN + 1;
        return ::GetUserNameW(name, &size) ? QString::fromWCharArray(name) : qEnvironmentVariable("USERNAME");
    }
    QString home() const override { return QDir::homePath(); }
    QString documentsFolder() const override
    {
        const QString user = qEnvironmentVariable("USERNAME");
        return user.isEmpty() ? QDir::toNativeSeparators(QDir::homePath() + QStringLiteral("/Documents"))
                              : QStringLiteral("C:\\Users\\") + user + QStringLiteral("\\Documents");
    }
};

class WindowsFiles final : public FileManager {
public:
    explicit WindowsFiles(ProcessControl *processes) : m_processes(processes) {}
    bool openFolder(const QString &path) override
    {
        // Explorer expects backslashes, hence the conversion. The result speaks for the start
        // alone, not for whether the folder was shown.
        return m_processes->startDetached({.program = QStringLiteral("explorer.exe"),
                                           .arguments = {QDir::toNativeSeparators(path)}})
            .ok();
    }

private:
    // Not owned; it must outlive this object.
    ProcessControl *m_processes;
};

} // namespace

Platform &Platform::system()
{
    // Built on the first call, in this order, and destroyed in reverse. Files keeps a pointer to
    // processes and platform is given pointers to all four, so each must come after what it refers
    // to.
    static WindowsProcesses processes;
    static WindowsPorts ports;
    static WindowsUser user;
    static WindowsFiles files(&processes);
    static Platform platform{&processes, &ports, &user, &files};
    return platform;
}

QString Platform::buildOs() { return QStringLiteral("windows"); }

QString Platform::systemName() { return QStringLiteral("windows"); }

QString Platform::executableFileName(const QString &base) { return base + QStringLiteral(".exe"); }

// rclone.exe belongs beside the application on Windows.
bool Platform::searchesPath() { return false; }

bool Platform::mountDriverInstalled()
{
    // WinFsp registers its launcher service under this key.
    const QSettings key(QStringLiteral("HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\WinFsp.Launcher"),
                        QSettings::NativeFormat);
    // QSettings reports a missing key as one without entries, so finding at least one value is the
    // proof of installation.
    return !key.allKeys().isEmpty();
}

} // namespace vantrel

// No end signals to watch on Windows: the session's end reaches the windows instead.
#include "core/platform/end_requests.h"
#include <QSocketNotifier>

namespace vantrel {
QList<int> EndRequests::watchedSignals() { return {}; }
void EndRequests::catchFromNow() {}
EndRequests::EndRequests(QObject *parent) : QObject(parent) {}
EndRequests::~EndRequests() = default;
void EndRequests::readPending() {}
} // namespace vantrel

