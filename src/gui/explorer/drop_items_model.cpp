/*
 * Feeds the table of a drop's confirmation from a list that is taken over once and then only read.
 * The view asks data() cell by cell: pictures come from two icons tinted in advance, texts from
 * the item itself, dates through dropTableDate. No change signals are sent, because the rows stay
 * as they were at construction.
 */
#include "gui/explorer/drop_items_model.h"

#include "core/common/readable_file_size.h"
#include "gui/style/catalogue.h"
#include "gui/style/theme.h"
#include "gui/widgets/tinted_icon.h"

#include <QDateTime>

namespace vantrel {

DropItemsModel::DropItemsModel(FileItemList items, QObject *parent)
    : QAbstractTableModel(parent), m_items(std::move(items))
{
    // The grey is read from the theme here only, so a model built before a theme change keeps its
    // old tint.
    const QColor grey = currentTheme().mutedText;
    m_folderIcon = QIcon(tintedPixmap(QIcon(QStringLiteral(":/icons/folder.svg")), 20, grey));
    m_fileIcon = QIcon(tintedPixmap(QIcon(QStringLiteral(":/icons/jobs/copy.svg")), 20, grey));
}

int DropItemsModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_items.size()); }

int DropItemsModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : columnCount_; }

QVariant DropItemsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_items.size())
        return {};
    const FileItem &item = *m_items.at(index.row());
    switch (role) {
    case Qt::DecorationRole:
        if (index.column() == icon)
            return item.IsDir ? m_folderIcon : m_fileIcon;
        return {};
    case Qt::DisplayRole:
        switch (index.column()) {
        case name: return item.Name;
        case dateModified: return dropTableDate(item.ModTime);
        // A folder or a negative size leaves the cell empty, while a file of 0 bytes still shows
        // its size.
        case size: return !item.IsDir && item.Size >= 0 ? readableFileSize(item.Size) : QString();
        default: return {};
        }
    case Qt::TextAlignmentRole:
        if (index.column() == size)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    default: return {};
    }
}

QVariant DropItemsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case name: return l10n().name();
    case dateModified: return l10n().dateModified();
    case size: return l10n().size();
    default: return QString();
    }
}

QString dropTableDate(const QString &modTime)
{
    if (modTime.isEmpty())
        return {};
    QDateTime t = QDateTime::fromString(modTime, Qt::ISODateWithMs);
    if (!t.isValid())
        t = QDateTime::fromString(modTime, Qt::ISODate);
    if (!t.isValid())
        return {};
    // Only a time that carries an offset or zone is converted: 10:00 written with +02:00 shows as
    // 08:00, while 10:00 with no offset parses as local time and stays 10:00.
    if (t.timeSpec() != Qt::LocalTime)
        t = t.toUTC();
    return t.toString(QStringLiteral("dd/MM/yyyy HH:mm"));
}

} // namespace vantrel
