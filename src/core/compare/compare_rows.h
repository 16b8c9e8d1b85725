#pragma once

#include "core/compare/folder_comparator.h"
#include "core/compare/transfer_items_notifier.h"
#include "core/engine/file_operation_type.h"

#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

#include <optional>
#include <vector>

namespace vantrel {

// The rows of one compare dialog and everything the dialog decides on them: the shown
// rows under the display filters, the selection, the side counters, the folders ranked
// by their change, the copies a selection asks for and what ended copies do to rows.
// Views read it by position in the shown rows; it holds no widget.
//
// The selection is kept by row, not by position: a filter press keeps the selected rows
// that stay shown selected (at their new positions) and drops the ones it hides.
class CompareRows : public QObject {
    Q_OBJECT
public:
    enum class Filter { copyToRight, copyToLeft, equal, notEqual, errors };
    enum class FindMode { count, size };
    struct SideCounts {
        int folders = 0;
        int files = 0;
        qint64 bytes = 0;
    };
    struct Ranked {
        int row = 0;       // row number of a folder row
        qint64 value = 0;  // its differing files, or their bytes
    };

    explicit CompareRows(QObject *parent = nullptr);

    // A new run: no rows, counters and change tables empty, the four result filters on
    // (the errors filter keeps its state), nothing selected.
    void startRun();
    // Appends a batch (shown whatever the filters), counting it in the same pass.
    void appendBatch(const CompareBatch &batch);
    // The run ended (stopped or not): the folders are ranked.
    void finishRun();

    const QList<CompareItemPtr> &rows() const { return m_rows; }
    int shownCount() const { return int(m_shown.size()); }
    const CompareItemPtr &shownAt(int position) const { return m_rows[m_shown[position]]; }
    int rowNumberAt(int position) const { return m_shown.value(position, -1); }
    // The position of a row among the shown rows, none when it is hidden.
    std::optional<int> positionOf(int rowNumber) const;

    SideCounts left() const { return m_left; }
    SideCounts right() const { return m_right; }
    int countedFiles() const { return m_left.files + m_right.files; }
    int listingErrors() const { return m_listingErrors; }

    bool filter(Filter f) const { return m_filters[int(f)]; }
    void toggleFilter(Filter f);

    // Positions in the order the rows were selected.
    QList<int> selectedPositions() const;
    int selectedCount() const { return int(m_selected.size()); }
    bool isSelected(int position) const;
    std::optional<int> anchorPosition() const;
    // A click on a row with the modifier keys held.
    void tap(int position, bool ctrl, bool shift);
    void selectOne(int position);
    void clearSelection();

    // The next folder row after the anchor (the first without one), selected alone.
    std::optional<int> lowerFolder();
    // The previous folder row before the anchor (the last without one).
    std::optional<int> upperFolder();

    FindMode findMode() const { return m_mode; }
    void setFindMode(FindMode mode) { m_mode = mode; }
    double sliderValue() const { return m_slider; }
    const QList<Ranked> &ranked() const { return m_mode == FindMode::size ? m_bySize : m_byCount; }
    // The smallest ranked value as a percentage of the largest ("0%" when none).
    QString smallestPercent() const;
    std::optional<int> findSmallest();
    std::optional<int> findSmaller();
    std::optional<int> findLarger();
    std::optional<int> findLargest();
    std::optional<int> findAt(double sliderValue);

    // What the copy button of a direction would copy from the selection.
    int copyableCount(FileOperationType direction) const;
    qint64 copyableBytes(FileOperationType direction) const;
    // The copies for the selected rows in one direction; each item's index is its row
    // number. Rows of a folder that could not be listed are left out, and so is a file
    // whose path is not under its root (counted in `notUnderRoot`).
    QList<TransferItem> planCopies(FileOperationType direction, const QString &leftRemote, const QString &rightRemote,
                                   const QString &leftRoot, const QString &rightRoot, int *notUnderRoot = nullptr) const;
    // Marks the rows of ended copies; true when a row changed.
    bool applyEndedCopies(const TransferItemsInfo &info, bool cancelled);

Q_SIGNALS:
    void rowsAppended(int firstPosition, int lastPosition);
    void shownRowsReset();
    void selectionChanged();

private:
    static bool isDiffering(const CompareItem &row);
    bool copyable(const CompareItem &row, FileOperationType direction) const;
    std::optional<int> goTo(const Ranked &entry);
    std::optional<int> placeOfSelection() const;
    void recomputeShown();

    QList<CompareItemPtr> m_rows;
    QList<int> m_shown; // row numbers of the visible rows, ascending
    SideCounts m_left;
    SideCounts m_right;
    int m_listingErrors = 0;
    bool m_filters[5] = {true, true, true, true, true};
    // Selection changes keep both: the order for copies, the marks for membership (a
    // range of 100,000 rows is tested row by row).
    void select(int row);
    bool deselect(int row);
    void clearSelected();
    QList<int> m_selected; // row numbers, in the order selected
    std::vector<bool> m_isSelected; // by row number; rows past its end are not selected
    std::optional<int> m_anchor; // row number
    QHash<int, qint64> m_changeCount;
    QHash<int, qint64> m_changeSize;
    std::optional<int> m_currentFolder;
    QList<Ranked> m_byCount;
    QList<Ranked> m_bySize;
    FindMode m_mode = FindMode::count;
    double m_slider = 0;
};

} // namespace vantrel
