#pragma once

#include "core/common/notifier.h"
#include "core/engine/fetch_remote_list.h"
#include "core/engine/file_item.h"
#include "core/platform/windows_drive.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <optional>

namespace vantrel {

class PreferenceStore;

// One tab of an explorer panel: a remote, or the local disk with its roots.
struct ExplorerTabViewContent {
    QString tabLabel;                 // the remote's name, or the local-disk caption
    int panelIndex = 0;
    int position = 0;                 // kept current when tabs before it close
    QList<RemoteItem> rootRemoteItems; // never empty
    QStringList rootDisplayNames;     // one per root: how the tree names it
    FileItemPtr selectedFolder;       // null until the tab's pane reports one
    quint64 key = 0;                  // unique among its panel's tabs, never given again

    const RemoteItem &firstRoot() const { return rootRemoteItems.first(); }
    QString remoteType() const { return firstRoot().type; }
    QString provider() const { return firstRoot().provider.value_or(QString()); }
    bool isLocal() const { return firstRoot().isLocal; }
};

// What the local-disk tab needs to know about the daemon and, when the daemon is the
// embedded one, about this machine.
struct LocalDiskSource {
    std::optional<QString> os;   // the daemon's system; none without a connection
    bool internal = false;       // the embedded rclone on this machine
    QList<WindowsDrive> drives;  // for a Windows daemon
    QString userProfile;         // %UserProfile% ("C:\Users\ann")
    QString home;                // $HOME
    QString userName;            // from the user database

    // This machine's profile folder, home and user name.
    static LocalDiskSource fromThisMachine();
};

// The local roots of the local-disk tab (start paths only for the embedded rclone): one
// per drive on Windows (and without a connection), "/" on macOS and Linux, none on
// other systems.
QList<RemoteItem> localDiskRoots(const LocalDiskSource &source);

// The saved form of a remote tab ("name/type/provider") and its reading; missing parts
// read as empty.
QString savedTabEntry(const QString &name, const QString &type, const QString &provider);
struct SavedTab {
    QString name;
    QString type;
    QString provider;
};
SavedTab parseSavedTab(const QString &entry);

// The preference key of a panel's saved remote tabs.
QString savedTabsKey(int panelIndex);

// The tabs of one explorer panel: which are open, which is shown, and their saved list.
class ExplorerPanelViewState : public Notifier {
    Q_OBJECT
public:
    using DrivesSource = std::function<QCoro::Task<QList<WindowsDrive>>(bool internal)>;

    // `prefs` null: the process-wide preference store, when there is one.
    ExplorerPanelViewState(int panelIndex, bool isFirstPanel, PreferenceStore *prefs = nullptr,
                           QObject *parent = nullptr);
    ~ExplorerPanelViewState() override;

    int panelIndex() const { return m_panelIndex; }
    bool isFirstPanel() const { return m_firstPanel; }
    const QList<ExplorerTabViewContent> &tabs() const { return m_tabs; }
    int selectedIndex() const { return m_selected; }
    const ExplorerTabViewContent *tabByKey(quint64 key) const;
    bool isSelectedTab(int position) const { return position == m_selected; }

    // Where the Windows drives come from (tests give their own) and what the machine
    // reports about its user.
    void setDrivesSource(DrivesSource source) { m_drives = std::move(source); }
    void setMachine(std::function<LocalDiskSource()> machine) { m_machine = std::move(machine); }

    // The first panel: local-disk tab, then the saved tabs, then the local-disk tab shown.
    // The others: their saved tabs, the last one shown.
    QCoro::Task<> start();

    void addTab(const QString &remoteName, const QString &provider = {}, const QString &remoteType = {},
                bool save = true);
    void addTabWithRootItems(QList<RemoteItem> roots, const QString &tabLabel = {});
    void removeTab(quint64 key);
    void removeTabByIndex(int position);
    void selectTab(int position);
    void selectJobTab(const QString &remoteName);
    void resetTabs();
    // The value of a "+" menu entry: kNewRemoteEntry or a remote name.
    void handleMenuSelection(const QString &value);
    void saveTabs();
    void loadTabs();
    // The tabs of remotes that the current connection no longer has (deleted, here or in
    // another window) go, from the saved list too; nothing goes while the remote list is
    // not known to be the connection's.
    void dropTabsOfMissingRemotes();
    // Without a connection it builds nothing and waits for the first one.
    QCoro::Task<> addLocalDiskTab();
    quint64 resetCount() const { return m_resets; }

    // A tab's pane reports the folder it shows.
    void handleSelectedItemChanged(quint64 key, const FileItemPtr &folder);

    static inline const QString kNewRemoteEntry = QStringLiteral("New Remote");

Q_SIGNALS:
    // The new-remote wizard should open.
    void newRemoteRequested();

private:
    void recordShownLocation();
    PreferenceStore *prefs() const;

    int m_panelIndex;
    bool m_firstPanel;
    PreferenceStore *m_prefs;
    QList<ExplorerTabViewContent> m_tabs;
    int m_selected = 0;
    quint64 m_resets = 0; // a local-disk tab started before a reset is dropped
    quint64 m_lastTabKey = 0;
    DrivesSource m_drives;
    std::function<LocalDiskSource()> m_machine;
};

// The handles of the three explorer panels: panel i's state while it is shown, else null.
// One set per window process (a Services member).
struct ExplorerPanelKeys {
    std::array<QPointer<ExplorerPanelViewState>, 3> panels;
};
std::array<QPointer<ExplorerPanelViewState>, 3> &explorerPanelKeys();

} // namespace vantrel
