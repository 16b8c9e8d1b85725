#pragma once

#include "core/jobs/job_list_rows.h"
#include "core/jobs/transfer_rows.h"
#include "gui/style/shell_texts.h"

#include <QAbstractTableModel>
#include <QStyledItemDelegate>
#include <QTableView>

namespace vantrel {

// One column of a job table: its header, starting width (0: takes the rest), alignment
// and whether a click on the header sorts.
struct JobColumn {
    LocalizedText header;
    int width = 100;
    Qt::Alignment align = Qt::AlignVCenter | Qt::AlignLeft;
    bool sortable = false;
};

// What the delegate draws in a cell besides plain text.
enum JobCellRole {
    ButtonIconRole = Qt::UserRole + 1, // QString: icon name of a pressable button
    ButtonSizeRole,                    // int: its size in pixels
    TypeIconRole,                      // QString: icon name drawn before the text
    ProgressRole,                      // double 0..1: a progress bar
    IconLineRole,                      // QList<QImage>: icons in a line under the text
    SelectedRowRole,                   // bool: the row is the selected one
    StripedRole,                       // bool: rows are striped (otherwise transparent)
    SelectableTextRole,                // bool: a click opens the text in a read-only field to select and copy
    PartTextRole,                      // bool: the cell shows part of its text; a click asks for the whole
    WholeTextRole,                     // bool: the opened field shows all of a text too long for the cell, wrapped
};

QIcon jobIcon(const QString &name);
// The icon of a job type label ("Copy", "Sync"...); the copy icon for any other.
QString jobTypeIconName(const QString &typeLabel);

// A table model over core rows: it only maps rows and columns to cells. Row changes of
// the rows become dataChanged of those rows; resets become model resets.
class JobTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    JobTableModel(JobTableRows *rows, QList<JobColumn> columns, QObject *parent = nullptr);

    const QList<JobColumn> &columns() const { return m_columns; }
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

protected:
    virtual QVariant cell(int row, int column, int role) const = 0;
    JobTableRows *m_rows;
    QList<JobColumn> m_columns;
};

class TransferringModel : public JobTableModel {
    Q_OBJECT
public:
    TransferringModel(TransferringRows *rows, QObject *parent = nullptr);
    TransferringRows *rows() const { return static_cast<TransferringRows *>(m_rows); }
    enum Column { expand, job, source, destination, received, speed, progress, percentage, timeLeft, jobId, cancel };

protected:
    QVariant cell(int row, int column, int role) const override;
};

class CompletedModel : public JobTableModel {
    Q_OBJECT
public:
    CompletedModel(CompletedRows *rows, QObject *parent = nullptr);
    CompletedRows *rows() const { return static_cast<CompletedRows *>(m_rows); }
    enum Column { expand, job, source, destination, status, startedAt, timeSpent, files, size, speed, jobId, remove };

protected:
    QVariant cell(int row, int column, int role) const override;
};

class LogModel : public JobTableModel {
    Q_OBJECT
public:
    LogModel(LogRows *rows, QObject *parent = nullptr);
    LogRows *rows() const { return static_cast<LogRows *>(m_rows); }
    void sort(int column, Qt::SortOrder order) override;

protected:
    QVariant cell(int row, int column, int role) const override;
};

class JobListModel : public JobTableModel {
    Q_OBJECT
public:
    JobListModel(JobListRows *rows, QObject *parent = nullptr);
    JobListRows *rows() const { return static_cast<JobListRows *>(m_rows); }
    enum Column { expand, name, source, destination, lastExecution, created, history };
    void sort(int column, Qt::SortOrder order) override;

protected:
    QVariant cell(int row, int column, int role) const override;
};

class HistoryModel : public JobTableModel {
    Q_OBJECT
public:
    HistoryModel(HistoryRows *rows, QObject *parent = nullptr);
    HistoryRows *rows() const { return static_cast<HistoryRows *>(m_rows); }
    void sort(int column, Qt::SortOrder order) override;
    void select(int row);
    int selectedRow() const { return m_selected; }

protected:
    QVariant cell(int row, int column, int role) const override;

private:
    int m_selected = -1;
};

// Paints the cells of the job tables: row fill, buttons, type icons, progress bars, icon
// lines and elided text. A press on a button cell is reported, not selected.
class JobCellDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    // A selectable cell's editor: a read-only field over the cell, its text selected. Where
    // the cell asks for its whole text and it does not fit, a read-only text that wraps it,
    // as wide as the cell or wider and as tall as the text, over the rows below.
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *, QAbstractItemModel *, const QModelIndex &) const override {}
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

Q_SIGNALS:
    void buttonPressed(const QModelIndex &index);
};

// A job table: rows of one height, no grid, columns at their starting widths that the
// user may drag, sideways scrolling, tooltips of the cells. A click on a selectable cell
// opens its text for selecting and copying; one on a cell that shows part of its text
// asks for the whole.
class JobTableView : public QTableView {
    Q_OBJECT
public:
    JobTableView(JobTableModel *model, int rowHeight, QWidget *parent = nullptr);
    JobCellDelegate *cellDelegate() const { return m_delegate; }

Q_SIGNALS:
    void wholeTextRequested(const QModelIndex &index);

public:
    // The rectangle of a cell in the viewport (for tests and pointer presses).
    QRect cellRect(int row, int column) const { return visualRect(model()->index(row, column)); }

private:
    void applyWidths();
    void applyTheme();
    JobCellDelegate *m_delegate;
    int m_sortSection = -1; // the column sorted by, none at first
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
};

} // namespace vantrel
