#pragma once

#include "core/explorer/folder_tree_rows.h"

#include <QStyledItemDelegate>

namespace vantrel {

// Paints one folder row of the pickers: the expander (a chevron, a turning circle while
// the folder is listed, nothing for an empty folder), the folder icon and the name in a
// box that fills with the secondary colour when the folder is selected. Presses on the
// parts come out as signals; the rows decide what they mean.
class FolderRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kLeadingSize = 24;
    static constexpr int kIconSize = 22;
    static constexpr int kSpacing = 2;

    enum class Part { none, leading, icon, name };

    // A nameWidth of 0 sizes each name box to its text.
    FolderRowDelegate(const FolderTreeRows *rows, int nameWidth, int rowHeight, QObject *parent = nullptr);

    // Frames the name under the pointer (1 pixel, the secondary colour).
    void setHoverFrame(bool on) { m_hoverFrame = on; }

    void setSpinnerAngle(int degrees) { m_angle = degrees; }

    // The parts of a row painted in `rowRect`, mirrored when the view runs right to left.
    QRect leadingRect(const QRect &rowRect) const;
    QRect iconRect(const QRect &rowRect) const;
    QRect nameRect(const QRect &rowRect) const;
    // The name box of a row whose text is known (sized to it when names are not fixed).
    QRect nameRect(const QRect &rowRect, const QString &text, const QFontMetrics &metrics) const;
    Part partAt(const QRect &rowRect, const QPoint &pos) const;

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

Q_SIGNALS:
    void leadingPressed(const vantrel::RowNode *node);
    void namePressed(const vantrel::RowNode *node);

protected:
    // A folder whose listing failed says why.
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

private:
    const QPixmap &folderPixmap(qreal dpr) const;
    Qt::LayoutDirection direction() const;
    QRect logicalNameRect(const QRect &rowRect) const;

    const FolderTreeRows *m_rows;
    int m_nameWidth;
    int m_rowHeight;
    int m_angle = 0;
    bool m_hoverFrame = false;
    mutable QPixmap m_folder;
};

} // namespace vantrel
