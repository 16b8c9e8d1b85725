#pragma once

#include "core/common/ordered_json.h"
#include "core/engine/operation_log_sink.h"
#include "core/engine/operation_status.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <optional>

namespace vantrel {

class ConnectionInfo;
struct DiskUsage;
struct JobStatus;
struct MountPoint;
struct StatsItem;
struct TransferredItem;
enum class JobGroupType;

// What rclone's command call gave.
struct CoreCommandResult {
    // The command's output as received: its JSON log lines, also when it failed. Empty
    // when the request itself failed.
    QString output;
    // Empty when the command ran through; else rclone's error ("exit status 3"), the
    // refused request ("Status Code: 403" and rclone's reason) or the request's failure.
    QString error;
    // rclone ran the command: the output is the command's own, whatever its outcome.
    bool ran = false;

    bool ok() const { return error.isEmpty(); }
};

// The settings of a sync or two-way sync run, as the job's configuration gives them.
struct SyncJobOptions {
    bool checkSum = false;
    int checkers = 8;
    QStringList excludeRules;
    bool createEmptySrcDirs = false;
    std::optional<QString> maxAge;
    std::optional<QString> maxDepth; // a whole number, as text
    std::optional<QString> maxSize;  // megabytes, as text
    int multiThreadStreams = 0;
    int retries = 3;
    int transfers = 4;
    bool force = false;  // two-way only
    bool resync = false; // two-way only
    // Two-way only: the share of either side's files that a run may delete, in percent.
    // rclone 1.60's rc call reads it but applies 0 % whatever it says (only force passes).
    std::optional<int> maxDelete;
};

// One poll of job/status: the status (on failure with the id, finished and success
// false and the failure in error), whether the request failed, and whether rclone
// answered that it does not know the job (it forgets finished jobs after a while, and
// all of them when it restarts).
struct JobStatusPoll;

// Which network manager carries a request. Qt opens at most six connections per host,
// so calls that hold a connection for long (core/command, mount/mount, synchronous
// operations) go on their own manager and never delay the one-second status polls.
// The daemon's health checks go on a manager of their own too: a check must never wait
// behind the requests whose silence it is to judge.
enum class RcChannel { regular, longHeld, probe };

// What a successful call writes as the details of its operation-log entry.
enum class RcSuccessDetails {
    answerJson, // the decoded answer written back as JSON text
    answerText, // the answer text as received
    none,       // empty details
};

// One rc request and how its outcome is reported. Fill it with designated initializers
// (in declaration order) in a local, then co_await API::request(local).
struct RcRequest {
    QString path;        // rc path: "operations/copyfile"
    OrderedJson params;  // the body, keys in the call's order; "{}" when empty

    // App-log lines: "<name> - Error: <text>" for an exception, and
    // "<statusError> Status Code: N" for any status other than 200 (plus
    // ", Response: <answer>" when statusWithResponse). An empty text writes no line.
    QString name;
    QString statusError;
    bool statusWithResponse = false;
    QString logLevel = QStringLiteral("error");

    // Operation-log entry, written when both are set: "INFO"/success/<details>,
    // "ERROR"/failed/"Status Code: N", or "ERROR"/exception/<text>.
    QString jobType;
    QPointer<OperationLogSink> sink;
    RcSuccessDetails successDetails = RcSuccessDetails::answerJson;

    // No time-out unless the call's contract names one. A time-out fails the call as an
    // exception with the text "Request timed out"; its lines may carry their own names.
    std::chrono::milliseconds timeout{0};
    QString timeoutName;    // default: name
    QString timeoutJobType; // default: jobType

    RcChannel channel = RcChannel::regular;

    // Sent in place of params, as is and without a content type: config/listremotes and
    // config/providers are posted with the account only (an empty raw body).
    std::optional<QByteArray> rawBody;

    // A 200 answer must be a JSON object (else the call fails as an exception); check
    // may then refuse it by returning a reason ("\"jobid\" is not an integer"), which
    // also fails the call as an exception. Both happen before the success entry.
    bool decodeJson = true;
    std::function<QString(const QJsonObject &)> check;

    // Only for requests to a daemon that is not the current connection (the connection
    // test): the base address and the Authorization value to use instead.
    std::optional<QString> baseUrl;
    std::optional<QString> authorization;

    // The view, dialog or service that waits for the answer; when none is given, the
    // object of the RcWaiterScope open where the request starts. Once that object is
    // destroyed the request is given up: its transfer is aborted (its connection freed)
    // and the call fails as an exception with the text "Request abandoned".
    QPointer<QObject> waiter;
};

// Marks the requests that calls start while it is open (up to their first suspension) as
// waited for by one object, so that a view can bound calls that take no time limit by its
// own life without handing itself down every call:
//
//   RcWaiterScope scope(dialog);
//   const QList<MountPoint> mounts = co_await API::fetchMountList();
//
// Scopes nest; the innermost one counts. GUI thread only.
class RcWaiterScope {
public:
    explicit RcWaiterScope(QObject *waiter);
    ~RcWaiterScope();
    RcWaiterScope(const RcWaiterScope &) = delete;
    RcWaiterScope &operator=(const RcWaiterScope &) = delete;

    static QObject *current();

private:
    QObject *m_previous;
};

struct RcReply {
    enum class Outcome { success, status, exception };

    Outcome outcome = Outcome::exception;
    int status = 0;      // HTTP status, 0 when none was read
    QByteArray body;     // the answer as received
    QByteArray contentType; // the answer's Content-Type header
    QJsonObject json;    // the decoded answer (decodeJson)
    QString error;       // exception text
    bool timedOut = false;

    bool ok() const { return outcome == Outcome::success; }
    QString text() const { return QString::fromUtf8(body); }
};

using RcHeaders = QList<QPair<QString, QString>>;

// Where the rc client sends requests: the current connection's address and headers as
// computed at its last change. The connection registry holds the one in force.
struct RcEndpoint {
    bool computed = false;
    QString serverUrl;
    RcHeaders headers;
};

// The client of rclone's remote-control interface. Every request goes to the current
// connection's daemon with its account; a call succeeds only on status 200, and every
// failure becomes the call's fixed failure value plus an app-log line, so nothing
// escapes into the caller.
//
// Each rc call is a thin coroutine over request(), in the source file of its area:
//
//   QCoro::Task<int> API::deleteFileJob(QString fs, QString remote, QPointer<OperationLogSink> sink)
//   {
//       appLogDebug(QStringLiteral(">>> API: deleteFileJob: fs=%1, remote=%2").arg(fs, remote));
//       const RcRequest req{
//           .path = QStringLiteral("operations/deletefile"),
//           .params = {{QStringLiteral("fs"), fs}, {QStringLiteral("remote"), remote},
//                      {QStringLiteral("_async"), true}},
//           .name = QStringLiteral("deleteFileJob"),
//           .statusError = QStringLiteral("Failed to delete file."),
//           .jobType = QStringLiteral("Delete"),
//           .sink = sink,
//           .check = API::checkJobId,
//       };
//       const RcReply r = co_await API::request(req);
//       co_return r.ok() ? API::jobIdOf(r) : -1;
//   }
//
// Coroutine parameters are taken by value (references dangle after the first suspension),
// except where a call fills a record the caller keeps alive (getVersion).
class API {
public:
    // The current connection's address; empty when there is none. A request without an
    // address is not sent: it fails at once as an exception with the error kNoConnection.
    static QString serverURL();
    static inline const QString kNoConnection = QStringLiteral("No rclone connection");
    // "Authorization": "Basic " + getCredentials(), "Content-Type": "application/json".
    static RcHeaders headers();
    // Base64 of UTF-8 "user:password" for a current connection with an account, else empty.
    static QString getCredentials();
    // Base64 of UTF-8 "user:password" when useAccount, else empty.
    static QString encodeCredentials(bool useAccount, const QString &userName, const QString &password);
    // Names the daemon and account that requests go to now: equal for two calls only
    // while the connection in force is the same. Never logged (it holds the account).
    static QString connectionKey();
    // Recomputes serverURL and headers from the current connection. Requests already
    // under way keep what they were sent with.
    static void updateConnectionInfo();

    // The request form shared by every rc call: POST serverURL + "/" + path with the
    // headers as they stand now, status 200 the only success, no redirects followed,
    // never retried. Writes the app-log lines and the operation-log entry of the outcome.
    static QCoro::Task<RcReply> request(RcRequest request);
    // How long the oldest request to the daemon at `base` still under way has waited for
    // its answer (health checks not counted); none when no request to it is under way.
    static std::optional<std::chrono::milliseconds> longestWaitUnderWay(const QString &base);

    // Null-safe operation-log write for calls whose entries differ from the usual ones.
    static void addJobStateLog(OperationLogSink *sink, const QString &eventType, const QString &jobType,
                               OperationStatus status, const QString &details);

    // For calls that start a job: "jobid" must be an integer when present.
    static QString checkJobId(const QJsonObject &answer);
    // As checkJobId, and an answer without "jobid" is an error too: a sync run must say
    // which job it is, or nothing can follow it to its end and record it.
    static QString requireJobId(const QJsonObject &answer);
    // The answer's "jobid", 0 when it has none.
    static int jobIdOf(const RcReply &reply);

    // The connection test: POST core/version to the connection's typed address and
    // account with a 10-second time-out. On 200 it stores the reported os ("darwin" as
    // "macos") and version; on another status both become "N/A"; on an exception they
    // stay. The connection must outlive the call.
    static QCoro::Task<bool> getVersion(ConnectionInfo &connection, QPointer<OperationLogSink> sink = {});

    // --- File operations (api_file_ops.cpp). Each starting call answers rclone's job
    // id (0 when the answer has none) or -1 on failure.
    static QCoro::Task<int> copyFileJob(QString srcRemote, QString srcPath, QString dstRemote, QString dstPath,
                                        JobGroupType type, QPointer<OperationLogSink> sink);
    static QCoro::Task<int> moveFileJob(QString srcRemote, QString srcPath, QString dstRemote, QString dstPath,
                                        JobGroupType type, QPointer<OperationLogSink> sink);
    static QCoro::Task<int> syncCopyJob(QString srcFs, QString dstFs, JobGroupType type,
                                        QPointer<OperationLogSink> sink);
    static QCoro::Task<int> syncMoveJob(QString srcFs, QString dstFs, JobGroupType type,
                                        QPointer<OperationLogSink> sink);
    static QCoro::Task<int> deleteFileJob(QString fs, QString remote, QPointer<OperationLogSink> sink);
    static QCoro::Task<int> deleteDirectoryJob(QString fs, QString remote, QPointer<OperationLogSink> sink);
    // Removes an empty folder and answers when done: 0, or -1.
    static QCoro::Task<int> deleteEmptyDirectoryJob(QString fs, QString remote, QPointer<OperationLogSink> sink);
    // Removes the folder a folder move emptied, after the move succeeded; a folder that is
    // gone already (rclone removed it) is done. 0, or -1 when the removal failed.
    static constexpr std::chrono::seconds kMovedFolderCheckTimeout{10};
    static QCoro::Task<int> removeMovedFolder(QString fs, QString remote, QPointer<OperationLogSink> sink);
    // The job id when async, else 0 once the folder exists; -1 on failure.
    static QCoro::Task<int> createDirectoryJob(QString fs, QString remote, JobGroupType type,
                                               QPointer<OperationLogSink> sink, bool async = false);
    // What stands at fs and remote (operations/stat): none when the request failed,
    // an empty path when nothing is there, else the entry's path and whether it is a
    // folder.
    struct StatAnswer {
        QString path;
        bool isDir = false;
        // Why rclone could not say what stands there (its error, or "Request timed out"
        // past `timeout`); empty when it answered.
        QString failure;
        bool exists() const { return !path.isEmpty(); }
    };
    static QCoro::Task<StatAnswer> statItem(QString fs, QString remote, std::chrono::milliseconds timeout = {});
    // The number of files below fs (operations/size "count"); none on failure. The
    // folder compare adds it to its running count.
    static QCoro::Task<std::optional<qint64>> getTotalSize(QString fs, QPointer<OperationLogSink> sink = {});
    static QCoro::Task<std::optional<DiskUsage>> getDiskUsage(QString dir);

    // --- Sync jobs, the command call and monitoring (api_jobs.cpp).
    static QCoro::Task<int> syncSyncJob(QString srcFs, QString dstFs, QPointer<OperationLogSink> sink,
                                        SyncJobOptions options);
    static QCoro::Task<int> syncBisyncJob(QString path1Fs, QString path2Fs, QPointer<OperationLogSink> sink,
                                          SyncJobOptions options);
    // Asks rclone whether it reads these exclude rules (rc/noop with them as its filter):
    // rclone's reason when it refuses them; empty when it reads them, and when it could
    // not be asked (the request's failure is in the app log).
    static QCoro::Task<QString> checkExcludeRules(QStringList rules, QPointer<QObject> waiter = {});
    // rclone's sync or bisync run inside the daemon; answers its output (JSON log lines)
    // and, when the call or the command failed, why.
    static QCoro::Task<CoreCommandResult> runSyncJobWithCoreCommand(QString srcFs, QString dstFs,
                                                          QPointer<OperationLogSink> sink, SyncJobOptions options,
                                                          QString configPath, bool twoWay, bool dryRun);
    // A core/command call of `command` with its arguments: run before the call answers, on
    // the long-held channel, its output rclone's stream (read by streamFailure and
    // commandPlainLines).
    static RcRequest coreCommandRequest(const QString &command, const QStringList &arguments, QString name,
                                        QString statusError);
    // rcloneVersion is the daemon's version text ("v1.60.1-DEV"); empty means the current
    // connection's. It decides the flags an older bisync does not know.
    static QStringList coreCommandArguments(const QString &srcFs, const QString &dstFs,
                                            const SyncJobOptions &options, const QString &configPath, bool twoWay,
                                            bool dryRun, QString rcloneVersion = {});
    // Whether a version text such as "v1.60.1-DEV" is at least major.minor; false when unreadable.
    static bool rcloneVersionAtLeast(const QString &version, int major, int minor);
    // The failure that a STREAM answer of core/command ends with; empty when it ran through.
    static QString streamFailure(const QByteArray &output);
    // rclone's own lines in a command's output that are not JSON log lines (a fatal error
    // is written that way: "Failed to sync: ..."), without their date and time.
    static QStringList commandPlainLines(const QByteArray &output);
    // Why an answer of core/command is no command output at all (an HTML page, a cut-off
    // answer, JSON of another shape); empty when it is one.
    static QString commandStreamProblem(const QByteArray &output);
    static QCoro::Task<StatsItem> coreStatsJob(qint64 jobId);
    static QCoro::Task<QList<TransferredItem>> fetchTransferredJob(qint64 jobId);
    static QCoro::Task<JobStatus> getJobStatus(qint64 jobId);
    static QCoro::Task<JobStatusPoll> pollJobStatus(qint64 jobId);
    static QCoro::Task<bool> cancelJob(qint64 jobId);
    // The daemon's process id (core/pid); -1 when it cannot be had.
    static QCoro::Task<qint64> getDaemonPid();
    // The daemon's configuration file. The empty text means unknown (rclone 1.60.1 has no
    // config/paths), never "no configuration".
    static QCoro::Task<QString> getConfigPath();
    // Drops every remote the daemon keeps open (fscache/clear): rclone keeps using a
    // remote's old settings after its configuration changed until then. False when the
    // daemon could not be asked.
    static QCoro::Task<bool> clearRemoteCache();
    // The configuration file that a command run through core/command must be given to read
    // the daemon's own remotes (the command's rclone does not get the daemon's --config,
    // only its environment): the daemon's path; the empty text when the daemon reads what
    // its environment names (the command then reads the same); none when that cannot be
    // told (an rclone without config/paths on another machine, or another user's).
    static QCoro::Task<std::optional<QString>> commandConfigPath();
    // The --config value of an rclone command line; none when it has none.
    static std::optional<QString> configFlagOf(const QStringList &arguments);

    // --- Mounts (api_mounts.cpp).
    // "mount", "vfs" and "mountTypes" only (other blocks hold secrets); empty on failure.
    static QCoro::Task<QJsonObject> fetchMountOptions();
    // Always holds "mountTypes" (a list, empty on failure).
    static QCoro::Task<QJsonObject> fetchMountTypes();
    // A refused or failed mount puts rclone's reason (or the request's failure) into
    // *reason when one is given; the caller keeps it alive until the call answers.
    static QCoro::Task<bool> mount(QString fs, QString mountPoint, QString mountType, QJsonObject mountOpt,
                                   QJsonObject vfsOpt, QPointer<OperationLogSink> sink, QString *reason = nullptr);
    static QCoro::Task<bool> unmount(QString mountPoint, QPointer<OperationLogSink> sink);
    static QCoro::Task<bool> unmountAllActiveMounts(QPointer<OperationLogSink> sink);
    static QCoro::Task<QList<MountPoint>> fetchMountList();
    // Wakes rclone's sign-in listener (127.0.0.1:53682) so that a pending remote
    // creation ends; the caller does not wait for it.
    static QCoro::Task<void> getRequestOnAuthWebServer();
};

} // namespace vantrel
