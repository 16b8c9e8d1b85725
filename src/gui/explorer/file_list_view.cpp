/*
 * Runs the list of one folder, from listing to mouse, keys, menus and drops. The rows object holds
 * the folder, the listing, the selection and the sort; the table and its model show them, and this
 * widget turns input into calls on the rows or on the pane's operations. Signals from the rows,
 * the daemon's health and the theme lead back to refreshView, which picks one of four stacked
 * pages. A plain click waits in a timer until a double click is ruled out, so code that acts on
 * the selection first calls applyPendingClick. Cut, copy and paste arrive through a state shared
 * with other lists and are carried out one event loop turn later.
 */
#include "gui/explorer/file_list_view.h"

#include "gui/widgets/elided_label.h"

#include "core/common/app_log.h"
#include "core/common/readable_file_size.h"
#include "core/engine/daemon_health.h"
#include "core/engine/rclone_paths.h"
#include "core/explorer/copy_cut_paste_state.h"
#include "core/explorer/cut_copy_paste.h"
#include "core/jobs/file_operation.h"
#include "core/shell/key_state.h"
#include "core/explorer/drag_target.h"
#include "gui/explorer/explorer_common.h"
#include "gui/explorer/file_list_drops.h"
#include "gui/explorer/file_list_menu.h"
#include "gui/explorer/file_list_model.h"
#include "gui/style/catalogue.h"
#include "gui/style/theme.h"

#include <QApplication>
#include <QEnterEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyle>
#include <QVBoxLayout>

namespace vantrel {


// ---- the list ----

FileListView::FileListView(FileItemPtr folder, ExplorerPaneOps ops, std::function<bool()> isTabSelected, QWidget *parent)
    : QWidget(parent), m_rows(new FileListRows(this)), m_ops(std::move(ops))
{
    setObjectName(QStringLiteral("fileList"));
    // Set before the rows' signals are connected, so nothing emitted here can reach refreshView
    // while the pages it switches between do not exist.
    m_rows->setFolder(std::move(folder));
    auto *layout = new QVBoxLayout(this);
    // The one-pixel margin keeps the children off the edge, where paintEvent draws the frame; with
    // no margin they would cover it.
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(0);
    m_stack = new QStackedWidget(this);
    layout->addWidget(m_stack);

    // The progress page is the first one added, so the stack starts on it.
    buildStatePages();
    m_tableBox = new QWidget(m_stack);
    auto *tl = new QVBoxLayout(m_tableBox);
    tl->setContentsMargins(0, 0, 0, 0);
    tl->setSpacing(0);
    m_table = new FileListTable(m_tableBox);
    m_table->setObjectName(QStringLiteral("fileListTable"));
    m_model = new FileListModel(m_rows, this);
    m_delegate = new FileListDelegate(m_table);
    m_table->setModel(m_model);
    m_table->setItemDelegate(m_delegate);
    QHeaderView *header = m_table->horizontalHeader();
    header->setSectionsClickable(true);
    header->setHighlightSections(false);
    header->setDefaultAlignment(Qt::AlignCenter);
    header->setSortIndicatorShown(false);
    m_table->fitColumns();
    header->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(header, &QHeaderView::sectionClicked, this, &FileListView::onHeaderClicked);
    // The header has no entry of its own, so a null row asks for the background menu. The position
    // is converted because QMenu::popup takes global coordinates.
    connect(header, &QWidget::customContextMenuRequested, this,
            [this, header](const QPoint &p) { showMenu(header->mapToGlobal(p), nullptr); });
    tl->addWidget(m_table, 1);
    m_summary = new ElidedLabel(ElidedLabel::Cut::endOfWord, m_tableBox);
    m_summary->setObjectName(QStringLiteral("fileListSummary"));
    m_summary->setFixedHeight(40);
    m_summary->setContentsMargins(8, 0, 8, 0);
    tl->addWidget(m_summary);
    m_stack->addWidget(m_tableBox);

    // The drops helper gets a pointer to m_ops. m_drops is declared after m_ops in the class and
    // so is destroyed before it; keep that order.
    m_drops = std::make_unique<FileListDrops>(FileListDrops::Parts{
        m_rows, m_table, &m_ops, std::move(isTabSelected),
        [this](bool over, bool accepted) { setDragFlags(over, accepted); }});
    wireTable();
    // A drag can end without a leave event reaching this list, so the end of the drag clears the
    // frame as well.
    connect(&dragTargetProvider(), &DragTargetNotifier::dragEnded, this, [this] { setDragFlags(false, false); });

    connect(m_rows, &FileListRows::loadingChanged, this, &FileListView::refreshView);
    // A changed selection moves the keyboard's row and leaves the page and the summary alone; -1
    // stands for no row.
    connect(m_rows, &FileListRows::selectionChanged, this, [this] { m_table->setKeyboardRow(m_rows->current().value_or(-1)); });
    connect(m_rows, &FileListRows::rowsReset, this, &FileListView::refreshView);
    // Without a health watch the list still works, but refreshView then never treats the daemon as
    // silent.
    if (auto *health = DaemonHealthWatch::tryInstance())
        connect(health, &Notifier::changed, this, &FileListView::refreshView);
    connect(&copyCutPasteStateProvider(), &Notifier::changed, this, &FileListView::onKeyRequest);
    // The theme's colours are copied into palettes and style sheets, so refreshView has to write
    // them again; update repaints this widget's own frame.
    connect(&ThemeController::instance(), &ThemeController::changed, this, [this] {
        refreshView();
        update();
    });
    connect(&languageNotifier(), &Notifier::changed, this, &FileListView::retranslate);
    // Sets the texts and ends in refreshView, so the pages, the model and the summary must all
    // exist by now.
    retranslate();
    // The task is not awaited. A QCoro coroutine runs on when its task object is dropped, so the
    // constructor can return before the listing is there.
    load();
}

// Defined here because the header merely forward-declares FileListDrops, and unique_ptr needs the
// complete type to delete it.
FileListView::~FileListView() = default;

// The pages shown instead of the table: loading, an empty folder, a listing that failed.
void FileListView::buildStatePages()
{
    m_progress = new QWidget(m_stack);
    auto *pl = new QVBoxLayout(m_progress);
    auto *bar = new QProgressBar(m_progress);
    bar->setObjectName(QStringLiteral("fileListProgress"));
    // A range of 0 to 0 puts QProgressBar in its busy mode, which moves without showing a share of
    // work done.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedSize(160, 6);
    pl->addStretch(1);
    pl->addWidget(bar, 0, Qt::AlignCenter);
    pl->addStretch(1);
    m_stack->addWidget(m_progress);

    m_empty = new QLabel(m_stack);
    m_empty->setObjectName(QStringLiteral("noFilesFound"));
    m_empty->setAlignment(Qt::AlignCenter);
    // Without this the background colour that refreshView puts in the palette would not be
    // painted.
    m_empty->setAutoFillBackground(true);
    m_empty->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_empty, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &p) { showMenu(m_empty->mapToGlobal(p), nullptr); });
    m_stack->addWidget(m_empty);

    m_failed = new QWidget(m_stack);
    m_failed->setObjectName(QStringLiteral("listingFailed"));
    m_failed->setAutoFillBackground(true);
    m_failed->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_failed, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &p) { showMenu(m_failed->mapToGlobal(p), nullptr); });
    auto *fl = new QVBoxLayout(m_failed);
    m_failedText = new QLabel(m_failed);
    m_failedText->setObjectName(QStringLiteral("listingFailedText"));
    // The text can contain a listing error. As plain text it is shown literally, whereas QLabel's
    // automatic format could take angle brackets in it for markup.
    m_failedText->setTextFormat(Qt::PlainText);
    m_failedText->setWordWrap(true);
    m_failedText->setAlignment(Qt::AlignCenter);
    m_retry = new QPushButton(m_failed);
    m_retry->setObjectName(QStringLiteral("listingRetry"));
    // With a silent daemon a new load alone would leave this page up, because refreshView shows it
    // for a loading list whose daemon does not answer. The health check is therefore asked for
    // first.
    connect(m_retry, &QPushButton::clicked, this, [this] {
        if (auto *health = DaemonHealthWatch::tryInstance(); health && health->notAnswering())
            health->checkNow();
        load();
    });
    fl->addStretch(1);
    fl->addWidget(m_failedText);
    fl->addWidget(m_retry, 0, Qt::AlignCenter);
    fl->addStretch(1);
    m_stack->addWidget(m_failed);
}

// The table's presses, clicks, keys, hovers, drags and drops.
void FileListView::wireTable()
{
    // Uses the system's double-click interval, so a click takes effect at the moment a second
    // press would no longer make it a double click.
    m_clickTimer.setSingleShot(true);
    m_clickTimer.setInterval(QApplication::doubleClickInterval());
    connect(&m_clickTimer, &QTimer::timeout, this, [this] { onClick(m_pendingClickRow, m_pendingMods); });
    m_rightClickTimer.setSingleShot(true);
    m_rightClickTimer.setInterval(400);
    // Started by a right press and stopped by a right release on an entry. If it runs out, the
    // background menu opens where the press was.
    connect(&m_rightClickTimer, &QTimer::timeout, this, [this] { showMenu(m_rightClickPos, nullptr); });

    // Sorts out what a release means: the tail of a double click, a release off the rows, a check
    // box, or a click on a row. The first three are settled at once and only the last goes through
    // the timer.
    m_table->released = [this](QMouseEvent *e, int row, bool onCheck) {
        if (m_afterDoubleClick) { // the release that ends a double click
            m_afterDoubleClick = false;
            return;
        }
        if (row < 0)
            return;
        if (onCheck) {
            // The check box on the parent row stands for the whole list, so it switches select-all
            // instead of marking the row itself.
            if (isParentRow(m_rows->rowAt(row))) {
                appLogDebug(QStringLiteral("onChanged: ")
                            + (m_rows->selectAllState() == SelectAllState::clear ? QStringLiteral("true")
                                                                                 : QStringLiteral("false")));
                m_rows->clickSelectAll();
            } else {
                m_rows->toggleChecked(row);
            }
            return;
        }
        // A click counts once a double click is ruled out.
        m_pendingClickRow = row;
        // The modifiers are kept with the row because the keys may be up again when the timer
        // fires. The key state is merged in, so Ctrl or Shift counts if either source reports it.
        m_pendingMods = e->modifiers();
        if (isCtrlKeyDown())
            m_pendingMods |= Qt::ControlModifier;
        if (isShiftKeyDown())
            m_pendingMods |= Qt::ShiftModifier;
        m_clickTimer.start();
    };
    // Clears the double-click mark, so that a double click whose release never came here cannot
    // swallow the release of the next click.
    m_table->pressed = [this](QMouseEvent *e, int, bool) {
        m_afterDoubleClick = false;
        if (e->button() == Qt::RightButton) {
            m_rightClickPos = e->globalPosition().toPoint();
            m_rightClickTimer.start();
        }
    };
    m_table->rightReleased = [this](QMouseEvent *e, int row) {
        const FileItemPtr item = m_rows->rowAt(row);
        if (!item)
            return; // the background menu's timer runs on
        // Stopped before the parent row is tested, so a right click on the parent row opens no
        // menu at all, not even the background one.
        m_rightClickTimer.stop();
        if (isParentRow(item))
            return;
        showMenu(e->globalPosition().toPoint(), item);
    };
    // Qt sends press, release, double click, release. The first release started the click timer,
    // which is stopped here so that the row is not clicked as well; the flag makes the second
    // release do nothing.
    m_table->doubleClicked_ = [this](int row) {
        m_clickTimer.stop();
        m_afterDoubleClick = true;
        onDoubleClick(row);
    };
    m_table->hovered = [this](int row) {
        // Mouse moves within one row end here, which saves a repaint of the viewport for each of
        // them.
        if (m_delegate->hoveredRow() == row)
            return;
        m_delegate->setHoveredRow(row);
        m_table->setCursor(row >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
        m_table->viewport()->update();
    };
    m_table->keyPressed = [this](QKeyEvent *e) { return onKey(e); };
    m_table->dragFrom = [this](int row) { m_drops->startDrag(row); };
    m_table->dragOver = [this](QDropEvent *e, bool entering) { m_drops->dragOver(e, entering); };
    m_table->dragLeft = [this] {
        // The drag target is shared, so it is cleared only while this list's own flag says that
        // the drag is over it. Clearing it regardless could remove a target that another list has
        // set.
        if (m_dragOver)
            dragTargetProvider().clear();
        setDragFlags(false, false);
    };
    m_table->dropped = [this](QDropEvent *e) { m_drops->drop(e); };
}

// The summary and the failure text are put together in refreshView, so it must run after a change
// of language too.
void FileListView::retranslate()
{
    m_model->retranslate();
    m_table->horizontalHeader()->setSortIndicatorShown(false);
    m_empty->setText(l10n().noFilesFound());
    m_retry->setText(l10n().retry());
    refreshView();
}

QCoro::Task<> FileListView::load()
{
    // The view may be deleted while the coroutine waits. The guarded pointer then turns null, and
    // nothing of the object may be touched after the await without testing it.
    QPointer<FileListView> self(this);
    m_table->horizontalHeader()->setSortIndicatorShown(false);
    // A load that a newer one overtook shows nothing: the newer one tells.
    const bool shown = co_await m_rows->reload();
    if (self && shown)
        Q_EMIT self->loaded();
}

// Unlike load, this emits loaded after any sort that finishes while the view is alive, without
// asking whether a newer one overtook it.
QCoro::Task<> FileListView::sortBy(FileListSort sort)
{
    QPointer<FileListView> self(this);
    co_await m_rows->sortBy(sort);
    if (self)
        Q_EMIT self->loaded();
}

// Does not report the folder through onFolderSelected, as openFolder does, since here the choice
// came from outside. The folder is set before load because reload works on the folder the rows
// hold.
void FileListView::showFolder(const FileItemPtr &folder, bool forceRefresh)
{
    if (!forceRefresh && FileListRows::samePlace(folder, m_rows->folder()))
        return;
    m_rows->setFolder(folder);
    load();
}

void FileListView::setLoading(bool loading) { m_rows->setLoading(loading); }

QString FileListView::summaryText() const
{
    return l10n().nFiles(m_rows->numFiles()) + QStringLiteral(", ") + l10n().nFolders(m_rows->numFolders())
           + QStringLiteral(", ") + l10n().totalFileSize() + QStringLiteral(": ")
           + readableFileSize(m_rows->totalSize());
}

// Picks the page and writes all colours, alignment and the summary again, so it can be called at
// any time and repeatedly. The order of the tests matters: a running load hides an old error, and
// an error comes before the empty test, so that a failed listing without rows is not shown as an
// empty folder.
void FileListView::refreshView()
{
    const AppTheme &t = currentTheme();
    // A listing that waits on a daemon that has stopped answering says so, with Retry.
    const auto *health = DaemonHealthWatch::tryInstance();
    // Silence matters during a load alone. A folder already listed stays on screen when the daemon
    // stops answering.
    const bool silent = m_rows->isLoading() && health && health->notAnswering();
    if (m_rows->isLoading() && !silent) {
        m_stack->setCurrentWidget(m_progress);
    } else if (silent || !m_rows->listingError().isEmpty()) {
        QPalette pal = m_failed->palette();
        pal.setColor(QPalette::Window, t.isDark() ? kGrey800 : QColor(0xEE, 0xEE, 0xEE));
        m_failed->setPalette(pal);
        m_failedText->setText(silent ? l10n().rcloneNotAnswering()
                                     : l10n().folderListingFailed(m_rows->listingError()));
        m_failedText->setStyleSheet(QStringLiteral("QLabel{color:%1;}").arg(t.error.name()));
        m_stack->setCurrentWidget(m_failed);
    } else if (m_rows->count() == 0) {
        QPalette pal = m_empty->palette();
        pal.setColor(QPalette::Window, t.isDark() ? kGrey800 : QColor(0xEE, 0xEE, 0xEE)); // shade 200
        m_empty->setPalette(pal);
        m_stack->setCurrentWidget(m_empty);
    } else {
        m_stack->setCurrentWidget(m_tableBox);
    }
    m_table->setKeyboardRow(m_rows->current().value_or(-1));
    m_summary->setFullText(summaryText());
    // visualAlignment turns left into right for a right-to-left layout. AlignAbsolute then keeps
    // QLabel from mirroring the result a second time, which would put the text back on the left.
    m_summary->setAlignment(QStyle::visualAlignment(layoutDirection(), Qt::AlignLeft) | Qt::AlignAbsolute
                            | Qt::AlignVCenter);
    m_summary->setStyleSheet(QStringLiteral("QLabel{color:%1;border-top:1px solid %2;}")
                                 .arg(t.mutedText.name(), (t.isDark() ? kGrey800 : kGrey300).name()));
    applyViewPalette(m_table);
    QFont bold = m_table->horizontalHeader()->font();
    bold.setBold(true);
    m_table->horizontalHeader()->setFont(bold);
}

// Joins the cells of the first and the last column. The union holds in a right-to-left layout too,
// where the first column lies on the right.
QRect FileListView::rowRect(int row) const
{
    const QRect first = m_table->visualRect(m_model->index(row, 0));
    const QRect last = m_table->visualRect(m_model->index(row, FileListModel::columnCount_ - 1));
    return first.united(last);
}

// The box lies in the cell of column 0; the layout direction is passed on because the side it is
// on depends on it.
QRect FileListView::checkRect(int row) const
{
    return FileListDelegate::checkRect(m_table->visualRect(m_model->index(row, 0)), m_table->layoutDirection());
}

// The first click on a column sorts ascending, a second one descending, a third ascending again;
// another column starts at ascending. The present order is read from the rows, not from the
// header's arrow, because load hides the arrow.
void FileListView::onHeaderClicked(int section)
{
    QHeaderView *header = m_table->horizontalHeader();
    const ColumnId column = FileListModel::columnId(section);
    const std::optional<FileListSort> current = m_rows->sort();
    Qt::SortOrder order = Qt::AscendingOrder;
    if (current && current->column == column && current->order == Qt::AscendingOrder)
        order = Qt::DescendingOrder;
    header->setSortIndicatorShown(true);
    header->setSortIndicator(section, order);
    sortBy(FileListSort{column, order});
}

// The rows decide what the click does. They return a folder when the click is to open one, and
// null when it was used up on the selection.
void FileListView::onClick(int row, Qt::KeyboardModifiers mods)
{
    const FileItemPtr folder = m_rows->click(row, mods & Qt::ControlModifier, mods & Qt::ShiftModifier);
    if (folder)
        openFolder(folder);
}

// A click is counted only once the double-click interval has passed; a key pressed within
// it (a quick Ctrl+C, Delete or Enter) is meant for the row just clicked, so the click
// counts first.
void FileListView::applyPendingClick()
{
    if (!m_clickTimer.isActive())
        return;
    // Stopped before the click is carried out, so the timer cannot count the same click again.
    m_clickTimer.stop();
    onClick(m_pendingClickRow, m_pendingMods);
}

// The keys of a file manager's list: the arrows, the page keys, Home and End move the
// keyboard's row and select it (Shift extends from the anchor, Ctrl only moves), Space
// toggles it, Ctrl+A selects all, Enter opens the folder on the keyboard's row (or the
// one folder selected), Delete deletes the selection.
bool FileListView::onKey(QKeyEvent *e)
{
    // Returns true when the key was used here, and false to leave it to the table. Navigation is
    // tested before the general Ctrl exit, because Ctrl with an arrow has a meaning of its own.
    const int key = e->key();
    const Qt::KeyboardModifiers mods = e->modifiers() & ~Qt::KeypadModifier;
    if (mods & (Qt::AltModifier | Qt::MetaModifier))
        return false;
    const bool ctrl = mods & Qt::ControlModifier;
    const bool shift = mods & Qt::ShiftModifier;
    if (key == Qt::Key_A && ctrl && !shift) {
        applyPendingClick();
        m_rows->selectAll();
        return true;
    }
    const int last = m_rows->count() - 1;
    const std::optional<int> current = m_rows->current();
    // One row less than fits, so a row of the old page stays in view: with room for 10 rows the
    // step is 9. The lower bound of 1 keeps the page keys moving in a very low window.
    const int page = std::max(1, m_table->viewport()->height() / FileListDelegate::kRowHeight - 1);
    std::optional<int> to;
    // Without a keyboard row, Up starts at the end and Down counts from row 0. With 5 rows (last
    // is 4), Up gives 4, Down 1, and Page Down with a page of 9 gives min(9, 4) = 4. From a
    // present row the result may lie outside the list, such as -1 for Up on row 0, and moveCurrent
    // gets it as it is.
    switch (key) {
    case Qt::Key_Up: to = current ? *current - 1 : last; break;
    case Qt::Key_Down: to = current ? *current + 1 : std::min(1, last); break;
    case Qt::Key_PageUp: to = current ? *current - page : 0; break;
    case Qt::Key_PageDown: to = current ? *current + page : std::min(page, last); break;
    case Qt::Key_Home: to = 0; break;
    case Qt::Key_End: to = last; break;
    default: break;
    }
    if (to) {
        applyPendingClick();
        // In an empty list last is -1 and there is nothing to move to, but the key still counts as
        // used.
        if (last < 0)
            return true;
        m_rows->moveCurrent(*to, shift, ctrl);
        // Read again rather than taken from the target, since the row reached can differ from the
        // one asked for.
        if (const std::optional<int> now = m_rows->current())
            m_table->scrollTo(m_model->index(*now, FileListModel::name));
        return true;
    }
    if (ctrl)
        return false;
    if (key == Qt::Key_Space && !shift) {
        applyPendingClick();
        m_rows->toggleCurrent();
        return true;
    }
    // Other keys leave before the pending click is applied, so they do not hurry it.
    if (key != Qt::Key_Delete && key != Qt::Key_Return && key != Qt::Key_Enter)
        return false;
    applyPendingClick();
    // Taken after the pending click, so that a Delete pressed right after a click works on the
    // selection that click made.
    const FileItemList selection = m_rows->selection();
    if (key == Qt::Key_Delete) {
        if (!selection.isEmpty() && m_ops.onDelete)
            m_ops.onDelete(this, selection);
        return true;
    }
    // Enter on a file's row is not passed on as a double click, so it does not start a download.
    // It falls through to the one selected folder, if there is one.
    if (current && m_rows->rowAt(*current) && m_rows->rowAt(*current)->IsDir) {
        // The parent row, a folder, or "." which opens nothing.
        onDoubleClick(*current);
    } else if (selection.size() == 1 && selection.first()->IsDir) {
        openFolder(selection.first());
    }
    return true;
}

// The rows name the action and fill in the item. A download gets that one item, not the whole
// selection.
void FileListView::onDoubleClick(int row)
{
    FileItemPtr item;
    switch (m_rows->doubleClick(row, &item)) {
    case FileListRows::DoubleClick::nothing: break;
    case FileListRows::DoubleClick::openFolder: openFolder(item); break;
    case FileListRows::DoubleClick::download:
        if (m_ops.onDownload)
            m_ops.onDownload(this, {item});
        break;
    }
}

// The rows take the folder before the pane is told. If the pane answers with showFolder for the
// same folder, the samePlace test there returns early and the folder is not loaded twice.
void FileListView::openFolder(const FileItemPtr &folder)
{
    m_rows->setFolder(folder);
    if (m_ops.onFolderSelected)
        m_ops.onFolderSelected(folder);
    load();
}

bool FileListView::folderOnLocalRoot() const
{
    const FileItemPtr &f = m_rows->folder();
    return f && f->Remote && isLocalRootName(*f->Remote);
}

QMenu *FileListView::buildMenu(const FileItemPtr &row)
{
    FileListMenuRequest r;
    r.row = row;
    r.selection = m_rows->selection();
    r.targets = m_rows->targets(row);
    r.listed = m_rows->folder();
    r.localRoot = folderOnLocalRoot();
    r.view = this;
    r.ops = m_ops;
    // Both callbacks hold the bare view pointer, so they must not be called once the view is gone.
    r.reload = [this] { load(); };
    r.afterPaste = [this] { m_rows->clearSelection(); };
    return buildFileListMenu(r);
}

// Stopping the timer keeps a background menu from opening on top of this one. popup returns at
// once, so the caller runs on while the menu is open.
void FileListView::showMenu(const QPoint &globalPos, const FileItemPtr &row)
{
    m_rightClickTimer.stop();
    buildMenu(row)->popup(globalPos);
}

// ---- keyboard cut, copy and paste ----

void FileListView::onKeyRequest()
{
    const CopyCutPasteState s = copyCutPasteStateProvider().value();
    update(); // the copy-waiting frame
    // Resets of the shared state are announced too and end here, as no request flag is set then.
    // The pending flag folds several announcements in one turn into a single action.
    if (!(s.isCopyPressed || s.isCutPressed || s.isPastePressed) || m_keyActPending)
        return;
    // Only the list under the pointer acts, after its next frame.
    m_keyActPending = true;
    // Acting at once would change the shared state while other listeners are still being told
    // about it.
    QTimer::singleShot(0, this, &FileListView::actOnKeyRequest);
}

void FileListView::actOnKeyRequest()
{
    // Cleared before the early return below, as otherwise one request made with the pointer
    // elsewhere would block all later ones.
    m_keyActPending = false;
    if (!m_pointerInside || !isVisible())
        return;
    applyPendingClick();
    CopyCutPasteStateNotifier &keys = copyCutPasteStateProvider();
    // Read afresh, because the state may have changed since the request was announced.
    const CopyCutPasteState s = keys.value();
    if (s.isCopyPressed || s.isCutPressed) {
        if (m_rows->selection().isEmpty()) {
            keys.resetState();
            return;
        }
        // The reset ends the request, and the waiting mark is set after it so that the reset
        // cannot undo it. The mark gives the green frame to the list under the pointer.
        copySelectedItems(s.isCutPressed);
        keys.resetState();
        keys.setCopyWaiting();
    } else if (s.isPastePressed) {
        pasteItems();
        keys.resetState();
    }
}

void FileListView::copySelectedItems(bool cut)
{
    CutCopyPaste::clearItems();
    CutCopyPaste::setItems(m_rows->selection(), cut); // the listed items themselves
}

void FileListView::pasteItems()
{
    if (!CutCopyPaste::hasItems())
        return;
    // The first selected item decides: a folder there receives the files, anything else means the
    // listed folder. For an empty selection value(0) gives a null pointer, which also leads to the
    // listed folder.
    const FileItemPtr first = m_rows->selection().value(0);
    const FileItemPtr target = first && first->IsDir ? first : m_rows->folder();
    if (m_ops.onDrop)
        m_ops.onDrop(CutCopyPaste::items(), target, isCtrlKeyDown(), CutCopyPaste::isCut(), true);
    // One copy or cut serves one paste; a second paste finds no items and returns at the top.
    CutCopyPaste::clearItems();
}

// The summary's alignment is worked out from the layout direction in refreshView, so a change of
// direction has to run it again.
void FileListView::changeEvent(QEvent *e)
{
    QWidget::changeEvent(e);
    if (e->type() == QEvent::LayoutDirectionChange)
        refreshView();
}

void FileListView::enterEvent(QEnterEvent *e)
{
    // Decides which list answers the keyboard requests and shows the waiting frame, hence the
    // repaint here and in leaveEvent.
    m_pointerInside = true;
    update();
    QWidget::enterEvent(e);
}

void FileListView::leaveEvent(QEvent *e)
{
    m_pointerInside = false;
    update();
    QWidget::leaveEvent(e);
}

void FileListView::paintEvent(QPaintEvent *)
{
    QColor frame = Qt::transparent;
    const QColor green(0x4C, 0xAF, 0x50);
    const QColor red(0xF4, 0x43, 0x36);
    // A drag over the list outranks the waiting copy: green when the drop would be taken, red when
    // not.
    if (m_dragOver)
        frame = m_dropAccepted ? green : red;
    else if (copyCutPasteStateProvider().value().isCopyWaiting && m_pointerInside)
        frame = green;
    if (frame.alpha() == 0)
        return;
    QPainter p(this);
    p.setPen(QPen(frame, 1));
    // A one-pixel pen is centred on its line, so the half-pixel inset fills whole pixels: at a
    // width of 100 the lines lie at 0.5 and 99.5 and cover the columns 0 and 99.
    p.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

// ---- drags and drops ----

void FileListView::setDragFlags(bool over, bool accepted)
{
    // A drag can report the same state over and over, and this saves a repaint each time.
    if (m_dragOver == over && m_dropAccepted == accepted)
        return;
    m_dragOver = over;
    m_dropAccepted = accepted;
    update();
}

} // namespace vantrel
