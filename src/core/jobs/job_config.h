#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace vantrel {

// A job's options, filters and schedule: the JSON object stored in the job's configJson
// column. One reader serves the editor, the runner, the dry run and the scheduler, so a
// missing key means the same everywhere.
struct JobConfig {
    QString source;
    QString sourcePath;
    QString target;
    QString targetPath;
    int syncDirection = 0; // 0 one-way, 1 two-way
    bool createEmptyDir = true;
    int transfers = 4;
    int multiThreadStreams = 4;
    int numEqualityCheckers = 8;
    bool resyncEnabled = false;
    bool checkSumEnabled = false;
    bool forceSync = false;
    int retries = 3;
    QString maxSize;
    bool maxSizeEnabled = false;
    QString maxAge;
    bool maxAgeEnabled = false;
    QString maxDepth;
    bool maxDepthEnabled = false;
    QStringList excludeRules;        // the user's own patterns
    QStringList excludeRulesEnabled; // the ticked patterns, default and user
    bool enableScheduling = false;
    QString minutes;
    QString hours;
    QString daysOfWeek;
    QString daysOfMonth;
    QString months;

    // The patterns ticked in a new job: the Google Docs and Box Docs groups.
    static const QStringList &defaultEnabledExcludeRules();
    // The values of a job made in the editor from scratch.
    static JobConfig newJob();

    // The compact text with all 27 keys in their fixed order; schedule texts lose every blank.
    QByteArray toJson() const;

    // Applies a stored text key by key, in the written order. A missing or null key takes
    // its default; a value of another JSON type stops the reading at that key (the keys
    // before it stay applied) and the error names the key. Unknown keys are ignored.
    // Answers the empty text on success.
    QString apply(const QString &text);

    struct Read;
    // Reads a text from the defaults up.
    static Read read(const QString &text);

    // Why a run with these values cannot start (empty when it can): numbers outside what
    // rclone handles, and limit texts rclone refuses.
    QString runError() const;

    // The exclude rules as rclone receives them. A stored pattern that begins with "." and
    // holds no glob character and no "/" names a file-name ending (".png"); as a glob it
    // would only match a file called exactly ".png", so it is sent as "*.png".
    QStringList rcloneExcludeRules() const;
    static QString rcloneExcludeRule(const QString &pattern);

    // rclone's age texts: "off", a number with at most one unit ("30d", "1.5y"), a Go
    // duration ("12h30m45s"), or a date ("2024-01-31", with an optional time).
    static bool isValidAge(const QString &text);

    bool operator==(const JobConfig &) const = default;
};

struct JobConfig::Read {
    JobConfig config;
    QString error; // empty when every key was applied
    bool ok() const { return error.isEmpty(); }
};

} // namespace vantrel
