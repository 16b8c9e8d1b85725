#pragma once

#include "core/settings/credential_store.h"

#include <QHash>

namespace vantrel {

// A credential store held in memory for the life of the object, for unit tests. It can
// be switched to answer like an unreachable store.
class MemoryCredentialStore : public CredentialStore {
public:
    QCoro::Task<CredentialResult> read(QString key) override;
    QCoro::Task<CredentialResult> write(QString key, QString secret) override;
    QCoro::Task<CredentialResult> remove(QString key) override;

    void setAvailable(bool available) { m_available = available; }
    const QHash<QString, QString> &entries() const { return m_entries; }

private:
    QHash<QString, QString> m_entries;
    bool m_available = true;
};

} // namespace vantrel
