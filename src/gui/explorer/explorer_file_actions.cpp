/*
 * Carries out what the user asks of explorer entries: drop, paste, create, rename, delete,
 * download, upload and open in the file manager. ops() hands these to a pane as callbacks. Each
 * one settles the target folder and refuses unusable input, asks in a dialog where needed, and
 * then starts a FileOperation that reports to the job log's notifier. Dialogs answer later through
 * signals, and name checks and renames run as coroutines, so whatever they need is copied or held
 * by a guarded pointer. The host supplies the dialog's parent, the listed entries and the loading
 * indicator, and its callbacks may be unset.
 */
#include "gui/explorer/explorer_file_actions.h"
#include "gui/explorer/drop_items_model.h"

#include "core/common/app_log.h"
#include "core/engine/connection_controller.h"
#include "core/engine/rclone_paths.h"
#include "core/explorer/cut_copy_paste.h"
#include "core/explorer/item_names.h"
#include "core/jobs/file_operation.h"
#include "core/jobs/job_state_log.h"
#include "core/platform/platform.h"
#include "core/settings/settings_controller.h"
#include "gui/style/catalogue.h"
#include "gui/style/theme.h"
#include "gui/widgets/custom_dialog.h"
#include "gui/widgets/dialog_helpers.h"
#include "gui/widgets/dialog_overlay.h"

#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace vantrel {

namespace {

constexpr int kTableRowHeight = 32;
constexpr int kTableVisibleRows = 10;

QPointer<OperationLogSink> viewReference() { return ServiceSlot<JobStateLogNotifier>::tryGet(); }

// With no settings controller the preference's default decides, so drops work before or without
// one.
bool confirmDrops()
{
    const SettingsController *s = SettingsController::tryInstance();
    return s ? s->state().confirmDragAndDrop : Prefs::confirmDragAndDrop.defaultValue;
}

// False with no connection controller; openNameDialog passes the answer on to the rules for item
// names.
bool windowsDaemon()
{
    const ConnectionController *c = ConnectionController::tryInstance();
    return c && c->isWindows();
}

// The item must not be null. A missing remote reads as an empty one, so two items without a remote
// count as being on the same one.
QString remoteOf(const FileItemPtr &item) { return item->Remote.value_or(QString()); }

bool sameFolder(const FileItemPtr &a, const FileItemPtr &b)
{
    // A null on either side gives false, even when both are null, so an unknown folder never
    // counts as the listed one.
    return a && b && remoteOf(a) == remoteOf(b) && a->Path == b->Path;
}

QString parentPathOf(const QString &path)
{
    // "a/b/c" gives "a/b", and "c" gives an empty path, which is also the path of a remote's root.
    // checkDropAcceptance depends on that match for items lying directly in a root.
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : path.left(slash);
}

// A drop's target as the confirmation names it: a root by its remote. A folder that was
// not reached by a listing (a pane's start folder) has no parent either, but it is no
// root: it keeps its own name, so that "home" is not shown as a copy to "/".
QString targetName(const FileItemPtr &folder)
{
    if (!folder->Parent && folder->Path.isEmpty())
        return folder->Remote.value_or(folder->Name);
    return folder->DisplayName.value_or(folder->Name);
}

QLabel *titleLabel(const QString &text, int pixelSize = 0)
{
    auto *label = new QLabel(text);
    label->setObjectName(QStringLiteral("dialogTitle"));
    label->setWordWrap(true);
    // Titles contain item names, and plain text keeps a name with markup in it from being rendered
    // as such.
    label->setTextFormat(Qt::PlainText);
    if (pixelSize > 0) {
        QFont f = currentTheme().font();
        f.setPixelSize(pixelSize);
        label->setFont(f);
    }
    followOnSecondaryText(label);
    return label;
}

QPushButton *button(const LocalizedText &text, const char *name)
{
    QPushButton *b = makeTextButton(text);
    b->setObjectName(QLatin1String(name));
    b->setAutoDefault(true); // Enter presses the button with the focus, as in any dialog
    return b;
}

QTableView *itemTable(const FileItemList &items)
{
    auto *table = new QTableView;
    table->setObjectName(QStringLiteral("dropItems"));
    // The table is the model's parent, so both go together when the dialog is destroyed.
    table->setModel(new DropItemsModel(items, table));
    table->verticalHeader()->hide();
    table->verticalHeader()->setDefaultSectionSize(kTableRowHeight);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionMode(QAbstractItemView::NoSelection);
    table->setFocusPolicy(Qt::NoFocus);
    table->setShowGrid(false);
    QHeaderView *header = table->horizontalHeader();
    header->setSectionResizeMode(DropItemsModel::icon, QHeaderView::Fixed);
    // The name takes what the fixed columns leave of the 600 pixels: about 310 after 40, 150 and
    // 100.
    header->setSectionResizeMode(DropItemsModel::name, QHeaderView::Stretch);
    header->setSectionResizeMode(DropItemsModel::dateModified, QHeaderView::Fixed);
    header->setSectionResizeMode(DropItemsModel::size, QHeaderView::Fixed);
    header->resizeSection(DropItemsModel::icon, 40);
    header->resizeSection(DropItemsModel::dateModified, 150);
    header->resizeSection(DropItemsModel::size, 100);
    table->setFixedWidth(600);
    const AppTheme &t = currentTheme();
    table->setStyleSheet(QStringLiteral("QTableView{background:transparent;color:%1;border:1px solid %2;}"
                                        "QHeaderView::section{background:%3;color:%1;border:none;"
                                        "border-bottom:1px solid %2;font-weight:600;padding:4px;}")
                             .arg(t.onDialogBox.name(), t.divider.name(), t.dialogBox.name()));
    // The style sheet changes the header's padding and font weight. Both widgets must be polished
    // before the header is measured below, or the height would be worked out from the unstyled
    // header.
    table->ensurePolished();
    header->ensurePolished();
    // The table grows with its rows up to ten and scrolls beyond that: 3 items take 96 pixels of
    // rows, 25 items take 320. The header, the frame on both sides and 2 spare pixels are added to
    // this.
    const int shown = int(qMin<qsizetype>(items.size(), kTableVisibleRows));
    table->setFixedHeight(header->sizeHint().height() + shown * kTableRowHeight + 2 * table->frameWidth() + 2);
    return table;
}

using NameCheck = std::function<QCoro::Task<QString>(QString)>;

// The parts of an open name dialog that outside code touches later. They are guarded pointers
// because the dialog can be closed while a check is still waiting for its answer.
struct NameDialogParts {
    QPointer<DialogOverlay> overlay;
    QPointer<QLineEdit> field;
    QPointer<QLabel> message;
    QPointer<QPushButton> ok;
};

void showNameRefused(const NameDialogParts &p, const QString &text)
{
    // The pointers are not tested here, so callers must know that the dialog is still open. The
    // colour is set each time because the waiting text uses the same label in another one.
    p.message->setStyleSheet(QStringLiteral("color:%1;").arg(currentTheme().error.name()));
    p.message->setText(text);
    p.message->show();
}

// rclone's word on a name the listed entries do not have: the dialog shows that it
// waits, and stays open with the reason when the name cannot be used.
QCoro::Task<void> checkThenAccept(NameDialogParts p, QString name, NameCheck check, std::function<void(QString)> accept)
{
    // The disabled field is also the lock: submit returns at once while it is disabled, so Enter
    // cannot start a second check. All parameters are taken by value, since the caller returns at
    // the first wait and the coroutine has to keep its own copies.
    p.field->setEnabled(false);
    p.ok->setEnabled(false);
    p.message->setStyleSheet(QStringLiteral("color:%1;").arg(currentTheme().onSecondary.name()));
    p.message->setText(QStringLiteral("Checking whether \"%1\" is free…").arg(name));
    p.message->show();
    const QString refused = co_await check(name);
    if (!p.overlay || !p.field || !p.message || !p.ok)
        co_return; // the dialog was closed meanwhile: nothing is done
    // Enabled again before the outcome is looked at, because a disabled field could not take the
    // focus back after a refusal.
    p.field->setEnabled(true);
    p.ok->setEnabled(true);
    if (!refused.isEmpty()) {
        showNameRefused(p, refused);
        p.field->setFocus();
        co_return;
    }
    // The dialog goes first, so that whatever accept starts or opens does not run beneath it.
    p.overlay->close();
    accept(name);
}

// A dialog that asks for a name: Enter or the accepting button hands the trimmed text to
// `accept`; an empty one closes without doing anything, a refused one says why and stays.
// `taken` tells at once why a name is in use where it would land (the entries already
// listed), or gives an empty text; `check` then asks rclone, with a visible wait.
DialogOverlay *openNameDialog(QWidget *ctx, const QString &title, int titlePixels, const QString &hint,
                              const QString &acceptText, std::function<void(QString)> accept,
                              std::function<QString(const QString &)> taken = {}, NameCheck check = {})
{
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    auto *field = new QLineEdit;
    field->setObjectName(QStringLiteral("nameField"));
    field->setPlaceholderText(hint);
    field->setMinimumWidth(360);
    auto *error = new QLabel;
    error->setObjectName(QStringLiteral("nameError"));
    error->setTextFormat(Qt::PlainText);
    error->setWordWrap(true);
    // Hidden while empty, so it takes no room in the layout until there is a message.
    error->hide();
    column->addWidget(field);
    column->addWidget(error);
    QPushButton *cancel = button(QStringLiteral("Cancel"), "nameCancel");
    QPushButton *ok = button(acceptText, "nameAccept");
    auto *dialog = new CustomDialog(titleLabel(title, titlePixels), content, {cancel, ok});
    DialogOverlay *overlay = openDialog(ctx, dialog);
    const NameDialogParts parts{overlay, field, error, ok};
    QObject::connect(cancel, &QPushButton::clicked, overlay, &DialogOverlay::close);
    // The name passes through three tests, cheapest first: the rules for item names, the entries
    // already listed, and then rclone. The first refusal is shown and ends the attempt. Captures
    // are copies because the lambda outlives this function and is stored twice, for the button and
    // for Enter.
    auto submit = [parts, accept, taken, check] {
        if (!parts.field->isEnabled())
            return; // a check is under way
        const QString name = parts.field->text().trimmed();
        if (!name.isEmpty()) {
            QString refused = refusedItemName(name, windowsDaemon());
            if (refused.isEmpty() && taken)
                refused = taken(name);
            if (!refused.isEmpty()) {
                showNameRefused(parts, refused);
                return;
            }
            // From here the coroutine owns the outcome: it closes the dialog and calls accept
            // itself, so this path must return without doing either.
            if (check) {
                checkThenAccept(parts, name, check, accept); // runs on by itself
                return;
            }
        }
        // Reached with an empty name, which only closes the dialog, or with a name that passed
        // when no check was given.
        parts.overlay->close();
        if (!name.isEmpty())
            accept(name);
    };
    // The overlay is the context object, so both connections end with it and submit cannot run on
    // a destroyed field.
    QObject::connect(ok, &QPushButton::clicked, overlay, submit);
    QObject::connect(field, &QLineEdit::returnPressed, overlay, submit);
    field->setFocus();
    return overlay;
}

// Why `name` cannot be given in `folder`: an entry there already has it (other than
// `self`, the item being renamed).
QString nameTakenAmong(const FileItemList &entries, const QString &name, const FileItemPtr &self)
{
    // Names are compared with case. The renamed item itself is skipped by path and remote, so
    // keeping "a" as "a" is not reported as taken, while another entry called "a" is. Null entries
    // are passed over.
    for (const FileItemPtr &e : entries)
        if (e && e->Name == name && !(self && e->Path == self->Path && remoteOf(e) == remoteOf(self)))
            return l10n().nameExistsInFolder(name);
    return {};
}

void transfer(const FileItemList &items, const FileItemPtr &folder, bool copy)
{
    if (copy)
        FileOperation::copyFileItems(viewReference(), items, folder);
    else
        FileOperation::moveFileItems(viewReference(), items, folder);
}

// The parameters are copies because the caller returns at the first wait, long before the rename
// is answered. The indicator is touched only while the actions object still exists, as the
// callback came from its host.
QCoro::Task<void> renameAndFollow(QPointer<ExplorerFileActions> self, std::function<void(bool)> setLoading,
                                  bool showsLoading, FileItemPtr item, QString name)
{
    const int jobId = co_await FileOperation::renameFileItem(viewReference(), item, name, true);
    // A rename that did not start leaves the list as it was; one that did reloads the
    // list through monitoring when it ends, which ends the indicator.
    if (jobId < 0 && showsLoading && self && setLoading)
        setLoading(false);
}

} // namespace

ExplorerFileActions::ExplorerFileActions(Host host, QObject *parent) : QObject(parent), m_host(std::move(host)) {}

ExplorerPaneOps ExplorerFileActions::ops()
{
    // These lambdas hold a bare pointer to this object, so the operations must not be called once
    // it is destroyed. The last three callbacks do without it. The one for the file manager drops
    // the bool result.
    ExplorerPaneOps o;
    o.onDrop = [this](const FileItemList &items, const FileItemPtr &target, bool ctrl, bool isCut, bool isKeyPaste) {
        onDrop(items, target, ctrl, isCut, isKeyPaste);
    };
    o.onPaste = [this](QWidget *ctx, const FileItemPtr &t) { onPaste(ctx, t); };
    o.onCreateDirectory = [this](QWidget *ctx, const FileItemPtr &p) { onCreateDirectory(ctx, p); };
    o.onRename = [this](QWidget *ctx, const FileItemPtr &i) { onRename(ctx, i); };
    o.onDelete = [this](QWidget *ctx, const FileItemList &items) { onDelete(ctx, items); };
    o.onDesktopDrop = [this](const FileItemList &items, const FileItemPtr &t, bool ctrl) {
        onDesktopDrop(items, t, ctrl);
    };
    o.onDownload = &ExplorerFileActions::onDownload;
    o.onUpload = &ExplorerFileActions::onUpload;
    o.onOpenInFileManager = [](const FileItemPtr &item) { onOpenInFileManager(item); };
    return o;
}

FileItemPtr ExplorerFileActions::targetFolder(const FileItemPtr &target)
{
    if (!target)
        return nullptr;
    // A drop or paste on a file lands beside it, in its parent. That parent may be null, so
    // callers have to test the result as well as the target.
    return target->IsDir ? target : target->Parent;
}

bool ExplorerFileActions::dropMoves(const FileItemList &items, const FileItemPtr &folder, bool ctrlHeld)
{
    // The first item stands for the whole list. Within one remote a drop moves and Ctrl makes it a
    // copy; between remotes it copies and Ctrl makes it a move. An empty list counts as a
    // different remote.
    const bool sameRemote = !items.isEmpty() && remoteOf(items.first()) == remoteOf(folder);
    return sameRemote != ctrlHeld;
}

QWidget *ExplorerFileActions::contextOr(QWidget *ctx) const
{
    // The caller's widget comes first, then the host's, then the scaffold's current one. A host
    // callback that returns null falls through to the last.
    if (ctx)
        return ctx;
    if (m_host.dialogContext)
        if (QWidget *w = m_host.dialogContext())
            return w;
    return ScaffoldKey::currentContext();
}

void ExplorerFileActions::onDrop(const FileItemList &items, const FileItemPtr &target, bool ctrlHeld, bool isCut,
                                 bool isKeyPaste)
{
    const FileItemPtr folder = targetFolder(target);
    if (items.isEmpty() || !folder)
        return;
    // For a key paste only the cut flag counts and Ctrl is ignored: cut items move, copied ones
    // stay. For a pointer drop the cut flag is ignored and dropMoves decides.
    const bool copy = isKeyPaste ? !isCut : !dropMoves(items, folder, ctrlHeld);
    // A paste takes items wherever they come from: those that would land on themselves
    // are left out, each with a word why.
    const FileItemList taken = isKeyPaste ? FileOperation::withoutSelfTransfers(viewReference(), items, folder, !copy)
                                          : items;
    // Every pasted item may have been left out above, and then there is nothing to ask or start.
    if (taken.isEmpty())
        return;
    if (!confirmDrops())
        transfer(taken, folder, copy);
    else
        confirmThenTransfer(taken, folder, copy);
}

void ExplorerFileActions::onDesktopDrop(const FileItemList &items, const FileItemPtr &target, bool ctrlHeld)
{
    const FileItemPtr folder = targetFolder(target);
    if (items.isEmpty() || !folder)
        return;
    // Tested before the confirmation, so the user is not asked about a transfer that cannot start.
    if (!FileOperation::localTransfersAvailable()) {
        appLogError(QStringLiteral("Dropped files are taken only with the embedded rclone: the daemon of this "
                                   "connection runs elsewhere and cannot reach this computer's files"));
        return;
    }
    // Desktop files have no remote to compare with the target's, so dropMoves is not used: they
    // are copied, and Ctrl moves them.
    const bool copy = !ctrlHeld;
    if (!confirmDrops())
        transfer(items, folder, copy);
    else
        confirmThenTransfer(items, folder, copy);
}

// Items and folder are taken by value, since the answer comes after this function has returned and
// the OK handler needs its own copies. Closing or cancelling the dialog starts nothing.
void ExplorerFileActions::confirmThenTransfer(FileItemList items, FileItemPtr folder, bool copy)
{
    const int count = int(items.size());
    const QString name = targetName(folder);
    const QString title = copy ? l10n().confirmDragAndDropCopyText(count, name)
                               : l10n().confirmDragAndDropMoveText(count, name);
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(itemTable(items));
    content->setPalette(currentTheme().dialogBoxPalette());
    auto *again = new QCheckBox(shownAsWritten(l10n().settingsConfirmDragAndDrop()));
    again->setObjectName(QStringLiteral("confirmAgain"));
    again->setChecked(confirmDrops());
    again->setStyleSheet(QStringLiteral("QCheckBox{color:%1;}").arg(currentTheme().onDialogBox.name()));
    // The choice is stored as soon as the box is toggled, so it stands even when this drop is then
    // cancelled.
    connect(again, &QCheckBox::toggled, this, [](bool on) {
        if (SettingsController *s = SettingsController::tryInstance())
            s->updateConfirmDragAndDrop(on);
    });
    column->addWidget(again);
    QPushButton *cancel = button([] { return l10n().cancel(); }, "confirmCancel");
    QPushButton *ok = button([] { return l10n().ok(); }, "confirmOk");
    auto *dialog = new CustomDialog(titleLabel(title), content, {cancel, ok});
    // A drop brings no widget along, so the dialog's parent comes from the host or the scaffold.
    DialogOverlay *overlay = vantrel::openDialog(contextOr(nullptr), dialog);
    m_dialog = overlay;
    connect(cancel, &QPushButton::clicked, overlay, &DialogOverlay::close);
    connect(ok, &QPushButton::clicked, overlay, [overlay, items, folder, copy] {
        overlay->close();
        transfer(items, folder, copy);
    });
    ok->setFocus();
}

void ExplorerFileActions::onPaste(QWidget *, const FileItemPtr &target)
{
    const FileItemPtr folder = targetFolder(target);
    if (!folder)
        return;
    // The cut flag goes in as "moves" here and is negated as "copy" below; the two must stay
    // opposite, or items would be filtered for one kind of transfer and then sent as the other.
    // This path never asks for confirmation.
    const FileItemList items =
        FileOperation::withoutSelfTransfers(viewReference(), CutCopyPaste::items(), folder, CutCopyPaste::isCut());
    if (items.isEmpty())
        return;
    transfer(items, folder, !CutCopyPaste::isCut());
}

void ExplorerFileActions::onCreateDirectory(QWidget *ctx, const FileItemPtr &parent)
{
    if (!parent)
        return;
    const QString title = QStringLiteral("Create Directory under \"%1\"").arg(parent->Name);
    // The entries are copied when the dialog opens, for an instant answer while typing is
    // submitted. Without a host lookup the list is empty and only the later question to rclone can
    // find a clash.
    const FileItemList entries = m_host.entriesOf ? m_host.entriesOf(parent) : FileItemList();
    m_dialog = openNameDialog(
        contextOr(ctx), title, 0, QStringLiteral("Directory Name"), QStringLiteral("Create"),
        [parent](const QString &name) { FileOperation::createDirectory(viewReference(), parent, name, true); },
        [entries](const QString &name) { return nameTakenAmong(entries, name, nullptr); },
        [parent](QString name) { return FileOperation::newFolderRefusal(parent, std::move(name)); });
}

void ExplorerFileActions::onRename(QWidget *ctx, const FileItemPtr &item)
{
    if (!item)
        return;
    // The dialog hangs on another widget and may outlive this object. The accept handler therefore
    // tests this pointer before it reads the host.
    QPointer<ExplorerFileActions> self(this);
    const QString title = QStringLiteral("Rename \"%1\"").arg(item->Name);
    // An item without a parent has no listed neighbours, so its new name is tested only by the
    // name rules and by rclone.
    const FileItemList entries = m_host.entriesOf && item->Parent ? m_host.entriesOf(item->Parent) : FileItemList();
    const auto taken = [entries, item](const QString &name) { return nameTakenAmong(entries, name, item); };
    m_dialog = openNameDialog(contextOr(ctx), title, 25, QStringLiteral("New Name"), QStringLiteral("Rename"),
                              [self, item](const QString &name) {
                                  if (!self)
                                      return;
                                  const Host &host = self->m_host;
                                  // Only a rename in the listed folder changes what the list shows.
                                  const bool inList = host.listedFolder && sameFolder(item->Parent, host.listedFolder());
                                  // Switched on before the rename starts. The same flag goes to
                                  // renameAndFollow, so that only an indicator turned on here is
                                  // turned off again when the rename does not start.
                                  if (inList && host.setListLoading)
                                      host.setListLoading(true);
                                  renameAndFollow(self, host.setListLoading, inList, item, name);
                              },
                              taken, [item](QString name) { return FileOperation::renameRefusal(item, std::move(name)); });
}

void ExplorerFileActions::onDelete(QWidget *ctx, const FileItemList &items)
{
    if (items.isEmpty())
        return;
    const QString count = QString::number(items.size());
    auto *text = new QLabel(QStringLiteral("Are you sure you want to delete %1 item(s)?").arg(count));
    text->setTextFormat(Qt::PlainText);
    followOnSecondaryText(text);
    QPushButton *cancel = button(QStringLiteral("Cancel"), "deleteCancel");
    QPushButton *confirm = button(QStringLiteral("Delete"), "deleteConfirm");
    auto *dialog = new CustomDialog(titleLabel(QStringLiteral("Delete %1 item(s)?").arg(count)), text,
                                    {cancel, confirm});
    DialogOverlay *overlay = vantrel::openDialog(contextOr(ctx), dialog);
    m_dialog = overlay;
    // Shared by both buttons and the closed handler. It stays empty when the dialog goes away by
    // other means, which is logged as "null" and deletes nothing.
    auto answer = std::make_shared<QString>();
    connect(cancel, &QPushButton::clicked, overlay, [overlay, answer] {
        *answer = QStringLiteral("Cancel");
        overlay->close();
    });
    connect(confirm, &QPushButton::clicked, overlay, [overlay, answer] {
        *answer = QStringLiteral("Delete");
        overlay->close();
    });
    // Deleting waits for the closed signal, so every way out of the dialog passes through this one
    // test. The context is this object: if it is destroyed first, the connection goes and nothing
    // is deleted.
    connect(overlay, &DialogOverlay::closed, this, [answer, items] {
        appLogDebug(QStringLiteral("onDelete: value=") + (answer->isEmpty() ? QStringLiteral("null") : *answer));
        if (*answer == QLatin1String("Delete"))
            FileOperation::deleteFileItems(viewReference(), items);
    });
    confirm->setFocus();
}

bool checkDropAcceptance(const FileItemList &dragged, const FileItemPtr &folder)
{
    if (!folder || !folder->IsDir || folder->Name == QLatin1String("..") || folder->Name == QLatin1String("."))
        return false;
    if (dragged.isEmpty())
        return false;
    // Paths are comparable only within one remote, so a folder elsewhere is accepted without the
    // tests below. The first item's remote stands for all.
    if (remoteOf(dragged.first()) != remoteOf(folder))
        return true;
    // One unsuitable item refuses the whole drag. With "a/b" dragged, the folders "a/b", "a" and
    // "a/b/c" are refused, but "a/bc" is accepted, because the slash added to the prefix keeps a
    // similar name from looking like a subfolder.
    for (const FileItemPtr &item : dragged) {
        if (item->Path == folder->Path)
            return false; // onto itself
        if (parentPathOf(item->Path) == folder->Path)
            return false; // already there
        if (folder->Path.startsWith(item->Path + QLatin1Char('/')))
            return false; // into its own subtree
    }
    return true;
}

void ExplorerFileActions::onDownload(QWidget *ctx, const FileItemList &items)
{
    if (items.isEmpty() || !FileOperation::localTransfersAvailable())
        return;
    // A single root among the items stops the whole download, not just its own part.
    for (const FileItemPtr &i : items)
        if (!i->Parent)
            return; // a root would be the whole remote
    const SettingsController *s = SettingsController::tryInstance();
    QString folder = s ? s->state().defaultDownloadFolder : QString();
    // The stored folder is used without asking as long as it exists; when it is unset or has been
    // removed, the picker opens instead.
    if (folder.isEmpty() || !QDir(folder).exists())
        folder = QFileDialog::getExistingDirectory(ctx);
    if (folder.isEmpty())
        return; // the picker was cancelled
    // Without settings the job is shown, as it is when the preference is on.
    FileOperation::downloadFilesLocalRclone(viewReference(), items, folder, !s || s->state().showDownloadJobs);
}

void ExplorerFileActions::onUpload(QWidget *ctx, const FileItemPtr &folder)
{
    if (!folder || !FileOperation::localTransfersAvailable())
        return;
    const SettingsController *s = SettingsController::tryInstance();
    // Unlike the download folder, this one only sets where the picker opens. One that no longer
    // exists is cleared, which leaves the starting place to the file dialog.
    QString start = s ? s->state().defaultUploadFolder : QString();
    if (!start.isEmpty() && !QDir(start).exists())
        start.clear();
    const QStringList files = QFileDialog::getOpenFileNames(ctx, QStringLiteral("Select files to upload"), start);
    if (files.isEmpty())
        return;
    FileOperation::uploadFilesLocalRclone(viewReference(), folder, files, !s || s->state().showUploadJobs);
}

bool ExplorerFileActions::onOpenInFileManager(const FileItemPtr &item)
{
    // Only a local root has a path that this computer's file manager can open, and only while
    // rclone works on the same machine.
    if (!item || !FileOperation::localTransfersAvailable() || !isLocalRootName(remoteOf(item)))
        return false;
    // A file opens the folder that holds it. False also comes back when the platform offers no
    // file manager.
    const QString path = item->IsDir ? item->Path : getParentPath(item->Path);
    FileManager *fm = Platform::system().files;
    return fm && fm->openFolder(makeFsString(remoteOf(item), path).first);
}

} // namespace vantrel
