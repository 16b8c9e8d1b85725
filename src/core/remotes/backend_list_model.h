#pragma once

#include <QAbstractListModel>
#include <QSortFilterProxyModel>

namespace vantrel {

class NewRemoteState;

// The rows of the wizard's backend list: one per backend of the wizard's catalogue, in
// its order, read from the wizard's state. The chosen row is marked; while the backend
// is locked (a remote being edited) only its own row is enabled.
class BackendListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        descriptionRole = Qt::UserRole + 1,
        chosenRole,
        catalogueIndexRole,
        searchRole, // the name and the description, what the search matches
    };

    explicit BackendListModel(const NewRemoteState *state, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // The choice or the lock changed: the rows are painted again.
    void choiceChanged();

private:
    const NewRemoteState *m_state;
};

// The rows whose name or description holds the search text, ignoring case; every row
// for an empty text.
class BackendSearchModel : public QSortFilterProxyModel {
    Q_OBJECT
public:
    explicit BackendSearchModel(BackendListModel *rows, QObject *parent = nullptr);

    void setSearch(const QString &text) { setFilterFixedString(text); }
    // The names of the rows shown, in order.
    QStringList shownNames() const;
    // The shown row of the backend at `catalogueIndex`, or -1.
    int rowOfCatalogueIndex(int catalogueIndex) const;
};

} // namespace vantrel
