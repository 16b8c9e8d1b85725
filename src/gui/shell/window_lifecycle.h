#pragma once

#include "core/shell/quit_flow.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QProcessEnvironment>
#include <QString>
#include <QWidget>
#include <QStringList>

#include <functional>
#include <memory>

class QMenu;
class QSystemTrayIcon;
class QTimer;

namespace vantrel {

class CommClient;
class CommServer;
class PreferenceStore;
class UsageDataCollector;

// What closing a window does, new client windows, the run-in-background notice, the tray
// icon with its menu, and the main window's side of the quit. Closing the main window
// hides it behind the tray icon; where the desktop shows no tray at that moment, nothing
// could bring a hidden window back or quit it, so closing the main window quits through
// the quit flow instead. A window hidden in the tray comes back when the tray goes away.
class WindowLifecycle : public QObject, public QuitFlowHost {
    Q_OBJECT
public:
    // Starts a program with arguments and environment; false (and the reason) when it
    // could not start.
    using Launcher = std::function<bool(const QString &program, const QStringList &args,
                                        const QProcessEnvironment &environment, QString *error)>;

    WindowLifecycle(QWidget *root, PreferenceStore *prefs, CommServer *server, CommClient *client,
                    QObject *parent = nullptr);
    ~WindowLifecycle() override;

    bool isMainWindow() const { return m_server != nullptr; }
    void setLauncher(Launcher launcher) { m_launcher = std::move(launcher); }
    // The executable further windows run (this one unless a test says otherwise).
    void setProgram(const QString &program) { m_program = program; }
    // Whether rclone jobs run in this window; this process's job monitoring unless set.
    // A client window answers the main window's "has_jobs_running" from it too.
    void setJobsRunningQuery(std::function<bool()> query) { m_jobsRunning = std::move(query); }
    // How the process ends (exitApp unless a test says otherwise).
    void setProcessEnd(std::function<void(int)> end) { m_end = std::move(end); }
    // Whether the desktop shows tray icons now (the system's answer unless a test says);
    // asked at every close and, while the main window is hidden, every few seconds.
    void setTrayAvailability(std::function<bool()> query);
    void setTrayAvailable(bool available)
    {
        setTrayAvailability([available] { return available; });
    }
    bool trayAvailable() const { return m_trayAvailable && m_trayAvailable(); }
    // How often a hidden main window checks that the tray is still there.
    void setTrayWatchInterval(int ms);

    int nextWindowId() const { return m_nextWindowId; }
    void createClientWindow();
    bool launchStandaloneWindow(const QString &mode, const QString &windowId, int port, const QString &key);

    // The window's close request: the notice when due, then the close.
    QCoro::Task<> requestClose();
    QCoro::Task<bool> trayNotice();
    QCoro::Task<bool> isLastWindow();
    QCoro::Task<> closeWindow();
    void showAllWindow();

    void setTrayMenu();
    QSystemTrayIcon *trayIcon() const { return m_tray.get(); }
    QMenu *trayMenu() const { return m_menu.get(); }
    void onTrayMenuItemClick(const QString &key);
    // The system asks the application to end (a signal): the main window quits through the
    // quit flow without asking about running jobs; a second request while a quit waits
    // (at the tray's question) ends at once. A client window closes.
    void endOnRequest(int signal);
    QuitFlow *quitFlow() const { return m_quit.get(); }

    // QuitFlowHost
    bool killRcloneWithApp() const override;
    bool jobsRunningHere() const override;
    QCoro::Task<bool> confirmQuit(bool killRcloneWithApp) override;
    QCoro::Task<> closeAppAndKillRclone(bool killRclone) override;

private:
    void checkTrayStillThere();

    QPointer<QWidget> m_root;
    PreferenceStore *m_prefs;
    QPointer<CommServer> m_server;
    QPointer<CommClient> m_client;
    int m_nextWindowId = 1;
    Launcher m_launcher;
    QString m_program;
    std::function<bool()> m_jobsRunning;
    std::function<void(int)> m_end;
    std::function<bool()> m_trayAvailable;
    QTimer *m_trayWatch = nullptr;
    bool m_traySet = false;
    bool m_closing = false;
    std::unique_ptr<QMenu> m_menu;
    std::unique_ptr<QSystemTrayIcon> m_tray;
    std::unique_ptr<QuitFlow> m_quit;
};

} // namespace vantrel
