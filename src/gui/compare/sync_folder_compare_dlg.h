/*
 * Declares a window that owns the rows, the comparator and the copy session, while its widgets
 * only point at them. Callers use it through the accessors and the start, stop, reload and copy
 * calls; the private part builds the widgets and keeps them in step through refresh(). A run
 * number and a few flags settle what late results and clicks may still do.
 */
#pragma once

#include "core/compare/compare_copy_session.h"
#include "core/compare/compare_rows.h"
#include "core/compare/folder_comparator.h"
#include "core/compare/transfer_items_notifier.h"
#include "core/engine/operation_log_sink.h"
#include "gui/compare/compare_row_delegate.h"
#include "gui/compare/compare_style.h"
#include "gui/compare/compare_toolbar.h"

#include <QCoroTask>
#include <QListView>
#include <QWidget>

#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace vantrel {

class DialogOverlay;

// Two folders side by side, file by file: the left one is an explorer panel's, the right
// one its neighbour's. The comparison starts when the dialog is first shown. Its copies
// are followed by a CompareCopySession; its colours follow every change of theme.
class SyncFolderCompareDlg : public QWidget {
    Q_OBJECT
public:
    SyncFolderCompareDlg(int panelIndex, QWidget *parent = nullptr);
    ~SyncFolderCompareDlg() override;

    // Makes the dialog for the panel with this index and opens it over `context`.
    static DialogOverlay *show(QWidget *context, int panelIndex);

    CompareRows *rows() { return &m_rows; }
    QListView *list() const { return m_list; }
    CompareCopySession *copies() const { return m_copies.get(); }
    QString leftRemote() const { return m_leftRemote; }
    QString rightRemote() const { return m_rightRemote; }
    QString leftPath() const { return m_leftPath; }
    QString rightPath() const { return m_rightPath; }
    // Does not compare by itself; call reload() or startComparison() afterwards.
    void setPaths(const QString &left, const QString &right);
    bool isComparing() const { return m_comparing; }
    TransferState transferPhase() const { return m_copies->phase(); }
    QString statusText() const;
    QString topStatusText() const;
    QString transferStatusText() const { return m_copies->statusText(); }

    void startComparison();
    void stopComparison();
    // Ignored while copies run.
    void reload();
    void copy(FileOperationType direction);
    void cancelCopies();

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Lasts across event loop turns; `run` must be the value of m_run when it is started.
    QCoro::Task<void> runComparison(quint64 run);
    QWidget *buildBody();
    QWidget *buildTitle();
    QWidget *buildTopBar();
    QWidget *buildPathBar();
    QWidget *buildHeader();
    QWidget *buildList();
    QWidget *buildStatusLine();
    QWidget *buildTransferBar();
    void readPanels();
    void applyTheme();
    void refresh();
    void onRowPressed(int position);
    void scrollToPosition(std::optional<int> position);
    void pickFolder(bool left);
    bool transferRunning() const { return m_copies->running(); }
    void requestClose();
    void followRemoteChange(const QString &remoteName);

    int m_panelIndex;
    QString m_leftRemote;
    QString m_rightRemote;
    QString m_leftPath;
    QString m_rightPath;
    // Made in the constructor body, once readPanels() has filled the remotes and paths.
    std::unique_ptr<FolderComparator> m_comparator;
    CompareRows m_rows;
    CompareGlyphs m_glyphs;
    QPointer<OperationLogSink> m_logSink;
    std::unique_ptr<CompareCopySession> m_copies; // after the rows it marks
    CompareRowModel *m_model = nullptr;
    QListView *m_list = nullptr;
    bool m_comparing = false;
    // Makes the sink refuse further batches; cleared by the next start.
    bool m_stopRequested = false;
    bool m_started = false;
    // Number of the latest run. It rises at each start and stop and on destruction, so an older
    // run can tell that it is out of date.
    quint64 m_run = 0;

    // The copy direction under the pointer; while set, statusText() describes it instead of the
    // selection.
    FileOperationType m_hover = FileOperationType::none;
    // A copy has marked rows since the last reload, so the button is highlighted.
    bool m_reloadHint = false;
    bool m_relistAfterCopies = false; // a remote shown changed while copies ran
    // Taken from the latest mouse press by eventFilter(), before onRowPressed() reads it.
    Qt::KeyboardModifiers m_pressModifiers;
    // Stop while a comparison runs, and Reload once a copy has ended; made for each theme.
    QString m_stopSheet;
    QString m_hintSheet;

    QLabel *m_topStatus = nullptr;
    QLabel *m_sizeAloneNote = nullptr;
    QWidget *m_busy = nullptr;
    QPushButton *m_stopReload = nullptr;
    QWidget *m_pathBar = nullptr;
    QLabel *m_leftPathLabel = nullptr;
    QLabel *m_rightPathLabel = nullptr;
    CompareToolbar *m_toolbar = nullptr;
    QWidget *m_header = nullptr;
    QToolButton *m_close = nullptr;
    // The status line at index 0, the transfer bar at index 1.
    QStackedWidget *m_bottom = nullptr;
    QLabel *m_leftCounts = nullptr;
    QLabel *m_rightCounts = nullptr;
    QLabel *m_middleStatus = nullptr;
    QLabel *m_speedLabel = nullptr;
    QLabel *m_transferMiddle = nullptr;
    QLabel *m_progressLabel = nullptr;
    QProgressBar *m_progressBar = nullptr;
    QPushButton *m_cancelButton = nullptr;
};

} // namespace vantrel
