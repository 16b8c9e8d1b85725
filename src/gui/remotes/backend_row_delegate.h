#pragma once

#include <QHash>
#include <QPixmap>
#include <QStyledItemDelegate>

namespace vantrel {

// Paints one row of the wizard's backend list: a radio mark (set on the chosen backend),
// the backend's icon, its name in bold and its description below, wrapped. The row under
// the pointer is tinted; a disabled row (another backend than an edited remote's) is
// faded.
class BackendRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kMargin = 6;
    static constexpr int kRadio = 16;
    static constexpr int kIconBox = 30;
    static constexpr int kMinHeight = 48;

    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    struct Parts {
        QRect radio, icon, name, description;
    };
    Parts layout(const QStyleOptionViewItem &option, const QModelIndex &index, int width) const;
    const QPixmap &iconOf(const QString &backend) const;

    mutable QHash<QString, QPixmap> m_icons;
};

} // namespace vantrel
