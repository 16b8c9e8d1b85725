#pragma once

#include "core/jobs/job.h"

#include <QWidget>

class QHBoxLayout;
class QStackedWidget;

namespace vantrel {

class CustomTabItem;
class DialogOverlay;
class HistoryModel;
class HistoryRows;
class JobTableView;

// One tab of the run history: the runs of one destination's job.
class HistoryTabContent : public QWidget {
    Q_OBJECT
public:
    explicit HistoryTabContent(Job job, QWidget *parent = nullptr);

    const Job &job() const { return m_job; }
    HistoryRows *rows() const { return m_rows; }
    JobTableView *table() const { return m_table; }
    void reloadHistory();

Q_SIGNALS:
    void loaded();

private:
    Job m_job;
    HistoryRows *m_rows;
    HistoryModel *m_model;
    JobTableView *m_table;
    quint64 m_reads = 0;
};

// The recorded runs of a stored job, one tab per destination (the job first, then its
// further destinations); single runs or all runs of a destination can be deleted.
class JobHistoryDlg : public QWidget {
    Q_OBJECT
public:
    // Records "show_job_history_dlg" and opens the dialog on tab `tab`.
    static DialogOverlay *show(QWidget *context, QList<Job> jobs, int tab);

    JobHistoryDlg(QList<Job> jobs, int tab, QWidget *parent = nullptr);

    int selectedTab() const { return m_selected; }
    void selectTab(int index);
    QList<HistoryTabContent *> pages() const { return m_pageList; }
    QList<CustomTabItem *> tabs() const { return m_tabs; }
    // The delete-all confirmation for the selected tab; a confirmed delete re-reads every tab.
    void confirmDeleteAll();

private:
    void rebuildTabs();

    QList<Job> m_jobs;
    int m_selected;
    QStackedWidget *m_pages;
    QHBoxLayout *m_tabRow;
    QList<HistoryTabContent *> m_pageList;
    QList<CustomTabItem *> m_tabs;
};

} // namespace vantrel
