#pragma once

#include "core/compare/compare_rows.h"
#include "core/compare/folder_comparator.h"
#include "core/compare/transfer_items_notifier.h"
#include "core/engine/operation_log_sink.h"

#include <QAbstractListModel>
#include <QCoroTask>
#include <QListView>
#include <QStyledItemDelegate>
#include <QWidget>

#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;
class QSlider;
class QStackedWidget;
class QToolButton;

namespace vantrel {

class DialogOverlay;
struct AppTheme;

// The colours the compare draws with. The light theme keeps the results' fixed colours on
// white; in the dark theme every text and icon is lifted until it reads with a contrast of
// at least 4.5:1 on each ground it can stand on (the rows, plain or selected, the toolbar),
// and the path bar's ground is darkened under its text.
struct CompareColors {
    QColor rowBack, folderBack, selectedBack, selectedFolderBack;
    QColor folderText;
    QColor toRight, toLeft, equal, notEqual, error;
    QColor toolBack, toolIcon, textButton, stopText;
    QColor pathBack, pathText;
    QColor headerBack;

    QColor result(FileComparisonType type) const;
};
CompareColors compareColors(const AppTheme &theme);

// The shown rows of a comparison as the list view sees them: one uniform row per
// position, drawn by CompareRowDelegate from the row itself.
class CompareRowModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit CompareRowModel(CompareRows *rows, QObject *parent = nullptr);
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    CompareRows *rows() const { return m_rows; }

private:
    CompareRows *m_rows;
};

class CompareRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 26; // 25 and a 1-pixel divider
    explicit CompareRowDelegate(CompareRows *rows, QObject *parent = nullptr);
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;

private:
    CompareRows *m_rows;
};

// Two folders side by side, file by file: the left one is an explorer panel's, the right
// one its neighbour's. The comparison starts when the dialog is first shown.
class SyncFolderCompareDlg : public QWidget {
    Q_OBJECT
public:
    SyncFolderCompareDlg(int panelIndex, QWidget *parent = nullptr);
    ~SyncFolderCompareDlg() override;

    static DialogOverlay *show(QWidget *context, int panelIndex);

    CompareRows *rows() { return &m_rows; }
    QListView *list() const { return m_list; }
    QString leftRemote() const { return m_leftRemote; }
    QString rightRemote() const { return m_rightRemote; }
    QString leftPath() const { return m_leftPath; }
    QString rightPath() const { return m_rightPath; }
    void setPaths(const QString &left, const QString &right);
    bool isComparing() const { return m_comparing; }
    TransferState transferPhase() const { return m_phase; }
    QString statusText() const;
    QString topStatusText() const;
    QString transferStatusText() const { return m_transferStatus; }

    void startComparison();
    void stopComparison();
    void reload();
    void copy(FileOperationType direction);
    void cancelCopies();

    // The speed and time-left texts of the transfer bar.
    static QString displaySpeed(double bytesPerSecond);
    static QString remainingTime(qint64 total, qint64 received, double speed);

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QCoro::Task<void> runComparison(quint64 run);
    QWidget *buildTopBar();
    QWidget *buildPathBar();
    QWidget *buildToolbar();
    QWidget *buildHeader();
    QWidget *buildStatusLine();
    QWidget *buildTransferBar();
    void refresh();
    void checkTransfer();
    void leaveFinishedTransfer();
    void scrollToPosition(std::optional<int> position);
    void pickFolder(bool left);
    bool transferRunning() const { return m_phase == TransferState::start || m_phase == TransferState::transferring; }
    void requestClose();

    int m_panelIndex;
    QString m_leftRemote;
    QString m_rightRemote;
    QString m_leftPath;
    QString m_rightPath;
    std::unique_ptr<FolderComparator> m_comparator;
    CompareRows m_rows;
    CompareRowModel *m_model = nullptr;
    QListView *m_list = nullptr;
    bool m_comparing = false;
    bool m_stopRequested = false;
    bool m_started = false;
    quint64 m_run = 0;
    QPointer<OperationLogSink> m_logSink;

    TransferState m_phase = TransferState::none;
    FileOperationType m_hover = FileOperationType::none;
    bool m_cancelled = false;
    bool m_reloadHint = false;
    QString m_transferStatus;
    QString m_progressText;
    int m_dots = 0;
    Qt::KeyboardModifiers m_pressModifiers;

    QLabel *m_topStatus = nullptr;
    QWidget *m_busy = nullptr;
    QPushButton *m_stopReload = nullptr;
    QLabel *m_leftPathLabel = nullptr;
    QLabel *m_rightPathLabel = nullptr;
    QList<QToolButton *> m_filterButtons;
    QToolButton *m_lower = nullptr;
    QToolButton *m_upper = nullptr;
    QWidget *m_copyRight = nullptr;
    QWidget *m_copyLeft = nullptr;
    QList<QToolButton *> m_findButtons;
    QPushButton *m_modeCount = nullptr;
    QPushButton *m_modeSize = nullptr;
    QSlider *m_slider = nullptr;
    QLabel *m_sliderLow = nullptr;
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
