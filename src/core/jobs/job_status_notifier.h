#pragma once

#include "core/common/notifier.h"
#include "core/common/service_slot.h"
#include "core/engine/job_group_type.h"
#include "core/engine/job_status_poll.h"
#include "core/engine/operation_log_sink.h"
#include "core/jobs/run_key.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace vantrel {

struct JobGroupInfo;

// One folder to list again after a finished job: "remote:path".
struct JobStatusItem {
    qint64 jobId = 0;
    QString path;
    bool operator==(const JobStatusItem &) const = default;
};

// Runs once when the job ends, with its record (null when none was kept) and rclone's
// final status; a job that could not be followed to its end gets success false and
// the reason in error. A callback must not be a capturing coroutine lambda: return the
// task of a coroutine that takes its values as parameters.
using JobFinishedCallback = std::function<QCoro::Task<void>(std::shared_ptr<JobGroupInfo> info, JobStatus status)>;

struct JobFetchOptions {
    QString srcPath;
    QString dstPath;
    bool jobGroupVisible = true;
    JobFinishedCallback onJobFinished;
    // The jobs of one command share a batch: a folder that several of them name is
    // published once, when the last of them that names it ends.
    std::shared_ptr<const int> batch;
};

// Follows every asynchronous rclone job this process started until rclone reports it
// finished: at most four are polled at a time, once a second (with their live figures);
// the others wait in order. Each interval, on time whatever looks are still under way,
// the next share of the waiting jobs falls due for one look, in turn: at least
// kCheckedWhileWaiting, and as many more as a long queue needs for every waiting job to
// fall due once each waiting round (20 s, well inside rclone's 60 s before it forgets a
// finished job). A job still due or under a look from before keeps its place, so those
// that fell behind go first. Every due job gets a lane of its own, up to kLooksAtOnce at
// once; a lane that finished a look takes the next due job. So a slow look holds up only
// its own job, and one that ended while it waited is ended then, before rclone forgets
// it, however many wait.
// A job rclone no longer knows is judged by its group's statistics, which outlive the
// job: figures without errors are a job that ended well; no figures at all are a job
// this daemon never ran (one restarted meanwhile), "job not found". Jobs are kept by their
// daemon's number and id (RunKey): once that daemon is no longer in use (the embedded one
// replaced) its jobs are never asked about again; each ends as cut short
// (kCutShortError) with the figures its record holds.
// When a job ends its callback runs once, its folders are published as JobStatusItems
// (each job's end publishes its folders, whatever other jobs name them: jobs end in any
// order; only the jobs of one batch publish a folder they share once, at the last end),
// its live row is dropped and its completed transfers are fetched once more. A job that
// rclone reported finished first gets its group's final figures and its run time in its
// record: a job that ends between two polls was never counted by a poll.
class JobStatusNotifier : public Notifier {
    Q_OBJECT
public:
    static constexpr int kMaxRunning = 4;
    static constexpr int kMaxFailedPolls = 3;
    static constexpr int kCheckedWhileWaiting = 8;
    static constexpr int kLooksAtOnce = 16;
    static constexpr std::chrono::milliseconds kWaitingRound{20000};
    // The error of a job whose daemon went before the job ended.
    static inline const QString kCutShortError = QStringLiteral("cut short: rclone stopped during the run");

    explicit JobStatusNotifier(QObject *parent = nullptr);
    ~JobStatusNotifier() override;
    static JobStatusNotifier &instance() { return ServiceSlot<JobStatusNotifier>::get(); }

    const QList<JobStatusItem> &value() const { return m_items; }

    // Registers one job of the daemon in use. A negative id (a start that failed) is never
    // registered.
    // With a view reference the job gets a live statistics row.
    QCoro::Task<void> addJobStatusFetch(QPointer<OperationLogSink> ref, qint64 jobId, QStringList folders,
                                        QString dstRemote, JobGroupType type, QString srcRemote,
                                        JobFetchOptions options = {});
    void removePath(const QString &path);
    // A pane that lists again what finished jobs changed says which folders it can use;
    // a finished job's folder that no open pane can use is not published. A reader
    // goes with its owner.
    using FolderReader = std::function<bool(const QString &folder)>;
    void addReader(QObject *owner, FolderReader uses);
    QCoro::Task<void> startFetchJobStatus();
    QCoro::Task<void> stopFetchJobStatus();
    QCoro::Task<void> removeJobStatusFetch(RunKey run);

    // Time between two polls of a job and after a failed poll (tests shorten it).
    void setPollInterval(std::chrono::milliseconds interval) { m_interval = interval; }
    // Time within which every waiting job gets a look (tests shorten it).
    void setWaitingRound(std::chrono::milliseconds round) { m_waitingRound = round; }

    int runningLoops() const { return m_running; }
    int queuedJobs() const { return int(m_queue.size()); }
    // Whether the job of the daemon in use is followed.
    bool isRegistered(qint64 jobId) const { return m_folders.contains(RunKey::onCurrent(jobId)); }
    QList<qint64> registeredJobIds() const;
    QList<RunKey> registeredRuns() const { return m_folders.keys(); }

Q_SIGNALS:
    // After a job's callback ran and its folders were published.
    void jobFinished(qint64 jobId, const vantrel::JobStatus &status);

private:
    void processJobQueue();
    void checkWaitingJobs();
    QCoro::Task<void> checkWaitingLane();
    QCoro::Task<void> checkWaitingJob(RunKey run);
    QCoro::Task<void> fetchSingleJobStatus(RunKey run);
    QCoro::Task<void> endJob(RunKey run, JobStatus status);
    QCoro::Task<void> endForgottenJob(RunKey run);
    QCoro::Task<void> endCutShortJob(RunKey run);
    QCoro::Task<void> recordFinalFigures(RunKey run, JobStatus status);
    QCoro::Task<void> finishJob(RunKey run, JobStatus status);
    void publish(QList<JobStatusItem> items);
    bool someReaderUses(const QString &folder);

    struct Reader {
        QPointer<QObject> owner;
        FolderReader uses;
    };
    std::vector<Reader> m_readers;
    QList<JobStatusItem> m_items;
    QHash<RunKey, QStringList> m_folders; // in insertion order, no duplicates
    QHash<RunKey, JobFinishedCallback> m_callbacks;
    QHash<RunKey, std::shared_ptr<const int>> m_batches;
    std::deque<RunKey> m_queue;
    QSet<RunKey> m_polling;
    int m_running = 0;
    std::deque<RunKey> m_due; // waiting jobs whose look no lane has taken yet, oldest first
    QSet<RunKey> m_looking; // waiting jobs due or under a look
    int m_lookLanes = 0;
    std::size_t m_checkAt = 0; // where in the queue the next share of looks begins
    std::unique_ptr<QTimer> m_timer;
    std::chrono::milliseconds m_interval{1000};
    std::chrono::milliseconds m_waitingRound = kWaitingRound;
};

} // namespace vantrel
