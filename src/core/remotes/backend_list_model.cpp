/*
 * Presents the backend catalogue as list rows and filters them by search text. The source model
 * caches nothing: it reads the state on each call, so row numbers equal catalogue indexes. The
 * proxy matches against a combined search role and translates between catalogue indexes and shown
 * rows.
 */
#include "core/remotes/backend_list_model.h"

#include "core/remotes/new_remote_state.h"

namespace vantrel {

BackendListModel::BackendListModel(const NewRemoteState *state, QObject *parent)
    : QAbstractListModel(parent), m_state(state)
{
}

int BackendListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_state->catalogue().size());
}

QVariant BackendListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const ProviderItem &p = m_state->catalogue()[index.row()];
    switch (role) {
    case Qt::DisplayRole: return p.name;
    case descriptionRole: return p.description;
    case chosenRole: return index.row() == m_state->selectedIndex();
    case catalogueIndexRole: return index.row();
    // The line break keeps a one-line search text from matching across the end of the name and the
    // start of the description.
    case searchRole: return p.name + QLatin1Char('\n') + p.description;
    default: return {};
    }
}

Qt::ItemFlags BackendListModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    if (m_state->isBackendLocked() && index.row() != m_state->selectedIndex())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled;
}

void BackendListModel::choiceChanged()
{
    // An empty list has no last row to name. With no roles given, views take every role as
    // changed.
    if (rowCount() > 0)
        Q_EMIT dataChanged(index(0), index(rowCount() - 1));
}

BackendSearchModel::BackendSearchModel(BackendListModel *rows, QObject *parent) : QSortFilterProxyModel(parent)
{
    setSourceModel(rows);
    setFilterRole(BackendListModel::searchRole);
    setFilterCaseSensitivity(Qt::CaseInsensitive);
}

QStringList BackendSearchModel::shownNames() const
{
    QStringList out;
    for (int row = 0; row < rowCount(); ++row)
        out << index(row, 0).data().toString();
    return out;
}

int BackendSearchModel::rowOfCatalogueIndex(int catalogueIndex) const
{
    if (!sourceModel() || catalogueIndex < 0 || catalogueIndex >= sourceModel()->rowCount())
        return -1;
    // A row that is filtered out maps to an invalid index, whose row() is -1, the same answer as
    // for an index out of range.
    return mapFromSource(sourceModel()->index(catalogueIndex, 0)).row();
}

} // namespace vantrel
