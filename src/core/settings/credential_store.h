#pragma once

#include <QCoroTask>
#include <QString>

namespace vantrel {

// The outcome of one credential-store operation.
struct CredentialResult {
    bool ok = false;     // the store answered and did what was asked
    bool found = false;  // read: an entry exists (ok and !found: no entry)
    QString secret;      // read: the entry's secret
    QString error;       // !ok: why, for the app log and the user

    static CredentialResult success(QString secret = QString(), bool found = true)
    {
        return {true, found, std::move(secret), QString()};
    }
    static CredentialResult failure(QString error) { return {false, false, QString(), std::move(error)}; }
};

// The platform's protected store for secrets of the current user. Implementations never
// keep a secret in clear on disk: when no protected store answers, an operation fails
// and nothing is written.
class CredentialStore {
public:
    virtual ~CredentialStore() = default;

    virtual QCoro::Task<CredentialResult> read(QString key) = 0;
    virtual QCoro::Task<CredentialResult> write(QString key, QString secret) = 0;
    // Deleting an entry that does not exist succeeds.
    virtual QCoro::Task<CredentialResult> remove(QString key) = 0;

    // Moves an entry to another key: the new entry is written before the old one is
    // deleted, so a failure never loses the secret. Moving a missing entry removes
    // whatever the target held.
    QCoro::Task<CredentialResult> move(QString from, QString to);
};

} // namespace vantrel
