#pragma once

#include "core/common/ordered_json.h"
#include "core/common/service_slot.h"
#include "core/engine/load_in_flight.h"
#include "core/remotes/provider_item.h"

#include <QCoroTask>
#include <QList>
#include <QObject>

namespace vantrel {

// rclone's backend catalogue of the current connection, and the calls that create,
// change and delete a remote from a filled-in backend.
class NewRemoteController : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    static NewRemoteController &instance() { return ServiceSlot<NewRemoteController>::get(); }

    const QList<ProviderItem> &providers() const { return m_providers; }

    // Loads the catalogue; a failed load keeps the list held before. A load of the same
    // connection under way serves the call instead of a second one.
    QCoro::Task<void> init();
    QCoro::Task<void> fetchProviders();

    // Each reloads the remote list before answering true.
    QCoro::Task<bool> createRemote(QString name, ProviderItem provider);
    QCoro::Task<bool> updateRemote(QString name, ProviderItem provider);
    QCoro::Task<bool> deleteRemote(QString name);

    // The "parameters" of create and update: the options that apply to the provider value.
    static QJsonObject createParameters(const ProviderItem &provider);
    static QJsonObject updateParameters(const ProviderItem &provider);
    // The bodies of config/create and config/update.
    static OrderedJson createBody(const QString &name, const ProviderItem &provider);
    static OrderedJson updateBody(const QString &name, const ProviderItem &provider);

Q_SIGNALS:
    void providersChanged();

private:
    QList<ProviderItem> m_providers;
    LoadsInFlight m_loads;
};

} // namespace vantrel
