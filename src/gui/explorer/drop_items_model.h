#pragma once

#include "core/engine/file_item.h"

#include <QAbstractTableModel>
#include <QIcon>

namespace vantrel {

// The rows of a drop's confirmation: each item with its kind's icon, its name, when it
// was changed and, for a file, its size. The items are fixed for the dialog's life.
class DropItemsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { icon, name, dateModified, size, columnCount_ };

    explicit DropItemsModel(FileItemList items, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    FileItemList m_items;
    QIcon m_folderIcon;
    QIcon m_fileIcon;
};

// How a confirmation lists an item's ModTime: "dd/MM/yyyy HH:mm", the time as written
// (an offset or zone is shown in UTC), empty for an empty or unreadable text.
QString dropTableDate(const QString &modTime);

} // namespace vantrel
