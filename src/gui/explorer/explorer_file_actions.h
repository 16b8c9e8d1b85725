#pragma once

#include "gui/explorer/explorer_pane_ops.h"

#include <QObject>

namespace vantrel {

// The file actions of one pane: drops, pastes, new folder, rename and delete, each
// confirmed where the user is asked and handed to the engine's file operations.
class ExplorerFileActions : public QObject {
    Q_OBJECT
public:
    struct Host {
        // The list's loading indicator (a rename in the listed folder sets it).
        std::function<void(bool)> setListLoading;
        // The folder the list shows.
        std::function<FileItemPtr()> listedFolder;
    };

    explicit ExplorerFileActions(Host host, QObject *parent = nullptr);

    // The actions as the pane hands them on (onFolderSelected and onReload left empty).
    ExplorerPaneOps ops();

    void onDrop(const FileItemList &items, const FileItemPtr &target, bool ctrlHeld, bool isCut = false,
                bool isKeyPaste = false);
    void onPaste(QWidget *ctx, const FileItemPtr &target);
    void onCreateDirectory(QWidget *ctx, const FileItemPtr &parent);
    void onRename(QWidget *ctx, const FileItemPtr &item);
    void onDelete(QWidget *ctx, const FileItemList &items);

private:
    Host m_host;
};

// Whether dragged items may be dropped on `folder`.
bool checkDropAcceptance(const FileItemList &dragged, const FileItemPtr &folder);

} // namespace vantrel
