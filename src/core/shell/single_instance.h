#pragma once

#include <QString>

#include <memory>

class QLockFile;

namespace vantrel {

// Refuses a second main window for this user: a lock file in the user's runtime folder,
// held for as long as the process runs. A lock left by a process that died is taken over.
class SingleInstanceGuard {
public:
    // `folder` defaults to the user's runtime folder.
    explicit SingleInstanceGuard(QString folder = {});
    ~SingleInstanceGuard();

    // True when this process is the first instance (it then holds the lock).
    bool tryAcquire();
    bool isFirstInstance() const { return m_held; }
    QString lockPath() const { return m_path; }

private:
    QString m_path;
    std::unique_ptr<QLockFile> m_lock;
    bool m_held = false;
};

} // namespace vantrel
