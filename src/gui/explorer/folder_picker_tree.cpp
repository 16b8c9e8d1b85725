/*
 * Shows the folders of one remote as a tree in which one folder is selected. The rows object owns
 * the tree, the selection and the loading; the model passes its rows to the view, and the delegate
 * reports presses on their parts. Mouse and keys both end in calls on the rows, whose signals come
 * back to run the spinner and to emit changed. When the remote's settings change, the tree is
 * reset and opened again down to the selected folder.
 */
#include "gui/explorer/folder_picker_tree.h"

#include "core/engine/fetch_remote_list.h"
#include "core/engine/rclone_paths.h"
#include "core/engine/remote_chains.h"
#include "gui/explorer/folder_row_delegate.h"
#include "gui/style/theme.h"
#include "gui/widgets/row_tree_model.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTreeView>
#include <QVBoxLayout>

#include <limits>

namespace vantrel {

namespace {

// The tree without the view's own branch marks: each row paints its expander.
class PickerTreeView : public QTreeView {
protected:
    void drawBranches(QPainter *, const QRect &, const QModelIndex &) const override {}
};

} // namespace

FolderPickerTree::FolderPickerTree(const QString &remoteName, Style style, QWidget *parent)
    : QWidget(parent), m_style(style), m_rows(new FolderTreeRows(remoteName, style.logPaths, this)),
      m_model(new RowTreeModel(m_rows, this)), m_view(new PickerTreeView)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_view->setObjectName(QStringLiteral("pickerTree"));
    m_view->setHeaderHidden(true);
    m_view->setRootIsDecorated(false);
    m_view->setIndentation(style.indent);
    // With stretching off and the width taken from the contents, deeply indented rows make the
    // column wider than the view, and it scrolls sideways instead of cutting names off.
    m_view->header()->setStretchLastSection(false);
    m_view->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // The selected folder is kept in the rows, not in the view's selection model, so the view's
    // own selection is turned off.
    m_view->setSelectionMode(QAbstractItemView::NoSelection);
    m_view->setFocusPolicy(Qt::StrongFocus);
    m_view->setFrameShape(QFrame::NoFrame);
    m_view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_view->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_view->viewport()->setAutoFillBackground(false);
    // Without tracking, Qt sends mouse moves only while a button is held, and the cursor would not
    // change on hovering.
    m_view->setMouseTracking(true);
    // Two filters are needed: mouse events of a scroll area arrive at its viewport, key events at
    // the view itself.
    m_view->viewport()->installEventFilter(this);
    m_view->installEventFilter(this);
    m_delegate = new FolderRowDelegate(m_rows, style.nameWidth, style.rowHeight, m_view);
    m_view->setItemDelegate(m_delegate);
    m_model->attach(m_view);
    layout->addWidget(m_view);

    connect(m_delegate, &FolderRowDelegate::leadingPressed, m_rows, &FolderTreeRows::toggle);
    connect(m_delegate, &FolderRowDelegate::namePressed, m_rows,
            [this](const RowNode *node) { m_rows->onFolderSelected(FolderTreeRows::folderRow(node)->item); });
    // Loading shows itself through any of these three signals, so each of them checks the spinner
    // before telling the outside.
    auto onRows = [this] {
        followLoading();
        Q_EMIT changed();
    };
    connect(m_rows, &RowTree::rowChanged, this, onRows);
    connect(m_rows, &RowTree::rowsInserted, this, onRows);
    connect(m_rows, &RowTree::resetDone, this, onRows);
    // 30 degrees every 80 ms makes 12 steps, or 960 ms, for a full turn.
    m_spinner.setInterval(80);
    connect(&m_spinner, &QTimer::timeout, this, [this] {
        m_angle = (m_angle + 30) % 360;
        m_delegate->setSpinnerAngle(m_angle);
        m_view->viewport()->update();
    });
    connect(&ThemeController::instance(), &ThemeController::changed, m_view->viewport(), qOverload<>(&QWidget::update));
    if (auto *remotes = ServiceSlot<FetchRemoteList>::tryGet())
        connect(remotes, &FetchRemoteList::remoteChanged, this, &FolderPickerTree::followRemoteChange);
}

FolderPickerTree::~FolderPickerTree() = default;

// The folders listed were those of the remote's old settings: the tree is listed afresh
// along the way to the folder selected.
void FolderPickerTree::followRemoteChange(const QString &changed)
{
    const QString remote = remoteName();
    const FetchRemoteList *remotes = ServiceSlot<FetchRemoteList>::tryGet();
    const QList<RemoteItem> known = remotes ? remotes->remoteItems() : QList<RemoteItem>{};
    // A change counts when this remote leads to the changed one, so that a remote built on top of
    // another is listed again too. Local roots are left alone.
    if (isLocalRootName(remote) || !remoteLeadsTo(remote, changed, known))
        return;
    // Read before the reset, which starts the tree over. A selection of a/b gives the path /a/b,
    // and no selection gives a plain slash.
    const QString selected = selectedFolder() ? selectedFolder()->Path : QString();
    m_rows->resetRemote(remote);
    m_rows->loadPath(QLatin1Char('/') + selected);
}

void FolderPickerTree::followLoading()
{
    // Started only when idle: starting a running QTimer begins its interval anew, and a quick run
    // of row changes could keep it from ever ticking.
    if (m_rows->isLoadingAny() && !m_spinner.isActive())
        m_spinner.start();
    else if (!m_rows->isLoadingAny())
        m_spinner.stop();
}

QModelIndex FolderPickerTree::indexOf(const QString &path) const { return m_model->indexOf(rowOf(path)); }

FolderTreeRows::Leading FolderPickerTree::leadingOf(const QString &path) const
{
    const FolderRow *row = rowOf(path);
    return row ? m_rows->leadingOf(row) : FolderTreeRows::Leading::none;
}

bool FolderPickerTree::showsSelected(const QString &path) const
{
    const FolderRow *row = rowOf(path);
    return row && m_rows->isSelected(row);
}

// An unknown path, or a row inside a closed folder, has an empty rectangle in the view. The answer
// is then empty too, and the delegate is not asked.
QRect FolderPickerTree::leadingRect(const QString &path) const
{
    const QRect r = m_view->visualRect(indexOf(path));
    return r.isEmpty() ? QRect() : m_delegate->leadingRect(r);
}

QRect FolderPickerTree::nameRect(const QString &path) const
{
    const QRect r = m_view->visualRect(indexOf(path));
    return r.isEmpty() ? QRect() : m_delegate->nameRect(r);
}

void FolderPickerTree::selectIndex(const QModelIndex &index)
{
    // The keys rely on this: above the first row and below the last one there is no index, and the
    // selection stays where it is.
    if (!index.isValid())
        return;
    m_rows->onFolderSelected(FolderTreeRows::folderRow(RowTreeModel::rowAt(index))->item);
    m_view->scrollTo(index);
}

bool FolderPickerTree::onKey(QKeyEvent *e)
{
    // Returns true for the keys used here, which keeps QTreeView from also moving its own current
    // index, a position apart from the folder selected in the rows.
    if (e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    // The starting point is the row of the selected folder. Without a selection, or when its row
    // is not in the tree, the index is invalid and the keys start from the first row.
    const FileItemPtr selected = m_rows->selectedFolder();
    const FolderRow *row = selected ? m_rows->rowOf(selected) : nullptr;
    const QModelIndex at = row ? m_model->indexOf(row) : QModelIndex();
    const QModelIndex first = m_model->index(0, 0);
    // One row less than fits, so a view 500 high with rows of 25 steps by 19. The inner bound
    // prevents a division by zero or by the negative hint of an empty tree.
    const int page = std::max(1, m_view->viewport()->height() / std::max(1, m_view->sizeHintForRow(0)) - 1);
    // Walks over the visible rows and stops early at either end, so End can pass the largest int
    // and still arrive at the last row.
    auto step = [this](QModelIndex i, int n, bool down) {
        for (QModelIndex next; n > 0 && (next = down ? m_view->indexBelow(i) : m_view->indexAbove(i)).isValid(); --n)
            i = next;
        return i;
    };
    switch (e->key()) {
    case Qt::Key_Up: selectIndex(at.isValid() ? m_view->indexAbove(at) : first); return true;
    case Qt::Key_Down: selectIndex(at.isValid() ? m_view->indexBelow(at) : first); return true;
    case Qt::Key_PageUp: selectIndex(at.isValid() ? step(at, page, false) : first); return true;
    case Qt::Key_PageDown: selectIndex(step(at.isValid() ? at : first, page, true)); return true;
    case Qt::Key_Home: selectIndex(first); return true;
    case Qt::Key_End: selectIndex(step(first, std::numeric_limits<int>::max(), true)); return true;
    // Opens a closed folder, and on an open one moves to its first child.
    case Qt::Key_Right:
        if (!row)
            return true;
        if (m_rows->leadingOf(row) == FolderTreeRows::Leading::expand)
            m_rows->toggle(row); // lists it first when it was not yet
        else if (m_rows->isExpanded(selected) && row->childCount() > 0)
            selectIndex(m_model->index(0, 0, at));
        return true;
    // Closes an open folder, otherwise moves to the parent. At the top level the parent index is
    // invalid, so nothing happens.
    case Qt::Key_Left:
        if (!row)
            return true;
        if (m_rows->leadingOf(row) == FolderTreeRows::Leading::collapse)
            m_rows->toggle(row);
        else
            selectIndex(at.parent());
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Enter is used up even without a selection, but chosen is emitted only with one.
        if (selected)
            Q_EMIT chosen();
        return true;
    default: return false;
    }
}

bool FolderPickerTree::eventFilter(QObject *watched, QEvent *event)
{
    // A key that onKey used stops here. Mouse moves are passed on after the cursor is set, so the
    // view still gets them.
    if (watched == m_view && event->type() == QEvent::KeyPress && onKey(static_cast<QKeyEvent *>(event)))
        return true;
    if (watched == m_view->viewport() && event->type() == QEvent::MouseMove) {
        // The expander, the icon and the name take presses: show it under the pointer.
        const QPoint pos = static_cast<QMouseEvent *>(event)->position().toPoint();
        const QModelIndex index = m_view->indexAt(pos);
        bool tappable = false;
        if (index.isValid()) {
            const QRect r = m_view->visualRect(index);
            switch (m_delegate->partAt(r, pos)) {
            case FolderRowDelegate::Part::leading: {
                // The leading part takes a press only when there is something to open or close; in
                // any other state, such as none, the arrow cursor stays.
                const auto leading = m_rows->leadingOf(RowTreeModel::rowAt(index));
                tappable = leading == FolderTreeRows::Leading::expand || leading == FolderTreeRows::Leading::collapse;
                break;
            }
            case FolderRowDelegate::Part::icon:
            case FolderRowDelegate::Part::name: tappable = true; break;
            case FolderRowDelegate::Part::none: break;
            }
        }
        m_view->viewport()->setCursor(tappable ? Qt::PointingHandCursor : Qt::ArrowCursor);
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace vantrel
