/*
 * Serves credentials from a hash, with each call checking the availability flag first so that a
 * store switched off fails without touching its entries.
 */
#include "core/settings/memory_credential_store.h"

namespace vantrel {

namespace {
const QString kUnavailable = QStringLiteral("Credential store unavailable");
}

QCoro::Task<CredentialResult> MemoryCredentialStore::read(QString key)
{
    if (!m_available)
        co_return CredentialResult::failure(kUnavailable);
    const auto it = m_entries.constFind(key);
    // An absent key is a success with the flag false, which callers can tell from an unreachable
    // store.
    if (it == m_entries.constEnd())
        co_return CredentialResult::success(QString(), false);
    co_return CredentialResult::success(*it);
}

QCoro::Task<CredentialResult> MemoryCredentialStore::write(QString key, QString secret)
{
    if (!m_available)
        co_return CredentialResult::failure(kUnavailable);
    m_entries.insert(key, secret);
    co_return CredentialResult::success();
}

QCoro::Task<CredentialResult> MemoryCredentialStore::remove(QString key)
{
    if (!m_available)
        co_return CredentialResult::failure(kUnavailable);
    // Removing a key that was never stored succeeds too, so repeating a removal is harmless.
    m_entries.remove(key);
    co_return CredentialResult::success(QString(), false);
}

} // namespace vantrel
