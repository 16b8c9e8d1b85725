#pragma once

#include "core/jobs/job_list_rows.h"

#include <QCoroTask>
#include <QWidget>

#include <functional>

class QLabel;
class QStackedWidget;

namespace vantrel {

class CustomFilledButton;
class DialogOverlay;
class JobListModel;
class JobTableView;

// The stored sync jobs of the connection that was current when it opened: run, dry-run,
// duplicate, delete, expand into further destinations, open the run history. A job
// database that cannot be read is said so, with nothing offered that would write to it.
class JobManager : public QWidget {
    Q_OBJECT
public:
    // Records "show_job_manager" and opens the dialog.
    static DialogOverlay *show(QWidget *context);

    explicit JobManager(QWidget *parent = nullptr);

    // How long a second run of a running job waits for rclone to stop the first.
    static constexpr int kStopWaitMs = 15000;

    JobListRows *rows() const { return m_rows; }
    JobTableView *table() const { return m_table; }
    bool isLoading() const { return m_loading; }
    bool isUnreadable() const { return m_unreadable; }
    QLabel *errorText() const { return m_error; }
    CustomFilledButton *button(const QString &name) const;

    void readJobs();
    // The job editor for a new job, or for the selected one; the list is read again
    // after a save.
    void addJob();
    void editSelected();
    void duplicateSelected();
    void deleteSelected();
    void dryRunSelected();
    void runSelected();
    void openHistory(int row);
    // Whether the selected job has live rclone jobs, as the Run button shows it.
    RunningJobs running() const;

Q_SIGNALS:
    void jobsRead();
    // A store change or run started from the dialog has finished its part.
    void actionDone();

private:
    static QCoro::Task<> readJobsTask(QPointer<JobManager> self, bool quiet);
    static QCoro::Task<> duplicateTask(QPointer<JobManager> self, Job job, QList<Job> children, QString title);
    static QCoro::Task<> deleteTask(QPointer<JobManager> self, Job job);
    static QCoro::Task<> dryRunTask(QPointer<JobManager> self, Job job);
    static QCoro::Task<> runTask(QPointer<JobManager> self, Job job, RunningJobs running);
    static QCoro::Task<> runTwoWay(QPointer<JobManager> self, Job job);
    void updateButtons();
    void showState();
    std::function<void()> refreshCallback();

    JobListRows *m_rows;
    JobListModel *m_model;
    JobTableView *m_table;
    QStackedWidget *m_stack;
    QLabel *m_error;
    QList<CustomFilledButton *> m_buttons;
    bool m_loading = true;
    bool m_unreadable = false;
};

} // namespace vantrel
