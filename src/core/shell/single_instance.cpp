#include "core/shell/single_instance.h"

#include "core/common/app_log.h"

#include <QDir>
#include <QLockFile>
#include <QStandardPaths>

namespace vantrel {

SingleInstanceGuard::SingleInstanceGuard(QString folder)
{
    if (folder.isEmpty())
        folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    QDir().mkpath(folder);
    m_path = folder + QStringLiteral("/vantrel-main-window.lock");
    m_lock = std::make_unique<QLockFile>(m_path);
    // Only a live owner keeps the lock; age does not make it stale.
    m_lock->setStaleLockTime(0);
}

SingleInstanceGuard::~SingleInstanceGuard() = default;

bool SingleInstanceGuard::tryAcquire()
{
    if (m_held)
        return true;
    m_held = m_lock->tryLock(0);
    if (m_held || m_lock->error() == QLockFile::LockFailedError)
        return m_held;
    // A lock that cannot be created at all must not keep the user from starting the application.
    appLogError(QStringLiteral("Single-instance lock could not be created at ") + m_path);
    return true;
}

} // namespace vantrel
