/*
 * Builds a file list's context menu from a request. The request is first reduced to a few counts
 * and flags, fileMenuEntries picks the entries for them, and each entry becomes an action with its
 * own closure. The closures hold copies of the request's items and operations, so a click acts on
 * what the request held when the menu was built, not on a selection made since. Showing the menu
 * is left to the caller.
 */
#include "gui/explorer/file_list_menu.h"

#include "core/explorer/cut_copy_paste.h"
#include "core/explorer/file_list_rows.h"
#include "core/jobs/file_operation.h"
#include "gui/explorer/explorer_common.h"
#include "gui/style/catalogue.h"

#include <QMenu>
#include <QPointer>

namespace vantrel {

namespace {

FileMenuSituation situationOf(const FileListMenuRequest &r)
{
    FileMenuSituation s;
    s.onRow = bool(r.row);
    s.selected = int(r.selection.size());
    // This count only sets the number in the paste entry's text and the choice of entries. The
    // paste itself works on whatever the clipboard holds when the entry is clicked.
    s.clipboard = int(CutCopyPaste::items().size());
    s.localRoot = r.localRoot;
    s.embedded = FileOperation::localTransfersAvailable();
    // One target without a parent is enough to clear the flag. With no targets the loop does not
    // run and the flag keeps its default.
    for (const FileItemPtr &t : r.targets)
        if (!t->Parent)
            s.targetsHaveParent = false;
    return s;
}

// One entry's action, its icon and its text, and what it runs.
struct Entry {
    MenuAction action;
    // A bare pointer is enough because entryFor fills it with string literals, which live as long
    // as the program.
    const char *icon;
    QString text;
    std::function<void()> run;
};

// The closures run long after this call, when the request may be gone, so they must capture by
// value. Capturing `ops`, a reference here, by value copies the whole set of operations. An
// operation the pane left unset makes its entry do nothing.
Entry entryFor(FileMenuEntry e, const FileListMenuRequest &r, const FileMenuSituation &s)
{
    const int n = s.selected;
    const QString count = QString::number(n);
    const ExplorerPaneOps &ops = r.ops;
    QWidget *view = r.view;
    switch (e) {
    case FileMenuEntry::download:
        return {MenuAction::download, "download", l10n().download(), [ops, view, targets = r.targets] {
                    if (ops.onDownload)
                        ops.onDownload(view, targets);
                }};
    case FileMenuEntry::upload:
        return {MenuAction::upload, "upload", l10n().upload(), [ops, view, listed = r.listed] {
                    if (ops.onUpload)
                        ops.onUpload(view, listed);
                }};
    case FileMenuEntry::cut:
    case FileMenuEntry::copy: {
        const bool cut = e == FileMenuEntry::cut;
        // The count comes from the selection, not from the targets: 3 selected rows give the text
        // for several items with "3", while 0 or 1 give the plain text.
        const QString text = n < 2 ? (cut ? l10n().cut() : l10n().copy())
                                   : (cut ? l10n().cutMultipleItems(count) : l10n().copyMultipleItems(count));
        return {cut ? MenuAction::cut : MenuAction::copy, cut ? "cut" : "copy", text, [targets = r.targets, cut] {
                    CutCopyPaste::clearItems();
                    CutCopyPaste::setItems(targets, cut);
                }};
    }
    case FileMenuEntry::paste:
        // Pastes into the right-clicked row, or into the listed folder when the click was on the
        // background and `row` is null.
        return {MenuAction::paste, "paste", l10n().pasteMultipleItems(QString::number(s.clipboard)),
                [ops, view, target = r.row ? r.row : r.listed, after = r.afterPaste] {
                    CutCopyPaste::toStringItems();
                    if (ops.onPaste)
                        ops.onPaste(view, target);
                    // Runs as soon as onPaste returns, and also when the pane has no onPaste.
                    if (after)
                        after();
                }};
    case FileMenuEntry::remove:
        return {MenuAction::remove, "delete", n < 2 ? l10n().delete_() : l10n().deleteMultipleItems(count),
                [ops, view, targets = r.targets] {
                    if (ops.onDelete)
                        ops.onDelete(view, targets);
                }};
    case FileMenuEntry::rename:
        // On an empty selection value(0) gives a null item instead of failing, which is why the
        // closure tests `item` before it calls the pane.
        return {MenuAction::rename, "rename", l10n().rename(), [ops, view, item = r.row ? r.row : r.selection.value(0)] {
                    if (ops.onRename && item)
                        ops.onRename(view, item);
                }};
    case FileMenuEntry::newFolder:
        return {MenuAction::newFolder, "new_folder", l10n().newFolder(), [ops, view, listed = r.listed] {
                    if (ops.onCreateDirectory)
                        ops.onCreateDirectory(view, listed);
                }};
    case FileMenuEntry::openInExplorer:
        return {MenuAction::openInExplorer, "open_in_new", QStringLiteral("Open in Explorer"), [ops, row = r.row] {
                    if (ops.onOpenInFileManager)
                        ops.onOpenInFileManager(row);
                }};
    case FileMenuEntry::reload:
        // The pane's reload wins and the list's own is only the fallback, so one click never runs
        // both.
        return {MenuAction::reload, "refresh", l10n().reload(), [ops, view, listed = r.listed, reload = r.reload] {
                    if (ops.onReload)
                        ops.onReload(view, listed);
                    else if (reload)
                        reload();
                }};
    }
    // Reached only when no case above matches. The empty function makes a click on such an entry
    // do nothing.
    return {MenuAction::reload, "refresh", QString(), {}};
}

} // namespace

QMenu *buildFileListMenu(const FileListMenuRequest &request)
{
    const FileMenuSituation s = situationOf(request);
    auto *menu = new QMenu(request.view);
    menu->setObjectName(QStringLiteral("fileListMenu"));
    // Closing the menu deletes it, so the caller must not keep the pointer beyond that. A menu
    // that is never opened stays until its parent goes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The list owns the menu: its entries run only while the list is there.
    QPointer<QWidget> view(request.view);
    for (FileMenuEntry e : fileMenuEntries(s)) {
        Entry entry = entryFor(e, request, s);
        QAction *a = menu->addAction(menuIcon(QLatin1String(entry.icon), menu), entry.text);
        a->setData(enumText(entry.action));
        // The closures carry `view` as a raw pointer, so the QPointer has to be tested before they
        // run. A request with a null view therefore gives a menu whose entries do nothing.
        QObject::connect(a, &QAction::triggered, menu, [view, run = std::move(entry.run)] {
            if (view && run)
                run();
        });
    }
    return menu;
}

} // namespace vantrel
