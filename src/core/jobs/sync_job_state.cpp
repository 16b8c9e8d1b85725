/*
 * Holds what the editor of a sync job shows and turns it into checks, a schedule preview and rows
 * to store. The fields start from defaults and are then filled from a new job's name, from the
 * tabs or from a stored job; further destinations are read by a coroutine and handed over through
 * applyDestinations. refusal judges the fields as typed, while config reads the same text and
 * falls back to defaults where a number cannot be read, so refusal belongs before savePlan and
 * unstoredJobs. savePlan copies what saveSyncJob needs, so the saving works on that copy and not
 * on the editor's state.
 */
#include "core/jobs/sync_job_state.h"

#include "core/common/app_log.h"
#include "core/engine/rclone_paths.h"
#include "core/jobs/cron_schedule.h"
#include "core/jobs/history.h"
#include "core/l10n/app_localizations.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>

#include <limits>

namespace vantrel {

namespace {

// Runs from year to second in fixed widths, so stamps compare as text in time order; it carries no
// time zone.
const QString kStampFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

// The field's title as a message names it: without the trailing " :".
QString fieldName(const QString &title)
{
    QString t = title.trimmed();
    if (t.endsWith(QLatin1Char(':')))
        t.chop(1);
    // Trimmed again because "Retries :" still ends in a space once the colon is gone.
    return t.trimmed();
}

QString numberTitle(SyncNumber f)
{
    const AppLocalizations &l = AppLocalizations::of();
    switch (f) {
    case SyncNumber::transfers:
        return l.advancedSettings1Title();
    case SyncNumber::multiThreadStreams:
        return l.advancedSettings2Title();
    case SyncNumber::checkers:
        return l.advancedSettings3Title();
    case SyncNumber::retries:
        return l.advancedSettings4Title();
    }
    return {};
}

QString scheduleLabel(ScheduleField5 f)
{
    const AppLocalizations &l = AppLocalizations::of();
    switch (f) {
    case ScheduleField5::minute:
        return l.schedulingMinute();
    case ScheduleField5::hour:
        return l.schedulingHour();
    case ScheduleField5::dayOfWeek:
        return l.schedulingDayOfWeek();
    case ScheduleField5::dayOfMonth:
        return l.schedulingDayOfMonth();
    case ScheduleField5::month:
        return l.schedulingMonth();
    }
    return {};
}

} // namespace

QString syncJobDlgTypeText(SyncJobDlgType type)
{
    switch (type) {
    case SyncJobDlgType::add:
        return QStringLiteral("SyncJobDlgType.add");
    case SyncJobDlgType::edit:
        return QStringLiteral("SyncJobDlgType.edit");
    case SyncJobDlgType::standalone:
        return QStringLiteral("SyncJobDlgType.standalone");
    }
    return {};
}

const SyncNumberRule &syncNumberRule(SyncNumber field)
{
    // The ranges the job runner accepts.
    static const SyncNumberRule rules[] = {{1, 64, 4}, {0, 8, 4}, {1, std::nullopt, 8}, {0, std::nullopt, 3}};
    // Indexed by the enum's value, so the rows must stay in the order of SyncNumber. Each row
    // holds the lowest value, the highest (nullopt for no upper limit) and the default.
    return rules[size_t(field)];
}

ScheduleBounds scheduleBounds(ScheduleField5 field)
{
    // Also indexed by the enum's value: minute, hour, day of week, day of month, month. The
    // schedule texts use the same order in applyStoredJob and config.
    static const ScheduleBounds bounds[] = {{0, 59}, {0, 23}, {0, 6}, {1, 31}, {1, 12}};
    return bounds[size_t(field)];
}

SyncJobState::SyncJobState(SyncJobDlgType type, int tabIndex, std::optional<Job> job, const QDateTime &now)
    : type(type), tabIndex(tabIndex), job(std::move(job)), stepCount(type == SyncJobDlgType::standalone ? 3 : 4),
      focusedDay(now.date())
{
    for (SyncNumber f : {SyncNumber::transfers, SyncNumber::multiThreadStreams, SyncNumber::checkers, SyncNumber::retries})
        number(f) = QString::number(syncNumberRule(f).fallback);
    // Months are held as their first day, as previewSchedule does too. Opened on 15 November 2024,
    // the tabs are 2024-11-01, 2024-12-01 and 2025-01-01.
    const QDate first(now.date().year(), now.date().month(), 1);
    previewMonths = {first, first.addMonths(1), first.addMonths(2)};
}

void SyncJobState::goToStep(int step)
{
    // Steps count from 1 and visited from 0, so this check also keeps the index below from going
    // under zero.
    if (step < 1 || step > stepCount)
        return;
    currentStep = step;
    visited[size_t(step - 1)] = true;
}

void SyncJobState::next()
{
    if (currentStep >= stepCount)
        return;
    visited[size_t(currentStep - 1)] = true;
    // Leaving step 2 marks step 3 as visited as well; the other moves mark just the step being
    // left.
    if (currentStep == 2)
        visited[2] = true;
    ++currentStep;
}

void SyncJobState::previous()
{
    if (currentStep > 1)
        --currentStep;
}

void SyncJobState::stepNumber(SyncNumber f, int delta)
{
    // Text that is no whole number stays as typed, so a click on the stepper does not replace it.
    const std::optional<int> n = readWholeNumber(number(f));
    if (!n)
        return;
    const SyncNumberRule &rule = syncNumberRule(f);
    // Added in 64 bits, then pulled into the rule's range: transfers typed as 100 and stepped by
    // -1 gives 99, which becomes 64.
    qint64 v = qint64(*n) + delta;
    v = std::max<qint64>(v, rule.lowest);
    if (rule.highest)
        v = std::min<qint64>(v, *rule.highest);
    number(f) = QString::number(v);
}

// Resets the four numbers and the checksum switch; the size, age and depth limits, the filters and
// the schedule keep their values.
void SyncJobState::restoreDefaults()
{
    for (SyncNumber f : {SyncNumber::transfers, SyncNumber::multiThreadStreams, SyncNumber::checkers, SyncNumber::retries})
        number(f) = QString::number(syncNumberRule(f).fallback);
    checkSum = false;
}

void SyncJobState::selectMonth(int index)
{
    // After a preview without runs the list is empty, so any index is ignored and focusedDay
    // stays.
    if (index < 0 || index >= previewMonths.size())
        return;
    selectedMonth = index;
    focusedDay = previewMonths[index];
}

QString SyncJobState::monthLabel(int index) const
{
    if (index < 0 || index >= previewMonths.size())
        return {};
    // The year appears once the runs fall in two or more years: "2024-12" and "2025-01", but "11"
    // and "12" within one year.
    return previewMonths[index].toString(runYears >= 2 ? QStringLiteral("yyyy-MM") : QStringLiteral("MM"));
}

void SyncJobState::previewSchedule(const QDateTime &now)
{
    // An empty field is every value, as the scheduler reads it: five empty fields are
    // every minute.
    auto text = [this](ScheduleField5 f) { return schedule[size_t(f)].trimmed(); };
    const ScheduleRuns found =
        getNextRunTimes(text(ScheduleField5::minute), text(ScheduleField5::hour), text(ScheduleField5::dayOfWeek),
                        text(ScheduleField5::dayOfMonth), text(ScheduleField5::month), now);
    // On an error the earlier runs, tabs and selection all stay as they were.
    if (!found.error.isEmpty()) {
        appLogDebug(QStringLiteral("previewSchedule: ") + found.error);
        return;
    }
    runs = found.runs;
    QSet<int> years;
    QList<QDate> months;
    for (const QDateTime &t : runs) {
        years.insert(t.date().year());
        const QDate first(t.date().year(), t.date().month(), 1);
        // Comparing with the last month alone relies on runs in time order: 30 January, 31 January
        // and 1 February give two tabs.
        if (months.isEmpty() || months.last() != first)
            months << first;
    }
    runYears = int(years.size());
    if (months.isEmpty()) {
        // No run in the whole search: blank tabs, the calendar stays where it was.
        previewMonths.clear();
        selectedMonth = 0;
        return;
    }
    previewMonths = months;
    selectMonth(0);
}

bool SyncJobState::applyStoredJob(const Job &stored)
{
    jobName = stored.title();
    // The reader applies key by key onto the editor's starting values, so the keys after
    // one it cannot read keep those.
    JobConfig c = JobConfig::newJob();
    QString error;
    // A job without stored settings skips this, leaving the values of newJob and no error.
    if (!stored.isNull(Job::ConfigJson))
        error = c.apply(stored.configJson());
    srcRemote = c.source;
    srcPath = c.sourcePath;
    dstRemote = c.target;
    dstPath = c.targetPath;
    syncDirection = c.syncDirection;
    createEmptyDir = c.createEmptyDir;
    // Numbers become text without a range check, so a stored value outside its rule is shown as it
    // is and refusal reports it.
    number(SyncNumber::transfers) = QString::number(c.transfers);
    number(SyncNumber::multiThreadStreams) = QString::number(c.multiThreadStreams);
    number(SyncNumber::checkers) = QString::number(c.numEqualityCheckers);
    number(SyncNumber::retries) = QString::number(c.retries);
    resync = c.resyncEnabled;
    checkSum = c.checkSumEnabled;
    forceSync = c.forceSync;
    maxSize = c.maxSize;
    maxSizeEnabled = c.maxSizeEnabled;
    maxAge = c.maxAge;
    maxAgeEnabled = c.maxAgeEnabled;
    maxDepth = c.maxDepth;
    maxDepthEnabled = c.maxDepthEnabled;
    filters.load(c.excludeRules, c.excludeRulesEnabled);
    enableScheduling = c.enableScheduling;
    schedule = {c.minutes, c.hours, c.daysOfWeek, c.daysOfMonth, c.months};
    // Comes after the fields are filled, so a partly readable job still shows what was read. The
    // kept loadError makes refusal turn down a save but not a run.
    if (!error.isEmpty()) {
        appLogDebug(QStringLiteral("Error loading job data: ") + error);
        loadError = error;
        return false;
    }
    // A stored field the scheduler cannot read keeps its text and shows no preview; the
    // check names it at the next Simulate or Save.
    if (enableScheduling && scheduleRefusal().isEmpty())
        previewSchedule();
    return true;
}

// Takes the parent by value, so the coroutine owns its copy while it waits for the database. Reads
// the children one after the other, which keeps the destinations in the order of the stored list.
QCoro::Task<LoadedDestinations> SyncJobState::readDestinations(Job parent)
{
    LoadedDestinations out;
    const QString text = parent.anotherAddTargetList();
    if (text.trimmed().isEmpty())
        co_return out;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    if (!doc.isArray()) {
        appLogDebug(QStringLiteral("anotherAddTargetList is no JSON array: ") + text);
        co_return out;
    }
    // An id that finds nothing is skipped and the reading goes on: a gap never hides the
    // destinations after it.
    for (const QJsonValue &v : doc.array()) {
        const double d = v.toDouble(-1);
        // Takes whole numbers from 0 up: 7 passes, while 7.5, -1 and the string "7" are skipped.
        // Anything that is no number has become -1 above.
        if (!v.isDouble() || d != double(qint64(d)) || d < 0)
            continue;
        const qint64 id = qint64(d);
        const DbResult<Job> child = co_await Job::get(id);
        // A child that could not be read is remembered, not dropped: saveSyncJob writes unusedIds
        // back into the parent's list, so a failed read does not cut the link.
        if (!child.ok()) {
            out.unusedIds << id;
            continue;
        }
        // An empty record goes into neither list, so the next save leaves its id out of the
        // parent.
        if (child.value.isEmpty())
            continue;
        // Without a remote there is no destination to show, but the row exists, so its id is kept
        // for the parent's list.
        if (child.value.dstRemote().isEmpty()) {
            out.unusedIds << id;
            continue;
        }
        out.destinations << SyncDestination{child.value.dstRemote(), child.value.dstPath(), id};
        out.loadedIds << id;
    }
    co_return out;
}

// The destinations can be edited afterwards, while loadedChildIds keeps what was read; saveSyncJob
// compares the two to find the children to reuse and those to remove.
void SyncJobState::applyDestinations(const LoadedDestinations &loaded)
{
    extraDestinations = loaded.destinations;
    loadedChildIds = loaded.loadedIds;
    unusedChildIds = loaded.unusedIds;
}

void SyncJobState::initializeNewJob(const QDateTime &now)
{
    // The time is written with dashes because filterJobName would strip colons from a name.
    jobName = QStringLiteral("Job_") + now.toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss"));
}

void SyncJobState::initializeTabInfo(const SyncItemsInfo &info)
{
    // At least 1, as the count is a divisor below.
    const int count = std::max(1, info.viewCount);
    const SyncInfo current = info.syncInfoAt(tabIndex);
    SyncInfo other = info.syncInfoAt((tabIndex + 1) % count);
    // With three tabs, the remaining one is tried when the next has no remote: from tab 2 that is
    // tab 0, then tab 1.
    if (count == 3 && other.remoteName.isEmpty())
        other = info.syncInfoAt((tabIndex + 2) % 3);
    appLogDebug(QStringLiteral("currentTab.remoteName = ") + current.remoteName);
    appLogDebug(QStringLiteral("currentTab.path = ") + current.path);
    appLogDebug(QStringLiteral("otherTab.remoteName = ") + other.remoteName);
    appLogDebug(QStringLiteral("otherTab.path = ") + other.path);
    srcRemote = deleteColonInString(current.remoteName);
    // When no other tab has a remote, the target starts on the source's own remote, with the path
    // the other tab gave.
    dstRemote = other.remoteName.isEmpty() ? srcRemote : deleteColonInString(other.remoteName);
    srcPath = addLeadingSlash(current.path);
    dstPath = addLeadingSlash(other.path);
}

// Returns the message for the first field that cannot be read, in the order of the list below, or
// an empty string when the schedule is acceptable.
QString SyncJobState::scheduleRefusal() const
{
    // An empty field puts no condition (the scheduler's reading), so only a typed field
    // can be refused.
    for (ScheduleField5 f : {ScheduleField5::minute, ScheduleField5::hour, ScheduleField5::dayOfWeek,
                             ScheduleField5::dayOfMonth, ScheduleField5::month}) {
        const QString t = schedule[size_t(f)].trimmed();
        if (t.isEmpty())
            continue;
        const ScheduleBounds b = scheduleBounds(f);
        if (!parseField(t, b.lowest, b.highest).ok())
            return AppLocalizations::of().scheduleFieldInvalid(scheduleLabel(f), t);
    }
    return {};
}

// Tells whether one location is the other or lies inside it, by comparing path segments up to the
// shorter path's end. "/a" and "/a/b" overlap, "/a/b" and "/a/bc" do not, which a comparison of
// plain text prefixes would get wrong. An empty path or "/" has no segments and so overlaps
// everything on the same remote. The comparison is case-sensitive.
bool SyncJobState::overlaps(const QString &remoteA, const QString &pathA, const QString &remoteB, const QString &pathB)
{
    // Makes "remote:" and "remote" the same name, as either form may be passed.
    auto name = [](QString r) {
        if (r.endsWith(QLatin1Char(':')))
            r.chop(1);
        return r;
    };
    if (name(remoteA) != name(remoteB))
        return false;
    const QStringList a = pathA.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const QStringList b = pathB.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i)
        if (a[i] != b[i])
            return false;
    return true;
}

// Checks in a fixed order and returns the message of the first failure; an empty string means the
// action may go on. topic may be null, and is set to scheduling just for a schedule failure.
QString SyncJobState::refusal(Action action, RefusalTopic *topic) const
{
    const AppLocalizations &l = AppLocalizations::of();
    if (topic)
        *topic = RefusalTopic::general;
    // rclone refuses to sync a folder into itself or into one inside it (and the other
    // way round); a location without a remote is the runner's refusal.
    if (!srcRemote.isEmpty()) {
        auto location = [](const QString &remote, const QString &path) {
            return remote + QLatin1Char(':') + (path.isEmpty() ? QStringLiteral("/") : path);
        };
        QList<std::pair<QString, QString>> destinations{{dstRemote, dstPath}};
        for (const SyncDestination &d : extraDestinations)
            destinations.append({d.remote, d.path});
        for (const auto &[remote, path] : destinations)
            if (!remote.isEmpty() && overlaps(srcRemote, srcPath, remote, path))
                return l.locationsOverlap(location(remote, path), location(srcRemote, srcPath));
    }
    for (SyncNumber f : {SyncNumber::transfers, SyncNumber::multiThreadStreams, SyncNumber::checkers, SyncNumber::retries}) {
        const SyncNumberRule &rule = syncNumberRule(f);
        const std::optional<int> n = readWholeNumber(number(f));
        // An unreadable number must be caught here, since config would quietly put the default in
        // its place.
        if (!n || *n < rule.lowest || (rule.highest && *n > *rule.highest)) {
            // The range reads "1 ~ 64" for transfers and "≥ 1" for checkers, which have no upper
            // limit.
            const QString range = rule.highest ? QStringLiteral("%1 ~ %2").arg(rule.lowest).arg(*rule.highest)
                                               : QStringLiteral("\u2265 %1").arg(rule.lowest);
            return l.syncNumberOutOfRange(fieldName(numberTitle(f)), range);
        }
    }
    // Accepts "10" and "1.5", but not ".5", "-1" or "10M". Like the age and depth, the size is
    // checked only while its switch is on, so text left behind in a disabled field does not block.
    static const QRegularExpression size(QStringLiteral("^[0-9]+(\\.[0-9]+)?$"));
    if (maxSizeEnabled && !size.match(maxSize.trimmed()).hasMatch())
        return l.maxSizeInvalid(maxSize);
    if (maxAgeEnabled && !JobConfig::isValidAge(maxAge))
        return l.maxAgeInvalid(maxAge);
    static const QRegularExpression depth(QStringLiteral("^[0-9]+$"));
    if (maxDepthEnabled && !depth.match(maxDepth.trimmed()).hasMatch())
        return l.maxDepthInvalid(maxDepth);
    if (action == Action::save) {
        // Saving would overwrite the stored settings with the starting values of the keys that
        // were not read.
        if (!loadError.isEmpty())
            return l.jobSettingsUnreadable(loadError);
        // A standalone job skips this check because config switches its scheduling off anyway.
        if (enableScheduling && type != SyncJobDlgType::standalone) {
            const QString s = scheduleRefusal();
            if (!s.isEmpty()) {
                if (topic)
                    *topic = RefusalTopic::scheduling;
                return s;
            }
        }
        // A run needs no name: unstoredJobs sets no title for it.
        if (jobName.isEmpty())
            return l.jobNameCannotBeEmpty();
    }
    return {};
}

// Builds the settings from the fields without checking them. The result names the main destination
// even when it is stored with a child, whose own target stands in its row's columns.
JobConfig SyncJobState::config() const
{
    JobConfig c;
    c.source = srcRemote;
    c.sourcePath = srcPath;
    c.target = dstRemote;
    c.targetPath = dstPath;
    c.syncDirection = syncDirection;
    c.createEmptyDir = createEmptyDir;
    auto num = [this](SyncNumber f) { return readWholeNumber(number(f)).value_or(syncNumberRule(f).fallback); };
    c.transfers = num(SyncNumber::transfers);
    c.multiThreadStreams = num(SyncNumber::multiThreadStreams);
    c.numEqualityCheckers = num(SyncNumber::checkers);
    c.retries = num(SyncNumber::retries);
    c.resyncEnabled = resync;
    c.checkSumEnabled = checkSum;
    c.forceSync = forceSync;
    c.maxSize = maxSize;
    c.maxSizeEnabled = maxSizeEnabled;
    c.maxAge = maxAge;
    c.maxAgeEnabled = maxAgeEnabled;
    c.maxDepth = maxDepth;
    c.maxDepthEnabled = maxDepthEnabled;
    c.excludeRules = filters.userPatterns();
    c.excludeRulesEnabled = filters.enabledPatterns();
    // The schedule fields of a standalone job stay as a fresh JobConfig has them.
    if (type == SyncJobDlgType::standalone) {
        c.enableScheduling = false;
    } else {
        // The texts are written even with scheduling off, so they are there again when the job is
        // next opened.
        c.enableScheduling = enableScheduling;
        c.minutes = schedule[0];
        c.hours = schedule[1];
        c.daysOfWeek = schedule[2];
        c.daysOfMonth = schedule[3];
        c.months = schedule[4];
    }
    return c;
}

SyncJobSavePlan SyncJobState::savePlan(const QDateTime &now) const
{
    SyncJobSavePlan p;
    p.type = type;
    // Without a stored job saveSyncJob inserts new rows, so just an edit passes one on.
    p.stored = type == SyncJobDlgType::edit ? job : std::nullopt;
    p.title = jobName;
    p.jobType = jobType();
    p.srcRemote = srcRemote;
    p.srcPath = srcPath;
    p.dstRemote = dstRemote;
    p.dstPath = dstPath;
    p.configJson = QString::fromUtf8(config().toJson());
    p.connectionName = connectionName;
    p.destinations = extraDestinations;
    p.loadedChildIds = loadedChildIds;
    p.unusedChildIds = unusedChildIds;
    p.now = now.toString(kStampFormat);
    return p;
}

// Builds the rows in memory and leaves the database alone: the main destination first, then one
// child for each further destination, all with the same settings.
QList<Job> SyncJobState::unstoredJobs(Action action, const QDateTime &now) const
{
    const QString configJson = QString::fromUtf8(config().toJson());
    const QString stamp = now.toString(kStampFormat);
    auto make = [&](const QString &remote, const QString &path, bool child) {
        Job j;
        // A run gets the id -1, which no stored job is taken to have (saveSyncJob counts ids from
        // 0 as stored). Otherwise the id stays unset and the title and stamps are filled.
        if (action == Action::run)
            j.setId(-1);
        else
            j.setTitle(jobName).setLastUpdated(stamp).setCreated(stamp);
        j.setType(jobType())
            .setSrcRemote(srcRemote)
            .setSrcPath(srcPath)
            .setDstRemote(remote)
            .setDstPath(path)
            .setConfigJson(configJson)
            .setIsChildJob(child);
        return j;
    };
    QList<Job> out{make(dstRemote, dstPath, false)};
    for (const SyncDestination &d : extraDestinations)
        out << make(d.remote, d.path, true);
    return out;
}

// Compares code units with ASCII ranges, so accented letters and digits of other scripts are
// turned down.
bool SyncJobState::isNameCharacter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' || u == '-'
        || u == ' ' || u == '(' || u == ')';
}

// Drops the characters it does not accept instead of refusing the text: "a/b:c" becomes "abc".
// Accepted characters beyond kNameLimit are cut off.
QString SyncJobState::filterJobName(const QString &typed)
{
    QString out;
    for (QChar c : typed)
        if (isNameCharacter(c) && out.size() < kNameLimit)
            out += c;
    return out;
}

// Reads " 12 " as 12 and "+5" as 5; empty text, "1.5" and "4x" give nothing.
std::optional<int> SyncJobState::readWholeNumber(const QString &text)
{
    static const QRegularExpression whole(QStringLiteral("^[+-]?[0-9]+$"));
    const QString t = text.trimmed();
    if (!whole.match(t).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 v = t.toLongLong(&ok);
    // 3000000000 fits 64 bits but not an int, so it is turned down here before the cast could
    // change it.
    if (!ok || v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(v);
}

// Judges a schedule field while it is being typed, so it must let through texts that are still on
// the way to a valid one. scheduleRefusal parses the finished text.
bool SyncJobState::acceptScheduleEdit(const QString &text, ScheduleBounds bounds)
{
    if (text.isEmpty())
        return true;
    // isDigit is also true for digits of other scripts, hence the limit to ASCII. "*" is not
    // accepted; an empty field stands for every value.
    for (QChar c : text)
        if (!(c.isDigit() && c.unicode() < 128) && c != QLatin1Char(',') && c != QLatin1Char('-')
            && c != QLatin1Char('/'))
            return false;
    // Text ending in a separator is unfinished and passes without a look at its numbers; otherwise
    // "10-" could not be typed on the way to "10-20".
    const QChar last = text.back();
    if (last == QLatin1Char(',') || last == QLatin1Char('-') || last == QLatin1Char('/'))
        return true;
    auto within = [bounds](int n) { return n >= bounds.lowest && n <= bounds.highest; };
    // The start of a range is not compared with its end: "30-1" leads to "30-15".
    for (const QString &element : text.split(QLatin1Char(','))) {
        QStringView range(element);
        const qsizetype slash = element.indexOf(QLatin1Char('/'));
        if (slash >= 0) {
            int step = 0;
            if (!readScheduleNumber(range.mid(slash + 1), &step) || step < 1)
                return false;
            range = range.left(slash);
            // A step needs a range before it: "0-30/10" passes and "5/10" does not. The step must
            // be at least 1 and is not compared with the field's bounds.
            if (!range.contains(QLatin1Char('-')))
                return false;
        }
        const qsizetype dash = range.indexOf(QLatin1Char('-'));
        int a = 0, b = 0;
        if (dash >= 0) {
            if (!readScheduleNumber(range.left(dash), &a) || !readScheduleNumber(range.mid(dash + 1), &b) || !within(a) || !within(b))
                return false;
        } else if (!readScheduleNumber(range, &a) || !within(a)) {
            return false;
        }
    }
    return true;
}

// Takes the plan by value, so it stays valid across the waits. The order is children, parent,
// links from new children to the parent, then removed children.
QCoro::Task<SyncJobSaveResult> saveSyncJob(SyncJobSavePlan plan)
{
    SyncJobSaveResult out;
    // Anything but an edit of a job with a stored id is saved as new, with fresh rows for the
    // parent and its children.
    const bool editing = plan.type == SyncJobDlgType::edit && plan.stored && plan.stored->id() >= 0;
    const QString created = editing && !plan.stored->created().isEmpty() ? plan.stored->created() : plan.now;
    const qint64 parentId = editing ? plan.stored->id() : -1;
    // Keeps the first error; later ones do not replace it, and most steps go on after a failure.
    auto fail = [&out](const QString &error) {
        if (out.error.isEmpty())
            out.error = error;
    };
    auto common = [&](Job &j, const QString &dstRemote, const QString &dstPath, bool child) {
        j.setTitle(plan.title)
            .setType(plan.jobType)
            .setLastUpdated(plan.now)
            .setCreated(created)
            .setSrcRemote(plan.srcRemote)
            .setSrcPath(plan.srcPath)
            .setDstRemote(dstRemote)
            .setDstPath(dstPath)
            .setConfigJson(plan.configJson)
            .setIsChildJob(child);
        // Without a name the column stays unset and is not written as empty, so an update can
        // leave the stored one alone.
        if (plan.connectionName)
            j.setConnectionName(*plan.connectionName);
    };

    // Children first: the parent lists their ids. A kept destination keeps its child
    // (its id, its runs and its last execution).
    QSet<qint64> kept;
    for (const SyncDestination &d : plan.destinations) {
        Job child;
        common(child, d.remote, d.path, true);
        // A row is reused once at most: a second destination carrying the same id, or an id that
        // was not loaded with this job, gets a row of its own.
        if (editing && d.jobId && plan.loadedChildIds.contains(*d.jobId) && !kept.contains(*d.jobId)) {
            child.setId(*d.jobId).setParentId(parentId);
            const DbStatus s = co_await Job::update(child);
            if (!s.ok())
                fail(s.error);
            // Marked as kept even when the update failed; otherwise the last loop would delete the
            // child and its history.
            kept.insert(*d.jobId);
            out.childIds << *d.jobId;
            continue;
        }
        const DbResult<qint64> id = co_await Job::insert(child);
        if (!id.ok()) {
            fail(id.error);
            continue;
        }
        out.childIds << id.value;
    }

    Job parent;
    common(parent, plan.dstRemote, plan.dstPath, false);
    // Adds the ids that readDestinations could not use, so saving does not drop them from the
    // parent.
    parent.setChildJobIds(out.childIds + plan.unusedChildIds);
    if (editing) {
        parent.setId(parentId);
        const DbStatus s = co_await Job::update(parent);
        if (!s.ok())
            fail(s.error);
        out.parentId = parentId;
    } else {
        const DbResult<qint64> id = co_await Job::insert(parent);
        if (!id.ok()) {
            fail(id.error);
            co_return out;
        }
        out.parentId = id.value;
    }
    // New children were inserted without a parent id, which for a new job exists only now. Kept
    // ones received theirs in their update.
    for (qint64 id : out.childIds)
        if (!kept.contains(id)) {
            const DbStatus s = co_await Job::updateParentId(id, out.parentId);
            if (!s.ok())
                fail(s.error);
        }

    // A destination removed in the editor goes with its runs, as a deleted job does.
    if (editing)
        for (qint64 id : plan.loadedChildIds)
            if (!kept.contains(id)) {
                // Reached just for children that were loaded and then taken out in the editor; ids
                // in unusedChildIds are not touched.
                const DbStatus a = co_await Job::remove(id);
                const DbStatus b = co_await History::deleteAll(id);
                if (!a.ok())
                    fail(a.error);
                if (!b.ok())
                    fail(b.error);
            }
    co_return out;
}

} // namespace vantrel
