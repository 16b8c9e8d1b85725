// The program users start. It launches the embedded rclone daemon first (rclone takes
// longer to start than anything else at start-up, and the application's libraries take
// tens of milliseconds to load before the application's own first line runs), then
// becomes the application (exec of vantrel-app beside it, same process), which takes the
// daemon over. Plain C++ and system calls only: no Qt library is loaded here.
//
// It launches only for a main window (no arguments), after the plan the application left
// beside its settings (or the first start's plan when there are no settings yet), and
// only when no daemon may be waiting to be reused and no main window runs. Everything else
// is the application's to decide: whatever fails here, the application starts as usual.

#include "core/engine/early_launch.h"
#include "core/platform/unix/child_start.h"
#include "core/platform/unix/end_tie.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <optional>
#include <pwd.h>
#include <string>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

using namespace vantrel;

std::string folderOf(const std::string &path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

std::string ownPath()
{
    char buffer[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return n > 0 ? std::string(buffer, size_t(n)) : std::string();
}

std::optional<std::string> readFile(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::string text;
    char buffer[8192];
    ssize_t n = 0;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0)
            text.append(buffer, size_t(n));
    ::close(fd);
    if (n < 0)
        return std::nullopt;
    return text;
}

bool isExecutableFile(const std::string &path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

bool exists(const std::string &path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

std::string environment(const char *name)
{
    const char *value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

// The application's settings folder, as the application finds it.
std::string settingsFolder()
{
    std::string base = environment("XDG_CONFIG_HOME");
    if (base.empty()) {
        std::string home = environment("HOME");
        if (home.empty())
            if (const passwd *pw = ::getpwuid(::getuid()))
                home = pw->pw_dir;
        if (home.empty())
            return {};
        base = home + "/.config";
    }
    return base + "/Vantrel/Vantrel";
}

// rclone beside the application, else the first on the search path, else (missing) beside.
std::string rcloneFor(const std::string &appFolder)
{
    const std::string beside = appFolder + "/rclone";
    if (exists(beside))
        return beside;
    const std::string path = environment("PATH");
    size_t from = 0;
    while (from <= path.size()) {
        const size_t colon = path.find(':', from);
        std::string folder = path.substr(from, colon == std::string::npos ? std::string::npos : colon - from);
        from = colon == std::string::npos ? path.size() + 1 : colon + 1;
        while (folder.size() > 1 && folder.back() == '/')
            folder.pop_back();
        if (folder.empty() || folder[0] != '/')
            continue;
        const std::string candidate = folder + "/rclone";
        if (isExecutableFile(candidate))
            return candidate;
    }
    return beside;
}

// Whether a listener could take the loopback port now (as the application tests it).
bool portFree(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool free = ::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0
                      && ::listen(fd, 1) == 0;
    ::close(fd);
    return free;
}

int firstFreePort(int from)
{
    for (int port = from; port <= 65535; ++port)
        if (portFree(port))
            return port;
    return -1;
}

// The main window's single-instance lock names its holder's pid on its first line.
bool mainWindowRuns()
{
    const std::string folder = environment("XDG_RUNTIME_DIR");
    if (folder.empty())
        return false;
    const std::optional<std::string> lock = readFile(folder + "/vantrel-main-window.lock");
    if (!lock)
        return false;
    const long pid = std::strtol(lock->c_str(), nullptr, 10);
    return pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno == EPERM);
}

std::optional<std::string> randomKey(size_t length)
{
    static const char alphabet[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string key;
    while (key.size() < length) {
        unsigned char bytes[64];
        const ssize_t n = ::getrandom(bytes, sizeof bytes, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        for (ssize_t i = 0; i < n && key.size() < length; ++i)
            if (bytes[i] < 252) // 7 * 36: every letter as likely
                key += alphabet[bytes[i] % 36];
    }
    return key;
}

struct CStrings {
    std::vector<std::string> texts;
    std::vector<char *> pointers;
    char *const *data()
    {
        pointers.clear();
        for (std::string &t : texts)
            pointers.push_back(t.data());
        pointers.push_back(nullptr);
        return pointers.data();
    }
};

// This process's environment for the daemon: the plan's variables and the account in
// place of any the user had.
CStrings daemonEnvironment(const early::Plan &plan, const std::string &password)
{
    std::vector<std::pair<std::string, std::string>> added = plan.environment;
    added.emplace_back("RCLONE_RC_USER", plan.user);
    added.emplace_back("RCLONE_RC_PASS", password);
    CStrings env;
    for (char **e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        bool replaced = name == "RCLONE_RC_NO_AUTH";
        for (const auto &[n, v] : added)
            replaced = replaced || n == name;
        if (!replaced)
            env.texts.push_back(entry);
    }
    for (const auto &[name, value] : added)
        env.texts.push_back(name + "=" + value);
    return env;
}

std::optional<early::Plan> planToFollow(const std::string &appFolder)
{
    const std::string folder = settingsFolder();
    if (folder.empty())
        return std::nullopt;
    if (const std::optional<std::string> text = readFile(folder + "/" + early::kPlanFileName))
        return early::readPlan(*text);
    // No plan: a first start (no settings yet) has one; otherwise the application's own
    // start decides (its settings may name a secret, which no plan file holds).
    if (exists(folder + "/vantrel.ini"))
        return std::nullopt;
    return early::firstStartPlan(rcloneFor(appFolder));
}

// Launches the plan's processes, each tied to this process's end until the application
// takes it over (the application dying first leaves no daemon behind, whatever the
// setting); the handover's descriptor goes to the application through the environment.
// Ends what it launched when the handover cannot be made.
void launchDaemonFirst(const std::string &appFolder)
{
    const std::optional<early::Plan> plan = planToFollow(appFolder);
    if (!plan || mainWindowRuns() || !isExecutableFile(plan->executable))
        return;
    if (plan->storedPort > 0 && !portFree(plan->storedPort))
        return; // perhaps our daemon: only its stored account can tell
    early::Handover handover;
    handover.executable = plan->executable;
    handover.user = plan->user;
    handover.environment = plan->environment;
    const std::optional<std::string> password = randomKey(32);
    if (!password)
        return;
    handover.password = *password;
    handover.port = firstFreePort(early::kBasePort);
    if (handover.port < 0)
        return;
    if (plan->launches.size() > 1) {
        handover.sparePort = handover.port < 65535 ? firstFreePort(handover.port + 1) : -1;
        if (handover.sparePort < 0)
            return;
    }
    CStrings env = daemonEnvironment(*plan, handover.password);
    for (size_t i = 0; i < plan->launches.size(); ++i) {
        CStrings argv;
        argv.texts.push_back(plan->executable);
        for (std::string &a : early::argumentsForPort(plan->launches[i], i == 0 ? handover.port : handover.sparePort))
            argv.texts.push_back(std::move(a));
        // What rclone says when it ends at once goes where the application reads it (a
        // first start may have no settings folder yet).
        const std::string folder = settingsFolder();
        const std::string errorFile = early::errorFileFor(folder, i == 0 ? handover.port : handover.sparePort);
        pid_t pid = 0;
        if (startChild(argv.data(), env.data(), nullptr, &pid, exists(folder) ? errorFile.c_str() : nullptr) != 0)
            break; // the application tells why when it tries again
        // The tie goes over to the application with the exec (close-on-exec taken off).
        const int tie = startEndTie(pid, true);
        if (tie < 0 || ::fcntl(tie, F_SETFD, 0) != 0) {
            ::kill(pid, SIGTERM); // nothing would end it if the application never came
            break;
        }
        handover.processes.push_back({pid, std::vector<std::string>(argv.texts.begin() + 1, argv.texts.end()), tie});
    }
    if (handover.processes.empty())
        return;
    const std::string text = early::writeHandover(handover);
    int pipe[2];
    bool handed = ::pipe2(pipe, 0) == 0;
    if (handed) {
        // A pipe holds far more than a handover before a write waits for a reader.
        handed = ::write(pipe[1], text.data(), text.size()) == ssize_t(text.size());
        ::close(pipe[1]);
        handed = handed && ::setenv(early::kHandoverVariable, std::to_string(pipe[0]).c_str(), 1) == 0;
        if (!handed)
            ::close(pipe[0]);
    }
    if (!handed)
        for (const early::Handover::Process &p : handover.processes) {
            ::kill(pid_t(p.pid), SIGTERM);
            ::close(p.endTie);
        }
}

} // namespace

int main(int argc, char **argv)
{
    // A signal to end that comes now waits for the application, which takes it through
    // its quit (the daemon launched here included).
    sigset_t ends;
    sigemptyset(&ends);
    for (const int sig : {SIGTERM, SIGINT, SIGHUP})
        sigaddset(&ends, sig);
    ::sigprocmask(SIG_BLOCK, &ends, nullptr);
    const std::string self = ownPath();
    const std::string folder = folderOf(self);
    const std::string application = folder + "/vantrel-app";
    ::unsetenv(early::kHandoverVariable); // only ever ours
    if (argc == 1 && !self.empty())
        launchDaemonFirst(folder);
    ::execv(application.c_str(), argv);
    const int error = errno;
    if (const char *fd = std::getenv(early::kHandoverVariable)) {
        // The application never came: nobody takes the daemon over.
        if (const std::optional<std::string> text = readFile(std::string("/proc/self/fd/") + fd))
            if (const std::optional<early::Handover> h = early::readHandover(*text))
                for (const early::Handover::Process &p : h->processes)
                    ::kill(pid_t(p.pid), SIGTERM);
    }
    std::fprintf(stderr, "vantrel: cannot start %s: %s\n", application.c_str(), std::strerror(error));
    return 127;
}
