/*
 * Builds one explorer tab and keeps its folder tree and file list on the same folder, with
 * m_selected as the shared state. A choice in either one goes through selectFolder, which stores
 * the folder, tells the tab and redraws the path row; then the other one is moved. Finished jobs,
 * a changed remote and a new embedded daemon address mark tree nodes for reloading and list the
 * selected folder again. The split between tree and list is kept as a fraction, m_treeShare, which
 * placeBody turns into pixels whenever the body, the layout or the handle changes.
 */
#include "gui/explorer/explorer_view.h"

#include "core/engine/connection_controller.h"

#include "core/common/app_log.h"
#include "core/common/service_slot.h"
#include "core/engine/rclone_paths.h"
#include "core/engine/remote_chains.h"
#include "core/explorer/explorer_panel_state.h"
#include "core/explorer/folder_tree_rows.h"
#include "core/jobs/job_status_notifier.h"
#include "core/settings/settings_controller.h"
#include "gui/explorer/explorer_common.h"
#include "gui/explorer/explorer_file_actions.h"
#include "gui/explorer/file_list_view.h"
#include "gui/explorer/folder_tree_view.h"
#include "gui/style/catalogue.h"
#include "gui/style/screen_openers.h"
#include "gui/style/theme.h"
#include "gui/widgets/tinted_icon.h"

#include <QHBoxLayout>
#include <algorithm>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace vantrel {

// A local root uses its own name as its path, while a remote's root starts at "/". The display
// name is set apart from Remote, so renaming the tab's label leaves the lookup name alone.
FileItemPtr makeRootFolder(const RemoteItem &root, const QString &displayName)
{
    FileItemPtr item = FileItem::makeRoot(root.remoteName, root.isLocal ? root.remoteName : QStringLiteral("/"));
    item->MimeType.clear();
    item->ModTime.clear();
    item->DisplayName = displayName;
    return item;
}

// The folder's name is the last segment of the start path: "/docs/2024" gives "2024", and an empty
// path gives an empty name.
FileItemPtr makeStartFolder(const RemoteItem &root)
{
    return FileItem::makeFolder(root.remoteName, root.path, root.path.section(QLatin1Char('/'), -1));
}

// A key that cannot be parsed, or that matches no root, gives the default result with concerns
// false. The first matching root wins, and its remoteName is returned as the pane spells it, not
// as the key does.
PaneRefresh paneRefreshOf(const QString &key, const QList<RemoteItem> &roots)
{
    PaneRefresh out;
    const std::optional<FolderRefreshKey> parsed = parseFolderRefreshKey(key);
    if (!parsed)
        return out;
    for (const RemoteItem &r : roots) {
        // Keys are compared with the name after deleteColonInString; a local root also matches by
        // its unaltered name.
        if (deleteColonInString(r.remoteName) == parsed->root || (r.isLocal && r.remoteName == parsed->root)) {
            out = {true, r.remoteName, parsed->path};
            return out;
        }
    }
    return out;
}

namespace {

// The button gets no text here and its icon is a first one: retranslate sets the label and
// replaces the icon with one in the theme's colour.
QToolButton *toolButton(QWidget *parent, const QString &name, const QString &icon)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(name);
    b->setAutoRaise(true);
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    b->setIcon(explorerIcon(icon));
    b->setIconSize(QSize(18, 18));
    b->setFixedHeight(32);
    return b;
}

// The handle between tree and list: a thin grip the user drags to share the space.
class SplitHandle : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // Draws three dots, 6 pixels apart, along the handle's longer side: a tall handle between
    // side-by-side panes gets them one below the other. The colour is read at each paint, so a
    // repaint after a theme change picks up the new one.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor c = currentTheme().hint;
        c.setAlpha(0x90);
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        const QPointF mid = QRectF(rect()).center();
        const bool across = width() < height();
        for (int i = -1; i <= 1; ++i) {
            const QPointF at = across ? mid + QPointF(0, i * 6) : mid + QPointF(i * 6, 0);
            p.drawEllipse(at, 1.5, 1.5);
        }
    }
};

} // namespace

// Needs at least one root, since the first one decides the start folder. The order matters: the
// actions come before the tree and list that are handed them through ops(), and retranslate and
// placeBody come last because they touch the toolbar, path row, tree, handle and list.
ExplorerView::ExplorerView(ExplorerViewLayout layout, Tab tab, QWidget *parent)
    : QWidget(parent), m_tab(std::move(tab)), m_layout(layout)
{
    setObjectName(QStringLiteral("explorerView"));
    // The parameter has been moved into m_tab, so from here on only m_tab may be read. A root
    // without a display name falls back on its remote name.
    for (int i = 0; i < m_tab.roots.size(); ++i)
        m_roots << makeRootFolder(m_tab.roots[i], m_tab.displayNames.value(i, m_tab.roots[i].remoteName));
    m_selected = makeStartFolder(m_tab.roots.first());

    m_actions = makeFileActions();
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    buildToolbar();
    column->addWidget(m_toolbar);

    m_path = new QLabel(this);
    m_path->setObjectName(QStringLiteral("explorerPathRow"));
    m_path->setFixedHeight(kBarHeight);
    m_path->setTextFormat(Qt::RichText);
    m_path->setContentsMargins(10, 0, 10, 0);
    auto *pathBox = new QWidget(this);
    auto *pathRow = new QHBoxLayout(pathBox);
    pathRow->setContentsMargins(5, 0, 5, 0);
    pathRow->addWidget(m_path);
    pathBox->setFixedHeight(kBarHeight);
    column->addWidget(pathBox);

    m_body = new QWidget(this);
    m_body->setObjectName(QStringLiteral("explorerBody"));
    column->addWidget(m_body, 1);
    m_body->installEventFilter(this);

    buildTreeAndList();

    followServices();
    connect(&languageNotifier(), &Notifier::changed, this, &ExplorerView::retranslate);
    connect(&ThemeController::instance(), &ThemeController::changed, this, &ExplorerView::retranslate);
    retranslate();
    placeBody();

    // After the first frame the tab learns where the pane stands.
    QTimer::singleShot(0, this, [this] {
        // Runs from the event loop, so the callback is not entered while the view is still being
        // constructed. The view is the timer's context object: if it is destroyed first, this does
        // not run.
        if (m_tab.onSelectedFolder)
            m_tab.onSelectedFolder(m_selected);
        if (SyncItemsInfo *info = SyncItemsInfo::tryInstance())
            info->setSyncInfo(m_tab.panelIndex, m_tab.roots.first().remoteName, m_selected->Path);
    });
}

ExplorerView::~ExplorerView() = default;

// The pane's file actions, on the list's folder and entries and on the tree's folders.
ExplorerFileActions *ExplorerView::makeFileActions()
{
    // The callbacks hold a QPointer, not this, so one that is called after the view is gone finds
    // null and does nothing.
    QPointer<ExplorerView> self(this);
    return new ExplorerFileActions(
        ExplorerFileActions::Host{
            .setListLoading = [self](bool loading) {
                if (self && self->m_list)
                    self->m_list->setLoading(loading);
            },
            .listedFolder = [self]() -> FileItemPtr { return self && self->m_list ? self->m_list->rows()->folder() : nullptr; },
            .entriesOf = [self](const FileItemPtr &folder) -> FileItemList {
                if (!self)
                    return {};
                // The list's rows are preferred, as they are already at hand, but only when the
                // listing is finished, has no error and is of the folder asked for. Otherwise the
                // tree's children provider answers.
                if (self->m_list) {
                    const FileListRows *rows = self->m_list->rows();
                    if (!rows->isLoading() && rows->listingError().isEmpty()
                        && FileListRows::samePlace(rows->folder(), folder)) {
                        // A copy, so taking off the leading parent row leaves the list's own rows
                        // as they are. That row is navigation, not an entry of the folder.
                        FileItemList entries = rows->rows();
                        if (!entries.isEmpty() && isParentRow(entries.first()))
                            entries.removeFirst();
                        return entries;
                    }
                }
                return self->m_tree ? self->m_tree->rows()->childrenProvider(folder) : FileItemList();
            },
        },
        this);
}

// Sync, Compare and Mount on the leading side, the tab's close button on the trailing one.
void ExplorerView::buildToolbar()
{
    m_toolbar = new QWidget(this);
    m_toolbar->setObjectName(QStringLiteral("explorerToolbar"));
    m_toolbar->setFixedHeight(kBarHeight);
    auto *bar = new QHBoxLayout(m_toolbar);
    bar->setContentsMargins(6, 4, 6, 4);
    bar->setSpacing(4);
    m_sync = toolButton(m_toolbar, QStringLiteral("explorerSync"), QStringLiteral("sync"));
    m_compare = toolButton(m_toolbar, QStringLiteral("explorerCompare"), QStringLiteral("compare"));
    m_mount = toolButton(m_toolbar, QStringLiteral("explorerMount"), QStringLiteral("mount"));
    m_close = new QToolButton(m_toolbar);
    m_close->setObjectName(QStringLiteral("explorerClose"));
    m_close->setAutoRaise(true);
    m_close->setIcon(explorerIcon(QStringLiteral("close")));
    m_close->setFixedSize(28, 28);
    bar->addWidget(m_sync);
    bar->addWidget(m_compare);
    bar->addWidget(m_mount);
    bar->addStretch(1);
    bar->addWidget(m_close);
    // The first root decides for the whole tab: a local tab offers neither Mount nor Close.
    const bool local = m_tab.roots.first().isLocal;
    m_mount->setVisible(!local);
    m_close->setVisible(!local);
    connect(m_sync, &QToolButton::clicked, this, [this] {
        // The location is stored before the screen opens, so that the opener, which gets just the
        // panel index, can find the current folder under it.
        recordLocation("sync");
        if (const auto &open = ScreenOpeners::current().syncEditor)
            open(this, m_tab.panelIndex);
    });
    connect(m_compare, &QToolButton::clicked, this, [this] {
        recordLocation("compare");
        if (const auto &open = ScreenOpeners::current().compare)
            open(this, m_tab.panelIndex);
    });
    connect(m_mount, &QToolButton::clicked, this, [this] {
        appLogDebug(QStringLiteral("tabBarViewIndex = ") + QString::number(m_tab.panelIndex));
        appLogDebug(QStringLiteral("selectedItem.Path = ") + m_selected->Path);
        if (const auto &open = ScreenOpeners::current().mount)
            open(this, m_tab.panelIndex);
    });
    connect(m_close, &QToolButton::clicked, this, [this] {
        if (m_tab.onClose)
            m_tab.onClose();
    });
}

// The tree, the handle and the list in the body; placeBody lays them out.
void ExplorerView::buildTreeAndList()
{
    QPointer<ExplorerView> self(this);
    const ExplorerPaneOps paneOps = ops();
    // The tree gets the same operations except for folder selection: its choice must move the
    // list, whereas the list's choice must move the tree.
    ExplorerPaneOps treeOps = paneOps;
    treeOps.onFolderSelected = [self](const FileItemPtr &f) {
        if (self)
            self->onFolderSelectedByTreeView(f);
    };
    m_tree = new FolderTreeView(m_roots, m_selected, m_tab.panelIndex, treeOps, m_body);
    m_tree->setObjectName(QStringLiteral("explorerTree"));
    m_handle = new SplitHandle(m_body);
    m_handle->setObjectName(QStringLiteral("explorerHandle"));
    m_handle->installEventFilter(this);
    const int panel = m_tab.panelIndex;
    const quint64 key = m_tab.tabKey;
    // Looks the tab up by key at each call, because its position in the panel can change. It
    // captures plain values instead of the view. A panel index out of range, a panel without state
    // or a tab that is no longer there counts as not selected.
    auto isTabSelected = [panel, key] {
        const auto &keys = explorerPanelKeys();
        const ExplorerPanelViewState *state = panel >= 0 && panel < int(keys.size()) ? keys[size_t(panel)].data() : nullptr;
        if (!state)
            return false;
        const ExplorerTabViewContent *t = state->tabByKey(key);
        return t && state->isSelectedTab(t->position);
    };
    m_list = new FileListView(m_selected, paneOps, isTabSelected, m_body);
    // What the list just listed is what the tree shows under that folder: folders made
    // or removed since the tree listed it appear or go there too.
    connect(m_list, &FileListView::loaded, this, [this] {
        // A failed or unfinished listing is not passed on, as it would replace the tree's children
        // with an incomplete set.
        const FileListRows *rows = m_list->rows();
        if (!rows->isLoading() && rows->listingError().isEmpty())
            m_tree->rows()->takeListing(rows->folder(), rows->rows());
    });
}

// The layout setting, the finished jobs' folders and the embedded daemon's address.
void ExplorerView::followServices()
{
    // Each service is optional: where one does not exist, the pane works without following it.
    if (auto *settings = SettingsController::tryInstance())
        connect(settings, &Notifier::changed, this, [this, settings] {
            // The notifier does not say which setting changed, so the layout is compared first and
            // the body is not laid out again for unrelated settings.
            if (settings->state().explorerViewLayout != m_layout)
                setViewLayout(settings->state().explorerViewLayout);
        });
    if (auto *jobs = ServiceSlot<JobStatusNotifier>::tryGet()) {
        // Uses the same test as handleJobStatus, so the keys this pane claims to read are the ones
        // it goes on to handle.
        jobs->addReader(this, [this](const QString &key) { return paneRefreshOf(key, m_tab.roots).concerns; });
        connect(jobs, &Notifier::changed, this, &ExplorerView::handleJobStatus);
    }
    if (auto *connections = ConnectionController::tryInstance()) {
        // Remembering the address now lets followEmbeddedDaemon tell a real move from the first
        // sighting. On another connection it stays empty.
        if (connections->embeddedSelected())
            m_embeddedAddress = connections->selectedConnection()->remoteAddress();
        connect(connections, &Notifier::changed, this, &ExplorerView::followEmbeddedDaemon);
    }
    if (auto *remotes = ServiceSlot<FetchRemoteList>::tryGet())
        connect(remotes, &FetchRemoteList::remoteChanged, this, &ExplorerView::followRemoteChange);
}

// Starts from the file actions' operations and replaces the two that concern the pane itself:
// choosing a folder and reloading.
ExplorerPaneOps ExplorerView::ops() const
{
    ExplorerPaneOps o = m_actions->ops();
    // The method is const, but the callbacks made here later call methods that change the view.
    QPointer<ExplorerView> self(const_cast<ExplorerView *>(this));
    o.onFolderSelected = [self](const FileItemPtr &f) {
        if (self)
            self->onFolderSelectedByListView(f);
    };
    o.onReload = [self](QWidget *, const FileItemPtr &f) {
        if (self)
            self->onReload(f);
    };
    return o;
}

// Serves both language and theme changes, and the constructor calls it for the first labels, icons
// and colours.
void ExplorerView::retranslate()
{
    // Icons in the theme's icon colour, so that they read on light and dark alike.
    const QColor ink = currentTheme().strongIcon;
    auto tinted = [&ink](const QString &name, int size) {
        QPixmap pm = tintedPixmap(explorerIcon(name), size, ink, 2.0);
        return QIcon(pm);
    };
    m_sync->setIcon(tinted(QStringLiteral("sync"), 18));
    m_compare->setIcon(tinted(QStringLiteral("compare"), 18));
    m_mount->setIcon(tinted(QStringLiteral("mount"), 18));
    m_close->setIcon(tinted(QStringLiteral("close"), 16));
    // Buttons that cannot act read as such in both themes.
    QPalette bar = m_toolbar->palette();
    // Active and Inactive get the same colour, so the labels do not change when the window loses
    // focus; just the disabled state differs.
    for (QPalette::ColorRole role : {QPalette::ButtonText, QPalette::WindowText}) {
        bar.setColor(QPalette::Active, role, currentTheme().onBackground);
        bar.setColor(QPalette::Inactive, role, currentTheme().onBackground);
        bar.setColor(QPalette::Disabled, role, currentTheme().hint);
    }
    m_toolbar->setPalette(bar);
    m_sync->setText(l10n().sync());
    m_compare->setText(l10n().compare());
    m_mount->setText(l10n().mount());
    refreshToolbar();
    updatePathRow();
}

// Compare is hidden without a second panel or without SyncItemsInfo. Each button is enabled only
// if its screen has an opener registered, since the click handlers do nothing without one.
void ExplorerView::refreshToolbar()
{
    const SyncItemsInfo *info = SyncItemsInfo::tryInstance();
    m_compare->setVisible(info && info->viewCount > 1);
    const ScreenOpeners &open = ScreenOpeners::current();
    m_sync->setEnabled(bool(open.syncEditor));
    m_compare->setEnabled(bool(open.compare));
    m_mount->setEnabled(bool(open.mount));
}

// The plain-text counterpart of the path row. A folder without Remote is shown under its Name, for
// example "work > /docs".
QString ExplorerView::pathText() const
{
    const QString remote = m_selected->Remote.value_or(m_selected->Name);
    return remote + QStringLiteral(" > ") + m_selected->Path;
}

void ExplorerView::updatePathRow()
{
    // visualAlignment has already chosen left or right for the layout direction; AlignAbsolute
    // keeps the label from mirroring that choice a second time.
    m_path->setAlignment(QStyle::visualAlignment(layoutDirection(), Qt::AlignLeft) | Qt::AlignAbsolute | Qt::AlignVCenter);
    const AppTheme &t = currentTheme();
    const QString remote = m_selected->Remote.value_or(m_selected->Name);
    // The label renders rich text, so names are escaped: a folder called "a<b>" would otherwise
    // lose part of its name. Both values go into one arg call, so a "%2" inside the remote's name
    // is not taken for the second placeholder.
    m_path->setText(QStringLiteral("<b>%1</b>&nbsp;&nbsp;&#x203A;&nbsp;&nbsp;%2")
                        .arg(remote.toHtmlEscaped(), m_selected->Path.toHtmlEscaped()));
    m_path->setStyleSheet(QStringLiteral("QLabel{border:1px solid %1;border-radius:4px;color:%2;}")
                              .arg((t.isDark() ? kGrey800 : kGrey300).name(), t.onBackground.name()));
}

void ExplorerView::recordLocation(const char *)
{
    appLogDebug(QStringLiteral("tabBarViewIndex = ") + QString::number(m_tab.panelIndex));
    appLogDebug(QStringLiteral("selectedItem.Path = ") + m_selected->Path);
    if (SyncItemsInfo *info = SyncItemsInfo::tryInstance())
        info->setSyncInfo(m_tab.panelIndex, deleteColonInString(m_selected->Remote.value_or(QString())),
                          m_selected->Path);
}

// A null folder changes nothing and returns false, which stops the callers from passing it on.
// m_selected is set before the callback runs, so code that asks for selectedFolder() from there
// gets the new folder.
bool ExplorerView::selectFolder(const FileItemPtr &folder)
{
    if (!folder)
        return false;
    m_selected = folder;
    if (m_tab.onSelectedFolder)
        m_tab.onSelectedFolder(folder);
    updatePathRow();
    return true;
}

// The list is not called back, as the choice came from it; the tree alone has to catch up.
void ExplorerView::onFolderSelectedByListView(const FileItemPtr &folder)
{
    if (selectFolder(folder))
        m_tree->folderSelected(folder);
}

void ExplorerView::onFolderSelectedByTreeView(const FileItemPtr &folder)
{
    // The list follows when the folder is another place than its own.
    if (selectFolder(folder))
        m_list->showFolder(folder, false);
}

// The two halves may concern different folders: the tree node of the given folder is marked, while
// the list always lists the selected folder again. With a null folder just the list reloads.
void ExplorerView::onReload(const FileItemPtr &folder)
{
    if (folder)
        m_tree->reloadRequired(folder->Remote.value_or(QString()), folder->Path);
    m_list->showFolder(m_selected, true);
}

void ExplorerView::followEmbeddedDaemon()
{
    if (!ConnectionController::onEmbedded())
        return; // another connection: the main page starts the panels over
    const QString address = ConnectionController::tryInstance()->selectedConnection()->remoteAddress();
    if (address == m_embeddedAddress)
        return;
    // An empty old address means the daemon had not been seen before, so the address is recorded
    // and nothing is reloaded.
    const bool moved = !m_embeddedAddress.isEmpty();
    // Stored before reloading, so that further notifications with the same address return early.
    m_embeddedAddress = address;
    if (!moved || !m_selected)
        return;
    // The listings came from the old address, so each root is marked, not just the one the
    // selected folder belongs to.
    for (const FileItemPtr &root : std::as_const(m_roots))
        m_tree->reloadRequired(root->Remote.value_or(QString()), root->Path);
    onReload(m_selected);
}

// A remote of this tab was edited, deleted or made anew: what the tree and the list hold
// of it may be of the place it named before.
void ExplorerView::followRemoteChange(const QString &remoteName)
{
    // An alias or crypt over the changed remote shows what it now holds, too.
    const FetchRemoteList *remotes = ServiceSlot<FetchRemoteList>::tryGet();
    const QList<RemoteItem> known = remotes ? remotes->remoteItems() : QList<RemoteItem>{};
    // Local roots are skipped, since they do not depend on a configured remote. Without the remote
    // list, known is empty.
    const bool ours = std::any_of(m_tab.roots.cbegin(), m_tab.roots.cend(), [&](const RemoteItem &r) {
        return !r.isLocal && remoteLeadsTo(r.remoteName, remoteName, known);
    });
    if (!ours || !m_selected)
        return;
    // Unlike reloadRequired, this names no path: the remote as a whole is to be read again.
    for (const FileItemPtr &root : std::as_const(m_roots))
        m_tree->reloadRemoteRequired(root->Remote.value_or(QString()));
    onReload(m_selected);
}

// Reads the notifier's whole list on each change, so it has to recognise items it has already
// dealt with. The list is reloaded at most once per call, after the loop, however many jobs
// touched the selected folder.
void ExplorerView::handleJobStatus()
{
    auto *jobs = ServiceSlot<JobStatusNotifier>::tryGet();
    if (!jobs)
        return;
    bool reloadList = false;
    for (const JobStatusItem &item : jobs->value()) {
        const PaneRefresh r = paneRefreshOf(item.path, m_tab.roots);
        // Job and path together identify an item: job 7 on "work/docs" gives "7|work/docs", so
        // another job on the same path is handled on its own. Items stay in the notifier for a
        // while after handling, and without m_handled a change in that time would reload them
        // again.
        const QString handled = QString::number(item.jobId) + QLatin1Char('|') + item.path;
        if (!r.concerns || m_handled.contains(handled))
            continue;
        m_handled.insert(handled);
        // Root and path must both match, because the same path can exist under another root of the
        // tab. The roots are compared without colons, since either side may be written with one.
        if (r.path == m_selected->Path && deleteColonInString(r.root) == deleteColonInString(m_selected->Remote.value_or(QString())))
            reloadList = true;
        m_tree->reloadRequired(r.root, r.path);
        // Handled once: gone from the list 100 ms later (removing twice is harmless).
        const QString key = item.path;
        QPointer<JobStatusNotifier> guard(jobs);
        QPointer<ExplorerView> self(this);
        // The timer belongs to the notifier, not to the view, so the path is still removed when
        // the tab is closed within the 100 ms. The view's own mark is cleared only if the view is
        // still there.
        QTimer::singleShot(100, jobs, [guard, self, key, handled] {
            if (self)
                self->m_handled.remove(handled);
            if (guard)
                guard->removePath(key);
        });
    }
    if (reloadList)
        m_list->showFolder(m_selected, true);
}

// The tree's share is kept, so a tree with 30% of the width gets 30% of the height.
void ExplorerView::setViewLayout(ExplorerViewLayout layout)
{
    m_layout = layout;
    placeBody();
}

QRect ExplorerView::bodyArea() const
{
    // A gutter of 5 on each side beside each other, 10 at the bottom one above the other.
    const QRect r = m_body->rect();
    return m_layout == ExplorerViewLayout::horizontal ? r.adjusted(kGutter, 0, -kGutter, 0) : r.adjusted(0, 0, 0, -2 * kGutter);
}

// Converts pixels to a share of the length that tree and list divide, which leaves out the handle.
// In a body 1010 wide, side by side, the area is 1000 and the length 990, so a drag of 99 adds
// 0.1.
void ExplorerView::dragHandle(qreal delta)
{
    const QRect area = bodyArea();
    const qreal length = (m_layout == ExplorerViewLayout::horizontal ? area.width() : area.height()) - kHandle;
    // Avoids dividing by zero when the body has no room beyond the handle.
    if (length <= 0)
        return;
    // Clamped to 0 and 1, so the handle stops at the edges; at either end placeBody hides the pane
    // that has no room left.
    m_treeShare = std::clamp(m_treeShare + delta / length, 0.0, 1.0);
    placeBody();
}

// Lays out tree, handle and list by hand, as the body has no layout of its own. A body 1010 wide,
// side by side with a share of 0.3, gives a length of 990: the tree takes 297 from x 5, the handle
// 10 from 302 and the list 693 from 312.
void ExplorerView::placeBody()
{
    const QRect area = bodyArea();
    const int w = area.width();
    const int h = area.height();
    const bool across = m_layout == ExplorerViewLayout::horizontal;
    const int length = (across ? w : h) - kHandle;
    // Too small even for the handle: the three get empty geometry, and m_treeShare is kept for
    // when there is room again.
    if (length < 0 || w <= 0 || h <= 0) {
        m_tree->setGeometry({});
        m_handle->setGeometry({});
        m_list->setGeometry({});
        return;
    }
    const int treeLen = int(std::lround(length * m_treeShare));
    // Taken as the remainder instead of being rounded separately, so the two lengths add up
    // exactly and leave no gap or overlap.
    const int listLen = length - treeLen;
    const int x = area.x();
    if (across) {
        // The tree on the leading side: the right one in a right-to-left layout.
        const QRect body = m_body->rect();
        const Qt::LayoutDirection dir = layoutDirection();
        // Positions are worked out left to right and mirrored within the whole body, gutters
        // included. In the 1010 wide example, the tree at x 5 lands at x 708 in a right-to-left
        // layout.
        m_tree->setGeometry(QStyle::visualRect(dir, body, QRect(x, 0, treeLen, h)));
        m_handle->setGeometry(QStyle::visualRect(dir, body, QRect(x + treeLen, 0, kHandle, h)));
        m_list->setGeometry(QStyle::visualRect(dir, body, QRect(x + treeLen + kHandle, 0, listLen, h)));
        m_handle->setCursor(Qt::SplitHCursor);
    } else {
        m_tree->setGeometry(0, 0, w, treeLen);
        m_handle->setGeometry(0, treeLen, w, kHandle);
        m_list->setGeometry(0, treeLen + kHandle, w, listLen);
        m_handle->setCursor(Qt::SplitVCursor);
    }
    // A pane of zero length is hidden, while the handle stays visible so that it can be dragged
    // back.
    m_tree->setVisible(treeLen > 0);
    m_list->setVisible(listLen > 0);
}

void ExplorerView::resizeEvent(QResizeEvent *e)
{
    QWidget::resizeEvent(e);
    placeBody();
}

// Watches the body for changes of size or direction and the handle for dragging. Returning true
// consumes the event, which is done for a left press and for moves during a drag; other events go
// on as usual.
bool ExplorerView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_body && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutDirectionChange)) {
        if (event->type() == QEvent::LayoutDirectionChange)
            updatePathRow();
        placeBody();
    } else if (watched == m_handle) {
        // The type is checked before the cast, which is valid for mouse events only.
        const QEvent::Type type = event->type();
        if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease)
            return QWidget::eventFilter(watched, event);
        auto *me = static_cast<QMouseEvent *>(event);
        switch (type) {
        case QEvent::MouseButtonPress:
            if (me->button() == Qt::LeftButton) {
                m_handleDragging = true;
                m_handlePress = me->globalPosition();
                return true;
            }
            break;
        case QEvent::MouseMove:
            if (m_handleDragging) {
                // Global coordinates are used because the handle itself moves during the drag,
                // which would shift local ones.
                const QPointF now = me->globalPosition();
                const QPointF d = now - m_handlePress;
                // The start point moves along with the pointer, since dragHandle adds each step to
                // the share. Measuring from the first press would count earlier steps again.
                m_handlePress = now;
                // In a right-to-left layout the tree is on the right, so moving left must make it
                // larger.
                const qreal across = layoutDirection() == Qt::RightToLeft ? -d.x() : d.x();
                dragHandle(m_layout == ExplorerViewLayout::horizontal ? across : d.y());
                return true;
            }
            break;
        case QEvent::MouseButtonRelease:
            m_handleDragging = false;
            break;
        default: break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace vantrel
