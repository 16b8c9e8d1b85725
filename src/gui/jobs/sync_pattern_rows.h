#pragma once

#include "core/jobs/exclude_patterns.h"

#include <QAbstractListModel>
#include <QList>
#include <QPixmap>
#include <QStyledItemDelegate>

namespace vantrel {

// The rows the exclude-pattern tree shows, over the job's tree: every group, and under an
// expanded group its patterns. It keeps no marks of its own; the tree holds them.
class PatternRowModel : public QAbstractListModel {
    Q_OBJECT
public:
    struct Row {
        int group;
        int child; // -1: the group's own row
    };
    enum Role { CustomRole = Qt::UserRole + 1, ExpandedRole, DepthRole };

    // `expanded` holds one flag a group and outlives the model.
    PatternRowModel(const ExcludePatternTree &tree, const QList<bool> &expanded, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    Row rowAt(int row) const { return m_rows.value(row, Row{-1, -1}); }
    int rowOf(int group, int child) const;
    // The rows made again after a group was expanded or folded, or a pattern added or removed.
    void reload();
    // Every row's mark may have changed (a tap reaches a group's patterns and its mark).
    void marksChanged();

private:
    const ExcludePatternTree &m_tree;
    const QList<bool> &m_expanded;
    QList<Row> m_rows;
};

// Paints a pattern row (expander, check box, filter icon, title and, for a pattern of the
// user's, a remove button) and reports presses on its parts.
class PatternRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    enum class Part { none, expander, box, remove };
    static constexpr int kRowHeight = 26;

    explicit PatternRowDelegate(QObject *parent = nullptr);

    // Where a part of the row lies within `rowRect`; empty when the row has no such part.
    QRect partRect(const QRect &rowRect, const QModelIndex &index, Part part) const;
    Part partAt(const QRect &rowRect, const QModelIndex &index, const QPoint &pos) const;

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

Q_SIGNALS:
    void pressed(const QModelIndex &index, vantrel::PatternRowDelegate::Part part);

protected:
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

private:
    QFont titleFont() const;
    // The room a row leaves its title, and the part of it the title takes.
    QRect titleRoom(const QRect &rowRect, const QModelIndex &index) const;
    QRect titleRect(const QRect &rowRect, const QModelIndex &index) const;

    QPixmap m_filter;
    QPixmap m_folded;
    QPixmap m_unfolded;
    QPixmap m_remove;
};

} // namespace vantrel
