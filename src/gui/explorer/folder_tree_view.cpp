/*
 * Shows a pane's folder tree and turns what the user does in it into calls on the ExplorerPaneOps
 * callbacks. FolderTreeRows holds the nodes and their loading, RowTreeModel feeds them to the view
 * and FolderRowDelegate paints them. Mouse and drag events pass through eventFilter() before the
 * view sees them; clicks that go on to the delegate return as signals. A selection made in the
 * tree goes out through selectNode(), while one made elsewhere comes in through folderSelected(),
 * which also unfolds and scrolls to the folder. Much of the work is put off to the event loop, so
 * those steps hold the widget by a QPointer.
 */
#include "gui/explorer/folder_tree_view.h"

#include "core/common/app_log.h"
#include "core/engine/rclone_paths.h"
#include "core/explorer/copy_cut_paste_state.h"
#include "core/explorer/cut_copy_paste.h"
#include "core/explorer/drag_target.h"
#include "core/explorer/folder_tree_rows.h"
#include "core/jobs/file_operation.h"
#include "core/shell/key_state.h"
#include "gui/explorer/drag_feedback.h"
#include "gui/explorer/explorer_common.h"
#include "gui/explorer/explorer_file_actions.h"
#include "gui/explorer/file_item_mime.h"
#include "gui/explorer/folder_row_delegate.h"
#include "gui/style/screen_openers.h"
#include "gui/style/theme.h"
#include "gui/widgets/row_tree_model.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QEasingCurve>
#include <QHeaderView>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTreeView>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <utility>

namespace vantrel {

namespace {

// The indentation per level: 22 in a roomy tree, down to 10 in a narrow one (a tree
// beside the list in one of three panels is about 120 wide).
constexpr int kIndent = 22;
constexpr int kNarrowIndent = 10;
// 264 pixels: from this width on the indent is the full 22, below it the indent shrinks in
// proportion.
constexpr int kRoomyWidth = 12 * kIndent;
constexpr int kRevealDelayMs = 500;
constexpr int kScrollMs = 500;
const QColor kAcceptGreen = QColor::fromRgb(0x4C, 0xAF, 0x50);

} // namespace

// The tree's view: no branch marks (each row paints its expander), and every row drawn
// is told to the rows, so that a node marked for reload reloads once it is shown.
class FolderTreeViewport : public QTreeView {
public:
    explicit FolderTreeViewport(FolderTreeView *owner) : m_owner(owner) {}

protected:
    void drawBranches(QPainter *, const QRect &, const QModelIndex &) const override {}
    void resizeEvent(QResizeEvent *e) override
    {
        // The base class goes first, so that fitToWidth() measures and scrolls with the geometry
        // of the new size.
        QTreeView::resizeEvent(e);
        m_owner->fitToWidth();
    }
    void drawRow(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QTreeView::drawRow(painter, option, index);
        // Runs on each repaint of a row, not just the first, so the rows hear of the same node
        // many times.
        m_owner->m_rows->rowShown(RowTreeModel::rowAt(index));
    }

private:
    FolderTreeView *m_owner;
};

FolderTreeView::FolderTreeView(const FileItemList &rootFolders, const FileItemPtr &selectedFolder, int panelIndex,
                               ExplorerPaneOps ops, QWidget *parent)
    : QWidget(parent), m_rows(new FolderTreeRows(rootFolders, this)), m_model(new RowTreeModel(m_rows, this)),
      m_view(new FolderTreeViewport(this)), m_roots(rootFolders), m_selected(selectedFolder),
      m_panelIndex(panelIndex), m_ops(std::move(ops)), m_scroll(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("folderTree"));
    // A drag can end without a leave or drop event reaching this viewport; this takes the frame
    // away in that case too.
    connect(&dragTargetProvider(), &DragTargetNotifier::dragEnded, this, [this] { setDragState(false, false); });
    auto *layout = new QVBoxLayout(this);
    // The one pixel margin is where paintEvent() draws the frame. Without it the view would cover
    // the frame.
    layout->setContentsMargins(1, 1, 1, 1);
    m_view->setObjectName(QStringLiteral("folderTreeView"));
    m_view->setHeaderHidden(true);
    m_view->setRootIsDecorated(false);
    m_view->setIndentation(kIndent); // fitted to the width once laid out
    // The one column is as wide as its widest row, so a deep folder's name stays whole
    // and the tree scrolls sideways; it never gets narrower than the view.
    m_view->header()->setStretchLastSection(false);
    m_view->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The view's own selection stays off: the rows hold the selected folder and the delegate
    // paints it.
    m_view->setSelectionMode(QAbstractItemView::NoSelection);
    m_view->setFocusPolicy(Qt::NoFocus);
    m_view->setFrameShape(QFrame::NoFrame);
    m_view->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_view->viewport()->setAutoFillBackground(false);
    // Moves must arrive with no button held for eventFilter() to set the cursor, and the hover
    // attribute gives the delegate the mouse-over state that its frame needs.
    m_view->setMouseTracking(true);
    m_view->viewport()->setAttribute(Qt::WA_Hover);
    m_view->setAcceptDrops(true);
    m_view->viewport()->setAcceptDrops(true);
    m_view->viewport()->installEventFilter(this);
    // A name width of 0 sizes each name box to its text. The view is the parent because the
    // delegate takes its layout direction from there.
    m_delegate = new FolderRowDelegate(m_rows, 0, 28, m_view);
    m_delegate->setHoverFrame(true);
    m_view->setItemDelegate(m_delegate);
    m_model->attach(m_view);
    layout->addWidget(m_view);
    // The initial folder is given to the rows directly, not through selectNode(), so
    // onFolderSelected is not called during construction.
    if (m_selected)
        m_rows->onFolderSelected(m_selected);

    // The expander folds and unfolds without touching the selection; the icon and the name select
    // without unfolding.
    connect(m_delegate, &FolderRowDelegate::leadingPressed, m_rows, &FolderTreeRows::toggle);
    connect(m_delegate, &FolderRowDelegate::namePressed, this,
            [this](const RowNode *node) { selectNode(FolderTreeRows::folderRow(node)->item); });
    // The node handed over in place of the lost selection is selected as if clicked, so the list
    // follows. A null one is ignored by selectNode().
    connect(m_rows, &FolderTreeRows::selectionLost, this, [this](const FileItemPtr &node) { selectNode(node); });
    auto followLoading = [this] {
        // A running timer is left alone: restarting it on each row change would begin its interval
        // anew and could hold the spinner still while many rows arrive.
        if (m_rows->isLoadingAny() && !m_spinner.isActive())
            m_spinner.start();
        else if (!m_rows->isLoadingAny())
            m_spinner.stop();
    };
    connect(m_rows, &RowTree::rowChanged, this, followLoading);
    connect(m_rows, &RowTree::rowsInserted, this, followLoading);
    m_spinner.setInterval(80);
    connect(&m_spinner, &QTimer::timeout, this, [this] {
        // 30 degrees every 80 ms makes a full turn in 12 ticks, just under a second. The angle is
        // shared by the rows that are loading, so they turn in step.
        m_angle = (m_angle + 30) % 360;
        m_delegate->setSpinnerAngle(m_angle);
        m_view->viewport()->update();
    });
    m_scroll->setDuration(kScrollMs);
    m_scroll->setEasingCurve(QEasingCurve::InOutCubic);
    connect(m_scroll, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &v) { m_view->verticalScrollBar()->setValue(v.toInt()); });
    // The sideways adjustment follows the vertical scroll, once the selected row has come to rest.
    connect(m_scroll, &QVariantAnimation::finished, this, &FolderTreeView::showSelectedName);
    applyViewPalette(m_view);
    connect(&ThemeController::instance(), &ThemeController::changed, this, [this] {
        applyViewPalette(m_view);
        m_view->viewport()->update();
        update();
    });
    connect(&copyCutPasteStateProvider(), &Notifier::changed, this, &FolderTreeView::followRequests);

    // The list's folder is revealed once the tree is on its way.
    QPointer<FolderTreeView> self(this);
    QTimer::singleShot(0, this, [self] {
        // m_selected is read when the timer fires, not when it is set, so a folder selected in the
        // meantime is the one revealed.
        if (self && self->m_selected)
            self->expandToFolder(self->m_selected);
    });
}

FolderTreeView::~FolderTreeView()
{
    // The drag target is shared between views, so it is cleared only while a drag is over a folder
    // of this one; a target set from another view stays.
    if (dragTargetProvider().value() && m_dragOver)
        dragTargetProvider().clear();
}

// Takes over a selection made outside the tree. Unlike selectNode() it does not call
// onFolderSelected, which would send the change back to where it came from, and it does reveal the
// folder.
void FolderTreeView::folderSelected(const FileItemPtr &folder)
{
    if (!folder)
        return;
    m_selected = folder;
    m_rows->onFolderSelected(folder);
    QPointer<FolderTreeView> self(this);
    QTimer::singleShot(0, this, [self, folder] {
        if (self)
            self->expandToFolder(folder);
    });
}

void FolderTreeView::reloadRequired(const QString &remote, const QString &path)
{
    // The repaint is what sets off the reload of a row already on screen: drawRow() reports it to
    // the rows, and a marked node reloads when it is shown. Without it the row would stay stale
    // until something else repainted it.
    if (m_rows->reloadRequired(remote, path))
        m_view->viewport()->update();
}

void FolderTreeView::reloadRemoteRequired(const QString &remote)
{
    if (m_rows->reloadRemoteRequired(remote))
        m_view->viewport()->update();
}

FileItemPtr FolderTreeView::nodeOf(const QString &remote, const QString &path) const
{
    const FolderRow *row = m_rows->rowOf(remote, path);
    return row ? row->item : nullptr;
}

QRect FolderTreeView::leadingRect(const FileItemPtr &node) const
{
    const QRect r = m_view->visualRect(m_model->indexOf(m_rows->rowOf(node)));
    // A folder with no row, or one inside a folded parent, has no visual rectangle, and the result
    // is then empty.
    return r.isEmpty() ? QRect() : m_delegate->leadingRect(r);
}

QRect FolderTreeView::bodyRect(const FileItemPtr &node) const
{
    const FolderRow *row = m_rows->rowOf(node);
    const QRect r = m_view->visualRect(m_model->indexOf(row));
    if (r.isEmpty())
        return {};
    const QRect name = m_delegate->nameRect(r, m_rows->text(row), m_view->fontMetrics());
    return m_delegate->iconRect(r).united(name);
}

// `pos` is in viewport coordinates. With bodyOnly, the expander and the space after the name do
// not count. The delegate is wider in its view and takes that space as the name, so a left click
// there still selects, while it starts no drag and a right click opens no menu.
const RowNode *FolderTreeView::nodeAt(const QPoint &pos, bool bodyOnly) const
{
    const QModelIndex index = m_view->indexAt(pos);
    if (!index.isValid())
        return nullptr;
    const RowNode *node = RowTreeModel::rowAt(index);
    if (!bodyOnly)
        return node;
    // The body: the icon and the name's box, with the gap between them.
    const QRect r = m_view->visualRect(index);
    const QRect body = m_delegate->iconRect(r).united(m_delegate->nameRect(r, m_rows->text(node), m_view->fontMetrics()));
    return body.contains(pos) ? node : nullptr;
}

void FolderTreeView::selectNode(const FileItemPtr &node)
{
    if (!node)
        return;
    // The list follows through the pane; the tree neither expands nor scrolls up or down,
    // but brings the name sideways into view.
    m_selected = node;
    // Both the field and the rows are updated before the callback, so code that calls back into
    // the tree from there finds the new selection.
    m_rows->onFolderSelected(node);
    if (m_ops.onFolderSelected)
        m_ops.onFolderSelected(node);
    showSelectedName();
}

void FolderTreeView::fitToWidth()
{
    const int width = m_view->viewport()->width();
    // For example, 120 pixels give 120 * 22 / 264 = 10, 200 give 16, and 264 or more give 22.
    // Narrower than 120 stays at 10.
    const int indent = std::clamp(width * kIndent / kRoomyWidth, kNarrowIndent, kIndent);
    // Setting the indentation makes the view lay its rows out again, so an unchanged value is
    // skipped.
    if (m_view->indentation() != indent)
        m_view->setIndentation(indent);
    showSelectedName();
}

void FolderTreeView::showSelectedName()
{
    if (!m_selected)
        return;
    // Deep rows begin beyond a narrow tree's edge: scroll sideways so that the selected
    // row's icon and name are in view, from the icon on when they do not fit whole.
    const FolderRow *row = m_rows->rowOf(m_selected);
    const QModelIndex index = row ? m_model->indexOf(row) : QModelIndex();
    if (!index.isValid())
        return;
    const QRect r = m_view->visualRect(index);
    if (r.isEmpty())
        return;
    QRect body = m_delegate->iconRect(r).united(m_delegate->nameRect(r, m_rows->text(row), m_view->fontMetrics()));
    const int width = m_view->viewport()->width();
    int shift = 0; // how far the body moves towards the leading edge, in viewport pixels
    // Mirrored, the rest of the arithmetic needs just one direction: in a viewport 200 wide, a
    // body spanning 150 to 189 becomes one that starts at 10.
    if (isRightToLeft())
        body = QRect(width - 1 - body.right(), body.y(), body.width(), body.height()); // as if left to right
    // With a width of 200, a body from 120 to 239 gives a shift of 40 and then ends on the last
    // visible pixel.
    if (body.right() >= width)
        shift = body.right() + 1 - width;
    // The start of the body takes precedence over its end. A body from 30 to 249 would need 50,
    // which would push the icon out to -20, so the shift becomes 30. A body that starts at -40
    // gives -40, which scrolls back.
    if (body.left() - shift < 0)
        shift = body.left();
    if (shift == 0)
        return;
    // The scroll bar counts from the leading edge in either direction.
    QScrollBar *bar = m_view->horizontalScrollBar();
    bar->setValue(bar->value() + shift);
}

QColor FolderTreeView::frameColor() const
{
    // A drag takes precedence over a waiting copy. m_dropAccepted counts only while m_dragOver is
    // set, and full transparency tells paintEvent() to draw nothing.
    if (m_dragOver)
        return m_dropAccepted ? kAcceptGreen : currentTheme().error;
    if (copyCutPasteStateProvider().value().isCopyWaiting && m_pointerInside)
        return kAcceptGreen;
    return Qt::transparent;
}

void FolderTreeView::paintEvent(QPaintEvent *)
{
    const QColor c = frameColor();
    if (c.alpha() == 0)
        return;
    QPainter p(this);
    p.setPen(c);
    // A one pixel outline reaches one pixel past the rectangle's width and height, so it is shrunk
    // to stay inside the widget.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

void FolderTreeView::enterEvent(QEnterEvent *)
{
    // This flag decides the copy-waiting frame and also whether actOnRequest() answers a key
    // request.
    m_pointerInside = true;
    update();
}

void FolderTreeView::leaveEvent(QEvent *)
{
    m_pointerInside = false;
    update();
}

void FolderTreeView::setDragState(bool over, bool accepted)
{
    // Drag moves arrive in a stream, so the frame is repainted only when its state changes.
    if (over == m_dragOver && accepted == m_dropAccepted)
        return;
    m_dragOver = over;
    m_dropAccepted = accepted;
    update();
}

// Returning true keeps an event from the view; the others go on to it and from there to the
// delegate. So a left press is just noted here and still reaches the delegate.
bool FolderTreeView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_view->viewport())
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *e = static_cast<QMouseEvent *>(event);
        const QPoint pos = e->position().toPoint();
        const RowNode *node = nodeAt(pos, true);
        if (e->button() == Qt::RightButton) {
            if (node)
                showMenu(e->globalPosition().toPoint(), FolderTreeRows::folderRow(node)->item);
            // Consumed even beside a row's body, so a right press neither selects nor folds.
            return true;
        }
        m_pressPos = pos;
        // A press outside a body stores null, and the moves that follow then start no drag.
        m_pressNode = node ? FolderTreeRows::folderRow(node)->item : nullptr;
        break;
    }
    case QEvent::MouseMove: {
        auto *e = static_cast<QMouseEvent *>(event);
        const QPoint pos = e->position().toPoint();
        m_view->viewport()->setCursor(nodeAt(pos, true) ? Qt::PointingHandCursor : Qt::ArrowCursor);
        if (m_pressNode && e->buttons().testFlag(Qt::LeftButton)
            && (pos - m_pressPos).manhattanLength() >= QApplication::startDragDistance()) {
            // The node is taken out before the drag runs, so later moves cannot start a second
            // drag from the same press.
            const FileItemPtr node = std::exchange(m_pressNode, nullptr);
            runExplorerDrag(m_view->viewport(), {node}, node, node);
            return true;
        }
        break;
    }
    case QEvent::MouseButtonRelease: m_pressNode = nullptr; break;
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both cases.
        auto *e = static_cast<QDragMoveEvent *>(event);
        const FileItemList dragged = fileItemsFromMime(e->mimeData());
        const RowNode *node = dragged.isEmpty() ? nullptr : nodeAt(e->position().toPoint(), true);
        if (event->type() == QEvent::DragEnter) {
            // Entered anywhere: later moves decide per node (the tree takes only our drags).
            if (dragged.isEmpty()) {
                e->ignore();
                return true;
            }
            e->acceptProposedAction();
        }
        const FileItemPtr folder = node ? FolderTreeRows::folderRow(node)->item : nullptr;
        const bool accepted = folder && checkDropAcceptance(dragged, folder);
        // Between rows there is no folder and so no frame; the error colour appears only over a
        // folder that refuses the drop.
        setDragState(folder != nullptr, accepted);
        dragTargetProvider().setTarget(accepted ? folder : nullptr);
        // A refused folder does not undo the acceptance of the enter event: Qt sends the moves
        // that follow only when the enter was accepted.
        if (accepted)
            e->acceptProposedAction();
        else if (event->type() == QEvent::DragMove)
            e->ignore();
        return true;
    }
    case QEvent::DragLeave:
        setDragState(false, false);
        dragTargetProvider().clear();
        return true;
    case QEvent::Drop: {
        auto *e = static_cast<QDropEvent *>(event);
        const FileItemList dragged = fileItemsFromMime(e->mimeData());
        const RowNode *node = dragged.isEmpty() ? nullptr : nodeAt(e->position().toPoint(), true);
        // The frame and the shared target are cleared before the drop is judged, so they go away
        // for a refused drop as well. The judgement is made afresh from the drop's own position
        // and items, not from the last move.
        setDragState(false, false);
        dragTargetProvider().clear();
        const FileItemPtr folder = node ? FolderTreeRows::folderRow(node)->item : nullptr;
        if (!folder || !checkDropAcceptance(dragged, folder)) {
            e->ignore();
            return true;
        }
        e->acceptProposedAction();
        if (m_ops.onDrop)
            m_ops.onDrop(dragged, folder, isCtrlKeyDown(), false, false);
        return true;
    }
    default: break;
    }
    return QWidget::eventFilter(watched, event);
}

void FolderTreeView::recordLocation() const
{
    // Without a selection, or when no SyncItemsInfo exists, nothing is recorded and the screen
    // opens all the same.
    if (!m_selected)
        return;
    if (SyncItemsInfo *info = SyncItemsInfo::tryInstance())
        info->setSyncInfo(m_panelIndex, deleteColonInString(m_selected->Remote.value_or(QString())), m_selected->Path);
}

void FolderTreeView::showMenu(const QPoint &globalPos, const FileItemPtr &node)
{
    // One menu at a time: WA_DeleteOnClose deletes the earlier one after it closes.
    if (m_menu)
        m_menu->close();
    // An empty path marks a root. Roots get no Download, Cut, Delete or Rename.
    const bool isRoot = node->Path.isEmpty();
    // The first root decides for the whole tree. A tree without roots counts as not local.
    const bool firstLocal = !m_roots.isEmpty() && isLocalFs(m_roots.first()->Remote);
    const bool localFiles = FileOperation::localTransfersAvailable();
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("folderTreeMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    m_menu = menu;
    QPointer<FolderTreeView> self(this);
    auto add = [menu](const char *name, const QString &icon, const QString &text, auto &&slot) {
        QAction *a = menu->addAction(menuIcon(icon, menu), text);
        a->setObjectName(QLatin1String(name));
        // The menu is the connection's context, so the slots go away with it. Each slot keeps its
        // own copy of the node and does not depend on the current selection for it.
        QObject::connect(a, &QAction::triggered, menu, slot);
        return a;
    };
    const ScreenOpeners &openers = ScreenOpeners::current();
    add("sync", QStringLiteral(":/icons/jobs/sync.svg"), QStringLiteral("Sync"), [self] {
        if (!self || !ScreenOpeners::current().syncEditor)
            return;
        self->recordLocation();
        ScreenOpeners::current().syncEditor(self, self->m_panelIndex);
    })->setEnabled(bool(openers.syncEditor));
    add("mount", QStringLiteral(":/icons/ribbon/drive_add.svg"), QStringLiteral("Mount"), [self] {
        if (!self || !ScreenOpeners::current().mount)
            return;
        self->recordLocation();
        ScreenOpeners::current().mount(self, self->m_panelIndex);
    })->setEnabled(bool(openers.mount));
    if (!firstLocal && localFiles) {
        if (!isRoot) // a root has no folder to download it into by name
            add("download", QStringLiteral(":/icons/jobs/download.svg"), QStringLiteral("Download"),
                [self, node] {
                    if (self && self->m_ops.onDownload)
                        self->m_ops.onDownload(self, {node});
                });
        add("upload", QStringLiteral(":/icons/jobs/upload.svg"), QStringLiteral("Upload"),
            [self, node] {
                if (self && self->m_ops.onUpload)
                    self->m_ops.onUpload(self, node);
            });
    }
    if (!isRoot)
        add("cut", QStringLiteral(":/icons/jobs/move.svg"), QStringLiteral("Cut"), [node] {
            // Cleared first, so that the folder replaces earlier items and does not join them.
            CutCopyPaste::clearItems();
            CutCopyPaste::cutItem(node);
        });
    add("copy", QStringLiteral(":/icons/jobs/copy.svg"), QStringLiteral("Copy"), [node] {
        CutCopyPaste::clearItems();
        CutCopyPaste::copyItem(node);
    });
    if (CutCopyPaste::hasItems())
        add("paste", QStringLiteral(":/icons/jobs/copy.svg"),
            QStringLiteral("Paste %1 item(s)").arg(CutCopyPaste::items().size()), [self, node] {
                CutCopyPaste::toStringItems();
                if (self && self->m_ops.onPaste)
                    self->m_ops.onPaste(self, node);
            });
    if (!isRoot) {
        add("delete", QStringLiteral(":/icons/jobs/delete.svg"), QStringLiteral("Delete"), [self, node] {
            if (self && self->m_ops.onDelete)
                self->m_ops.onDelete(self, {node});
        });
        add("rename", QStringLiteral(":/icons/jobs/rename.svg"), QStringLiteral("Rename"), [self, node] {
            if (self && self->m_ops.onRename)
                self->m_ops.onRename(self, node);
        });
    }
    add("newFolder", QStringLiteral(":/icons/folder.svg"), QStringLiteral("New Folder"), [self, node] {
        if (self && self->m_ops.onCreateDirectory)
            self->m_ops.onCreateDirectory(self, node);
    });
    if (firstLocal && localFiles)
        add("openInExplorer", QStringLiteral(":/icons/ribbon/window.svg"), QStringLiteral("Open in Explorer"),
            [self, node] {
                if (self && self->m_ops.onOpenInFileManager)
                    self->m_ops.onOpenInFileManager(node);
            });
    add("reload", QStringLiteral(":/icons/jobs/arrow_both.svg"), QStringLiteral("Reload"), [self, node] {
        if (self && self->m_ops.onReload)
            self->m_ops.onReload(self, node);
    });
    // popup() returns at once, so the menu lives on the heap and its slots run after this method
    // has ended.
    menu->popup(globalPos);
}

void FolderTreeView::followRequests()
{
    const CopyCutPasteState s = copyCutPasteStateProvider().value();
    update(); // the copy-waiting frame
    if (!(s.isCopyPressed || s.isCutPressed || s.isPastePressed))
        return;
    QPointer<FolderTreeView> self(this);
    // actOnRequest() changes the very state whose notification is being handled here, so it waits
    // until that notification has gone through all its listeners.
    QTimer::singleShot(0, this, [self] {
        if (self)
            self->actOnRequest();
    });
}

void FolderTreeView::actOnRequest()
{
    // Only the view under the pointer acts on a key request.
    if (!m_pointerInside || !isVisible())
        return;
    auto &requests = copyCutPasteStateProvider();
    // Read again, since the state may have been handled and reset between the notification and
    // this call.
    const CopyCutPasteState s = requests.value();
    if (s.isCopyPressed || s.isCutPressed) {
        // With both flags set, the cut wins.
        copySelectedItems(s.isCutPressed);
        requests.resetState();
        requests.setCopyWaiting();
    } else if (s.isPastePressed) {
        pasteItems();
        requests.resetState();
    }
}

void FolderTreeView::copySelectedItems(bool cut)
{
    // Without a selection the items collected earlier stay as they are.
    if (!m_selected)
        return;
    CutCopyPaste::clearItems();
    if (cut)
        CutCopyPaste::cutItem(m_selected);
    else
        CutCopyPaste::copyItem(m_selected);
}

void FolderTreeView::pasteItems()
{
    if (!CutCopyPaste::hasItems() || !m_selected)
        return;
    // The items and the cut flag are read before clearItems() empties them. A second paste
    // therefore finds nothing, after a copy as well as after a cut.
    const FileItemList items = CutCopyPaste::items();
    const bool cut = CutCopyPaste::isCut();
    CutCopyPaste::clearItems();
    // The last two arguments set this apart from a drop with the mouse, which passes false for
    // both: here they carry the cut flag and true.
    if (m_ops.onDrop)
        m_ops.onDrop(items, m_selected, isCtrlKeyDown(), cut, true);
}

// The folder is taken by value because the coroutine outlives its caller's arguments while it
// waits for the listing.
QCoro::Task<void> FolderTreeView::expandToFolder(FileItemPtr folder)
{
    QPointer<FolderTreeView> self(this);
    // A counter and not a flag, since a second reveal can begin before the first has ended.
    ++m_revealing;
    const FileItemPtr node = co_await m_rows->revealFolder(folder);
    // The widget can be destroyed while the folders are listed, so no member may be touched before
    // this check.
    if (!self)
        co_return;
    int row = node ? m_rows->visibleRowIndex(node) : -1;
    // The row above a folder comes to the top; a root's own row does.
    if (node && !node->Path.isEmpty())
        row = qMax(0, row - 1);
    // The pause gives the view time to lay out the newly inserted rows, on which the row height
    // and the scroll range depend.
    QTimer::singleShot(kRevealDelayMs, this, [self, row, node] {
        if (!self)
            return;
        if (row >= 0)
            self->scrollToRow(row);
        self->showSelectedName();
        // The count drops before the signal, so listeners find this reveal finished. A reveal that
        // found no folder comes through here too and reports null.
        --self->m_revealing;
        Q_EMIT self->revealed(node);
    });
}

void FolderTreeView::scrollToRow(int rowIndex)
{
    // Measured once on the first root and then kept. That holds because the delegate gives each
    // row the same height.
    if (m_rowHeight <= 0 && !m_roots.isEmpty()) {
        const QRect first = m_view->visualRect(m_model->indexOf(m_rows->rowOf(m_roots.first())));
        m_rowHeight = first.height();
    }
    if (m_rowHeight <= 0)
        return; // never laid out: nothing to measure by
    QScrollBar *bar = m_view->verticalScrollBar();
    // The bar counts pixels, as the view scrolls per pixel: row 6 at a height of 28 means 168.
    // Near the end of the tree the maximum is used, and the row then stays below the top.
    const int to = qMin(rowIndex * m_rowHeight, bar->maximum());
    // A scroll still running is stopped, and the new one starts from where the bar stands, so the
    // tree does not jump.
    m_scroll->stop();
    m_scroll->setStartValue(bar->value());
    m_scroll->setEndValue(to);
    m_scroll->start();
}

} // namespace vantrel
