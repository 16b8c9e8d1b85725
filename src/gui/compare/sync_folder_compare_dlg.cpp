/*
 * Builds the compare window and ties three sources of change together: a comparison that appends
 * rows batch by batch, a copy session that marks rows, and the user's clicks. Handlers change the
 * members first and then call refresh(), which derives the texts and button states from them.
 * startComparison() numbers each run, and runComparison() drops whatever arrives for a run whose
 * number is no longer m_run. A reload does nothing while copies run; a remote change in that time
 * is remembered and handled when the copies end. Everything that outlives a wait holds the dialog
 * by QPointer.
 */
#include "gui/compare/sync_folder_compare_dlg.h"

#include "core/common/app_log.h"
#include "core/common/ordered_json.h"
#include "core/common/readable_file_size.h"
#include "core/compare/compare_retrieving_notifier.h"
#include "core/engine/fetch_remote_list.h"
#include "core/engine/rclone_paths.h"
#include "core/engine/remote_chains.h"
#include "core/jobs/job_state_log.h"
#include "core/usage/usage_data_collector.h"
#include "gui/style/catalogue.h"
#include "gui/style/screen_openers.h"
#include "gui/style/shell_texts.h"
#include "gui/style/theme.h"
#include "gui/widgets/custom_dialog.h"
#include "gui/widgets/dialog_helpers.h"
#include "gui/widgets/dialog_overlay.h"
#include "gui/widgets/preferred_size_area.h"
#include "gui/widgets/tinted_icon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace vantrel {

namespace {

// A 30-pixel bar of bold labels: the first two share the width, the last one takes its own.
QWidget *boldTextBar(std::initializer_list<QLabel **> labels, QHBoxLayout *&layout)
{
    auto *bar = new QWidget;
    // The layout goes back to the caller, which adds widgets after the labels (buildTransferBar)
    // or changes a stretch (buildStatusLine).
    layout = new QHBoxLayout(bar);
    layout->setContentsMargins(10, 0, 10, 0);
    const QFont bold = currentTheme().font(-1, QFont::Bold);
    int i = 0;
    // Each entry is the address of a label member, so the label made here is stored straight into
    // the dialog.
    for (QLabel **l : labels) {
        *l = new QLabel;
        (*l)->setFont(bold);
        layout->addWidget(*l, i++ < 2 ? 1 : 0);
    }
    return bar;
}

QWidget *divider()
{
    auto *line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: #E0E0E0; border: none;"));
    return line;
}

} // namespace

DialogOverlay *SyncFolderCompareDlg::show(QWidget *context, int panelIndex)
{
    UsageDataCollector::instance().logEvent(QStringLiteral("show_sync_folder_compare_dlg"));
    return openDialog(context, new SyncFolderCompareDlg(panelIndex), false);
}

// The order of the steps matters. readPanels() fills the remotes and paths that the comparator and
// the path bar are built from, and applyTheme() comes last because it uses the path bar, header,
// list and buttons without testing them for null.
SyncFolderCompareDlg::SyncFolderCompareDlg(int panelIndex, QWidget *parent)
    : QWidget(parent), m_panelIndex(panelIndex), m_glyphs(currentTheme()),
      m_logSink(ServiceSlot<JobStateLogNotifier>::tryGet()),
      m_copies(std::make_unique<CompareCopySession>(&m_rows, &TransferItemsNotifier::instance(), m_logSink))
{
    setObjectName(QStringLiteral("SyncFolderCompareDlg"));
    readPanels();
    m_comparator = std::make_unique<FolderComparator>(m_leftRemote, m_leftPath, m_rightRemote, m_rightPath);

    QWidget *title = buildTitle();
    QWidget *body = buildBody();
    auto *dialog = new CustomDialog(title, body, {}, 10);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(dialog);

    connect(m_copies.get(), &CompareCopySession::changed, this, [this] {
        // The flag is cleared before reload(), so another changed signal sent during the reload
        // cannot start a second one.
        if (m_relistAfterCopies && !transferRunning()) {
            m_relistAfterCopies = false;
            reload();
        }
        refresh();
    });
    connect(m_copies.get(), &CompareCopySession::rowsMarked, this, [this] {
        // Marked rows no longer match the last comparison, so the Reload button is to stand out
        // until reload() clears the hint.
        m_reloadHint = true;
        m_list->viewport()->update();
    });
    connect(&m_rows, &CompareRows::selectionChanged, this, [this] {
        m_list->viewport()->update();
        refresh();
    });
    // The counter is optional: without it topStatusText() falls back to the number of files
    // already counted.
    if (auto *counter = ServiceSlot<CompareRetrievingNotifier>::tryGet())
        connect(counter, &Notifier::changed, this, [this] { refresh(); });
    if (auto *remotes = ServiceSlot<FetchRemoteList>::tryGet())
        connect(remotes, &FetchRemoteList::remoteChanged, this, &SyncFolderCompareDlg::followRemoteChange);
    connect(&ThemeController::instance(), &ThemeController::changed, this, &SyncFolderCompareDlg::applyTheme);
    applyTheme();
}

// QPointers to the dialog are cleared only in the base destructor, so they still look valid here.
// The new run number makes the sink turn away a batch that comes while the members are being
// destroyed.
SyncFolderCompareDlg::~SyncFolderCompareDlg()
{
    m_comparator->stop();
    ++m_run;
}

// The two sides: the panel's own and its neighbour (in three panels the next one that
// shows a remote).
void SyncFolderCompareDlg::readPanels()
{
    SyncInfo current;
    SyncInfo other;
    if (const SyncItemsInfo *info = SyncItemsInfo::tryInstance()) {
        // At least 1, since the count is the divisor below. With three panels, panel 2 looks at (2
        // + 1) % 3 = 0 first and, if that one shows no remote, at (2 + 2) % 3 = 1. With a single
        // panel the neighbour is panel 0.
        const int count = std::max(1, info->viewCount);
        current = info->syncInfoAt(m_panelIndex);
        other = info->syncInfoAt((m_panelIndex + 1) % count);
        if (count == 3 && other.remoteName.isEmpty())
            other = info->syncInfoAt((m_panelIndex + 2) % 3);
    }
    appLogDebug(QStringLiteral("currentTab.remoteName = ") + current.remoteName);
    appLogDebug(QStringLiteral("currentTab.path = ") + current.path);
    appLogDebug(QStringLiteral("otherTab.remoteName = ") + other.remoteName);
    appLogDebug(QStringLiteral("otherTab.path = ") + other.path);
    m_leftRemote = deleteColonInString(current.remoteName);
    // With no neighbour remote the left remote stands on both sides, while the right path still
    // comes from the neighbour.
    m_rightRemote = other.remoteName.isEmpty() ? m_leftRemote : deleteColonInString(other.remoteName);
    m_leftPath = current.path;
    m_rightPath = other.path;
}

QWidget *SyncFolderCompareDlg::buildBody()
{
    auto *area = new PreferredSizeArea(QSize(1280, 720));
    auto *v = new QVBoxLayout(area);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    // The order of these calls is the order from top to bottom; only the list has a stretch, so it
    // takes all the spare height.
    v->addWidget(buildTopBar());
    v->addWidget(buildPathBar());
    v->addWidget(divider());
    m_toolbar = new CompareToolbar(&m_rows, &m_glyphs);
    connect(m_toolbar, &CompareToolbar::scrollRequested, this, &SyncFolderCompareDlg::scrollToPosition);
    connect(m_toolbar, &CompareToolbar::copyRequested, this, &SyncFolderCompareDlg::copy);
    connect(m_toolbar, &CompareToolbar::changed, this, &SyncFolderCompareDlg::refresh);
    connect(m_toolbar, &CompareToolbar::hoverChanged, this, [this](FileOperationType direction) {
        // The direction under the pointer changes what statusText() says, so the line at the
        // bottom is written again.
        m_hover = direction;
        refresh();
    });
    v->addWidget(m_toolbar);
    v->addWidget(divider());
    v->addWidget(buildHeader());
    v->addWidget(divider());
    v->addWidget(buildList(), 1);
    // Page 0 is the status line and page 1 the transfer bar; refresh() picks them by these
    // numbers. It tests m_bottom but not the labels inside, so nothing in the two builders may
    // call refresh() before both pages exist.
    m_bottom = new QStackedWidget;
    m_bottom->setFixedHeight(30);
    m_bottom->addWidget(buildStatusLine());
    m_bottom->addWidget(buildTransferBar());
    v->addWidget(m_bottom);
    return area;
}

QWidget *SyncFolderCompareDlg::buildTitle()
{
    auto *title = new QWidget;
    auto *tr = new QHBoxLayout(title);
    tr->setContentsMargins(0, 0, 0, 0);
    auto *titleLabel = new QLabel;
    titleLabel->setFont(currentTheme().font(14, QFont::Bold));
    tr->addWidget(titleLabel, 1);
    m_close = compareIconButton(QStringLiteral("compareClose"), 24);
    connect(m_close, &QToolButton::clicked, this, [this] { requestClose(); });
    tr->addWidget(m_close);
    // The dialog's translated texts are mostly set in refresh(), so a new language has to run it
    // too. It may be called here before the body is built, which is why refresh() begins by
    // testing its widgets.
    applyTexts(this, [this, titleLabel] {
        titleLabel->setText(l10n().compare());
        refresh();
    });
    return title;
}

QWidget *SyncFolderCompareDlg::buildList()
{
    m_model = new CompareRowModel(&m_rows, this);
    m_list = new QListView;
    m_list->setObjectName(QStringLiteral("compareRows"));
    m_list->setModel(m_model);
    m_list->setItemDelegate(new CompareRowDelegate(&m_rows, &m_glyphs, m_list));
    // One height for every row spares the view from asking the delegate about each of them, which
    // matters with long listings.
    m_list->setUniformItemSizes(true);
    // The scroll bar counts pixels, so a row's offset is its position times the row height.
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // The selection is kept in CompareRows through tap(), not in the view, which would otherwise
    // hold a second one of its own.
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setMouseTracking(true);
    // The whole list is laid out in one go. scrollToPosition() relies on this: after
    // doItemsLayout() the scroll range covers all rows, not just a first batch.
    m_list->setLayoutMode(QListView::SinglePass);
    // The pressed signal carries only an index; the filter keeps the modifiers that came with the
    // press.
    m_list->viewport()->installEventFilter(this);
    connect(m_list, &QListView::pressed, this, [this](const QModelIndex &index) { onRowPressed(index.row()); });
    return m_list;
}

// Passes a press on to the rows as plain, Ctrl or Shift selection. Presses are ignored while
// copies run, so the selection stays as it was when they started.
void SyncFolderCompareDlg::onRowPressed(int position)
{
    if (transferRunning())
        return;
    // After finished copies the old hover direction is dropped, so that statusText() speaks of the
    // selection about to be made.
    if (m_copies->phase() == TransferState::finish)
        m_hover = FileOperationType::none;
    // The session is left before the rows change, and tap() then reports the new selection through
    // selectionChanged, which repaints the list and refreshes the texts.
    m_copies->leave();
    m_rows.tap(position, m_pressModifiers & Qt::ControlModifier, m_pressModifiers & Qt::ShiftModifier);
}

// Every colour the dialog sets itself, for the theme in force: at the start and after each
// change of theme.
void SyncFolderCompareDlg::applyTheme()
{
    const AppTheme &theme = currentTheme();
    // The glyphs come first: the colours below are read from them, and the toolbar and the rows
    // draw with them.
    m_glyphs.setTheme(theme);
    const CompareColors &colors = m_glyphs.colors();
    QPalette path = m_pathBar->palette();
    path.setColor(QPalette::Window, colors.pathBack);
    path.setColor(QPalette::WindowText, colors.pathText);
    m_pathBar->setPalette(path);
    QPalette header = m_header->palette();
    header.setColor(QPalette::Window, colors.headerBack);
    m_header->setPalette(header);
    // Only stored here; refresh() puts one of the two on the button. As the colour is part of the
    // text, a new theme gives a different string and so passes the comparison made there.
    m_stopSheet = QStringLiteral("color: %1;").arg(colors.stopText.name());
    m_hintSheet = QStringLiteral("color: %1; font-weight: bold;").arg(colors.textButton.name());
    colourTextButton(m_stopReload, theme);
    colourTextButton(m_cancelButton, theme);
    m_close->setIcon(QIcon(tintedPixmap(QIcon(QStringLiteral(":/icons/close.svg")), 20, theme.onDialogBox, 2.0)));
    m_toolbar->applyTheme(theme);
    m_list->viewport()->update();
    refresh();
}

void SyncFolderCompareDlg::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_started) {
        // Set before the timer fires, so hiding and showing the dialog again never queues a second
        // comparison. The zero timer lets the show event finish first, and with this as its
        // context it is dropped if the dialog is destroyed in between.
        m_started = true;
        QTimer::singleShot(0, this, [this] { startComparison(); });
    }
}

bool SyncFolderCompareDlg::eventFilter(QObject *watched, QEvent *event)
{
    // The modifiers of the press that selects a row, as the press carried them.
    if (m_list && watched == m_list->viewport() && event->type() == QEvent::MouseButtonPress)
        m_pressModifiers = static_cast<QMouseEvent *>(event)->modifiers();
    return QWidget::eventFilter(watched, event);
}

// Changes only the paths shown. The rows still belong to the former folders until the next
// startComparison() hands the new paths to the comparator.
void SyncFolderCompareDlg::setPaths(const QString &left, const QString &right)
{
    m_leftPath = left;
    m_rightPath = right;
    refresh();
}

// Starts a fresh run over the current paths and replaces one that is still going. It does not look
// at running copies; reload() does that.
void SyncFolderCompareDlg::startComparison()
{
    OrderedJson params;
    params.add(QStringLiteral("source"), m_leftRemote);
    params.add(QStringLiteral("target"), m_rightRemote);
    UsageDataCollector::instance().logEvent(QStringLiteral("start_comparison"), params);
    m_comparing = true;
    m_stopRequested = false;
    m_comparator->stop(); // a run still walking ends here
    m_comparator->reset();
    m_rows.startRun();
    m_comparator->setFolderPath(m_leftPath, m_rightPath);
    // The two calls below feed the expected number of files, the second figure in "(120 / 500)".
    // The old value is cleared first, or the files of the former run would be counted in.
    if (auto *counter = ServiceSlot<CompareRetrievingNotifier>::tryGet()) {
        counter->clearValue();
        addCompareFileCount(makeFsString(m_leftRemote, m_leftPath).first);
        addCompareFileCount(makeFsString(m_rightRemote, m_rightPath).first);
    }
    refresh();
    // The task begins at once and goes on by itself although its result is dropped. Raising the
    // number here makes the former run out of date.
    runComparison(++m_run);
}

// Walks both folders and feeds the rows as they come. The dialog may be destroyed or start another
// run during the wait, so after it only self is used, and only if the run is still the latest.
QCoro::Task<void> SyncFolderCompareDlg::runComparison(quint64 run)
{
    QPointer<SyncFolderCompareDlg> self(this);
    // The rows go to this dialog while it lives and this run is its latest.
    const auto sink = [self, run](const CompareBatch &batch) {
        // The number is needed beside the stop flag. If run 1 is stopped, m_run becomes 2, and a
        // reload makes it 3 and clears the flag; a late batch of run 1 is then refused only
        // because 1 is not 3. False means the batch was not taken.
        if (!self || self->m_run != run || self->m_stopRequested)
            return false;
        self->m_rows.appendBatch(batch);
        self->refresh();
        return true;
    };
    co_await m_comparator->compareFolders(m_leftPath, m_rightPath, sink);
    // A stopped or replaced run leaves here without touching the state: stopComparison() has
    // already finished the rows, and a newer run owns them otherwise.
    if (!self || self->m_run != run)
        co_return;
    self->m_rows.finishRun();
    self->m_comparing = false;
    self->refresh();
}

// Ends the run at once from the user's view, without waiting for the walk to return. The rows
// found so far stay, and finishRun() is called here because the new number keeps the coroutine
// from reaching its own call.
void SyncFolderCompareDlg::stopComparison()
{
    UsageDataCollector::instance().logEvent(QStringLiteral("stop_comparison"));
    m_comparator->stop();
    m_stopRequested = true;
    m_comparing = false;
    m_rows.finishRun();
    ++m_run;
    refresh();
}

// Compares again from the start, also when a comparison is under way. The state of earlier copies
// is hidden first, and the hint is cleared as the new rows will show what was copied.
void SyncFolderCompareDlg::reload()
{
    if (transferRunning())
        return;
    m_copies->hide();
    startComparison();
    m_reloadHint = false;
    refresh();
}

// A side whose remote is the changed one, or wraps it, may hold other files now: the rows
// are compared again (after the copies under way, which were planned on the old rows).
void SyncFolderCompareDlg::followRemoteChange(const QString &remoteName)
{
    const FetchRemoteList *remotes = ServiceSlot<FetchRemoteList>::tryGet();
    const QList<RemoteItem> known = remotes ? remotes->remoteItems() : QList<RemoteItem>{};
    const auto shows = [&](const QString &side) {
        return !isLocalRootName(side) && remoteLeadsTo(side, remoteName, known);
    };
    // Before the first show there is nothing to renew: the first comparison will list the folders
    // as they are by then.
    if (!m_started || !(shows(m_leftRemote) || shows(m_rightRemote)))
        return;
    if (transferRunning())
        m_relistAfterCopies = true;
    else
        reload();
}

// Gives the progress of the listing, or its outcome once it has ended, with a note added if some
// folder could not be listed.
QString SyncFolderCompareDlg::topStatusText() const
{
    const int counted = m_rows.countedFiles();
    qint64 total = 0;
    if (const auto *counter = ServiceSlot<CompareRetrievingNotifier>::tryGet())
        total = counter->value();
    // The counter can lag behind the rows or be absent, and the total must not be the smaller
    // figure. With 120 files counted and a counter of 100 the total is 120, which reads as all
    // retrieved once the run is over.
    total = std::max<qint64>(total, counted);
    QString text;
    if (m_comparing)
        text = l10n().retrievingData() + QStringLiteral("... (") + QString::number(counted) + QStringLiteral(" / ")
            + QString::number(total) + QLatin1Char(')');
    else if (counted == total)
        text = l10n().allDataRetrieved(counted, int(total));
    else
        text = l10n().dataRetrieved(counted, int(total));
    if (m_rows.listingErrors() > 0 || (m_comparator && m_comparator->listingFailed()))
        text += QStringLiteral(" - ") + l10n().folderNotListed();
    return text;
}

// A copy button under the pointer goes before the selection: the text then tells how many items
// and bytes that direction would copy. With neither, the text is empty.
QString SyncFolderCompareDlg::statusText() const
{
    if (m_hover == FileOperationType::copyToRight)
        return l10n().copyItemsRight(m_rows.copyableCount(m_hover)) + QStringLiteral(" (")
            + readableFileSize(m_rows.copyableBytes(m_hover)) + QLatin1Char(')');
    if (m_hover == FileOperationType::copyToLeft)
        return l10n().copyItemsLeft(m_rows.copyableCount(m_hover)) + QStringLiteral(" (")
            + readableFileSize(m_rows.copyableBytes(m_hover)) + QLatin1Char(')');
    return m_rows.selectedCount() > 0 ? l10n().itemsSelected(m_rows.selectedCount()) : QString();
}

QWidget *SyncFolderCompareDlg::buildTopBar()
{
    auto *bar = new QWidget;
    bar->setFixedHeight(40);
    auto *h = new QHBoxLayout(bar);
    h->setContentsMargins(10, 0, 10, 0);
    // Said while the rows compare by size alone.
    m_sizeAloneNote = new QLabel;
    m_sizeAloneNote->setObjectName(QStringLiteral("compareSizeAloneNote"));
    m_sizeAloneNote->setVisible(false);
    // It takes the room left beside the status and gives way in a narrow window.
    m_sizeAloneNote->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    h->addWidget(m_sizeAloneNote, 1);
    h->addStretch(0); // the room left while the note is hidden
    m_topStatus = new QLabel;
    m_topStatus->setObjectName(QStringLiteral("compareTopStatus"));
    m_topStatus->setFont(currentTheme().font(-1, QFont::Bold));
    h->addWidget(m_topStatus);
    auto *busy = new QProgressBar;
    // An empty range turns the bar into a busy indicator, as the length of the walk is not known.
    busy->setRange(0, 0);
    busy->setFixedSize(60, 6);
    busy->setTextVisible(false);
    m_busy = busy;
    h->addWidget(m_busy);
    m_stopReload = compareTextButton(QStringLiteral("compareStopReload"), currentTheme());
    // One button serves both actions. What it does is decided at the click by m_comparing, the
    // same flag that gives it its text in refresh().
    connect(m_stopReload, &QPushButton::clicked, this, [this] {
        if (m_comparing)
            stopComparison();
        else
            reload();
    });
    h->addWidget(m_stopReload);
    return bar;
}

QWidget *SyncFolderCompareDlg::buildPathBar()
{
    auto *bar = new QWidget;
    bar->setObjectName(QStringLiteral("comparePathBar"));
    bar->setFixedHeight(40);
    bar->setAutoFillBackground(true); // in the colours of applyTheme
    m_pathBar = bar;
    auto *h = new QHBoxLayout(bar);
    h->setContentsMargins(10, 0, 10, 0);
    // Builds one side: remote name, path and folder button. The name is set once, since the
    // remotes do not change after readPanels(); the path label is kept so that refresh() can
    // update it.
    const auto half = [this, h](bool left) {
        auto *name = new QLabel((left ? m_leftRemote : m_rightRemote) + QLatin1Char(':'));
        name->setFont(currentTheme().font(-1, QFont::Bold));
        auto *path = new QLabel;
        path->setObjectName(left ? QStringLiteral("compareLeftPath") : QStringLiteral("compareRightPath"));
        // A long path is cut instead of widening the dialog.
        path->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        (left ? m_leftPathLabel : m_rightPathLabel) = path;
        auto *pick = compareIconButton(left ? QStringLiteral("compareLeftPick") : QStringLiteral("compareRightPick"), 25);
        pick->setIcon(QIcon(QStringLiteral(":/icons/folder.svg")));
        // Without an opener for the folder screen the button could do nothing, so it is greyed
        // out.
        pick->setEnabled(bool(ScreenOpeners::current().browseFolder));
        connect(pick, &QToolButton::clicked, this, [this, left] { pickFolder(left); });
        h->addWidget(name);
        h->addWidget(path, 1);
        h->addWidget(pick);
    };
    half(true);
    auto *line = new QFrame;
    line->setFixedWidth(1);
    line->setStyleSheet(QStringLiteral("background: white;"));
    h->addWidget(line);
    half(false);
    return bar;
}

// Lets the user choose another folder of the same remote. The answer may come after the dialog is
// gone, and an empty one leaves the path alone. A new path is only shown; comparing it takes a
// reload.
void SyncFolderCompareDlg::pickFolder(bool left)
{
    const auto &open = ScreenOpeners::current().browseFolder;
    if (!open)
        return;
    QPointer<SyncFolderCompareDlg> self(this);
    open(this, left ? m_leftRemote : m_rightRemote, left ? m_leftPath : m_rightPath,
         [self, left](std::optional<QString> folder) {
             if (!self || !folder)
                 return;
             appLogDebug(QStringLiteral("Selected folder: ") + *folder);
             // Shown with its leading "/"; the listings and copies leave it out.
             (left ? self->m_leftPath : self->m_rightPath) = addLeadingSlash(*folder);
             self->refresh();
         });
}

QWidget *SyncFolderCompareDlg::buildHeader()
{
    auto *header = new QWidget;
    header->setObjectName(QStringLiteral("compareHeader"));
    header->setFixedHeight(22);
    header->setAutoFillBackground(true); // in the colours of applyTheme
    m_header = header;
    auto *h = new QHBoxLayout(header);
    h->setContentsMargins(6, 0, 20, 0);
    h->setSpacing(0);
    QList<QLabel *> labels;
    for (int side = 0; side < 2; ++side) {
        auto *name = new QLabel;
        auto *size = new QLabel;
        // The widths are those of the row delegate, so the titles stand over their columns. The
        // time title gives up 10 pixels for the gap before it, which keeps the sum at kTimeColumn.
        size->setFixedWidth(CompareRowDelegate::kSizeColumn);
        size->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        auto *time = new QLabel;
        time->setFixedWidth(CompareRowDelegate::kTimeColumn - 10);
        h->addWidget(name, 1);
        h->addWidget(size);
        h->addSpacing(10);
        h->addWidget(time);
        if (side == 0)
            h->addSpacing(CompareRowDelegate::kMiddle);
        labels << name << size << time;
    }
    applyTexts(header, [labels] {
        // Three labels for each side, so the names are at 0 and 3, the sizes at 1 and 4 and the
        // dates at 2 and 5.
        for (int i = 0; i < labels.size(); i += 3) {
            labels[i]->setText(l10n().name());
            labels[i + 1]->setText(l10n().size());
            labels[i + 2]->setText(l10n().dateModified());
        }
    });
    return header;
}

QWidget *SyncFolderCompareDlg::buildStatusLine()
{
    QHBoxLayout *h = nullptr;
    QWidget *line = boldTextBar({&m_leftCounts, &m_middleStatus, &m_rightCounts}, h);
    m_middleStatus->setObjectName(QStringLiteral("compareStatus"));
    m_middleStatus->setAlignment(Qt::AlignCenter);
    m_rightCounts->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_leftCounts->setObjectName(QStringLiteral("compareLeftCounts"));
    m_rightCounts->setObjectName(QStringLiteral("compareRightCounts"));
    // The third label gets the same share as the other two, so the middle text stays centred
    // however long the counts are.
    h->setStretch(2, 1);
    return line;
}

QWidget *SyncFolderCompareDlg::buildTransferBar()
{
    QHBoxLayout *h = nullptr;
    QWidget *line = boldTextBar({&m_speedLabel, &m_transferMiddle, &m_progressLabel}, h);
    m_transferMiddle->setObjectName(QStringLiteral("compareTransferStatus"));
    m_progressBar = new QProgressBar;
    // Thousandths of the whole: refresh() multiplies the progress by 1000, so 0.4567 gives 456.
    m_progressBar->setRange(0, 1000);
    m_progressBar->setFixedWidth(100);
    m_progressBar->setTextVisible(false);
    h->addWidget(m_progressBar);
    m_cancelButton = compareTextButton(QStringLiteral("compareCancelCopies"), currentTheme());
    connect(m_cancelButton, &QPushButton::clicked, this, [this] {
        QPointer<SyncFolderCompareDlg> self(this);
        // The pointer is passed as a parameter because a coroutine copies its parameters into its
        // own frame. A capture would live in this temporary lambda and be gone when the dialog is
        // answered.
        [](QPointer<SyncFolderCompareDlg> self) -> QCoro::Task<void> {
            const bool proceed = co_await showConfirmDialog([] { return l10n().compareTransferCancel(); },
                                                            LocalizedText([] { return l10n().warning(); }),
                                                            LocalizedText([] { return l10n().proceed(); }));
            if (proceed && self)
                self->cancelCopies();
        }(self);
    });
    h->addWidget(m_cancelButton);
    return line;
}

// Brings a row to about the middle of the list with a short glide; no position means no row was
// found and nothing moves.
void SyncFolderCompareDlg::scrollToPosition(std::optional<int> position)
{
    if (!position || !m_list)
        return;
    QScrollBar *bar = m_list->verticalScrollBar();
    m_list->doItemsLayout(); // the range must cover rows appended since the last layout
    // Half the viewport is taken off so the row is not at the top edge. In a viewport 600 high,
    // row 0 gives 0 - 300 + 13 = -287, which the clamp turns into the lowest scroll value.
    const int target = std::clamp(*position * CompareRowDelegate::kRowHeight - m_list->viewport()->height() / 2 + 13,
                                  bar->minimum(), bar->maximum());
    // No start value is given, so the glide begins where the bar stands now. The bar owns the
    // animation, which deletes itself at its end.
    auto *anim = new QPropertyAnimation(bar, "value", bar);
    anim->setDuration(300);
    anim->setEasingCurve(QEasingCurve::InOutCubic);
    anim->setEndValue(target);
    anim->start(QAbstractAnimation::DeleteWhenStopped);
}

// Closes at once when no copies run. Otherwise it asks first, cancels the copies and calls itself
// again; that second call closes only if the session no longer counts as running, and asks again
// if it does.
void SyncFolderCompareDlg::requestClose()
{
    if (!transferRunning()) {
        // Inside an overlay it is the overlay that must close, or it would stay behind without its
        // content.
        if (auto *overlay = qobject_cast<DialogOverlay *>(parentWidget()))
            overlay->close();
        else
            close();
        return;
    }
    QPointer<SyncFolderCompareDlg> self(this);
    [](QPointer<SyncFolderCompareDlg> self) -> QCoro::Task<void> {
        const bool proceed = co_await showConfirmDialog(
            "You will lose the information in the current window, and the Job will be stopped. Do you want to continue?",
            LocalizedText([] { return l10n().warning(); }), LocalizedText([] { return l10n().proceed(); }));
        if (!proceed || !self)
            co_return;
        self->cancelCopies();
        self->m_copies->hide();
        self->requestClose();
    }(self);
}

// The paths come from the comparator and not from m_leftPath and m_rightPath, which pickFolder()
// or setPaths() may have changed since the rows were made. If the session does not start, nothing
// here changes.
void SyncFolderCompareDlg::copy(FileOperationType direction)
{
    if (!m_copies->start(direction, m_leftRemote, m_rightRemote, m_comparator->srcPath(), m_comparator->dstPath()))
        return;
    m_hover = FileOperationType::none;
    refresh();
}

void SyncFolderCompareDlg::cancelCopies() { m_copies->cancel(); }

// Shows the state of the comparison, the rows and the copies; runs for every batch of rows,
// so it only sets texts and states (the colours are set by applyTheme).
void SyncFolderCompareDlg::refresh()
{
    // Can be called while the window is still being built.
    if (!m_topStatus || !m_bottom || !m_toolbar)
        return;
    const bool running = transferRunning();
    m_topStatus->setText(topStatusText());
    m_sizeAloneNote->setText(l10n().comparedBySizeAlone());
    // The note is cut in a narrow window, so the tooltip holds all of it.
    m_sizeAloneNote->setToolTip(m_sizeAloneNote->text());
    m_sizeAloneNote->setVisible(m_comparator && m_comparator->comparedBySizeAlone());
    m_busy->setVisible(m_comparing);
    m_stopReload->setText(m_comparing ? l10n().stop() : l10n().reload());
    // A running comparison goes before the reload hint. The empty case makes a temporary, which
    // the const reference keeps alive to the end of the function.
    const QString &sheet = m_comparing ? m_stopSheet : m_reloadHint ? m_hintSheet : QString();
    // Setting a style sheet makes the button work out its style anew even if the text is the same,
    // too costly for every batch.
    if (m_stopReload->styleSheet() != sheet)
        m_stopReload->setStyleSheet(sheet);
    // Stop is available even during copies; Reload is not, as reload() would return without doing
    // anything.
    m_stopReload->setEnabled(m_comparing || !running);
    m_leftPathLabel->setText(m_leftPath);
    m_rightPathLabel->setText(m_rightPath);
    m_toolbar->showState(running);
    const auto counts = [](const CompareRows::SideCounts &c) {
        const AppLocalizations &l = l10n();
        return l.sideCounts(l.nFolders(c.folders), l.nFiles(c.files), readableFileSize(c.bytes));
    };
    m_leftCounts->setText(counts(m_rows.left()));
    m_rightCounts->setText(counts(m_rows.right()));
    m_middleStatus->setText(statusText());
    m_transferMiddle->setText(m_copies->statusText());
    m_progressLabel->setText(m_copies->progressText());
    m_speedLabel->setText(m_copies->speedText());
    m_progressBar->setValue(int(m_copies->progress() * 1000));
    m_cancelButton->setText(l10n().cancel());
    m_cancelButton->setVisible(running);
    // Every phase but none shows the transfer bar, so the result of finished copies stays in view
    // until the session is left or hidden.
    m_bottom->setCurrentIndex(m_copies->phase() == TransferState::none ? 0 : 1);
}

} // namespace vantrel
