#pragma once

#include <QWidget>

#include <functional>

class QHBoxLayout;
class QLabel;
class QStackedWidget;
class QToolButton;

namespace vantrel {

class CompletedRows;
class CustomTabItem;
class JobTableView;
class LogRows;
class TransferringRows;

// The jobs area of a window: Transfer (running rclone jobs with their live figures),
// Completed (finished jobs and their files) and Log (the operation log), each a table
// over the job monitoring of this window process. Double-clicking a job row hands its
// source and destination remote names to `openRemotes`.
class JobsTabBarView : public QWidget {
    Q_OBJECT
public:
    using OpenRemotes = std::function<void(const QString &source, const QString &destination)>;

    explicit JobsTabBarView(OpenRemotes openRemotes, QWidget *parent = nullptr);
    ~JobsTabBarView() override;

    int selectedTab() const { return m_selected; }
    int tabCount() const;
    void selectTab(int index);
    void clearCompleted();
    void clearJobStateLogs();

    JobTableView *table(int index) const;
    TransferringRows *transferringRows() const { return m_transferring; }
    CompletedRows *completedRows() const { return m_completed; }
    QList<CustomTabItem *> tabs() const { return m_tabItems; }
    QToolButton *clearButton() const { return m_clear; }
    // The width of each tab for `available` pixels and `count` tabs.
    static qreal tabWidth(qreal available, int count);
    // Opens the cancellation alert of a job (nothing for job id 0).
    void showCancellationDialog(qint64 jobId);
    // Opens the whole details of a Log row in a dialog of their own, to read, select and copy.
    void showLogEntry(int row);

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;

private:
    QWidget *makePage(int index, JobTableView *table, QLabel **empty);
    void rebuildBar();
    void refreshPages();
    void onRowDoubleClicked(int page, int row);

    OpenRemotes m_openRemotes;
    TransferringRows *m_transferring = nullptr;
    CompletedRows *m_completed = nullptr;
    LogRows *m_log = nullptr;
    JobTableView *m_tables[3] = {};
    QLabel *m_empty[3] = {};
    QStackedWidget *m_pageStacks[3] = {};
    QStackedWidget *m_pages = nullptr;
    QWidget *m_strip = nullptr;
    QHBoxLayout *m_tabRow = nullptr;
    QList<CustomTabItem *> m_tabItems;
    QToolButton *m_clear = nullptr;
    int m_selected = 0;
    bool m_showLog = true;
};

} // namespace vantrel
