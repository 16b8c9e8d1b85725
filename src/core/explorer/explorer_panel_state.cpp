/*
 * Keeps an explorer panel's tabs in step with the daemon connection, the known remotes and the
 * stored preferences. start() fills the panel; later tabs are appended through addTabWithRootItems
 * and closed through removeTabByIndex, which keep a tab's position equal to its index. The
 * local-disk tab comes from addLocalDiskTab, a coroutine that may have to wait for drives, so
 * m_resets tells it whether resetTabs ran meanwhile. Folders reported by the tabs' panes are
 * passed on to SyncItemsInfo, and remote tabs are written back by saveTabs.
 */
#include "core/explorer/explorer_panel_state.h"

#include "core/common/app_log.h"
#include "core/common/ordered_json.h"
#include "core/common/service_slot.h"
#include "core/engine/api.h"
#include "core/engine/connection_controller.h"
#include "core/engine/disk_usage.h"
#include "core/engine/rclone_paths.h"
#include "core/l10n/app_localizations.h"
#include "core/settings/preferences.h"
#include "core/platform/platform.h"
#include "core/usage/usage_data_collector.h"

#include <QPointer>
#include <QSet>

#include <memory>

namespace vantrel {

namespace {

// The default drives source of a panel. It lends WindowsDrive::getDrives the daemon's disk usage
// as a probe; an error is logged, and whatever drives came with it are still returned.
QCoro::Task<QList<WindowsDrive>> daemonDrives(bool internal)
{
    WindowsDrive::Sources sources;
    sources.diskUsage = [](const QString &dir) -> QCoro::Task<std::optional<QMap<QString, qint64>>> {
        const std::optional<DiskUsage> usage = co_await API::getDiskUsage(dir);
        if (!usage)
            co_return std::nullopt;
        co_return usage->info;
    };
    const WindowsDrive::Result result = co_await WindowsDrive::getDrives(internal, std::move(sources));
    if (!result.error.isEmpty())
        appLogError(result.error);
    co_return result.drives;
}

// The first connection that comes builds the local-disk tab that had to wait for it,
// unless the tabs were reset (or the panel went) in the meantime.
void buildLocalDiskTabOnConnection(ExplorerPanelViewState *panel, ConnectionController *cc, quint64 generation)
{
    // The handle exists only after connect() returns, yet the lambda needs it to disconnect
    // itself, so both share it through this pointer.
    auto waiting = std::make_shared<QMetaObject::Connection>();
    *waiting = QObject::connect(cc, &Notifier::changed, panel, [panel, cc, generation, waiting] {
        // The controller's change signal may come without a usable connection; the wait then goes
        // on.
        const auto &selected = cc->selectedConnection();
        if (!selected || selected->remoteAddress().isEmpty())
            return;
        // Disconnected before the tab is built, so a later change of connection cannot build a
        // second one from this wait.
        QObject::disconnect(*waiting);
        if (panel->resetCount() == generation)
            panel->addLocalDiskTab();
    });
}

RemoteItem localRoot(const QString &name, const QString &startPath)
{
    return RemoteItem(name, QStringLiteral("local"), RemoteItem::Extra{.isLocal = true, .path = startPath});
}

} // namespace

LocalDiskSource LocalDiskSource::fromThisMachine()
{
    LocalDiskSource s;
    s.userProfile = qEnvironmentVariable("UserProfile");
    s.home = qEnvironmentVariable("HOME");
    s.userName = Platform::system().user->name();
    return s;
}

QList<RemoteItem> localDiskRoots(const LocalDiskSource &source)
{
    // Without a connection the system is unknown and is treated as Windows, with whatever drives
    // the source carries.
    const QString os = source.os.value_or(QStringLiteral("windows"));
    QList<RemoteItem> roots;
    if (os == QLatin1String("windows")) {
        // The profile folder names its drive by its first character; its path starts
        // after "C:\".
        const QString profileDrive = source.userProfile.isEmpty() ? QString() : source.userProfile.left(1) + QLatin1Char(':');
        // For "C:\Users\ann" the drive is "C:" and the path "Users/ann", so drive "C:" becomes
        // root "C:/" starting at "Users/ann", while "D:" becomes "D:/" with no start path.
        QString profilePath = source.userProfile.mid(3);
        profilePath.replace(QLatin1Char('\\'), QLatin1Char('/'));
        for (const WindowsDrive &d : source.drives) {
            // Start paths describe this machine's user, so they apply only when the daemon is the
            // embedded one.
            const bool home = source.internal && !profileDrive.isEmpty()
                              && d.driveLetter.compare(profileDrive, Qt::CaseInsensitive) == 0;
            roots << localRoot(d.driveLetter + QLatin1Char('/'), home ? profilePath : QString());
        }
    } else if (os == QLatin1String("macos")) {
        const QString start = source.internal && !source.userName.isEmpty() ? QStringLiteral("Users/") + source.userName
                                                                             : QString();
        roots << localRoot(QStringLiteral("/"), start);
    } else if (os == QLatin1String("linux")) {
        // Paths inside a root never start with "/": "/home/ann" is "home/ann" on "/".
        QString home = source.internal ? source.home : QString();
        while (home.startsWith(QLatin1Char('/')))
            home.remove(0, 1);
        roots << localRoot(QStringLiteral("/"), home);
    }
    return roots;
}

QString savedTabEntry(const QString &name, const QString &type, const QString &provider)
{
    return name + QLatin1Char('/') + type + QLatin1Char('/') + provider;
}

// value() gives an empty string past the end, so "docs/drive" reads as name "docs", type "drive"
// and no provider.
SavedTab parseSavedTab(const QString &entry)
{
    const QStringList parts = entry.split(QLatin1Char('/'));
    return {parts.value(0), parts.value(1), parts.value(2)};
}

QString savedTabsKey(int panelIndex) { return Prefs::savedTabs(panelIndex).key; }

// The array is returned by reference, so callers can set a panel's entry; QPointer turns null by
// itself when the panel is destroyed.
std::array<QPointer<ExplorerPanelViewState>, 3> &explorerPanelKeys()
{
    return ServiceSlot<ExplorerPanelKeys>::current().panels;
}

ExplorerPanelViewState::ExplorerPanelViewState(int panelIndex, bool isFirstPanel, PreferenceStore *prefs,
                                               QObject *parent)
    : Notifier(parent), m_panelIndex(panelIndex), m_firstPanel(isFirstPanel), m_prefs(prefs),
      m_drives(daemonDrives), m_machine(LocalDiskSource::fromThisMachine)
{
    // The remote list is looked up once, here. When it does not exist yet, no connection is made,
    // and missing remotes are checked for only when dropTabsOfMissingRemotes is called directly,
    // as loadTabs does.
    if (auto *remotes = ServiceSlot<FetchRemoteList>::tryGet())
        connect(remotes, &Notifier::changed, this, &ExplorerPanelViewState::dropTabsOfMissingRemotes);
}

ExplorerPanelViewState::~ExplorerPanelViewState() = default;

PreferenceStore *ExplorerPanelViewState::prefs() const { return m_prefs ? m_prefs : PreferenceStore::tryInstance(); }

// The pointer leads into m_tabs and holds only until the list next changes; an unknown key gives
// null.
const ExplorerTabViewContent *ExplorerPanelViewState::tabByKey(quint64 key) const
{
    for (const ExplorerTabViewContent &t : m_tabs)
        if (t.key == key)
            return &t;
    return nullptr;
}

QCoro::Task<> ExplorerPanelViewState::start()
{
    // The panel can be destroyed while the coroutine is suspended, so this guard is tested before
    // any member is used again.
    QPointer<ExplorerPanelViewState> self(this);
    if (m_firstPanel) {
        co_await addLocalDiskTab();
        if (!self)
            co_return;
        loadTabs();
        // Loading leaves the last added tab selected; this brings the first one back to the front.
        selectTab(0);
    } else {
        loadTabs();
    }
}

QCoro::Task<> ExplorerPanelViewState::addLocalDiskTab()
{
    const QString label = AppLocalizations::of().localDisk();
    // Remembered before any suspension and compared with m_resets afterwards, so a result that
    // outlived a reset is thrown away.
    const quint64 generation = m_resets;
    QPointer<ExplorerPanelViewState> self(this);
    LocalDiskSource source = m_machine ? m_machine() : LocalDiskSource{};
    auto *cc = ConnectionController::tryInstance();
    const std::optional<ConnectionInfo> connection = cc ? cc->selectedConnection() : std::nullopt;
    if (!connection || connection->remoteAddress().isEmpty()) {
        appLogError(QStringLiteral("No connection info. It means Vantrel has no connection to rclone (internal or remote)."));
        // No daemon to ask for drives: no roots, and the tab waits for a connection.
        if (SyncItemsInfo *info = SyncItemsInfo::tryInstance())
            info->localRoots.clear();
        if (cc)
            buildLocalDiskTabOnConnection(this, cc, generation);
        co_return;
    } else {
        source.os = connection->os();
        source.internal = connection->isInternal();
        const QString os = *source.os;
        if (os == QLatin1String("android") || os == QLatin1String("ios"))
            co_return;
        if (os != QLatin1String("windows") && os != QLatin1String("macos") && os != QLatin1String("linux")) {
            appLogError(QStringLiteral("Unsupported OS"));
            co_return;
        }
    }
    const bool windows = !source.os || *source.os == QLatin1String("windows");
    if (windows) {
        if (m_drives) {
            const bool internal = source.internal;
            // Only a Windows daemon is asked for its drives; the other systems have the single
            // root "/" and go on without suspending.
            source.drives = co_await m_drives(internal);
        }
        // self is tested first because m_resets belongs to the panel and cannot be read once that
        // is gone.
        if (!self || generation != m_resets)
            co_return; // the panel went, or a change of connection started a new tab
        if (source.internal) {
            appLogDebug(QStringLiteral("userHomeDrive: ") + source.userProfile.left(1) + QLatin1Char(':'));
            appLogDebug(QStringLiteral("userHomePath: ") + source.userProfile.mid(3));
        }
    }
    const QList<RemoteItem> roots = localDiskRoots(source);
    if (SyncItemsInfo *info = SyncItemsInfo::tryInstance()) {
        // Replaced even when no root was found, so the names from an earlier daemon do not linger.
        info->localRoots.clear();
        for (const RemoteItem &r : roots)
            info->localRoots << r.remoteName;
    }
    if (roots.isEmpty()) // a Windows daemon that reported no drive
        co_return;
    addTabWithRootItems(roots, label);
    // Built after the panel's other tabs when it waited for a connection: it goes first.
    if (m_tabs.size() > 1 && m_tabs.constLast().isLocal()) {
        // With tabs a, b, local the move gives local, a, b. Positions are renumbered at once
        // because selectTab and removeTab rely on them matching the index.
        m_tabs.move(m_tabs.size() - 1, 0);
        for (int i = 0; i < m_tabs.size(); ++i)
            m_tabs[i].position = i;
        m_selected = 0;
        notify();
    }
}

void ExplorerPanelViewState::addTabWithRootItems(QList<RemoteItem> roots, const QString &tabLabel)
{
    if (roots.isEmpty())
        return;
    ExplorerTabViewContent tab;
    // The label and display names are taken from roots before the list is moved into the tab
    // below.
    tab.tabLabel = tabLabel.isEmpty() ? roots.first().remoteName : tabLabel;
    for (const RemoteItem &r : roots)
        tab.rootDisplayNames << (r.isLocal ? AppLocalizations::of().localDisk() + QStringLiteral(" (") + r.remoteName
                                                 + QLatin1Char(')')
                                           : r.remoteName);
    tab.rootRemoteItems = std::move(roots);
    tab.panelIndex = m_panelIndex;
    tab.position = int(m_tabs.size());
    // Counts up and is not set back by resetTabs, so a late report from a closed tab's pane cannot
    // hit a newer tab.
    tab.key = ++m_lastTabKey;
    m_selected = tab.position;
    m_tabs << std::move(tab);
    notify();
}

void ExplorerPanelViewState::addTab(const QString &remoteName, const QString &provider, const QString &remoteType,
                                    bool save)
{
    appLogDebug(QStringLiteral("addTab: ") + remoteName);
    QString type = remoteType;
    QString prov = provider;
    // An empty type means the caller knows just the name, as from the "+" menu. Type and provider
    // then both come from the remote list, and a provider passed in is replaced.
    if (type.isEmpty()) {
        const FetchRemoteList *list = ServiceSlot<FetchRemoteList>::tryGet();
        const RemoteItem known = list ? list->getRemoteItem(remoteName) : RemoteItem(remoteName, QString());
        type = known.type;
        prov = known.provider.value_or(QString());
    }
    RemoteItem item(remoteName, type,
                    RemoteItem::Extra{.provider = prov.isEmpty() ? std::nullopt : std::optional<QString>(prov)});
    OrderedJson params;
    params.add(QStringLiteral("type"), type);
    params.add(QStringLiteral("provider"), prov);
    UsageDataCollector::instance().logEvent(QStringLiteral("open_remote_add_tab"), params);
    addTabWithRootItems({item}, remoteName);
    // loadTabs passes false: saving here would rewrite the stored list with only the tabs opened
    // so far.
    if (save)
        saveTabs();
}

// Goes by key because positions shift as other tabs close; an unknown key is ignored.
void ExplorerPanelViewState::removeTab(quint64 key)
{
    if (const ExplorerTabViewContent *t = tabByKey(key))
        removeTabByIndex(t->position);
}

void ExplorerPanelViewState::removeTabByIndex(int position)
{
    if (m_tabs.isEmpty() || position < 0 || position >= m_tabs.size())
        return;
    m_tabs.removeAt(position);
    // Closing a tab left of the shown one keeps the same tab shown: with 2 shown, closing 1 gives
    // 1. Closing the shown tab moves to its left neighbour, or to the new first tab when it was at
    // 0.
    if (m_selected >= position)
        m_selected = std::max(0, m_selected - 1);
    for (int i = position; i < m_tabs.size(); ++i)
        m_tabs[i].position = i;
    notify();
    if (m_tabs.isEmpty()) {
        // The last tab is gone, so the panel's recorded location is emptied.
        if (SyncItemsInfo *info = SyncItemsInfo::tryInstance())
            info->setSyncInfo(m_panelIndex, QString(), QString());
    } else {
        recordShownLocation();
    }
    saveTabs();
}

void ExplorerPanelViewState::recordShownLocation()
{
    if (m_selected < 0 || m_selected >= m_tabs.size())
        return;
    const ExplorerTabViewContent &t = m_tabs[m_selected];
    // A new tab has no folder until its pane reports one through handleSelectedItemChanged, which
    // then records the location itself.
    if (!t.selectedFolder)
        return;
    if (SyncItemsInfo *info = SyncItemsInfo::tryInstance())
        info->setSyncInfo(m_panelIndex, t.firstRoot().remoteName, t.selectedFolder->Path);
}

void ExplorerPanelViewState::selectTab(int position)
{
    // A position out of range is ignored, so start() may select 0 even when no tab could be built.
    if (position < 0 || position >= m_tabs.size())
        return;
    m_selected = position;
    notify();
    recordShownLocation();
}

void ExplorerPanelViewState::selectJobTab(const QString &remoteName)
{
    if (isLocalRootName(remoteName)) {
        // A local root (mount points included) is shown by this panel's local-disk tab;
        // a panel without one stays as it is.
        for (const ExplorerTabViewContent &t : m_tabs)
            if (t.isLocal()) {
                selectTab(t.position);
                return;
            }
        return;
    }
    for (const ExplorerTabViewContent &t : m_tabs) {
        appLogDebug(QStringLiteral("tab.label = ") + t.tabLabel);
        if (t.firstRoot().remoteName == remoteName) {
            selectTab(t.position);
            return;
        }
    }
    // No open tab shows this remote, so one is added and saved. Without a remote list its type
    // stays empty.
    const FetchRemoteList *list = ServiceSlot<FetchRemoteList>::tryGet();
    const RemoteItem known = list ? list->getRemoteItem(remoteName) : RemoteItem(remoteName, QString());
    const QString provider = known.provider.value_or(QString());
    addTabWithRootItems({RemoteItem(remoteName, known.type,
                                    RemoteItem::Extra{.provider = provider.isEmpty() ? std::nullopt
                                                                                     : std::optional<QString>(provider)})});
    saveTabs();
}

void ExplorerPanelViewState::resetTabs()
{
    // Raised before anything else, so a local-disk tab still being built for the previous
    // connection sees the change and gives up.
    ++m_resets;
    m_tabs.clear();
    m_selected = 0;
    if (m_firstPanel)
        addLocalDiskTab(); // completes for the new daemon's system
    notify();
    // No remote tab is left at this point and local ones are not saved, so this empties the
    // panel's stored list.
    saveTabs();
}

void ExplorerPanelViewState::handleMenuSelection(const QString &value)
{
    if (value == kNewRemoteEntry)
        Q_EMIT newRemoteRequested();
    else
        addTab(value);
}

void ExplorerPanelViewState::saveTabs()
{
    PreferenceStore *store = prefs();
    if (!store)
        return;
    QStringList entries;
    // The local-disk tab is left out because it is built afresh from the connection. Entries
    // follow the order of the tabs.
    for (const ExplorerTabViewContent &t : m_tabs)
        if (!t.isLocal())
            entries << savedTabEntry(t.tabLabel, t.remoteType(), t.provider());
    Prefs::savedTabs(m_panelIndex).set(*store, entries);
}

void ExplorerPanelViewState::loadTabs()
{
    PreferenceStore *store = prefs();
    const Setting<QStringList> tabs = Prefs::savedTabs(m_panelIndex);
    if (!store || !tabs.isStored(*store))
        return;
    const QString localDisk = AppLocalizations::of().localDisk();
    for (const QString &entry : tabs.get(*store)) {
        const SavedTab saved = parseSavedTab(entry);
        // An entry bearing the local-disk caption is skipped, since that tab is not restored from
        // the saved list.
        if (saved.name.isEmpty() || saved.name == localDisk)
            continue;
        addTab(saved.name, saved.provider, saved.type, false);
    }
    // Runs after all entries are open; a tab dropped here is saved away by removeTabByIndex.
    dropTabsOfMissingRemotes();
}

void ExplorerPanelViewState::dropTabsOfMissingRemotes()
{
    const FetchRemoteList *list = ServiceSlot<FetchRemoteList>::tryGet();
    // Without this check, a list that is missing or belongs to another connection would close tabs
    // whose remotes still exist.
    if (!list || !list->listsCurrentConnection())
        return;
    QSet<QString> names;
    for (const RemoteItem &r : list->remoteItems())
        names.insert(r.remoteName);
    // Walks backwards so that a removal shifts only tabs already checked: removing 2 of 0 to 3
    // leaves 1 and 0 in place.
    for (int i = int(m_tabs.size()) - 1; i >= 0; --i) {
        const ExplorerTabViewContent &t = m_tabs[i];
        if (t.isLocal() || names.contains(deleteColonInString(t.firstRoot().remoteName)))
            continue;
        // Logged before the removal, because t refers to the element that is about to go.
        appLogInfo(QStringLiteral("The tab of \"%1\" closes: the remote is gone").arg(t.tabLabel));
        removeTabByIndex(i);
    }
}

void ExplorerPanelViewState::handleSelectedItemChanged(quint64 key, const FileItemPtr &folder)
{
    for (ExplorerTabViewContent &t : m_tabs) {
        if (t.key != key)
            continue;
        // A null folder clears the tab's own record but leaves SyncItemsInfo as it was. A key that
        // matches no tab changes nothing.
        t.selectedFolder = folder;
        if (folder)
            if (SyncItemsInfo *info = SyncItemsInfo::tryInstance())
                info->setSyncInfo(m_panelIndex, folder->Remote.value_or(QString()), folder->Path);
        return;
    }
}

} // namespace vantrel
