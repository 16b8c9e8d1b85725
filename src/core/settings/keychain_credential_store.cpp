#include "core/settings/keychain_credential_store.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QPromise>
#include <QThread>
#include <qt6keychain/keychain.h>

#include <atomic>
#include <memory>
#include <type_traits>

namespace vantrel {

namespace {

// QtKeychain runs on a thread of its own, one for the whole process (its job queue is a
// single object, which must stay on one thread). The Secret Service's exchange (a key
// agreement, then D-Bus round trips) then goes on while the GUI thread builds windows,
// and a slow keyring never holds the window's event loop.
class KeychainThread {
public:
    // The object the jobs are made from, on that thread; null once the thread has ended.
    static QObject *context()
    {
        static KeychainThread *instance = [] {
            auto *made = new KeychainThread;
            // Ended with the application object, before the static objects of the process.
            qAddPostRoutine([] { instance->end(); });
            return made;
        }();
        return instance->m_ended ? nullptr : &instance->m_context;
    }

private:
    KeychainThread()
    {
        m_thread.setObjectName(QStringLiteral("credential store"));
        m_context.moveToThread(&m_thread);
        m_thread.start();
    }

    void end()
    {
        m_ended = true;
        m_thread.quit();
        m_thread.wait();
    }

    // Never destroyed: jobs made on the thread may outlive the application object.
    QThread m_thread;
    QObject m_context;
    std::atomic<bool> m_ended = false;
};

struct JobOutcome {
    bool finished = false;
    QKeychain::Error error = QKeychain::NoError;
    QString errorString;
    QString text;
};

// Makes and runs one job on the keychain thread; a write job writes `text`. A job that
// cannot run (the thread has ended) comes back unfinished. Everything it is given is a
// plain value: the job is made from copies of them on that thread.
template <typename JobT>
QCoro::Task<JobOutcome> runJob(QString service, QString key, QString text)
{
    auto outcome = std::make_shared<JobOutcome>();
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> done = promise->future();
    QObject *context = KeychainThread::context();
    const auto run = [outcome, promise, service, key, text] {
        auto *job = new JobT(service);
        job->setAutoDelete(false);
        job->setInsecureFallback(false);
        job->setKey(key);
        if constexpr (std::is_same_v<JobT, QKeychain::WritePasswordJob>)
            job->setTextData(text);
        QObject::connect(job, &QKeychain::Job::finished, job, [outcome, promise, job] {
            outcome->error = job->error();
            outcome->errorString = job->errorString();
            if constexpr (std::is_same_v<JobT, QKeychain::ReadPasswordJob>)
                outcome->text = job->textData();
            outcome->finished = true;
            promise->finish();
            job->deleteLater();
        });
        job->start();
    };
    if (context)
        QMetaObject::invokeMethod(context, run, Qt::QueuedConnection);
    else
        promise->finish();
    co_await done;
    if (!outcome->finished) {
        outcome->error = QKeychain::OtherError;
        outcome->errorString = QStringLiteral("the application is ending");
    }
    co_return *outcome;
}

CredentialResult failure(const JobOutcome &outcome)
{
    return CredentialResult::failure(QStringLiteral("Credential store unavailable: ") + outcome.errorString);
}

} // namespace

KeychainCredentialStore::KeychainCredentialStore(QString serviceName) : m_service(std::move(serviceName)) {}

QCoro::Task<CredentialResult> KeychainCredentialStore::read(QString key)
{
    const JobOutcome o = co_await runJob<QKeychain::ReadPasswordJob>(m_service, std::move(key), QString());
    if (o.error == QKeychain::EntryNotFound)
        co_return CredentialResult::success(QString(), false);
    if (o.error != QKeychain::NoError)
        co_return failure(o);
    co_return CredentialResult::success(o.text);
}

QCoro::Task<CredentialResult> KeychainCredentialStore::write(QString key, QString secret)
{
    const JobOutcome o = co_await runJob<QKeychain::WritePasswordJob>(m_service, std::move(key), std::move(secret));
    if (o.error != QKeychain::NoError)
        co_return failure(o);
    co_return CredentialResult::success();
}

QCoro::Task<CredentialResult> KeychainCredentialStore::remove(QString key)
{
    const JobOutcome o = co_await runJob<QKeychain::DeletePasswordJob>(m_service, std::move(key), QString());
    if (o.error != QKeychain::NoError && o.error != QKeychain::EntryNotFound)
        co_return failure(o);
    co_return CredentialResult::success(QString(), false);
}

} // namespace vantrel
