#pragma once

#include "core/engine/connection_info.h"
#include "core/shell/updater.h"

#include <QCoroTask>
#include <QHash>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QHBoxLayout;
class QLabel;
class QStackedWidget;
class QVBoxLayout;

namespace vantrel {

class MainMenuBar;

class DialogOverlay;
class ExplorerPanelView;
class KeyHandler;
class PreferenceStore;
class TitleBar;

// The single page of every window: title bar, ribbon, one to three explorer panels, the
// splitter, the jobs area and a status bar. At creation it tests the current connection
// and loads what depends on it, or offers the no-connection dialog.
class MainPage : public QWidget {
    Q_OBJECT
public:
    using Load = std::function<QCoro::Task<void>()>;

    MainPage(PreferenceStore *prefs, bool isMainWindow, QWidget *parent = nullptr);
    ~MainPage() override;

    // What a working connection lets the page load at start (remote list, backend
    // catalogue, mount options); they run at once and are all awaited.
    void setConnectionLoads(std::vector<Load> loads) { m_loads = std::move(loads); }
    // What a working connection loads: the remote list, rclone's backend catalogue and
    // its mount and VFS defaults.
    static std::vector<Load> defaultConnectionLoads();
    // The close of the title bar and of Ctrl+W (the notice and the window's close).
    void setCloseAction(std::function<void()> close) { m_close = std::move(close); }
    void setUpdater(Updater *updater) { m_updater = updater; }
    // Starts the connection test and loads; call once the page is set up.
    void start();

    int viewCount() const { return m_viewCount; }
    qreal jobsPanelHeight() const { return m_jobsPanelHeight; }
    const std::optional<ConnectionInfo> &recordedConnection() const { return m_recorded; }
    bool showsExplorer() const;
    QVBoxLayout *ribbonSlot() const { return m_ribbonSlot; }
    // Puts the ribbon under the title bar; its panel-count button then shows the page's
    // count whichever way it changes (the stored count read at start, the ribbon, a job
    // row's double click).
    void setRibbon(MainMenuBar *ribbon);
    TitleBar *titleBar() const { return m_titleBar; }
    QLabel *connectionText() const { return m_connectionText; }
    QWidget *panelFrame(int index) const;
    ExplorerPanelView *explorerPanel(int index) const;
    QWidget *jobsArea() const { return m_jobsArea; }

    void toggleViewCount();
    void updateViewCountAndAddTabs(const QString &source, const QString &destination);
    void dragSplitter(qreal dy);
    QCoro::Task<bool> testSelectedConnection();
    QCoro::Task<void> initializeControllers();
    DialogOverlay *showNoConnectionDialog();
    QCoro::Task<void> checkForMonthlyUpdate();

Q_SIGNALS:
    void tabsResetRequested(int panel);
    void jobTabRequested(int panel, const QString &location);
    void connectionManagerRequested();
    // A panel asks for the new-remote wizard.
    void newRemoteRequested();
    void controllersInitialized(bool connected);

protected:
    void resizeEvent(QResizeEvent *e) override;

private:
    void buildExplorerView();
    void setViewCount(int count, bool store);
    void rebuildPanels();
    void onConnectionChanged();
    void onConnectionSettled();
    // A client window whose start found no daemon of the main window to follow yet, with
    // the embedded connection current: the stored account may be another home's, so
    // nothing asks the daemon until this window follows it (`daemonRestored`).
    bool waitsForMainWindowsDaemon() const;
    void showBody();
    void onAlert();
    void applyTheme();
    void updateConnectionText();
    void layoutJobsArea();

    PreferenceStore *m_prefs;
    bool m_isMainWindow;
    int m_viewCount = 1;
    QPointer<MainMenuBar> m_ribbon;
    qreal m_jobsPanelHeight = 240;
    std::optional<ConnectionInfo> m_recorded;
    std::vector<Load> m_loads;
    std::function<void()> m_close;
    QPointer<Updater> m_updater;

    QStackedWidget *m_bodies = nullptr;
    QWidget *m_logBody = nullptr;
    QWidget *m_explorerBody = nullptr;
    TitleBar *m_titleBar = nullptr;
    QVBoxLayout *m_ribbonSlot = nullptr;
    QHBoxLayout *m_panelRow = nullptr;
    QList<ExplorerPanelView *> m_panels;
    QWidget *m_splitter = nullptr;
    QWidget *m_jobsArea = nullptr;
    QLabel *m_versionText = nullptr;
    QLabel *m_connectionText = nullptr;
    KeyHandler *m_keys = nullptr;
    bool m_started = false;
    // The open notices of keyed alerts (one per failing job).
    QHash<QString, QPointer<DialogOverlay>> m_keyedAlerts;
    // Built while start-up still finds this run's daemon: the panels start, and the
    // current connection becomes the recorded one, once it is found.
    bool m_waitingForConnection = false;
};

} // namespace vantrel
