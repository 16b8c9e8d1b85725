#pragma once

#include "core/engine/file_item.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace vantrel {

// The screens that a screen opens without knowing them: the explorer's Sync, Compare and
// Mount, the "New Remote" entries, a remote card's Edit. The window assembly fills these
// in; an empty one means the screen is not available and its entry shows disabled.
struct ScreenOpeners {
    // The sync job editor started from a panel's folder.
    std::function<void(QWidget *from, int panelIndex)> syncEditor;
    // The compare dialog for a panel and its neighbour.
    std::function<void(QWidget *from, int panelIndex)> compare;
    // The mount dialog for a panel's remote folder.
    std::function<void(QWidget *from, int panelIndex)> mount;
    // The new-remote wizard; `done` runs after it closes (may be empty).
    std::function<void(QWidget *from, std::function<void()> done)> newRemote;
    // The new-remote wizard on an existing remote; `done` runs after it closes.
    std::function<void(QWidget *from, const QString &remoteName, std::function<void()> done)> editRemote;
    // The folder picker over every remote and local root, opened at a remote's folder
    // (path with or without its leading "/"); answers the chosen folder, none when the
    // user cancelled.
    std::function<QCoro::Task<std::optional<FileItemPtr>>(QWidget *from, QString remoteName, QString path)>
        remoteFolder;

    // The folder picker of one remote, starting at `path`; `done` gets the chosen folder's
    // path, or none when the user cancelled.
    std::function<void(QWidget *from, const QString &remoteName, const QString &path,
                       std::function<void(std::optional<QString>)> done)>
        browseFolder;
    // The same picker as a task: the chosen folder's path, or none when the user cancelled.
    std::function<QCoro::Task<std::optional<QString>>(QWidget *from, QString remoteName, QString initialPath)>
        pickFolder;

    // The window process's set (a member of its GuiState).
    static ScreenOpeners &current();
};

} // namespace vantrel
