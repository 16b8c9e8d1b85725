#include "core/common/app_log.h"
#include "core/shell/comm_client.h"
#include "core/shell/comm_port.h"
#include "core/shell/comm_server.h"
#include "gui/widgets/dialog_helpers.h"
#include "gui/shell/window_lifecycle.h"
#include "core/shell/window_mode.h"
#include "gui/widgets/dialog_overlay.h"
#include "core/settings/preferences.h"
#include "support/temp_prefs.h"
#include "support/test_env.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>
#include <QToolButton>

using namespace vantrel;
using namespace vantrel::test;

namespace {
const QString kKey = QStringLiteral("l1f3cycl3k3y");

// Closes the open notice with its only button; false when none is open.
bool answerNotice(QWidget *window)
{
    const auto open = DialogOverlay::openDialogs(window);
    if (open.isEmpty())
        return false;
    const auto buttons = open.last()->findChildren<QPushButton *>();
    for (auto *b : buttons)
        if (b->text() == QLatin1String("OK")) {
            QTest::mouseClick(b, Qt::LeftButton);
            return true;
        }
    return false;
}
} // namespace

class TestWindowLifecycle : public QObject {
    Q_OBJECT

    TempPrefs m_prefsFile;
    std::unique_ptr<PreferenceStore> m_prefs;
    std::unique_ptr<CommServer> m_server;
    std::unique_ptr<QWidget> m_window;

private Q_SLOTS:
    void init()
    {
        m_prefs = std::make_unique<PreferenceStore>(m_prefsFile.path());
        m_prefs->clear();
        setCommPort(0);
        m_server = std::make_unique<CommServer>();
        m_server->setAuthKey(kKey);
        QVERIFY(m_server->start());
        m_window = std::make_unique<QWidget>();
        m_window->resize(800, 600);
        m_window->show();
        ScaffoldKey::attach(m_window.get());
    }
    void cleanup()
    {
        m_window.reset();
        m_server.reset();
        m_prefs.reset();
    }

    void clientWindowsGetIdsAndTheCommandLine()
    {
        WindowLifecycle life(m_window.get(), m_prefs.get(), m_server.get(), nullptr);
        QList<QStringList> launched;
        QStringList keys;
        life.setLauncher([&](const QString &, const QStringList &args, const QProcessEnvironment &env, QString *) {
            launched << args;
            keys << env.value(QLatin1String(kWindowKeyEnvironment));
            return true;
        });
        Global::setCommClientAuthKey(kKey);
        life.createClientWindow();
        life.createClientWindow();
        QCOMPARE(launched.size(), 2);
        // The key goes through the environment; the command line holds its placeholder.
        QCOMPARE(launched[0], clientWindowArguments(1, commPort()));
        QCOMPARE(keys, QStringList({kKey, kKey}));
        QCOMPARE(launched[1].at(1), QStringLiteral("2"));

        // A window that cannot start is logged and changes nothing else.
        life.setLauncher([](const QString &, const QStringList &, const QProcessEnvironment &, QString *error) {
            *error = QStringLiteral("no such program");
            return false;
        });
        QVERIFY(!life.launchStandaloneWindow(QStringLiteral("--client-window-standalone"), QStringLiteral("3"), 1, kKey));
        QCOMPARE(life.nextWindowId(), 3);
    }

    // Without a tray, closing the main window quits through the quit flow: no notice about
    // a tray that is not there, and the confirmation first while a job runs. The tray is
    // asked at each close, so one that went away since the start counts as none.
    void closingTheMainWindowWithoutTray()
    {
        WindowLifecycle life(m_window.get(), m_prefs.get(), m_server.get(), nullptr);
        bool tray = true;
        life.setTrayAvailability([&tray] { return tray; });
        Prefs::killRcloneWithApp.set(*m_prefs, false);
        bool jobs = true;
        life.setJobsRunningQuery([&jobs] { return jobs; });
        int ended = 0;
        life.setProcessEnd([&](int code) {
            QCOMPARE(code, 0);
            ++ended;
        });
        tray = false;

        // A running job: the quit asks, and the cross keeps the application running.
        auto close = life.requestClose();
        QTRY_VERIFY(!DialogOverlay::openDialogs(m_window.get()).isEmpty());
        QWidget *dialog = DialogOverlay::openDialogs(m_window.get()).last();
        QVERIFY(dialog->findChild<QPushButton *>(QStringLiteral("confirmProceed")));
        auto *cross = dialog->findChild<QToolButton *>(QStringLiteral("confirmClose"));
        QVERIFY(cross);
        QTest::mouseClick(cross, Qt::LeftButton);
        QCoro::waitFor(std::move(close));
        QCOMPARE(ended, 0);
        QVERIFY(m_window->isVisible());
        QVERIFY(!Prefs::trayAlreadyWarned.isStored(*m_prefs));

        // Proceed ends the process.
        auto again = life.requestClose();
        QTRY_VERIFY(!DialogOverlay::openDialogs(m_window.get()).isEmpty());
        dialog = DialogOverlay::openDialogs(m_window.get()).last();
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("confirmProceed")), Qt::LeftButton);
        QCoro::waitFor(std::move(again));
        QCOMPARE(ended, 1);
        QVERIFY(!life.trayIcon());

        // No job: the close quits at once, without any dialog.
        jobs = false;
        m_window->show();
        QCoro::waitFor(life.requestClose());
        QCOMPARE(ended, 2);
        QVERIFY(!Prefs::trayAlreadyWarned.isStored(*m_prefs));
    }

    // With a tray the first close shows the notice once and hides the window behind the
    // icon; when the tray goes away meanwhile, the window comes back.
    void closingTheMainWindowWithTray()
    {
        WindowLifecycle life(m_window.get(), m_prefs.get(), m_server.get(), nullptr);
        bool tray = true;
        life.setTrayAvailability([&tray] { return tray; });
        life.setTrayWatchInterval(20);
        int ended = 0;
        life.setProcessEnd([&](int) { ++ended; });

        auto close = life.requestClose();
        QTRY_VERIFY(!DialogOverlay::openDialogs(m_window.get()).isEmpty());
        QVERIFY(answerNotice(m_window.get()));
        QCoro::waitFor(std::move(close));
        QCOMPARE(Prefs::trayAlreadyWarned.get(*m_prefs), true);
        QVERIFY(!m_window->isVisible());
        QVERIFY(life.trayIcon());
        QCOMPARE(ended, 0);

        tray = false;
        QTRY_VERIFY(m_window->isVisible());
        QCOMPARE(ended, 0);
    }

    // A close that leaves a client window open neither shows nor uses up the notice; the
    // tray entries bring every window back.
    void closeWithAClientAndTheTrayMenu()
    {
        CommClient client(m_server->port());
        QSignalSpy shown(&client, &CommClient::showWindowRequested);
        QSignalSpy authed(m_server.get(), &CommServer::clientAuthenticated);
        client.connect(kKey);
        QTRY_COMPARE(authed.count(), 1);

        WindowLifecycle life(m_window.get(), m_prefs.get(), m_server.get(), nullptr);
        life.setTrayAvailable(true);
        QCoro::waitFor(life.requestClose());
        QVERIFY(DialogOverlay::openDialogs(m_window.get()).isEmpty());
        QVERIFY(!Prefs::trayAlreadyWarned.isStored(*m_prefs));
        QVERIFY(!m_window->isVisible());

        QVERIFY(life.trayMenu());
        const auto actions = life.trayMenu()->actions();
        QCOMPARE(actions.size(), 3);
        QCOMPARE(actions[0]->data().toString(), QStringLiteral("show_window"));
        QVERIFY(actions[1]->isSeparator());
        QCOMPARE(actions[2]->data().toString(), QStringLiteral("exit_app"));

        actions[0]->trigger();
        QVERIFY(m_window->isVisible());
        QTRY_COMPARE(shown.count(), 1);
    }

    // Exit from the tray while the window is hidden and a job runs: the question opens as
    // a window of its own, on top, and the hidden window stays hidden. Its close button
    // keeps the application; Proceed ends it.
    void trayExitWhileHiddenAsksOnItsOwn()
    {
        WindowLifecycle life(m_window.get(), m_prefs.get(), m_server.get(), nullptr);
        life.setTrayAvailable(true);
        life.setJobsRunningQuery([] { return true; });
        int ended = 0;
        life.setProcessEnd([&](int) { ++ended; });
        Prefs::trayAlreadyWarned.set(*m_prefs, true);
        QCoro::waitFor(life.requestClose());
        QVERIFY(!m_window->isVisible());
        QVERIFY(life.trayMenu());
        auto question = [] {
            for (QWidget *top : QApplication::topLevelWidgets())
                if (auto *d = qobject_cast<DialogOverlay *>(top); d && d->isOpen())
                    return d;
            return static_cast<DialogOverlay *>(nullptr);
        };
        for (const char *answer : {"confirmClose", "confirmProceed"}) {
            life.trayMenu()->actions()[2]->trigger();
            QTRY_VERIFY(question());
            DialogOverlay *q = question();
            QVERIFY(q->isWindow() && q->isVisible());
            QVERIFY(q->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
            QVERIFY(q->width() > 100 && q->height() > 50);
            QVERIFY(!m_window->isVisible());
            QVERIFY(DialogOverlay::openDialogs(m_window.get()).isEmpty());
            const QPointer<DialogOverlay> gone(q);
            QTest::mouseClick(q->findChild<QAbstractButton *>(QString::fromLatin1(answer)), Qt::LeftButton);
            QTRY_VERIFY(!gone); // the quit flow has its answer once the question is gone
        }
        QTRY_COMPARE(ended, 1);
    }
};

VANTREL_TEST_GUI_MAIN(TestWindowLifecycle)
#include "tst_window_lifecycle.moc"
