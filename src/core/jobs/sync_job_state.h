#pragma once

#include "core/jobs/exclude_patterns.h"
#include "core/jobs/job.h"
#include "core/jobs/job_config.h"

#include <QCoroTask>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>

#include <array>
#include <optional>

namespace vantrel {

class SyncItemsInfo;

// What the sync job editor was opened for: a new stored job, a stored job, or a job
// started from the explorer that is run at once or stored on demand.
enum class SyncJobDlgType { add, edit, standalone };
// "SyncJobDlgType.add", as the usage data names it.
QString syncJobDlgTypeText(SyncJobDlgType type);

// A further destination of a one-way job; jobId names the stored child job it was read
// from (none for one added in this editor).
struct SyncDestination {
    QString remote;
    QString path; // with a leading "/"
    std::optional<qint64> jobId;
    bool operator==(const SyncDestination &) const = default;
};

// The number fields of the advanced step, in the order shown.
enum class SyncNumber { transfers, multiThreadStreams, checkers, retries };
struct SyncNumberRule {
    int lowest;
    std::optional<int> highest;
    int fallback; // a new job's value and Restore Default's
};
const SyncNumberRule &syncNumberRule(SyncNumber field);

// The five schedule fields, in the order shown.
enum class ScheduleField5 { minute, hour, dayOfWeek, dayOfMonth, month };
struct ScheduleBounds {
    int lowest;
    int highest;
};
ScheduleBounds scheduleBounds(ScheduleField5 field);

// The stored child jobs of a parent as the editor reads them: the destinations it can
// show, and the stored children it could not use (kept as they are at a save).
struct LoadedDestinations {
    QList<SyncDestination> destinations;
    QList<qint64> loadedIds;   // children read and shown
    QList<qint64> unusedIds;   // stored children that could not be read or have no destination
};

// The store writes of one save, made from the editor's state.
struct SyncJobSavePlan {
    SyncJobDlgType type = SyncJobDlgType::add;
    std::optional<Job> stored; // the edited job
    QString title;
    int jobType = Job::kTypeSync;
    QString srcRemote, srcPath, dstRemote, dstPath;
    QString configJson;
    std::optional<QString> connectionName;
    QList<SyncDestination> destinations;
    QList<qint64> loadedChildIds;
    QList<qint64> unusedChildIds;
    QString now; // "yyyy-MM-dd HH:mm:ss"
};
struct SyncJobSaveResult {
    qint64 parentId = -1;
    QList<qint64> childIds;
    QString error; // the first store failure; empty on success
    bool ok() const { return error.isEmpty(); }
};

// The one state of a sync job editor: the steps and every setting they show. It holds
// no widget; the editor's views read and change it and ask it for what Save, Run and
// Dry run need.
class SyncJobState {
public:
    static constexpr int kNameLimit = 80;

    SyncJobState(SyncJobDlgType type, int tabIndex = 0, std::optional<Job> job = std::nullopt,
                 const QDateTime &now = QDateTime::currentDateTime());

    SyncJobDlgType type;
    int tabIndex;
    std::optional<Job> job;

    // Steps, counted from 1.
    int currentStep = 1;
    int stepCount;
    std::array<bool, 4> visited{true, false, false, false};
    void goToStep(int step);
    void next();
    void previous();

    std::optional<QString> connectionName; // the current connection's, when there is one

    // Storage.
    QString jobName;
    QString srcRemote, srcPath, dstRemote, dstPath;
    QList<SyncDestination> extraDestinations;
    int syncDirection = 0; // 0 one-way, 1 two-way
    bool createEmptyDir = true;

    // Advanced: the number fields hold their text as typed.
    std::array<QString, 4> numbers;
    QString &number(SyncNumber f) { return numbers[size_t(f)]; }
    const QString &number(SyncNumber f) const { return numbers[size_t(f)]; }
    bool checkSum = false, resync = false, forceSync = false;
    // Up or down by one, kept within the field's range; a text that is no whole number
    // stays as it is.
    void stepNumber(SyncNumber f, int delta);
    void restoreDefaults();

    // Filters.
    bool maxSizeEnabled = false, maxAgeEnabled = false, maxDepthEnabled = false;
    QString maxSize, maxAge, maxDepth;
    ExcludePatternTree filters;

    // Schedule and its preview.
    bool enableScheduling = false;
    std::array<QString, 5> schedule; // minute, hour, day of week, day of month, month
    QString &scheduleText(ScheduleField5 f) { return schedule[size_t(f)]; }
    QList<QDateTime> runs;
    QList<QDate> previewMonths; // first days of months, ascending
    int runYears = 0;           // distinct years of the runs
    int selectedMonth = 0;
    QDate focusedDay;
    void selectMonth(int index);
    // "MM", or "yyyy-MM" when the runs lie in two years or more; empty past the months.
    QString monthLabel(int index) const;
    // A five-field schedule whose runs are listed and marked (an empty field is every
    // value, so five empty fields run every minute); nothing when a field cannot be read.
    void previewSchedule(const QDateTime &now = QDateTime::currentDateTime());

    // Loading a stored job. A load that stopped leaves loadError set: Save then refuses,
    // because what it would write over was not read.
    QString loadError;
    QList<qint64> loadedChildIds, unusedChildIds;
    // Applies the job's title and configuration; false (with loadError) when the
    // configuration could not be read to its end.
    bool applyStoredJob(const Job &stored);
    void applyDestinations(const LoadedDestinations &loaded);
    static QCoro::Task<LoadedDestinations> readDestinations(Job parent);

    // A new job: its name from the time, its locations from the explorer's panels.
    void initializeNewJob(const QDateTime &now);
    void initializeTabInfo(const SyncItemsInfo &info);

    // The message that stops a Save, Run or Dry run, in the current language; empty when
    // it can go on. The schedule is checked only for a Save with scheduling on.
    enum class Action { save, run, dryRun };
    // What a refusal is about: the schedule's are told under the step's own title.
    enum class RefusalTopic { general, scheduling };
    QString refusal(Action action, RefusalTopic *topic = nullptr) const;
    // Whether two locations overlap as rclone sees them: the same remote, and the same
    // folder or one inside the other. Remote names are compared without their colon.
    static bool overlaps(const QString &remoteA, const QString &pathA, const QString &remoteB, const QString &pathB);
    // The schedule check of Save and Simulate: every field as the scheduler reads it (an
    // empty one is every value and never refused).
    QString scheduleRefusal() const;
    // The configuration of the settings shown (call once refusal() is empty).
    JobConfig config() const;
    int jobType() const { return syncDirection == 1 ? Job::kTypeBisync : Job::kTypeSync; }

    SyncJobSavePlan savePlan(const QDateTime &now) const;
    // The unstored jobs of Run (id -1) and Dry run (no id): the main job first.
    QList<Job> unstoredJobs(Action action, const QDateTime &now) const;

    // The name field's filter: letters a-z and A-Z, digits, "_", "-", blanks, "(" and ")",
    // at most 80 characters.
    static bool isNameCharacter(QChar c);
    static QString filterJobName(const QString &typed);
    // A whole number: an optional sign and digits, blanks around it ignored.
    static std::optional<int> readWholeNumber(const QString &text);
    // Whether a schedule field may show `text` while it is typed: digits, ",", "-" and
    // "/" only; an element in progress (a text ending in one of the three) is let through;
    // numbers within the bounds, steps of at least 1.
    static bool acceptScheduleEdit(const QString &text, ScheduleBounds bounds);
};

// Carries out a save: child jobs, then the parent, then the links between them. A stored
// job keeps its id, its creation time and the children that stay (with their ids and
// runs); a removed destination's child goes with its runs; stored children that could
// not be read are kept, listed after the others.
QCoro::Task<SyncJobSaveResult> saveSyncJob(SyncJobSavePlan plan);

} // namespace vantrel
