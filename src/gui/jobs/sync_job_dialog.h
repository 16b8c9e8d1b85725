#pragma once

#include "core/jobs/sync_job_state.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QStackedWidget;

namespace vantrel {

class CustomFilledButton;
class DialogOverlay;
class SyncAdvancedStep;
class SyncFilterStep;
class SyncScheduleStep;
class SyncStepPage;
class SyncStorageStep;

// The sync job editor: one dialog walking through storage, advanced settings, filters
// and (for stored jobs) the schedule, over one SyncJobState. Add and Edit save to the job
// store; the editor opened from the explorer runs at once or saves on demand.
class SyncJobDlg : public QWidget {
    Q_OBJECT
public:
    struct Options {
        SyncJobDlgType type = SyncJobDlgType::add;
        std::optional<Job> job;           // the stored job, for edit
        std::function<void()> refreshJobs; // after a successful save
        int tabIndex = 0;                  // the explorer panel it was opened from
    };

    // Records "show_sync_job_dlg" and opens the editor over `context`'s window.
    static DialogOverlay *show(QWidget *context, Options options);

    explicit SyncJobDlg(Options options, QWidget *parent = nullptr);

    SyncJobState &state() { return m_state; }
    bool isLoaded() const { return m_loaded; }
    SyncStorageStep *storageStep() const { return m_storage; }
    SyncAdvancedStep *advancedStep() const { return m_advanced; }
    SyncFilterStep *filterStep() const { return m_filter; }
    SyncScheduleStep *scheduleStep() const { return m_schedule; }
    QWidget *stepIndicator(int step) const;
    CustomFilledButton *button(const QString &name) const;
    bool isSaving() const { return m_saving; }

    void goToStep(int step);
    void next();
    void previous();
    void save();
    void run();
    void dryRun();
    void saveToJobs();

Q_SIGNALS:
    void loaded();
    void saved(qint64 parentId);

private:
    static QCoro::Task<> loadTask(QPointer<SyncJobDlg> self, Job job);
    static QCoro::Task<> saveTask(QPointer<SyncJobDlg> self, SyncJobSavePlan plan, QStringList excludeRules);
    void startState();
    QWidget *buildContent(QLabel *header);
    QWidget *buildActions();
    void showStep();
    void showError(const QString &message);
    void showRefusal(const QString &message, SyncJobState::RefusalTopic topic);
    void pickFolder(QString remote, QString path, std::function<void(QString, QString)> chosen);
    void close();

    Options m_options;
    SyncJobState m_state;
    QList<QWidget *> m_indicators;
    QStackedWidget *m_steps = nullptr;
    SyncStorageStep *m_storage = nullptr;
    SyncAdvancedStep *m_advanced = nullptr;
    SyncFilterStep *m_filter = nullptr;
    SyncScheduleStep *m_schedule = nullptr;
    QList<CustomFilledButton *> m_buttons;
    bool m_loaded = false;
    bool m_saving = false;
};

} // namespace vantrel
