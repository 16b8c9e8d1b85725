/*
 * Builds a move between keys from read, write and remove, stopping at the first failure.
 */
#include "core/settings/credential_store.h"

namespace vantrel {

QCoro::Task<CredentialResult> CredentialStore::move(QString from, QString to)
{
    // Without this, the final remove would delete the entry just written.
    if (from == to)
        co_return CredentialResult::success();
    const CredentialResult old = co_await read(from);
    if (!old.ok)
        co_return old;
    if (!old.found)
        co_return co_await remove(to);
    const CredentialResult written = co_await write(to, old.secret);
    if (!written.ok)
        co_return written;
    co_return co_await remove(from);
}

} // namespace vantrel
