/*
 * Writes and reads the two line-based texts of an early launch, the plan and the handover, and
 * prepares a first plan, launch arguments and the error file's path. Both writers put a heading
 * first and build the other lines with addLine(). Both readers split the text with lines(), which
 * checks the heading and undoes the escapes, and then check keys, field counts and ranges
 * themselves. One unacceptable line refuses the whole text. When a key that sets a single value is
 * repeated, the last one wins.
 */
#include "core/engine/early_launch.h"

#include <charconv>

namespace vantrel::early {

namespace {

// A line is a key and its fields, each after a tab; a field's backslash, tab and line
// break are escaped, so any text comes back as it was.
std::string escaped(std::string_view field)
{
    std::string out;
    out.reserve(field.size());
    for (const char c : field) {
        // Without this case, a field holding a backslash followed by the letter t would come back
        // as a tab.
        if (c == '\\')
            out += "\\\\";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

std::optional<std::string> unescaped(std::string_view field)
{
    std::string out;
    out.reserve(field.size());
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] != '\\') {
            out += field[i];
            continue;
        }
        // Steps to the character after the backslash. escaped() never writes a lone backslash at
        // the end or a pair other than the three below, so either one means the text did not come
        // from it.
        if (++i == field.size())
            return std::nullopt;
        switch (field[i]) {
        case '\\': out += '\\'; break;
        case 't': out += '\t'; break;
        case 'n': out += '\n'; break;
        default: return std::nullopt;
        }
    }
    return out;
}

// The key is written as it stands, so it must hold no tab or line break. An empty field still gets
// its tab and so reads back as one empty field.
void addLine(std::string &text, std::string_view key, const std::vector<std::string> &fields)
{
    text += key;
    for (const std::string &f : fields) {
        text += '\t';
        text += escaped(f);
    }
    text += '\n';
}

std::string number(long long n) { return std::to_string(n); }

std::optional<long long> toNumber(std::string_view s)
{
    long long n = 0;
    const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), n);
    // from_chars stops at the first character that does not fit, so the end test is what refuses
    // "80x"; a number too large for long long sets the error. A leading minus is accepted, which
    // the -1 of an absent spare port or tie needs.
    if (error != std::errc() || end != s.data() + s.size() || s.empty())
        return std::nullopt;
    return n;
}

struct Line {
    std::string key;
    std::vector<std::string> fields;
};

// The lines after the heading, or nullopt when the heading or any field is not ours.
std::optional<std::vector<Line>> lines(std::string_view text, std::string_view heading)
{
    std::vector<Line> out;
    bool headed = false;
    while (!text.empty()) {
        // Each line must end in a line break, the last one included.
        const size_t end = text.find('\n');
        if (end == std::string_view::npos)
            return std::nullopt; // cut short
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end + 1);
        if (!headed) {
            if (line != heading)
                return std::nullopt;
            headed = true;
            continue;
        }
        Line parsed;
        std::string_view rest = line;
        size_t tab = rest.find('\t');
        // Without a tab, the position is npos and the whole line becomes the key. Splitting on raw
        // tabs before unescaping works because tabs inside fields were escaped: "ports", tab,
        // "5582", tab, "-1" gives the key "ports" and the fields "5582" and "-1".
        parsed.key = std::string(rest.substr(0, tab));
        while (tab != std::string_view::npos) {
            rest.remove_prefix(tab + 1);
            tab = rest.find('\t');
            const std::optional<std::string> field = unescaped(rest.substr(0, tab));
            if (!field)
                return std::nullopt;
            parsed.fields.push_back(*field);
        }
        out.push_back(std::move(parsed));
    }
    // An empty text never enters the loop and is refused here.
    if (!headed)
        return std::nullopt;
    return out;
}

// Headings are compared whole, so changing the number at the end makes the reader refuse texts
// written under the former one. That matters when a key is added, since the readers refuse keys
// they do not know.
constexpr std::string_view kPlanHeading = "vantrel early launch plan 2";
constexpr std::string_view kHandoverHeading = "vantrel early launch handover 2";

} // namespace

Plan firstStartPlan(const std::string &executable)
{
    Plan plan;
    plan.executable = executable;
    plan.user = kFirstStartUser;
    // The mark stays in the plan as text until argumentsForPort() puts the chosen port in its
    // place.
    const std::string address = "--rc-addr=127.0.0.1:" + std::string(kPortMark);
    plan.launches = {{"rcd", address, kFirstStartFlag}, {"rcd", address}};
    return plan;
}

std::string writePlan(const Plan &plan)
{
    std::string text(kPlanHeading);
    text += '\n';
    addLine(text, "executable", {plan.executable});
    addLine(text, "user", {plan.user});
    addLine(text, "stored-port", {number(plan.storedPort)});
    for (const auto &[name, value] : plan.environment)
        addLine(text, "environment", {name, value});
    for (const std::vector<std::string> &launch : plan.launches)
        addLine(text, "launch", launch);
    return text;
}

std::optional<Plan> readPlan(std::string_view text)
{
    const std::optional<std::vector<Line>> read = lines(text, kPlanHeading);
    if (!read)
        return std::nullopt;
    Plan plan;
    bool executable = false;
    for (const Line &l : *read) {
        if (l.key == "executable" && l.fields.size() == 1) {
            plan.executable = l.fields[0];
            executable = !plan.executable.empty();
        } else if (l.key == "user" && l.fields.size() == 1) {
            plan.user = l.fields[0];
        } else if (l.key == "stored-port" && l.fields.size() == 1) {
            const std::optional<long long> port = toNumber(l.fields[0]);
            // Checked as long long, before the narrowing to int. Zero passes because it is the
            // value of a plan without a stored port, as firstStartPlan() leaves it.
            if (!port || *port < 0 || *port > 65535)
                return std::nullopt;
            plan.storedPort = int(*port);
        } else if (l.key == "environment" && l.fields.size() == 2 && !l.fields[0].empty()
                   && l.fields[0].find('=') == std::string::npos) {
            // The condition refuses a name containing '=' because name and value are joined by
            // that sign in an environment: "A=B" with the value "c" would read as A set to "B=c".
            plan.environment.emplace_back(l.fields[0], l.fields[1]);
        } else if (l.key == "launch" && !l.fields.empty()) {
            plan.launches.push_back(l.fields);
        } else {
            return std::nullopt;
        }
    }
    // Lines may come in any order or be absent, so what a plan must have can be checked only after
    // the loop.
    if (!executable || plan.user.empty() || plan.launches.empty() || plan.launches.size() > 2)
        return std::nullopt;
    return plan;
}

std::string writeHandover(const Handover &h)
{
    std::string text(kHandoverHeading);
    text += '\n';
    addLine(text, "executable", {h.executable});
    addLine(text, "user", {h.user});
    addLine(text, "password", {h.password});
    addLine(text, "ports", {number(h.port), number(h.sparePort)});
    for (const auto &[name, value] : h.environment)
        addLine(text, "environment", {name, value});
    for (const Handover::Process &p : h.processes) {
        // The process id and the tie come first and the arguments fill the rest. The reader asks
        // for at least three fields, so a process written without arguments would make it refuse
        // the whole handover.
        std::vector<std::string> fields{number(p.pid), number(p.endTie)};
        fields.insert(fields.end(), p.arguments.begin(), p.arguments.end());
        addLine(text, "process", fields);
    }
    return text;
}

std::optional<Handover> readHandover(std::string_view text)
{
    const std::optional<std::vector<Line>> read = lines(text, kHandoverHeading);
    if (!read)
        return std::nullopt;
    Handover h;
    for (const Line &l : *read) {
        if (l.key == "executable" && l.fields.size() == 1) {
            h.executable = l.fields[0];
        } else if (l.key == "user" && l.fields.size() == 1) {
            h.user = l.fields[0];
        } else if (l.key == "password" && l.fields.size() == 1) {
            h.password = l.fields[0];
        } else if (l.key == "ports" && l.fields.size() == 2) {
            const std::optional<long long> port = toNumber(l.fields[0]);
            const std::optional<long long> spare = toNumber(l.fields[1]);
            // Unlike the plan's stored port, the port in use cannot be 0 here; the spare may be
            // -1, meaning there is none.
            if (!port || !spare || *port <= 0 || *port > 65535 || *spare < -1 || *spare > 65535)
                return std::nullopt;
            h.port = int(*port);
            h.sparePort = int(*spare);
        } else if (l.key == "environment" && l.fields.size() == 2 && !l.fields[0].empty()
                   && l.fields[0].find('=') == std::string::npos) {
            h.environment.emplace_back(l.fields[0], l.fields[1]);
        } else if (l.key == "process" && l.fields.size() >= 3) {
            const std::optional<long long> pid = toNumber(l.fields[0]);
            const std::optional<long long> tie = toNumber(l.fields[1]);
            // The shift binds before the comparison, so the highest tie accepted is 1048576.
            if (!pid || *pid <= 0 || !tie || *tie < -1 || *tie > 1 << 20)
                return std::nullopt;
            h.processes.push_back({*pid, std::vector<std::string>(l.fields.begin() + 2, l.fields.end()), int(*tie)});
        } else {
            return std::nullopt;
        }
    }
    // A missing "ports" line is caught here too, because the port then still has its initial -1.
    if (h.executable.empty() || h.user.empty() || h.password.empty() || h.port <= 0 || h.processes.empty())
        return std::nullopt;
    return h;
}

std::string errorFileFor(const std::string &settingsFolder, int port)
{
    // The port in the name keeps the output of a first daemon and its spare apart: port 5582 gives
    // "rclone-5582.stderr".
    return settingsFolder + "/rclone-" + std::to_string(port) + ".stderr";
}

std::vector<std::string> argumentsForPort(const std::vector<std::string> &launch, int port)
{
    std::vector<std::string> out;
    out.reserve(launch.size());
    const std::string text = std::to_string(port);
    // Taken by value, so the launch keeps its marks and can be used again for another port.
    for (std::string arg : launch) {
        // Replaces each mark in the argument, so ":{port}" becomes ":5582" for port 5582. The
        // search goes on behind the inserted digits.
        for (size_t at = arg.find(kPortMark); at != std::string::npos; at = arg.find(kPortMark, at + text.size()))
            arg.replace(at, kPortMark.size(), text);
        out.push_back(std::move(arg));
    }
    return out;
}

} // namespace vantrel::early
