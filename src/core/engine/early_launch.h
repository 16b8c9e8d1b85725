#pragma once

// The embedded daemon's launch before the application's libraries are loaded, in plain
// C++ without Qt: the starter (src/app/starter.cpp) reads a launch plan, launches the
// daemon's processes and hands them over to the application it then becomes.
//
// The plan is what the application itself would launch: it writes it beside its settings
// after each start of its own daemon (the first start, with no settings yet, has one
// made here). The handover names the processes launched, their account and environment;
// the application takes over only those launched as it would launch them itself
// (executable, arguments and the variables added to the environment), and ends the rest.
// Until it takes them over they are tied to its end (end_tie.h), whatever the setting.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vantrel::early {

// The file of the plan, in the application's settings folder.
inline constexpr const char *kPlanFileName = "early-launch";
// The environment variable that gives the application the descriptor of the handover.
inline constexpr const char *kHandoverVariable = "VANTREL_EARLY_LAUNCH_FD";
// Where a launch's argument carries the port chosen at launch.
inline constexpr std::string_view kPortMark = "{port}";
// The first port tried, and the settings of a first start (none stored yet).
inline constexpr int kBasePort = 5582;
inline constexpr const char *kFirstStartUser = "vantrel";
inline constexpr const char *kFirstStartFlag = "--s3-directory-markers";

struct Plan {
    std::string executable;
    std::string user;
    // The stored internal connection's port: a daemon that listens there may be ours to
    // reuse, and only its stored account can tell, so nothing is launched then.
    int storedPort = 0;
    // Added to the environment besides the account; never a secret (no plan is written for
    // flags that name one).
    std::vector<std::pair<std::string, std::string>> environment;
    // The first launch on the first free port from kBasePort, a second one (the spare,
    // when it is not yet known whether this rclone takes a flag) on the next free one.
    std::vector<std::vector<std::string>> launches;

    bool operator==(const Plan &) const = default;
};

// The plan of a first start, for the rclone at `executable`: the flag's process and the
// spare without it.
Plan firstStartPlan(const std::string &executable);

std::string writePlan(const Plan &plan);
std::optional<Plan> readPlan(std::string_view text);

struct Handover {
    std::string executable;
    std::string user;
    std::string password;
    int port = -1;
    int sparePort = -1;
    // What the launch added to the environment besides the account (the plan's).
    std::vector<std::pair<std::string, std::string>> environment;
    struct Process {
        long long pid = 0;
        std::vector<std::string> arguments;
        // The descriptor of its tie to the application's end, inherited; -1 for none.
        int endTie = -1;
        bool operator==(const Process &) const = default;
    };
    std::vector<Process> processes;

    bool operator==(const Handover &) const = default;
};

std::string writeHandover(const Handover &handover);
std::optional<Handover> readHandover(std::string_view text);

// The file in the settings folder that takes the standard error of the daemon launched
// on `port`: what rclone says when it ends at its start.
std::string errorFileFor(const std::string &settingsFolder, int port);

// A launch's arguments for `port`.
std::vector<std::string> argumentsForPort(const std::vector<std::string> &launch, int port);

} // namespace vantrel::early
