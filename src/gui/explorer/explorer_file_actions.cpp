#include "gui/explorer/explorer_file_actions.h"

namespace vantrel {

ExplorerFileActions::ExplorerFileActions(Host host, QObject *parent) : QObject(parent), m_host(std::move(host)) {}

ExplorerPaneOps ExplorerFileActions::ops()
{
    ExplorerPaneOps o;
    o.onDrop = [this](const FileItemList &items, const FileItemPtr &target, bool ctrl, bool isCut, bool isKeyPaste) {
        onDrop(items, target, ctrl, isCut, isKeyPaste);
    };
    o.onPaste = [this](QWidget *ctx, const FileItemPtr &t) { onPaste(ctx, t); };
    o.onCreateDirectory = [this](QWidget *ctx, const FileItemPtr &p) { onCreateDirectory(ctx, p); };
    o.onRename = [this](QWidget *ctx, const FileItemPtr &i) { onRename(ctx, i); };
    o.onDelete = [this](QWidget *ctx, const FileItemList &items) { onDelete(ctx, items); };
    return o;
}

void ExplorerFileActions::onDrop(const FileItemList &, const FileItemPtr &, bool, bool, bool) {}
void ExplorerFileActions::onPaste(QWidget *, const FileItemPtr &) {}
void ExplorerFileActions::onCreateDirectory(QWidget *, const FileItemPtr &) {}
void ExplorerFileActions::onRename(QWidget *, const FileItemPtr &) {}
void ExplorerFileActions::onDelete(QWidget *, const FileItemList &) {}

bool checkDropAcceptance(const FileItemList &, const FileItemPtr &) { return false; }

} // namespace vantrel
