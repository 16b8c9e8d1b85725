#pragma once

#include "gui/explorer/explorer_pane_ops.h"
#include "gui/widgets/dialog_overlay.h"

#include <QObject>
#include <QPointer>

namespace vantrel {



// The file actions of one pane: drops, pastes, new folder, rename, delete, download,
// upload and opening in the file manager, each confirmed where the user is asked and
// handed to the engine's file operations. The pane's list and tree share them.
class ExplorerFileActions : public QObject {
    Q_OBJECT
public:
    struct Host {
        // The list's loading indicator (a rename in the listed folder sets it).
        std::function<void(bool)> setListLoading;
        // The folder the list shows.
        std::function<FileItemPtr()> listedFolder;
        // Where a drop's confirmation opens (any widget of the pane's window); without
        // it, the main page.
        std::function<QWidget *()> dialogContext;
        // The entries the pane knows of a folder (the list's rows when it lists that
        // folder, else the tree's subfolders); a name dialog refuses a name among them.
        std::function<FileItemList(const FileItemPtr &)> entriesOf;
    };

    explicit ExplorerFileActions(Host host, QObject *parent = nullptr);

    // The actions as the pane hands them on (onFolderSelected and onReload left empty).
    ExplorerPaneOps ops();

    void onDrop(const FileItemList &items, const FileItemPtr &target, bool ctrlHeld, bool isCut = false,
                bool isKeyPaste = false);
    // A drop of the desktop's files: a copy unless Ctrl is held; only on the embedded
    // connection (a daemon elsewhere cannot reach this computer's files).
    void onDesktopDrop(const FileItemList &items, const FileItemPtr &target, bool ctrlHeld);
    void onPaste(QWidget *ctx, const FileItemPtr &target);
    void onCreateDirectory(QWidget *ctx, const FileItemPtr &parent);
    void onRename(QWidget *ctx, const FileItemPtr &item);
    void onDelete(QWidget *ctx, const FileItemList &items);
    // Downloads entries into a local folder: the default download folder when it is set
    // and exists, else one the user picks. Uploads files the user picks into `folder`.
    // Both read and write this computer's disk, so they act only on the embedded
    // connection.
    static void onDownload(QWidget *ctx, const FileItemList &items);
    static void onUpload(QWidget *ctx, const FileItemPtr &folder);
    // Opens the desktop's file manager on an entry of a local root of the embedded
    // rclone (on the folder that holds it, for a file); false (and nothing opens) for
    // anything else.
    static bool onOpenInFileManager(const FileItemPtr &item);

    // The dialog this pane has open (a confirmation, a name entry), or null.
    DialogOverlay *openDialog() const { return m_dialog; }

    // The folder a drop or paste on `target` goes into: the target when it is a folder,
    // else the folder that holds it.
    static FileItemPtr targetFolder(const FileItemPtr &target);
    // Whether a drop moves (else copies): within one remote unless Ctrl is held, across
    // remotes only when it is.
    static bool dropMoves(const FileItemList &items, const FileItemPtr &folder, bool ctrlHeld);

private:
    void confirmThenTransfer(FileItemList items, FileItemPtr folder, bool copy);
    QWidget *contextOr(QWidget *ctx) const;

    Host m_host;
    QPointer<DialogOverlay> m_dialog;
};

// Whether dragged items may be dropped on `folder`.
bool checkDropAcceptance(const FileItemList &dragged, const FileItemPtr &folder);

} // namespace vantrel
