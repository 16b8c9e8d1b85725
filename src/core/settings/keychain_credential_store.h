#pragma once

#include "core/settings/credential_store.h"

namespace vantrel {

// The credential store over QtKeychain: the Secret Service on Linux, the credential
// vault on Windows, the keychain on macOS. Entries are kept under one service name.
// QtKeychain's clear-text fallback is never enabled.
class KeychainCredentialStore : public CredentialStore {
public:
    explicit KeychainCredentialStore(QString serviceName);

    QString serviceName() const { return m_service; }

    QCoro::Task<CredentialResult> read(QString key) override;
    QCoro::Task<CredentialResult> write(QString key, QString secret) override;
    QCoro::Task<CredentialResult> remove(QString key) override;

private:
    QString m_service;
};

} // namespace vantrel
