#pragma once

#include "core/explorer/file_list_rows.h"

#include <QAbstractTableModel>
#include <QStyledItemDelegate>

class QTableView;

namespace vantrel {

// The table model over a file list's rows: it only maps rows and columns to cells. The
// rows stay in core; a reset there resets the model, a change of the selection repaints.
class FileListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { name, dateModified, type, size, columnCount_ };
    enum Role {
        ItemRole = Qt::UserRole + 1, // const FileItem *
        SelectedRole,                // bool
        ParentRowRole,               // bool: the "." or ".." row
    };

    explicit FileListModel(FileListRows *rows, QObject *parent = nullptr);

    FileListRows *rows() const { return m_rows; }
    static ColumnId columnId(int column);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // The header texts follow the language.
    void retranslate();

private:
    FileListRows *m_rows;
};

// Paints a row: the hover shade, the name cell's check box (the select-all box on the
// parent row), icon and name, and the plain cells. Every text is one line cut with an
// ellipsis, so all rows keep one height.
class FileListDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit FileListDelegate(QTableView *view);

    static constexpr int kRowHeight = 32;
    static constexpr int kCheckSize = 16;
    static constexpr int kIconSize = 20;

    // Where the check box, the icon and the name's text lie inside a name cell, mirrored
    // in a right-to-left layout.
    static QRect checkRect(const QRect &cell, Qt::LayoutDirection dir = Qt::LeftToRight);
    static QRect iconRect(const QRect &cell, Qt::LayoutDirection dir = Qt::LeftToRight);
    static QRect nameRect(const QRect &cell, Qt::LayoutDirection dir = Qt::LeftToRight);

    void setHoveredRow(int row) { m_hovered = row; }
    int hoveredRow() const { return m_hovered; }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    void paintCheck(QPainter *p, const QRect &r, int state) const; // 0 clear, 1 mixed, 2 ticked

    QTableView *m_view;
    int m_hovered = -1;
};

} // namespace vantrel
