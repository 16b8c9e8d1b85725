#pragma once

#include "core/compare/compare_rows.h"

#include <QAbstractListModel>
#include <QStyledItemDelegate>

namespace vantrel {

class CompareGlyphs;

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

// One row: the left entry, the result's picture in the middle cell, the right entry; each
// entry its name, size and time (a folder its icon and path), in the colours of `glyphs`.
class CompareRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 26; // 25 and a 1-pixel divider
    // The widths of the middle cell and of each side's size and time columns.
    static constexpr int kMiddle = 25;
    static constexpr int kSizeColumn = 85;
    static constexpr int kTimeColumn = 130;

    CompareRowDelegate(CompareRows *rows, CompareGlyphs *glyphs, QObject *parent = nullptr);
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;

private:
    CompareRows *m_rows;
    CompareGlyphs *m_glyphs;
};

} // namespace vantrel
