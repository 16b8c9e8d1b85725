#pragma once

#include <QCoroTask>
#include <QList>
#include <QMap>
#include <QString>

#include <functional>
#include <optional>

namespace vantrel {

// One drive of a Windows machine: "C:" and its free bytes (absent for a drive without
// a medium).
struct WindowsDrive {
    QString driveLetter;
    std::optional<qint64> freeSpace;

    QString toString() const;
    bool operator==(const WindowsDrive &) const = default;

    // One CSV line of wmic ("Node,C:,12345"): the second field is the letter, the third
    // the free space. nullopt for a line with fewer than three fields.
    static std::optional<WindowsDrive> parse(const QString &line);
    // wmic's whole output: the header line is skipped, unreadable lines too.
    static QList<WindowsDrive> parseWmicOutput(const QString &text);

    // The disk usage of one folder ("C:") on the daemon's machine: its figures by name
    // ("Free", ...), or nullopt when the daemon gave no answer for it.
    using DiskUsageProbe = std::function<QCoro::Task<std::optional<QMap<QString, qint64>>>(const QString &dir)>;

    struct Sources {
        QString wmicProgram = QStringLiteral("wmic"); // run for the internal connection
        DiskUsageProbe diskUsage;                     // asked for the other connections
    };
    struct Result {
        QList<WindowsDrive> drives;
        QString error; // set only when wmic could not be run or gave no text
    };

    // The drives of the daemon's machine: from wmic when the daemon runs here (internal),
    // otherwise by asking the daemon for each letter A..Z, one at a time; letters without
    // an answer are left out, so a daemon that cannot answer at all gives no drives.
    static QCoro::Task<Result> getDrives(bool internal, Sources sources);
};

} // namespace vantrel
