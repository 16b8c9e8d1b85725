#pragma once

#include <QCoroTask>
#include <QString>

#include <functional>

namespace vantrel {

// What the connection registry tells the subsystems above it. Services sets each hook
// once its subsystem exists; an unset hook is not called.
struct ConnectionHooks {
    // Started without waiting, in this order, after every change of the current
    // connection: the remote list, rclone's backend catalogue and the mount options.
    std::function<void()> reloadRemoteList;
    std::function<void()> reloadBackendCatalogue;
    std::function<void()> reloadMountOptions;
    // After the watchers were told: the scheduled jobs become those of the current
    // connection.
    std::function<QCoro::Task<>()> rescheduleTasks;
    // The job store: jobs belong to a connection by its display name. Each answers the
    // empty text on success, else the error.
    std::function<QCoro::Task<QString>(QString oldName, QString newName)> renameConnectionJobs;
    std::function<QCoro::Task<QString>(QString name)> deleteConnectionJobs;
};

} // namespace vantrel
