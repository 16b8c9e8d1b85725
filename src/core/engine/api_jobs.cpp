// rc calls of sync jobs, the command call and job monitoring.
#include "core/engine/api.h"
#include "core/engine/sync_start.h"

#include "core/common/app_log.h"
#include "core/engine/connection_controller.h"
#include "core/engine/connection_info.h"
#include "core/engine/job_status_poll.h"
#include "core/engine/stats_item.h"
#include "core/engine/transferred_item.h"
#include "core/platform/platform.h"

#include <cmath>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QUrl>

namespace vantrel {

namespace {

// rclone reads MaxDepth as an integer; a text there is refused with status 400.
std::optional<qint64> parseMaxDepth(const std::optional<QString> &text, bool *ok)
{
    *ok = true;
    // An unset depth is a valid choice, not an error: ok stays true and the empty result means no
    // limit is sent. Callers therefore have to test ok, since the optional alone can't tell
    // "unset" from "unreadable".
    if (!text)
        return std::nullopt;
    // toLongLong sets *ok itself. " 3 " gives 3, while "3.5", "abc", an empty text or a number too
    // large for 64 bits clears *ok. A negative number such as -1 is read like any other and passed
    // on.
    const qint64 depth = text->trimmed().toLongLong(ok);
    if (!*ok)
        return std::nullopt;
    return depth;
}

// Order and duplicates are kept, and an empty list becomes [].
QJsonArray toJsonArray(const QStringList &list)
{
    QJsonArray a;
    for (const QString &s : list)
        a.append(s);
    return a;
}

// Settings for one call, sent as "_config", so the daemon's global options stay as they are. The
// depth comes in already parsed, because o.maxDepth is a text and would go into the JSON as one.
// Without a depth the key is left out and the daemon's own value applies.
OrderedJson configBlock(const SyncJobOptions &o, std::optional<qint64> maxDepth)
{
    OrderedJson c{{QStringLiteral("Transfers"), o.transfers},
                  {QStringLiteral("Checkers"), o.checkers},
                  {QStringLiteral("MultiThreadStreams"), o.multiThreadStreams},
                  {QStringLiteral("Retries"), o.retries},
                  {QStringLiteral("CheckSum"), o.checkSum}};
    if (maxDepth)
        c.add(QStringLiteral("MaxDepth"), *maxDepth);
    return c;
}

} // namespace

// Builds the "_filter" object for both sync/sync and sync/bisync. Unset limits are left out, but
// ExcludeRule is sent even when the list is empty.
OrderedJson syncFilterBlock(const SyncJobOptions &o)
{
    OrderedJson f;
    if (o.maxAge)
        f.add(QStringLiteral("MaxAge"), *o.maxAge);
    // The option holds the number without a unit: "100" is sent as "100M". coreCommandArguments
    // adds the same letter, so a job and a command run get the same limit.
    if (o.maxSize)
        f.add(QStringLiteral("MaxSize"), *o.maxSize + QLatin1Char('M'));
    f.add(QStringLiteral("ExcludeRule"), toJsonArray(o.excludeRules));
    return f;
}

namespace {

// A depth limit that is not a whole number fails the start before anything is sent.
int refuseMaxDepth(const QString &name, const SyncJobOptions &o, OperationLogSink *sink, QString *refusal)
{
    // Callers get here only after a set text failed to parse, so value_or merely spares a second
    // check. With "abc" the message ends in ": abc".
    const QString text = QStringLiteral("The maximum depth must be a whole number: ") + o.maxDepth.value_or(QString());
    appLogError(name + QStringLiteral(" - Error: ") + text);
    // No request is made on this path, so the job's log entry has to be written here.
    API::addJobStateLog(sink, QStringLiteral("ERROR"), QStringLiteral("Sync"), OperationStatus::exception, text);
    // refusal may be null: the API::sync... calls pass nullptr when nobody wants the text.
    if (refusal)
        *refusal = text;
    // The same value postSync returns on failure, so callers have one test for "did not start".
    return -1;
}

// The shared last step of the three asynchronous starts: posts the call and returns the job id, or
// -1. The text parameters are taken by value because the coroutine outlives the caller's
// expressions once it suspends. refusal is a plain pointer written after the wait, so its target
// must live until the task is done.
QCoro::Task<int> postSync(QString path, QString name, OrderedJson params, QPointer<OperationLogSink> sink,
                          QString *refusal)
{
    const RcRequest req{
        .path = path,
        .params = std::move(params),
        .name = name,
        .statusError = QStringLiteral("Failed to ") + path + QLatin1Char('.'),
        .jobType = QStringLiteral("Sync"),
        .sink = sink,
        .check = API::requireJobId,
    };
    const RcReply r = co_await API::request(req);
    if (!r.ok()) {
        // Written on failure only; after a successful start the caller's text is untouched.
        if (refusal)
            *refusal = rcFailureText(r);
        co_return -1;
    }
    appLogDebug(r.text());
    // The id is read after the ok() test, with requireJobId given to the request as its check. It
    // is the number that pollJobStatus, coreStatsJob and cancelJob expect.
    co_return API::jobIdOf(r);
}

} // namespace

// Starts a one-way sync as a daemon job. "_async" makes rclone answer at once with a job id
// instead of holding the request until the copy ends, so an id here means "started", not
// "succeeded"; the result is learnt by polling. The depth is parsed first so that a bad one stops
// the start before parameters are built.
QCoro::Task<int> startSyncRun(QString srcFs, QString dstFs, QPointer<OperationLogSink> sink, SyncJobOptions o,
                              QString *refusal)
{
    appLogDebug(QStringLiteral(">>> API: syncSyncJob: src=%1, dst=%2").arg(srcFs, dstFs));
    bool depthOk = true;
    const auto depth = parseMaxDepth(o.maxDepth, &depthOk);
    if (!depthOk)
        co_return refuseMaxDepth(QStringLiteral("syncSyncJob"), o, sink, refusal);
    OrderedJson params{{QStringLiteral("srcFs"), srcFs},
                       {QStringLiteral("dstFs"), dstFs},
                       {QStringLiteral("createEmptySrcDirs"), o.createEmptySrcDirs},
                       {QStringLiteral("_async"), true}};
    params.add(QStringLiteral("_config"), configBlock(o, depth));
    params.add(QStringLiteral("_filter"), syncFilterBlock(o));
    // Has to come before the call below, which moves params away.
    appLogDebug(QString::fromUtf8(params.toJson()));
    co_return co_await postSync(QStringLiteral("sync/sync"), QStringLiteral("syncSyncJob"), std::move(params), sink,
                                refusal);
}

// Two-way counterpart of startSyncRun with the same steps and the same result values. The sides
// are named path1 and path2, and bisync's own switches (resync, force, maxDelete, checkSync) are
// top-level parameters rather than part of "_config".
QCoro::Task<int> startBisyncRun(QString path1, QString path2, QPointer<OperationLogSink> sink, SyncJobOptions o,
                                QString *refusal)
{
    appLogDebug(QStringLiteral(">>> API: syncBisyncJob: src=%1, dst=%2").arg(path1, path2));
    bool depthOk = true;
    const auto depth = parseMaxDepth(o.maxDepth, &depthOk);
    if (!depthOk)
        co_return refuseMaxDepth(QStringLiteral("syncBisyncJob"), o, sink, refusal);
    OrderedJson params{{QStringLiteral("path1"), path1},
                       {QStringLiteral("path2"), path2},
                       {QStringLiteral("resync"), o.resync},
                       {QStringLiteral("createEmptySrcDirs"), o.createEmptySrcDirs},
                       {QStringLiteral("force"), o.force}};
    // An unset value is left out, so the daemon decides. The command line form differs:
    // coreCommandArguments writes 50 when nothing is set.
    if (o.maxDelete)
        params.add(QStringLiteral("maxDelete"), *o.maxDelete);
    // rclone wants the mode as a text; without it bisync fails with "unknown check-sync mode".
    params.add(QStringLiteral("checkSync"), QStringLiteral("true"));
    params.add(QStringLiteral("_async"), true);
    params.add(QStringLiteral("_config"), configBlock(o, depth));
    params.add(QStringLiteral("_filter"), syncFilterBlock(o));
    appLogDebug(QStringLiteral("syncBiSyncJob: ") + QString::fromUtf8(params.toJson()));
    co_return co_await postSync(QStringLiteral("sync/bisync"), QStringLiteral("syncBisyncJob"), std::move(params), sink,
                                refusal);
}

// Runs an rclone command line as a daemon job. Each argument is an entry of its own in "arg", so a
// path with spaces needs no quoting. No "_config" or "_filter" block is sent: whatever the run
// needs must already be among the arguments as flags.
QCoro::Task<int> startCommandJob(QString command, QStringList arguments, QPointer<OperationLogSink> sink,
                                 QString *refusal)
{
    OrderedJson params{{QStringLiteral("command"), command},
                       {QStringLiteral("arg"), toJsonArray(arguments)},
                       {QStringLiteral("_async"), true}};
    co_return co_await postSync(QStringLiteral("core/command"), QStringLiteral("startCommandJob"), std::move(params),
                                sink, refusal);
}

// Picks the most telling text available. Without an answer that is the transport error. With one
// it is rclone's own "error", then the reply's error, then the bare status. For example {"error":
// "directory not found", "status": 500} gives "directory not found", and an unreadable body with
// no other error gives "rclone answered with status 502". The result is not empty in any of these
// cases.
QString rcFailureText(const RcReply &reply)
{
    if (reply.outcome == RcReply::Outcome::exception)
        return reply.error.isEmpty() ? QStringLiteral("rclone could not be reached") : reply.error;
    // A body that isn't JSON needs no check of its own: it parses to a null document, whose object
    // is empty and whose "error" is then an empty text.
    const QString said = QJsonDocument::fromJson(reply.body).object().value(QStringLiteral("error")).toString();
    if (!said.isEmpty())
        return said;
    if (!reply.error.isEmpty())
        return reply.error;
    return QStringLiteral("rclone answered with status %1").arg(reply.status);
}

// For callers that need just the id. The nullptr means the reason for a -1 is found in the logs
// alone; startSyncRun hands it out.
QCoro::Task<int> API::syncSyncJob(QString srcFs, QString dstFs, QPointer<OperationLogSink> sink, SyncJobOptions o)
{
    co_return co_await startSyncRun(std::move(srcFs), std::move(dstFs), sink, std::move(o), nullptr);
}

QCoro::Task<int> API::syncBisyncJob(QString path1, QString path2, QPointer<OperationLogSink> sink, SyncJobOptions o)
{
    co_return co_await startBisyncRun(std::move(path1), std::move(path2), sink, std::move(o), nullptr);
}

// Lets rclone judge the patterns without running anything: rc/noop does no work, but "_filter" is
// parsed before the call is carried out. The result is rclone's complaint. An empty text means
// either that the rules were accepted or that nothing could be learnt, so it must not be read as
// proof that they are valid.
QCoro::Task<QString> API::checkExcludeRules(QStringList rules, QPointer<QObject> waiter)
{
    OrderedJson filter;
    filter.add(QStringLiteral("ExcludeRule"), toJsonArray(rules));
    OrderedJson params;
    params.add(QStringLiteral("_filter"), std::move(filter));
    const RcRequest req{
        .path = QStringLiteral("rc/noop"),
        .params = std::move(params),
        .name = QStringLiteral("checkExcludeRules"),
        .statusError = QStringLiteral("Failed to rc/noop."),
        .statusWithResponse = true,
        .waiter = waiter,
    };
    const RcReply r = co_await API::request(req);
    // A refused filter is rclone's error answer, status 500:
    // {"error": "mismatched '[' and ']' in glob ...", "input": {...}, "status": 500, ...}.
    // Any other failure (no answer, no account) says nothing about the rules.
    if (r.outcome != RcReply::Outcome::status || r.status != 500)
        co_return QString();
    // A 500 without a textual "error" counts as no complaint too.
    const QJsonValue error = QJsonDocument::fromJson(r.body).object().value(QStringLiteral("error"));
    co_return error.isString() ? error.toString() : QString();
}

// Compares the parts as numbers, since as text "1.9" would rank above "1.64". Against 1.64,
// "v1.64.2-beta" passes (1 equals 1, 64 >= 64), "v1.9.0" fails and "v2.0" passes by its major
// number alone. Patch level and suffix are ignored. A version that can't be read counts as too
// old, which makes callers leave newer features out.
bool API::rcloneVersionAtLeast(const QString &version, int major, int minor)
{
    static const QRegularExpression re(QStringLiteral("^v?(\\d+)\\.(\\d+)"));
    const auto m = re.match(version.trimmed());
    if (!m.hasMatch())
        return false;
    const int maj = m.captured(1).toInt();
    const int min = m.captured(2).toInt();
    return maj > major || (maj == major && min >= minor);
}

// Command line form of what configBlock and syncFilterBlock say in JSON; an option added to one
// side usually needs its twin here. The two paths come first as positional arguments. Each flag
// and its value form one "--name=value" entry, so a value with spaces or a leading dash stays
// attached to its flag.
QStringList API::coreCommandArguments(const QString &srcFs, const QString &dstFs, const SyncJobOptions &o,
                                      const QString &configPath, bool twoWay, bool dryRun, QString rcloneVersion)
{
    // An empty version means "that of the selected connection". With no controller or no
    // connection it stays empty, which rcloneVersionAtLeast treats as an old rclone.
    if (rcloneVersion.isEmpty()) {
        if (auto *cc = ConnectionController::tryInstance(); cc && cc->selectedConnection())
            rcloneVersion = cc->selectedConnection()->rcloneVersion();
    }
    // The JSON log is what makes the output readable for scanCommandStream and streamFailure.
    // NOTICE is the level at which rclone reports what a dry run would have done; a stricter level
    // would leave a dry run's output without its findings.
    QStringList args{srcFs,
                     dstFs,
                     QStringLiteral("--transfers=") + QString::number(o.transfers),
                     QStringLiteral("--multi-thread-streams=") + QString::number(o.multiThreadStreams),
                     QStringLiteral("--checkers=") + QString::number(o.checkers),
                     QStringLiteral("--retries=") + QString::number(o.retries),
                     QStringLiteral("--use-json-log=true"),
                     QStringLiteral("--log-level=NOTICE")};
    // Without the flag rclone finds its configuration by itself; commandConfigPath returns an
    // empty text for exactly that case.
    if (!configPath.isEmpty())
        args << QStringLiteral("--config=") + configPath;
    if (dryRun)
        args << QStringLiteral("--dry-run");
    // --resync belongs to bisync. A one-way sync would fail on the unknown flag, so the option is
    // ignored there, as is --force below.
    if (twoWay && o.resync)
        args << QStringLiteral("--resync");
    if (o.checkSum)
        args << QStringLiteral("--checksum");
    if (twoWay && o.force)
        args << QStringLiteral("--force");
    // bisync's share of deletions, pinned: the command inherits the daemon's environment,
    // where RCLONE_MAX_DELETE could say anything.
    if (twoWay)
        args << QStringLiteral("--max-delete=") + QString::number(o.maxDelete.value_or(50));
    // bisync learnt --create-empty-src-dirs in rclone 1.64; an older one refuses the whole
    // command over it, so there the flag is left out rather than failing the run.
    if (o.createEmptySrcDirs && (!twoWay || rcloneVersionAtLeast(rcloneVersion, 1, 64)))
        args << QStringLiteral("--create-empty-src-dirs");
    if (o.maxAge)
        args << QStringLiteral("--max-age=") + *o.maxAge;
    if (o.maxDepth)
        args << QStringLiteral("--max-depth=") + o.maxDepth->trimmed();
    if (o.maxSize)
        args << QStringLiteral("--max-size=") + *o.maxSize + QLatin1Char('M');
    // rclone accepts --exclude repeatedly, so each rule gets a flag of its own, in list order.
    for (const QString &rule : o.excludeRules)
        args << QStringLiteral("--exclude=") + rule;
    return args;
}

// Returns why a streamed command failed, or an empty text when no failure is found. It goes
// backwards from the last '{' until the rest of the tail parses as one whole object. With
// {"error": "x", "input": {"a": 1}, "status": 500} the inner brace is tried first and rejected
// because text follows its object; the outer one then parses and gives "x".
QString API::streamFailure(const QByteArray &output)
{
    // With "returnType": "STREAM" the status is 200 even when the command failed; rclone
    // then ends the stream with a JSON object carrying "error" and "status". Look for it
    // in the tail only: the output before it can be long.
    const QByteArray tail = output.right(65536);
    // The pos > 0 test is needed because lastIndexOf takes a start of -1 as "from the last
    // character": after a failed try at position 0 the search would begin again at the end and
    // never stop.
    for (qsizetype pos = tail.lastIndexOf('{'); pos >= 0; pos = pos > 0 ? tail.lastIndexOf('{', pos - 1) : -1) {
        QJsonParseError err;
        const QJsonDocument doc = QJsonDocument::fromJson(tail.mid(pos), &err);
        if (err.error != QJsonParseError::NoError || !doc.isObject())
            continue;
        const QJsonObject o = doc.object();
        // The empty object that ends a successful command has no "status" either, so it leaves
        // here as well.
        if (o.contains(QStringLiteral("level")) || !o.contains(QStringLiteral("status")))
            return {}; // the last thing written is a log line: the command ended normally
        const QString error = o.value(QStringLiteral("error")).toString();
        const int status = o.value(QStringLiteral("status")).toInt();
        // Either sign is enough. An object with just "status": 500 gives "Status Code: 500"; one
        // with a status below 400 and no error text is no failure.
        if (!error.isEmpty() || status >= 400)
            return error.isEmpty() ? QStringLiteral("Status Code: ") + QString::number(status) : error;
        return {};
    }
    // No complete object in the tail, as with empty output or plain text alone: nothing here says
    // that the command failed.
    return {};
}

namespace {

// A STREAM answer: rclone's JSON log lines (one object a line), lines of plain text (what
// rclone writes without its JSON log, such as a fatal error), and a failed command's
// trailing object, which spans several lines. An object starts only at the start of a line.
struct CommandStream {
    // Trimmed and never blank, in the order of the output.
    QStringList plainLines;
    // Raw bytes from the opening to the matching closing brace. Only the balance of braces has
    // been checked, so whoever reads an entry must still parse it.
    QList<QByteArray> objects;
    bool cutOff = false; // ends inside an object
};

// Splits the output in one pass; each turn of the outer loop takes either one object or one line.
// Braces are counted instead of splitting at line ends because a failed command's object spans
// several lines, which would otherwise be torn into meaningless plain ones.
CommandStream scanCommandStream(const QByteArray &out)
{
    CommandStream scan;
    qsizetype i = 0;
    const qsizetype n = out.size();
    while (i < n) {
        // The loop below skips blanks but not '\n', so it can't run into the next line. A blank
        // line thus falls through to the plain text branch, where it is dropped.
        qsizetype lineStart = i;
        while (i < n && (out[i] == ' ' || out[i] == '\t' || out[i] == '\r'))
            ++i;
        if (i < n && out[i] == '{') {
            const qsizetype start = i;
            // Starts at 0 because the loop reads the opening brace again and raises it to 1. The
            // object ends where the count is back at 0. Braces inside strings don't count: {"msg":
            // "a } b"} is one object. The escaped flag keeps \" from being taken for the end of a
            // string.
            int depth = 0;
            bool inString = false;
            bool escaped = false;
            for (; i < n; ++i) {
                const char c = out[i];
                if (inString) {
                    if (escaped)
                        escaped = false;
                    else if (c == '\\')
                        escaped = true;
                    else if (c == '"')
                        inString = false;
                } else if (c == '"') {
                    inString = true;
                } else if (c == '{') {
                    ++depth;
                } else if (c == '}' && --depth == 0) {
                    // break skips the loop's own ++i, so the closing brace is stepped over here.
                    // For {"a":1} at position 0 the brace is at 6, i becomes 7, and the cut below
                    // takes all 7 bytes.
                    ++i;
                    break;
                }
            }
            // The output ended before the object was closed. Lines and objects found so far are
            // kept, but the unfinished piece is not among them.
            if (depth > 0 || inString) {
                scan.cutOff = true;
                return scan;
            }
            scan.objects << out.mid(start, i - start);
            continue; // the rest of the line, if any, is read as a line of its own
        }
        // Right behind an object i usually stands on the '\n', so this finds an empty line and
        // moves on.
        const qsizetype end = out.indexOf('\n', lineStart);
        const qsizetype stop = end < 0 ? n : end;
        const QString line = QString::fromUtf8(out.mid(lineStart, stop - lineStart)).trimmed();
        if (!line.isEmpty())
            scan.plainLines << line;
        // Steps over the '\n'. On a last line without one, stop is n and i becomes n + 1, which
        // ends the loop just as well.
        i = stop + 1;
    }
    return scan;
}

} // namespace

// The human-readable part of the output, such as "Failed to sync: ...", with the date and time
// that rclone's plain log puts in front removed. The pattern is anchored, so a similar stamp later
// in a line stays.
QStringList API::commandPlainLines(const QByteArray &output)
{
    static const QRegularExpression stamp(QStringLiteral("^\\d{4}/\\d{2}/\\d{2} \\d{2}:\\d{2}:\\d{2}(\\.\\d+)? "));
    QStringList lines = scanCommandStream(output).plainLines;
    for (QString &l : lines)
        l.remove(stamp);
    return lines;
}

// Tells whether a 200 answer can be a command's output at all, and if not, what it looks like
// instead. An empty result doesn't mean that the command succeeded: that is streamFailure's
// question, to be asked afterwards. Plain lines and an entirely empty output are accepted.
QString API::commandStreamProblem(const QByteArray &output)
{
    const QByteArray trimmed = output.trimmed();
    // A proxy or a web page at the same address may also answer with 200. Without this test its
    // markup would pass as plain lines.
    if (trimmed.startsWith('<'))
        return QStringLiteral("an HTML page");
    const CommandStream scan = scanCommandStream(output);
    // Comes before the objects are looked at: with its end missing, the output can't show how the
    // command finished.
    if (scan.cutOff)
        return QStringLiteral("a cut-off answer");
    for (const QByteArray &text : scan.objects) {
        const QJsonDocument doc = QJsonDocument::fromJson(text);
        // Balanced braces alone are not enough: {hello} gets through the scan and is caught here.
        if (!doc.isObject())
            return QStringLiteral("text that is not rclone's log");
        // Three shapes are known: the empty object, a log line with "level" and a failure with
        // "status". Something like {"foo": 1} comes from elsewhere.
        const QJsonObject o = doc.object();
        // A command that ran through ends with an empty object.
        if (!o.isEmpty() && !o.contains(QStringLiteral("level")) && !o.contains(QStringLiteral("status")))
            return QStringLiteral("JSON of another shape");
    }
    return {};
}

// Describes a command whose output is the answer itself. With "_async" false the request stays
// open until the command ends, hence the longHeld channel. The body is a run of log lines rather
// than one JSON document, hence decodeJson = false; commandStreamProblem and streamFailure read it
// instead.
RcRequest API::coreCommandRequest(const QString &command, const QStringList &arguments, QString name,
                                  QString statusError)
{
    return RcRequest{
        .path = QStringLiteral("core/command"),
        .params = {{QStringLiteral("command"), command},
                   {QStringLiteral("arg"), toJsonArray(arguments)},
                   {QStringLiteral("_async"), false},
                   {QStringLiteral("returnType"), QStringLiteral("STREAM")}},
        .name = std::move(name),
        .statusError = std::move(statusError),
        .channel = RcChannel::longHeld,
        .decodeJson = false,
    };
}

// Runs the sync as a command and waits for its end. Callers read two fields together: an empty
// error means success; with an error, ran tells whether a command's output came back (a failed
// command, output filled) or nothing usable did. ran is set only once the answer has been
// recognised as a command's output.
QCoro::Task<CoreCommandResult> API::runSyncJobWithCoreCommand(QString srcFs, QString dstFs, QPointer<OperationLogSink> sink,
                                                    SyncJobOptions o, QString configPath, bool twoWay, bool dryRun)
{
    // The entries are written here: a 200 answer can still be a failed command.
    const RcRequest req = coreCommandRequest(twoWay ? QStringLiteral("bisync") : QStringLiteral("sync"),
                                             coreCommandArguments(srcFs, dstFs, o, configPath, twoWay, dryRun),
                                             QStringLiteral("runSyncJobWithCoreCommand"),
                                             QStringLiteral("Failed to dry run."));
    const RcReply r = co_await API::request(req);
    CoreCommandResult result;
    // The entries name the run rather than carry rclone's log (JSON lines, megabytes of them).
    const QString run = (twoWay ? QStringLiteral("bisync") : QStringLiteral("sync"))
                        + (dryRun ? QStringLiteral(" --dry-run ") : QStringLiteral(" ")) + srcFs
                        + QStringLiteral(" \u2192 ") + dstFs;
    switch (r.outcome) {
    case RcReply::Outcome::success: {
        // Must come before streamFailure. That one finds no failure in an HTML page, so in the
        // other order such an answer would be logged as a successful sync.
        if (const QString problem = commandStreamProblem(r.body); !problem.isEmpty()) {
            // Whatever answered, it was not a command's output: nothing ran that we know of.
            appLogError(QStringLiteral("runSyncJobWithCoreCommand - Error: the answer is %1: %2")
                            .arg(problem, QString::fromUtf8(r.body.left(200))));
            result.error = QStringLiteral("rclone's answer is %1").arg(problem);
            API::addJobStateLog(sink, QStringLiteral("ERROR"), QStringLiteral("Sync"), OperationStatus::failed,
                                run + QStringLiteral(": ") + result.error);
            co_return result;
        }
        // The command ran: its log is the caller's to read, also when it failed.
        result.output = r.text();
        result.ran = true;
        result.error = streamFailure(r.body);
        if (!result.error.isEmpty()) {
            // rclone's own words first ("Failed to sync: ..."), then how the command ended.
            const QStringList reasons = commandPlainLines(r.body);
            // With the plain line "Failed to sync: x" and the stream error "exit status 1" the
            // result reads "Failed to sync: x (exit status 1)". Without plain lines the stream
            // error stands alone.
            if (!reasons.isEmpty())
                result.error = reasons.join(QStringLiteral("; ")) + QStringLiteral(" (") + result.error
                               + QLatin1Char(')');
            appLogError(QStringLiteral("runSyncJobWithCoreCommand - Error: ") + result.error);
            API::addJobStateLog(sink, QStringLiteral("ERROR"), QStringLiteral("Sync"), OperationStatus::failed,
                                run + QStringLiteral(": ") + result.error);
            co_return result;
        }
        API::addJobStateLog(sink, QStringLiteral("INFO"), QStringLiteral("Sync"), OperationStatus::success, run);
        co_return result;
    }
    // The call itself was refused, so there is no output and ran is not set. The log entry gets
    // the status and the run; rclone's reason goes into result.error, for example "Status Code:
    // 500: unknown command".
    case RcReply::Outcome::status: {
        API::addJobStateLog(sink, QStringLiteral("ERROR"), QStringLiteral("Sync"), OperationStatus::failed,
                            QStringLiteral("Status Code: ") + QString::number(r.status) + QStringLiteral(" (") + run
                                + QLatin1Char(')'));
        result.error = QStringLiteral("Status Code: ") + QString::number(r.status);
        // rclone says why it refused in the answer's "error".
        const QJsonDocument answer = QJsonDocument::fromJson(r.body);
        const QString reason = answer.object().value(QStringLiteral("error")).toString();
        if (!reason.isEmpty())
            result.error += QStringLiteral(": ") + reason;
        co_return result;
    }
    case RcReply::Outcome::exception:
        API::addJobStateLog(sink, QStringLiteral("ERROR"), QStringLiteral("Sync"), OperationStatus::exception,
                            r.error + QStringLiteral(" (") + run + QLatin1Char(')'));
        // The error must not stay empty here, since an empty one reads as success.
        result.error = r.error.isEmpty() ? QStringLiteral("the request failed") : r.error;
        co_return result;
    }
    // Reached only by an outcome outside the three cases, so that such a value doesn't look like
    // success either.
    result.error = QStringLiteral("the request failed");
    co_return result;
}

namespace {
// rclone keeps the statistics of each job in a group named after it, so job 42 is "job/42".
// Without the group the calls would answer for everything the daemon has transferred.
OrderedJson groupParams(qint64 jobId)
{
    return OrderedJson{{QStringLiteral("group"), QStringLiteral("job/") + QString::number(jobId)}};
}
} // namespace

// Any failure, be it the request or an unreadable answer, gives a default StatsItem. The caller
// can't tell that apart by the result; the parse error is in the log.
QCoro::Task<StatsItem> API::coreStatsJob(qint64 jobId)
{
    const RcRequest req{
        .path = QStringLiteral("core/stats"),
        .params = groupParams(jobId),
        .name = QStringLiteral("coreStatsJob"),
        .statusError = QStringLiteral("Failed to fetch stats."),
    };
    const RcReply r = co_await API::request(req);
    if (!r.ok())
        co_return StatsItem{};
    QString error;
    auto stats = StatsItem::fromJson(r.json, &error);
    if (!stats) {
        appLogError(QStringLiteral("coreStatsJob - Error: ") + error);
        co_return StatsItem{};
    }
    co_return *stats;
}

// All or nothing: a single unreadable entry empties the whole result instead of giving a partial
// list that looks complete. An empty list can therefore mean "nothing transferred" as well as
// "could not be fetched".
QCoro::Task<QList<TransferredItem>> API::fetchTransferredJob(qint64 jobId)
{
    const RcRequest req{
        .path = QStringLiteral("core/transferred"),
        .params = groupParams(jobId),
        .name = QStringLiteral("fetchTransferredJob"),
        .statusError = QStringLiteral("Failed to fetch transferred."),
    };
    const RcReply r = co_await API::request(req);
    if (!r.ok())
        co_return QList<TransferredItem>{};
    appLogDebug(QStringLiteral("fetchTransferredJob() job = ") + QString::number(jobId));
    appLogDebug(r.text());
    const QJsonValue list = r.json.value(QStringLiteral("transferred"));
    if (!list.isArray()) {
        appLogError(QStringLiteral("fetchTransferredJob - Error: \"transferred\" is not a list"));
        co_return QList<TransferredItem>{};
    }
    QList<TransferredItem> items;
    for (const QJsonValue &v : list.toArray()) {
        // Filled in beforehand for an entry that isn't an object: fromJson is not called for it
        // and so can't supply a text.
        QString error = QStringLiteral("an entry is not an object");
        auto item = v.isObject() ? TransferredItem::fromJson(v.toObject(), &error) : std::nullopt;
        if (!item) {
            appLogError(QStringLiteral("fetchTransferredJob - Error: ") + error);
            co_return QList<TransferredItem>{};
        }
        items.append(*item);
    }
    co_return items;
}

// Keeps "the job failed" apart from "the job could not be asked about". In the second case
// requestFailed is set, and status still holds a usable value with the error text. unknownJob
// narrows it further: the daemon answered, but no longer knows the id, so further polling is
// pointless.
QCoro::Task<JobStatusPoll> API::pollJobStatus(qint64 jobId)
{
    appLogDebug(QStringLiteral(">>> API: jobStatus: jobId=") + QString::number(jobId));
    const RcRequest req{
        .path = QStringLiteral("job/status"),
        .params = {{QStringLiteral("jobid"), jobId}},
        .name = QStringLiteral("getJobStatus"),
        .statusError = QStringLiteral("Failed to get job status."),
    };
    const RcReply r = co_await API::request(req);
    JobStatusPoll poll;
    // finished is false because a failed request says nothing about whether the job has ended;
    // true would let a short network failure pass for a failed job.
    const auto failure = [jobId](const QString &error) {
        return JobStatus({.id = int(jobId), .finished = false, .success = false, .error = error});
    };
    if (r.outcome == RcReply::Outcome::status) {
        poll.requestFailed = true;
        poll.status = failure(QStringLiteral("Failed to get job status. Status Code: ") + QString::number(r.status));
        // rclone forgets finished jobs after a while, and all of them when it restarts.
        const QJsonObject body = QJsonDocument::fromJson(r.body).object();
        // Searched for within the text, so words around it do no harm. requestFailed is set as
        // well in this case, so a caller that retries on requestFailed has to look at unknownJob
        // first.
        poll.unknownJob = body.value(QStringLiteral("error")).toString().contains(QStringLiteral("job not found"));
        co_return poll;
    }
    if (r.outcome == RcReply::Outcome::exception) {
        poll.requestFailed = true;
        poll.status = failure(r.error);
        co_return poll;
    }
    appLogDebug(QStringLiteral("getJobStatus: ") + r.text());
    QString error;
    auto status = JobStatus::fromJson(r.json, &error);
    // An answer that can't be read as a status is handled like a failed request, not like a failed
    // job.
    if (!status) {
        appLogError(QStringLiteral("getJobStatus - Error: ") + error);
        poll.requestFailed = true;
        poll.status = failure(error);
        co_return poll;
    }
    poll.status = *status;
    co_return poll;
}

// For callers that need just the status. requestFailed and unknownJob are dropped, so a failed
// request shows up as an unfinished job with an error text.
QCoro::Task<JobStatus> API::getJobStatus(qint64 jobId)
{
    const JobStatusPoll poll = co_await pollJobStatus(jobId);
    co_return poll.status;
}

// True means that rclone accepted the stop, not that the job has already wound down; its final
// state still comes from polling. The body isn't used, so it isn't decoded.
QCoro::Task<bool> API::cancelJob(qint64 jobId)
{
    appLogDebug(QStringLiteral(">>> API: cancelJob: jobId=") + QString::number(jobId));
    const RcRequest req{
        .path = QStringLiteral("job/stop"),
        .params = {{QStringLiteral("jobid"), jobId}},
        .name = QStringLiteral("cancelJob"),
        .statusError = QStringLiteral("Failed to cancel job."),
        .decodeJson = false,
    };
    const RcReply r = co_await API::request(req);
    if (!r.ok())
        co_return false;
    appLogDebug(QStringLiteral("Job %1 cancelled").arg(jobId));
    co_return true;
}

QCoro::Task<qint64> API::getDaemonPid()
{
    const RcRequest req{
        .path = QStringLiteral("core/pid"),
        .name = QStringLiteral("getDaemonPid"),
        .statusError = QStringLiteral("Failed to fetch the daemon's process id."),
        .check = [](const QJsonObject &answer) {
            const QJsonValue pid = answer.value(QStringLiteral("pid"));
            // JSON numbers arrive as doubles, so wholeness is tested through floor: 1234 passes,
            // while 0, 12.5 and the text "1234" are refused.
            const bool processId = pid.isDouble() && pid.toDouble() >= 1 && pid.toDouble() == std::floor(pid.toDouble());
            return processId ? QString() : QStringLiteral("\"pid\" is not a process id");
        },
    };
    const RcReply r = co_await API::request(req);
    // -1 stands for every failure; commandConfigPath gives up on any value that isn't positive.
    co_return r.ok() ? qint64(r.json.value(QStringLiteral("pid")).toDouble()) : -1;
}

// An empty text stands for every failure, including a daemon that doesn't know config/paths.
// commandConfigPath relies on this to move on to its fallback.
QCoro::Task<QString> API::getConfigPath()
{
    const RcRequest req{
        .path = QStringLiteral("config/paths"),
        .name = QStringLiteral("getConfig"),
        .statusError = QStringLiteral("Failed to fetch config path."),
        .check = [](const QJsonObject &answer) {
            return answer.value(QStringLiteral("config")).isString() ? QString()
                                                                       : QStringLiteral("\"config\" is not a text");
        },
    };
    const RcReply r = co_await API::request(req);
    co_return r.ok() ? r.json.value(QStringLiteral("config")).toString() : QString();
}

// Makes the daemon drop the remotes it has already opened, so that the next use builds them afresh
// from the current configuration.
QCoro::Task<bool> API::clearRemoteCache()
{
    const RcRequest req{
        .path = QStringLiteral("fscache/clear"),
        .name = QStringLiteral("clearRemoteCache"),
        .statusError = QStringLiteral("Failed to clear rclone's remote cache."),
        .statusWithResponse = true,
    };
    const RcReply r = co_await API::request(req);
    co_return r.ok();
}

// Finds the configuration file in a daemon's command line, written as "--config X" or
// "--config=X". For rclone rcd --config a --config=b the result is b. No flag gives nullopt, which
// differs from "--config=" with its set but empty text.
std::optional<QString> API::configFlagOf(const QStringList &arguments)
{
    std::optional<QString> found;
    // Starts at 1 because entry 0 is the program itself.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &a = arguments[i];
        // The ++i takes the value along, so a value that looks like a flag isn't examined as one.
        // A --config at the very end has no value and is ignored.
        if (a == QLatin1String("--config") && i + 1 < arguments.size())
            found = arguments[++i];
        else if (a.startsWith(QLatin1String("--config=")))
            found = a.mid(int(strlen("--config=")));
        else if (a == QLatin1String("--"))
            break;
    }
    return found; // the last one counts, as for rclone's own flags
}

// Finds the value for coreCommandArguments' configPath. A path is to be passed as --config, a set
// but empty text means that the command needs no flag, and nullopt means that it can't be told.
// Every check that can't be completed ends in known, so the embedded daemon still gets its empty
// text.
QCoro::Task<std::optional<QString>> API::commandConfigPath()
{
    // A newer daemon says it itself.
    const QString told = co_await getConfigPath();
    if (!told.isEmpty())
        co_return told;
    // Else only a daemon of this machine can tell, by the command line it was started with:
    // the one listening on the connection's loopback port.
    const QUrl url(serverURL());
    const QString host = url.host();
    const bool loopback = host == QLatin1String("127.0.0.1") || host == QLatin1String("localhost")
                          || host == QLatin1String("::1");
    // The embedded daemon gets its configuration in RCLONE_CONFIG as well as in --config,
    // so its commands read the same file without the flag.
    const std::optional<QString> known =
        ConnectionController::onEmbedded() ? std::optional<QString>(QString()) : std::nullopt;
    const Platform &platform = Platform::system();
    // QUrl::port() is -1 when the address names no port. The two platform helpers can be null, and
    // both are needed below.
    if (!loopback || url.port() <= 0 || !platform.processes || !platform.ports)
        co_return known;
    const qint64 pid = co_await getDaemonPid();
    // A loopback address may be a tunnel to another machine, whose process id could by chance
    // belong to an unrelated process here. The arguments are therefore trusted only if that very
    // process listens on the connection's port; any result other than true counts as no.
    if (pid <= 0 || platform.ports->processListensOn(pid, url.port()) != true)
        co_return known;
    const std::optional<QStringList> args = platform.processes->arguments(pid);
    if (!args)
        co_return known;
    // The command line is known and has no --config: commands started by this daemon then find the
    // same default file by themselves.
    co_return configFlagOf(*args).value_or(QString());
}

} // namespace vantrel
