#include "core/settings/keychain_credential_store.h"

#include <QCoroSignal>
#include <qt6keychain/keychain.h>

#include <memory>

namespace vantrel {

namespace {

template <typename JobT>
std::unique_ptr<JobT, void (*)(JobT *)> makeJob(const QString &service, const QString &key)
{
    auto job = std::unique_ptr<JobT, void (*)(JobT *)>(new JobT(service), [](JobT *j) { j->deleteLater(); });
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->setKey(key);
    return job;
}

QString errorText(QKeychain::Job *job)
{
    return QStringLiteral("Credential store unavailable: ") + job->errorString();
}

} // namespace

KeychainCredentialStore::KeychainCredentialStore(QString serviceName) : m_service(std::move(serviceName)) {}

QCoro::Task<CredentialResult> KeychainCredentialStore::read(QString key)
{
    auto job = makeJob<QKeychain::ReadPasswordJob>(m_service, key);
    job->start();
    co_await qCoro(job.get(), &QKeychain::Job::finished);
    if (job->error() == QKeychain::EntryNotFound)
        co_return CredentialResult::success(QString(), false);
    if (job->error() != QKeychain::NoError)
        co_return CredentialResult::failure(errorText(job.get()));
    co_return CredentialResult::success(job->textData());
}

QCoro::Task<CredentialResult> KeychainCredentialStore::write(QString key, QString secret)
{
    auto job = makeJob<QKeychain::WritePasswordJob>(m_service, key);
    job->setTextData(secret);
    job->start();
    co_await qCoro(job.get(), &QKeychain::Job::finished);
    if (job->error() != QKeychain::NoError)
        co_return CredentialResult::failure(errorText(job.get()));
    co_return CredentialResult::success();
}

QCoro::Task<CredentialResult> KeychainCredentialStore::remove(QString key)
{
    auto job = makeJob<QKeychain::DeletePasswordJob>(m_service, key);
    job->start();
    co_await qCoro(job.get(), &QKeychain::Job::finished);
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound)
        co_return CredentialResult::failure(errorText(job.get()));
    co_return CredentialResult::success(QString(), false);
}

} // namespace vantrel
